#include "detect/terminaltext.h"

#include "detect/unitranges.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr ushort BEL = 0x07;
constexpr ushort BS = 0x08;
constexpr ushort TAB = 0x09;
constexpr ushort LF = 0x0a;
constexpr ushort VT = 0x0b;
constexpr ushort FF = 0x0c;
constexpr ushort CR = 0x0d;
constexpr ushort CAN = 0x18;
constexpr ushort SUB = 0x1a;
constexpr ushort ESC = 0x1b;
constexpr ushort DEL = 0x7f;
constexpr ushort C1Last = 0x9f;
constexpr ushort DCS8 = 0x90;
constexpr ushort SOS8 = 0x98;
constexpr ushort CSI8 = 0x9b;
constexpr ushort ST8 = 0x9c;
constexpr ushort OSC8 = 0x9d;
constexpr ushort PM8 = 0x9e;
constexpr ushort APC8 = 0x9f;

// Cell values beyond Unicode.
constexpr char32_t Blank = 0x110000;        // erased
constexpr char32_t Continuation = 0x110001; // the right half of a wide character

// Parameters beyond this are clamped; no line is that long in practice and
// the arithmetic stays far from overflow.
constexpr int maxParameter = 1 << 20;

struct Range
{
    char32_t first;
    char32_t last;
};

// Characters a terminal draws two columns wide: the East Asian wide and
// full-width ranges and the emoji presented as wide by default.
// clang-format off
constexpr Range wideRanges[] = {
    {0x1100, 0x115f}, {0x231a, 0x231b}, {0x2329, 0x232a}, {0x23e9, 0x23ec}, {0x23f0, 0x23f0},
    {0x23f3, 0x23f3}, {0x25fd, 0x25fe}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267f, 0x267f},
    {0x2693, 0x2693}, {0x26a1, 0x26a1}, {0x26aa, 0x26ab}, {0x26bd, 0x26be}, {0x26c4, 0x26c5},
    {0x26ce, 0x26ce}, {0x26d4, 0x26d4}, {0x26ea, 0x26ea}, {0x26f2, 0x26f3}, {0x26f5, 0x26f5},
    {0x26fa, 0x26fa}, {0x26fd, 0x26fd}, {0x2705, 0x2705}, {0x270a, 0x270b}, {0x2728, 0x2728},
    {0x274c, 0x274c}, {0x274e, 0x274e}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27b0, 0x27b0}, {0x27bf, 0x27bf}, {0x2b1b, 0x2b1c}, {0x2b50, 0x2b50}, {0x2b55, 0x2b55},
    {0x2e80, 0x303e}, {0x3041, 0x33ff}, {0x3400, 0x4dbf}, {0x4e00, 0x9fff}, {0xa000, 0xa4cf},
    {0xa960, 0xa97f}, {0xac00, 0xd7a3}, {0xf900, 0xfaff}, {0xfe10, 0xfe19}, {0xfe30, 0xfe6f},
    {0xff00, 0xff60}, {0xffe0, 0xffe6}, {0x16fe0, 0x16fe4}, {0x17000, 0x18cff},
    {0x1b000, 0x1b2ff}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf}, {0x1f18e, 0x1f18e},
    {0x1f191, 0x1f19a}, {0x1f200, 0x1f202}, {0x1f210, 0x1f23b}, {0x1f240, 0x1f248},
    {0x1f250, 0x1f251}, {0x1f260, 0x1f265}, {0x1f300, 0x1f320}, {0x1f32d, 0x1f335},
    {0x1f337, 0x1f37c}, {0x1f37e, 0x1f393}, {0x1f3a0, 0x1f3ca}, {0x1f3cf, 0x1f3d3},
    {0x1f3e0, 0x1f3f0}, {0x1f3f4, 0x1f3f4}, {0x1f3f8, 0x1f43e}, {0x1f440, 0x1f440},
    {0x1f442, 0x1f4fc}, {0x1f4ff, 0x1f53d}, {0x1f54b, 0x1f54e}, {0x1f550, 0x1f567},
    {0x1f57a, 0x1f57a}, {0x1f595, 0x1f596}, {0x1f5a4, 0x1f5a4}, {0x1f5fb, 0x1f64f},
    {0x1f680, 0x1f6c5}, {0x1f6cc, 0x1f6cc}, {0x1f6d0, 0x1f6d2}, {0x1f6d5, 0x1f6d7},
    {0x1f6eb, 0x1f6ec}, {0x1f6f4, 0x1f6fc}, {0x1f7e0, 0x1f7eb}, {0x1f90c, 0x1f93a},
    {0x1f93c, 0x1f945}, {0x1f947, 0x1f9ff}, {0x1fa70, 0x1faff}, {0x20000, 0x2fffd},
    {0x30000, 0x3fffd},
};
// clang-format on

