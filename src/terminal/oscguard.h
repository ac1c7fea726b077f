#pragma once

#include <QString>

// Follows operating-system commands (ESC ] ... BEL or ESC \) in a pane's
// output. The emulator ends such a string only at BEL or ESC \ and shows
// nothing until then, so a stray "ESC ]" (a binary file sent to the
// terminal, a cut-off title) would blank the pane for good. The guard tells
// when a string has plainly gone wrong: it was interrupted the way other
// terminals cancel it (CAN, SUB, or ESC followed by anything but "\"), or it
// ran past the length limit. The pane then ends the emulator's string.
// It also remembers whether the last window title a program set (OSC 0 or 2)
// was empty, which the emulator reports as a made-up name.
class OscGuard final
{
public:
    // Far above what clipboard copies and inline images send (tens of MiB):
    // a string this long is a stream that will never end it.
    static constexpr qint64 MaxLength = qint64(256) * 1024 * 1024;

    explicit OscGuard(qint64 maxLength = MaxLength)
        : maxLength(maxLength)
    {
    }

    // Reads the next chunk of output; true if the emulator should be told
    // to end its string.
    bool feed(const QString &text);
    // Whether the output so far ends inside a string.
    bool insideString() const { return state == State::String || state == State::StringEscape; }
    // Whether no program has set a window title yet, or the last one set
    // was empty. Not forgotten by reset(): the emulator keeps its title.
    bool titleEmpty() const { return emptyTitle; }
    // Whether the output so far ends outside any escape sequence, where a
    // chunk without an escape changes nothing.
    bool idle() const { return state == State::Ground; }
    void reset();

private:
    enum class State { Ground, Escape, String, StringEscape };

    void readStringUnit(ushort unit);
    void finishString();

    qint64 maxLength = MaxLength;
    State state = State::Ground;
    qint64 length = 0;
    // The string's leading number (-1 once it is not one) and whether the
    // ";" after it has come, and how much followed.
    int code = 0;
    bool separated = false;
    qint64 payload = 0;
    bool emptyTitle = true;
};
