#pragma once

#include <QString>

// Terminal output as the text a terminal finally shows for it.
//
// plain() drops every escape sequence (CSI, OSC, DCS, SOS, PM, APC, the short
// ESC sequences such as charset designations and keypad modes, and their
// 8-bit C1 forms), BEL and every other control character but tab and line
// feed. It replays what moves within a line: a carriage return goes back to
// the line's start and what follows overwrites it column by column, a
// backspace goes back one column, CSI K / 0K / 1K / 2K erase as a terminal
// does, and CSI G, C and D move the cursor along the line (never beyond the
// text written so far). Every other CSI (colours, modes, vertical moves) is
// dropped; vertical moves are not replayed. A vertical tab or form feed ends
// the line like a line feed.
//
// Columns are code points; characters of the East Asian wide ranges and most
// emoji take two, as on the screen. An erase that leaves the whole line blank
// forgets the cursor's column too, so erased cells never pad the text.
//
// Linear in the length of the input whatever it holds; text without any
// control character is returned as it is, without a copy.
class TerminalText final
{
public:
    static QString plain(const QString &raw);
    // True when plain() would return the text unchanged: it holds no control
    // character but tab and line feed.
    static bool isPlain(const QString &raw);
};