bool isWide(char32_t c)
{
    if (c < 0x1100)
        return false;
    const auto end = std::end(wideRanges);
    const auto it
        = std::lower_bound(std::begin(wideRanges), end, c,
                           [](const Range &range, char32_t value) { return range.last < value; });
    return it != end && it->first <= c;
}

// The text finished so far and the line the cursor is on. Most lines are
// only ever appended to, with the cursor at their end or, after a carriage
// return, at their start: those stay a string. The first change inside the
// line turns it into cells, one per column, until the line ends.
class Screen
{
public:
    explicit Screen(int capacity) { out.reserve(capacity); }

    // A run of units none of which is a control.
    void text(const ushort *units, int count)
    {
        if (!editing) {
            if (atEnd || line.isEmpty()) {
                line.append(reinterpret_cast<const QChar *>(units), count);
                atEnd = true;
                return;
            }
            beginEditing();
        }
        for (int i = 0; i < count; ++i) {
            const ushort u = units[i];
            if (QChar::isHighSurrogate(u) && i + 1 < count && QChar::isLowSurrogate(units[i + 1])) {
                write(QChar::surrogateToUcs4(u, units[i + 1]));
                ++i;
            } else {
                write(u);
            }
        }
    }

    void carriageReturn()
    {
        if (editing)
            column = 0;
        else
            atEnd = line.isEmpty();
    }

    void moveTo(int target)
    {
        if (target <= 0) {
            carriageReturn();
            return;
        }
        if (!editing) {
            if (line.isEmpty())
                return;
            beginEditing();
        }
        column = std::min(target, int(cells.size()));
    }

    void moveBy(int delta)
    {
        if (!editing) {
            // Already as far as the move can go?
            if (line.isEmpty() || (delta > 0) == atEnd)
                return;
            beginEditing();
        }
        column = std::clamp(column + delta, 0, int(cells.size()));
    }

    void eraseInLine(int mode)
    {
        if (!editing) {
            if (mode == 2 || (mode == 0 && !atEnd) || (mode == 1 && atEnd)) {
                clearLine();
                return;
            }
            if (mode == 0 || line.isEmpty())
                return;
            beginEditing();
        }
        const int size = int(cells.size());
        if (mode == 2 || (mode == 0 && column == 0) || (mode == 1 && column >= size - 1)) {
            clearLine();
            return;
        }
        if (mode == 0) {
            cells.resize(column);
            return;
        }
        // Mode 1: from the line's start to the cursor, inclusive. Each erase
        // blanks only cells written since the first one, so repeated erases
        // over a long line stay linear.
        if (!tracking) {
            tracking = true;
            written.clear();
            for (int i = 0; i <= column; ++i)
                cells[i] = Blank;
            for (int i = column + 1; i < size; ++i) {
                if (cells[i] != Blank)
                    written.push_back(i);
            }
            std::make_heap(written.begin(), written.end(), std::greater<int>());
            return;
        }
        while (!written.empty() && written.front() <= column) {
            const int at = written.front();
            std::pop_heap(written.begin(), written.end(), std::greater<int>());
            written.pop_back();
            if (at < size)
                cells[at] = Blank;
        }
    }

