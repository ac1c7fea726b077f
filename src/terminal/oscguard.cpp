#include "oscguard.h"

namespace {

constexpr ushort Bell = 0x07;
constexpr ushort Cancel = 0x18;
constexpr ushort Substitute = 0x1a;
constexpr ushort Escape = 0x1b;

} // namespace

bool OscGuard::feed(const QString &text)
{
    const ushort *units = text.utf16();
    const int n = text.size();
    bool endString = false;
    int i = 0;
    while (i < n) {
        switch (state) {
        case State::Ground: {
            // Most output holds no escape at all.
            const int next = text.indexOf(QChar(Escape), i);
            if (next < 0)
                return endString;
            state = State::Escape;
            i = next + 1;
            break;
        }
        case State::Escape:
            if (units[i] == ']') {
                state = State::String;
                length = 0;
            } else if (units[i] != Escape) {
                state = State::Ground;
            }
            ++i;
            break;
        case State::String: {
            // A clipboard copy or an image is one long run of printable
            // characters; only a control character can end or cancel it.
            const int start = i;
            while (i < n && units[i] >= 0x20)
                ++i;
            const qint64 room = maxLength - length;
            if (i - start > room) {
                // The character past the limit ends the string; what follows
                // is output again.
                i = start + int(room) + 1;
                state = State::Ground;
                endString = true;
                break;
            }
            length += i - start;
            if (i == n)
                break;
            const ushort u = units[i++];
            if (u == Bell) {
                state = State::Ground;
            } else if (u == Escape) {
                state = State::StringEscape;
            } else if (u == Cancel || u == Substitute || ++length > maxLength) {
                state = State::Ground;
                endString = true;
            }
            break;
        }
        case State::StringEscape:
            if (units[i] == '\\') {
                state = State::Ground;
                ++i;
            } else {
                // The escape begins a new sequence; the emulator is still
                // inside the string.
                endString = true;
                state = State::Escape;
            }
            break;
        }
    }
    return endString;
}

void OscGuard::reset()
{
    state = State::Ground;
    length = 0;
}
