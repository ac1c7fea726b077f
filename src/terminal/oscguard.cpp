#include "oscguard.h"

namespace {

constexpr ushort Bell = 0x07;
constexpr ushort Cancel = 0x18;
constexpr ushort Substitute = 0x1a;
constexpr ushort Escape = 0x1b;
// Operating-system commands that set the window title: 0 (title and icon)
// and 2 (title alone).
constexpr int TitleAndIcon = 0;
constexpr int TitleOnly = 2;
constexpr int MaxCode = 1000;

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
                code = 0;
                separated = false;
                payload = 0;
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
            // Only the string's head is read unit by unit: its number and
            // whether anything follows the ";".
            for (int k = start; k < i; ++k) {
                if (separated) {
                    payload += i - k;
                    break;
                }
                readStringUnit(units[k]);
            }
            if (i == n)
                break;
            const ushort u = units[i++];
            if (u == Bell) {
                finishString();
            } else if (u == Escape) {
                state = State::StringEscape;
            } else if (u == Cancel || u == Substitute || ++length > maxLength) {
                state = State::Ground;
                endString = true;
            } else {
                readStringUnit(u);
            }
            break;
        }
        case State::StringEscape:
            if (units[i] == '\\') {
                finishString();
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

void OscGuard::readStringUnit(ushort unit)
{
    if (separated) {
        ++payload;
    } else if (unit == ';') {
        separated = true;
    } else if (code >= 0 && unit >= '0' && unit <= '9' && code < MaxCode) {
        code = code * 10 + (unit - '0');
    } else {
        code = -1;
    }
}

// A string ended the regular way: the emulator takes it.
void OscGuard::finishString()
{
    state = State::Ground;
    if (separated && (code == TitleAndIcon || code == TitleOnly))
        emptyTitle = payload == 0;
}

void OscGuard::reset()
{
    state = State::Ground;
    length = 0;
}