    void lineFeed()
    {
        appendLine();
        out += QLatin1Char('\n');
        clearLine();
    }

    QString finish()
    {
        appendLine();
        return out;
    }

private:
    void beginEditing()
    {
        cells.clear();
        const ushort *units = line.utf16();
        const int n = line.size();
        for (int i = 0; i < n; ++i) {
            char32_t c = units[i];
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
                c = QChar::surrogateToUcs4(units[i], units[i + 1]);
                ++i;
            }
            cells.push_back(c);
            if (isWide(c))
                cells.push_back(Continuation);
        }
        column = atEnd ? int(cells.size()) : 0;
        editing = true;
        line.clear();
    }

    void write(char32_t c)
    {
        const int size = int(cells.size());
        if (column == size && !tracking && c < 0x1100) {
            cells.push_back(c);
            ++column;
            return;
        }
        const int width = isWide(c) ? 2 : 1;
        // Overwriting either half of a wide character erases the other half.
        if (column < size && cells[column] == Continuation && column > 0)
            cells[column - 1] = Blank;
        put(column, c);
        if (width == 2)
            put(column + 1, Continuation);
        const int after = column + width;
        if (after < int(cells.size()) && cells[after] == Continuation)
            cells[after] = Blank;
        column = after;
    }

    void put(int at, char32_t c)
    {
        if (at == int(cells.size()))
            cells.push_back(c);
        else
            cells[at] = c;
        if (tracking) {
            written.push_back(at);
            std::push_heap(written.begin(), written.end(), std::greater<int>());
        }
    }

    void clearLine()
    {
        line.clear();
        atEnd = true;
        editing = false;
        cells.clear();
        column = 0;
        tracking = false;
        written.clear();
    }

    void appendLine()
    {
        if (!editing) {
            out += line;
            return;
        }
        int end = int(cells.size());
        while (end > 0 && (cells[end - 1] == Blank || isOrphan(end - 1)))
            --end;
        for (int i = 0; i < end; ++i) {
            const char32_t c = cells[i];
            if (c == Continuation) {
                if (isOrphan(i))
                    out += QLatin1Char(' ');
            } else if (c == Blank) {
                out += QLatin1Char(' ');
            } else if (c >= 0x10000) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(ushort(c)); // unpaired surrogates stay as they came
            }
        }
    }

    bool isOrphan(int i) const
    {
        if (cells[i] != Continuation)
            return false;
        if (i == 0)
            return true;
        const char32_t left = cells[i - 1];
        return left == Blank || left == Continuation || !isWide(left);
    }

    QString out;
    // The line while it is only appended to; the cursor is at its end or,
    // after a carriage return, at its start.
    QString line;
    bool atEnd = true;
    // The line once it was changed inside: one cell per column.
    bool editing = false;
    std::vector<char32_t> cells;
    int column = 0;
    // After a first erase to the cursor: the positions written since, and
    // those not blank before it, as a min-heap.
    bool tracking = false;
    std::vector<int> written;
};

bool isPrintable(ushort u)
{
    return u >= 0x20 && (u < DEL || u > C1Last);
}

class Parser
{
public:
    explicit Parser(const QString &raw)
        : units(raw.utf16())
        , n(raw.size())
        , screen(raw.size())
    {
    }

    QString run()
    {
        int i = 0;
        while (i < n) {
            const ushort u = units[i];
            if (isPrintable(u)) {
                int j = i + 1;
                while (j < n && isPrintable(units[j]))
                    ++j;
                screen.text(units + i, j - i);
                i = j;
                continue;
            }
            switch (u) {
            case ESC: i = escape(i + 1); break;
            case CSI8: i = controlSequence(i + 1); break;
            case OSC8: i = controlString(i + 1, true); break;
            case DCS8:
            case SOS8:
            case PM8:
            case APC8: i = controlString(i + 1, false); break;
            default:
                execute(u);
                ++i;
                break;
            }
        }
        return screen.finish();
    }

private:
    // A C0 control met on its own or inside a sequence, as the terminal
    // carries it out; the rest (BEL, NUL, shifts, DEL, C1) shows nothing.
    void execute(ushort u)
    {
        switch (u) {
        case CR: screen.carriageReturn(); break;
        case LF:
        case VT:
        case FF: screen.lineFeed(); break;
        case BS: screen.moveBy(-1); break;
        case TAB: screen.text(&TAB, 1); break;
        default: break;
        }
    }

