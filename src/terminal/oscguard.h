#pragma once

#include <QString>

// Follows operating-system commands (ESC ] ... BEL or ESC \) in a pane's
// output. The emulator ends such a string only at BEL or ESC \ and shows
// nothing until then, so a stray "ESC ]" (a binary file sent to the
// terminal, a cut-off title) would blank the pane for good. The guard tells
// when a string has plainly gone wrong: it was interrupted the way other
// terminals cancel it (CAN, SUB, or ESC followed by anything but "\"), or it
// ran past MaxLength characters. The pane then ends the emulator's string.
// It also remembers whether the last window title a program set (OSC 0 or 2)
// was empty, which the emulator reports as a made-up name.
class OscGuard final
{
public:
    // Reads the next chunk of output; true if the emulator should be told
    // to end its string now.
    bool feed(const QString &text);
    // Whether the output so far ends inside a string.
    bool insideString() const { return state == State::String || state == State::StringEscape; }
    // Whether no program has set a window title yet, or the last one set
    // was empty. Not forgotten by reset(): the emulator keeps its title.
    bool titleEmpty() const { return emptyTitle; }
    void reset();

    // Longer than any title, directory or link a program means to send.
    static constexpr int MaxLength = 64 * 1024;

private:
    enum class State { Ground, Escape, String, StringEscape };

    void readStringUnit(ushort unit);
    void finishString();

    State state = State::Ground;
    int length = 0;
    // The string's leading number (-1 once it is not one) and whether the
    // ";" after it has come, and how much followed.
    int code = 0;
    bool separated = false;
    int payload = 0;
    bool emptyTitle = true;
};