    // After ESC: a CSI or a string, or intermediates and one final character.
    int escape(int i)
    {
        if (i >= n)
            return n;
        switch (units[i]) {
        case '[': return controlSequence(i + 1);
        case ']': return controlString(i + 1, true);
        case 'P':
        case 'X':
        case '^':
        case '_': return controlString(i + 1, false);
        default: break;
        }
        for (int j = i; j < n; ++j) {
            const ushort u = units[j];
            if (u >= 0x20 && u <= 0x2f)
                continue; // intermediate
            if (u >= 0x30 && u <= 0x7e)
                return j + 1; // final
            if (u == DEL)
                continue;
            if (u == CAN || u == SUB)
                return j + 1;
            if (u < 0x20 && u != ESC) {
                execute(u);
                continue;
            }
            return j; // ESC, C1 or text: the sequence is over, that unit starts anew
        }
        return n;
    }

    // After CSI: parameters, intermediates, one final character.
    int controlSequence(int i)
    {
        int first = 0;
        int separators = 0;
        bool privateOrIntermediate = false;
        for (int j = i; j < n; ++j) {
            const ushort u = units[j];
            if (u >= '0' && u <= '9') {
                if (separators == 0)
                    first = std::min(maxParameter, first * 10 + (u - '0'));
            } else if (u == ';' || u == ':') {
                separators = 1;
            } else if (u >= 0x3c && u <= 0x3f) {
                privateOrIntermediate = true; // "<", "=", ">", "?"
            } else if (u >= 0x20 && u <= 0x2f) {
                privateOrIntermediate = true;
            } else if (u >= 0x40 && u <= 0x7e) {
                if (!privateOrIntermediate)
                    apply(u, first, separators);
                return j + 1;
            } else if (u == DEL) {
                continue;
            } else if (u == CAN || u == SUB) {
                return j + 1;
            } else if (u < 0x20 && u != ESC) {
                execute(u);
            } else {
                return j;
            }
        }
        return n;
    }

    void apply(ushort final, int first, int separators)
    {
        const int count = std::max(1, first);
        switch (final) {
        case 'K':
            if (separators == 0 && first <= 2)
                screen.eraseInLine(first);
            break;
        case 'G':
        case '`': screen.moveTo(count - 1); break;
        case 'C': screen.moveBy(count); break;
        case 'D': screen.moveBy(-count); break;
        default: break;
        }
    }

    // OSC (BEL may end it), DCS, SOS, PM, APC: everything up to the string
    // terminator is dropped; an ESC that starts anything else ends the string
    // too, and a string never ended runs to the end of the text.
    int controlString(int i, bool bellEnds)
    {
        for (int j = i; j < n; ++j) {
            const ushort u = units[j];
            if (u == ESC)
                return j + 1 < n && units[j + 1] == '\\' ? j + 2 : j;
            if (u == ST8 || u == CAN || u == SUB || (u == BEL && bellEnds))
                return j + 1;
        }
        return n;
    }

    const ushort *units;
    const int n;
    Screen screen;
};

} // namespace

bool TerminalText::isPlain(const QString &raw)
{
    // Every control character but tab and line feed, C1 and DEL included.
    static constexpr UnitRanges controls{{0, TAB - 1}, {LF + 1, 0x1f}, {DEL, C1Last}};
    return controls.find(raw.utf16(), 0, raw.size()) == raw.size();
}

QString TerminalText::plain(const QString &raw)
{
    if (isPlain(raw))
        return raw;
    return Parser(raw).run();
}
