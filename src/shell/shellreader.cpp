/*
 * Reads a line of shell text without running it and tells a visitor about the commands and
 * problems it finds. A Reader walks the text by recursive descent, builds words with flags for
 * each character, and passes finished words to finish(), which looks through wrapper programs,
 * follows standard input and works out printed output where it can. Shell text that a command
 * hands on goes to a new Reader, one script level deeper. The readers of one run share a Context
 * with variables, folder, functions, records and budgets, so the order of reading matters. Unknown
 * values travel as a mark inside the words.
 */
#include "shellreader.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Word = ShellReader::Word;
using Redirect = ShellReader::Redirect;
using Command = ShellReader::Command;
using Problem = ShellReader::Problem;
using Script = ShellReader::Script;

// Limits that keep hostile input cheap: nesting of brackets, quotes and
// substitutions; shell text inside shell text; characters the line may add
// to itself through variables, brace lists and decoding; words one word may
// become; variables and functions remembered; names kept per pipe or word.
constexpr int maxDepth = 40;
// nested() compares this with the script depth, which counts only text inside text, while maxDepth
// counts brackets as well. The line itself is depth 0, so text is read down to depth 6 and the
// next layer reports TooDeep.
constexpr int maxScriptDepth = 6;
// 262144 characters for the whole run, taken through Context::spend(). Nothing is given back, so
// many small expansions use it up just as one large one does.
constexpr int maxAdded = 1 << 18;
// Also caps the elements kept of an array and of the positional parameters.
constexpr int maxFields = 64;
// When one of these tables is full, new names are dropped, but a name already in it can still be
// updated. The positional parameters are the exception: set stores them regardless.
constexpr int maxVariables = 256;
// Also limits the inputs tried for parallel and the jobs taken from one crontab.
constexpr int maxNames = 16;
// A working folder longer than this is forgotten, that is, treated as unknown, so that a chain of
// relative cd commands cannot grow it without end.
constexpr int maxPath = 4096;

// Stands inside a word for text that the line does not determine. Word::unknown() is a plain
// search for it, so code that cuts or rewrites words has to keep the mark, or the word would pass
// for a known one.
const QChar unknownChar(ShellReader::unknownMark);
// Stands for the home folder, whose real path is not looked up here. Unlike the unknown mark it
// does not make a word unknown.
const QChar homeChar(ShellReader::homeMark);

// Flags of each character of a word being built: quoted characters are
// neither split nor matched as patterns; characters that came from an
// expansion are split on white space when unquoted, and never form braces.
enum : quint8 { Quoted = 1, Expanded = 2 };

// The newline is not a blank here, because it ends a command and skipBlanks() has to stop at it.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The characters that end an unquoted word. Quotes, $ and the backslash are not among them, since
// a word goes on through those: a'b'$c is one word.
bool isMeta(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case ';':
    case '&':
    case '|':
    case '(':
    case ')':
    case '<':
    case '>': return true;
    default: return false;
    }
}

// Only ASCII letters count, so a word that starts with an accented letter is not taken for an
// assignment.
bool isNameStart(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

// The shell's digits are ASCII ones: 3>f names descriptor 3, while an
// Arabic-Indic three before > is a word of its own.
bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isOctal(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '7';
}

// Gives -1 for a character that is not a hex digit; the escape loops use the sign to find where
// the number stops.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool listed(const char *list, const QString &name)
{
    return ShellReader::listed(list, name);
}

// The test for zero matters: strchr also finds the NUL at the end of the list, so a null character
// would otherwise be in every list. Codes from 128 up are refused before the narrowing to char
// could turn them into something else.
bool letterIn(const char *letters, QChar c)
{
    const ushort u = c.unicode();
    return u > 0 && u < 128 && std::strchr(letters, char(u)) != nullptr;
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text. A path that ends in a
// slash gives an empty name.
QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Works on text whose quotes are already gone, unlike assignmentAt(), and takes neither a[1]=x nor
// a+=x. A1=x passes; 1A=x and a bare A do not.
bool isAssignmentText(const QString &t)
{
    if (t.isEmpty() || !isNameStart(t[0]))
        return false;
    int i = 1;
    while (i < t.size() && isNameChar(t[i]))
        ++i;
    return i < t.size() && t[i] == QLatin1Char('=');
}

// Folds ".", ".." and repeated slashes of a path the reader keeps as the
// working folder. The home stand-in counts as a folder of its own.
QString normalizedPath(const QString &path)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A .. takes back the folder before it, but not another .. that had to be kept:
            // a/../../b becomes ../b. At the root there is nothing to take back, so /../b becomes
            // /b.
            if (!kept.isEmpty() && kept.last() != QLatin1String(".."))
                kept.removeLast();
            else if (!absolute)
                kept << part;
            continue;
        }
        kept << part;
    }
    // A relative path that folds to nothing gives an empty string, which the state treats as an
    // unknown folder.
    const QString joined = kept.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : joined;
}

// Decodes one backslash escape at text[i] (the backslash) into out and
// returns the index after it. Echo style reads octal as \0NNN and stops at
// \c; the others read \NNN and give \cX as a control character.
enum class Escapes { AnsiC, Printf, Echo };
int decodeEscape(const QString &text, int i, QString &out, Escapes style, bool *stop = nullptr)
{
    // A backslash at the very end has nothing to escape and is kept. The index returned still lies
    // past it, so the caller's loop ends.
    if (i + 1 >= text.size()) {
        out += QLatin1Char('\\');
        return i + 1;
    }
    const QChar c = text[i + 1];
    int j = i + 2;
    switch (c.unicode()) {
    case 'a': out += QChar(7); return j;
    case 'b': out += QChar(8); return j;
    case 'e':
    case 'E': out += QChar(27); return j;
    case 'f': out += QChar(12); return j;
    case 'n': out += QLatin1Char('\n'); return j;
    case 'r': out += QLatin1Char('\r'); return j;
    case 't': out += QLatin1Char('\t'); return j;
    case 'v': out += QChar(11); return j;
    case '\\': out += QLatin1Char('\\'); return j;
    case '\'':
    case '"':
    case '?':
        // Echo style does not know these three escapes and keeps the backslash: \' stays two
        // characters there and becomes a single quote in the other styles.
        if (style == Escapes::Echo) {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
        return j;
    case 'c':
        // Returning the text's size ends the caller's loop too, so \c drops whatever follows it
        // even when no stop flag was passed.
        if (style == Escapes::Echo) {
            if (stop)
                *stop = true;
            return text.size();
        }
        if (j < text.size()) {
            // The mask maps a letter to its control character: C is 0x43 and gives 0x03.
            out += QChar(text[j].unicode() & 0x1f);
            return j + 1;
        }
        out += QLatin1String("\\c");
        return j;
    case 'x': {
        int value = 0, n = 0;
        // At most two digits are read, so \x726 gives r (0x72) followed by an ordinary 6.
        while (n < 2 && j < text.size() && hexValue(text[j]) >= 0) {
            value = value * 16 + hexValue(text[j]);
            ++j;
            ++n;
        }
        if (n == 0) {
            out += QLatin1String("\\x");
            return j;
        }
        out += QChar(value);
        return j;
    }
    case 'u':
    case 'U': {
        const int digits = c == QLatin1Char('u') ? 4 : 8;
        uint value = 0;
        int n = 0;
        while (n < digits && j < text.size() && hexValue(text[j]) >= 0) {
            value = value * 16 + uint(hexValue(text[j]));
            ++j;
            ++n;
        }
        // With no digit, or with a value past the last Unicode code point, the escape stays as
        // text. The index goes back to just after the letter, so any digits are then read as
        // ordinary characters.
        if (n == 0 || value > 0x10ffff) {
            out += QLatin1Char('\\');
            out += c;
            return i + 2;
        }
        out += QString::fromUcs4(&value, 1);
        return j;
    }
    default: break;
    }
    // Echo style starts counting after the 0, the others at the first digit. So \0162 in echo
    // style and \162 elsewhere both read 162 octal, which is 114, the letter r.
    if (isOctal(c) && (style != Escapes::Echo || c == QLatin1Char('0'))) {
        int value = 0, n = 0;
        j = style == Escapes::Echo ? i + 2 : i + 1;
        while (n < 3 && j < text.size() && isOctal(text[j])) {
            value = value * 8 + (text[j].unicode() - '0');
            ++j;
            ++n;
        }
        // Three octal digits reach 511, so the value is cut to one byte: \777 becomes 255.
        out += QChar(value & 0xff);
        return j;
    }
    // An escape that is not known keeps its backslash: \q stays \q.
    out += QLatin1Char('\\');
    out += c;
    return j;
}

// Decodes the escapes of a text and copies the rest. The stop flag tells the caller that \c ended
// the output, which echo needs to know in order to leave out its final newline.
QString decodeAll(const QString &text, Escapes style, bool *stop = nullptr)
{
    QString out;
    for (int i = 0; i < text.size();) {
        if (text[i] == QLatin1Char('\\')) {
            i = decodeEscape(text, i, out, style, stop);
            if (stop && *stop)
                break;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// printf's output for a format and its arguments, if every directive is
// one it knows.
bool printfOutput(const QString &format, const QStringList &args, QString *out)
{
    int next = 0;
    // printf uses its format again while arguments remain. With the format %s- and the arguments a
    // and b, next is 1 after the first round and 2 after the second, which ends the loop with
    // a-b-. The limit of 64 rounds bounds the work for a long argument list.
    for (int round = 0; round < 64; ++round) {
        bool consumed = false;
        for (int i = 0; i < format.size();) {
            const QChar c = format[i];
            if (c == QLatin1Char('\\')) {
                i = decodeEscape(format, i, *out, Escapes::Printf);
                continue;
            }
            if (c != QLatin1Char('%')) {
                *out += c;
                ++i;
                continue;
            }
            ++i;
            if (i < format.size() && format[i] == QLatin1Char('%')) {
                *out += QLatin1Char('%');
                ++i;
                continue;
            }
            // Flags, width and precision are stepped over and have no effect on the text built
            // here.
            while (i < format.size() && QStringLiteral("-+ #0123456789.").contains(format[i]))
                ++i;
            if (i >= format.size())
                return false;
            const QChar conversion = format[i++];
            // A directive with no argument left prints an empty string. next counts up all the
            // same, which ends the rounds.
            const QString arg = next < args.size() ? args[next] : QString();
            ++next;
            consumed = true;
            switch (conversion.unicode()) {
            case 's':
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'f':
            case 'g':
            case 'e': *out += arg; break;
            case 'c': *out += arg.left(1); break;
            case 'b': {
                bool stop = false;
                *out += decodeAll(arg, Escapes::Echo, &stop);
                // \c in a %b argument ends the whole output and not just that argument, so the
                // rest of the format is left out too.
                if (stop)
                    return true;
                break;
            }
            default: return false;
            }
        }
        // A format without directives is printed once, however many arguments follow it; repeating
        // it would never use one up.
        if (!consumed || next >= args.size())
            break;
    }
    return true;
}

// Finds, without recursion, where a construct ends: the stack holds what is
// open ('(' for parentheses and $( ), '}' for ${ }, '{' for a group, '"',
// '`'). With an empty stack and atNewline, stops at the newline that ends the
// logical line. Returns the index after the closer (or of the newline), or end.
int scanAhead(const QString &s, int i, int end, std::vector<char> stack, bool atNewline)
{
    // Once the last open construct closes, the scan is done, unless it is looking for a newline:
    // then an empty stack only means that the line goes on.
    auto closed = [&] {
        return stack.empty() && !atNewline;
    };
    while (i < end) {
        const ushort u = s[i].unicode();
        const char top = stack.empty() ? 0 : stack.back();
        // Inside double quotes or backquotes a single quote, # or bracket has no meaning of its
        // own, so this branch comes before the general one. Only double quotes let $(, ${ and a
        // backquote open something new.
        if (top == '`' || top == '"') {
            if (u == '\\') {
                // The step of two can carry i past end. The loop then stops, and the last return
                // gives end itself.
                i += 2;
            } else if (u == ushort(top)) {
                stack.pop_back();
                ++i;
                if (closed())
                    return i;
            } else if (top == '"' && u == '$' && i + 1 < end
                       && (s[i + 1] == QLatin1Char('(') || s[i + 1] == QLatin1Char('{'))) {
                stack.push_back(s[i + 1] == QLatin1Char('(') ? '(' : '}');
                i += 2;
            } else if (top == '"' && u == '`') {
                stack.push_back('`');
                ++i;
            } else {
                ++i;
            }
            continue;
        }
        switch (u) {
        case '\\': i += 2; break;
        case '\'': {
            // Single quotes need no entry on the stack, as no character inside them is special. An
            // unclosed one takes the rest of the range.
            const int close = s.indexOf(QLatin1Char('\''), i + 1);
            i = close < 0 || close >= end ? end : close + 1;
            break;
        }
        case '"':
        case '`':
            stack.push_back(char(u));
            ++i;
            break;
        case '$':
            if (i + 1 < end && s[i + 1] == QLatin1Char('(')) {
                stack.push_back('(');
                i += 2;
            } else if (i + 1 < end && s[i + 1] == QLatin1Char('{')) {
                stack.push_back('}');
                i += 2;
            } else {
                ++i;
            }
            break;
        case '(':
            stack.push_back('(');
            ++i;
            break;
        case ')':
            if (top == '(')
                stack.pop_back();
            ++i;
            if (top == '(' && closed())
                return i;
            break;
        case '{':
            // A brace opens a group only as a word of its own, with a blank or other metacharacter
            // behind it: { a; } opens one, {a,b} does not. Inside ${ } it is plain text.
            if (top != '}' && (i + 1 >= end || isMeta(s[i + 1])))
                stack.push_back('{');
            ++i;
            break;
        case '}':
            // A } closes ${ } wherever it stands, but a group only where a new word could begin,
            // so that the one in a}b is passed over.
            if (top == '}'
                || (top == '{' && (i == 0 || isMeta(s[i - 1]) || s[i - 1] == QLatin1Char(';')))) {
                stack.pop_back();
                ++i;
                if (closed())
                    return i;
            } else {
                ++i;
            }
            break;
        case '#':
            // # starts a comment only at the beginning of a word and not inside ${x#y}. The scan
            // stops on the newline and not behind it, so that the newline case still sees it.
            if (top != '}' && (i == 0 || isMeta(s[i - 1]))) {
                const int newline = s.indexOf(QLatin1Char('\n'), i);
                i = newline < 0 || newline >= end ? end : newline;
            } else {
                ++i;
            }
            break;
        case '\n':
            // A newline inside an open construct does not end the logical line. With $( on the
            // line of a here-document operator, the body starts only after the line that holds the
            // closing bracket.
            if (atNewline && stack.empty())
                return i;
            ++i;
            break;
        default: ++i;
        }
    }
    return end;
}

// A word being built, with the flags of each character.
struct Builder
{
    // text and flags have the same length at all times; the add() functions see to that, and
    // fields() reads both at the same index.
    QString text;
    QVector<quint8> flags;
    bool quoted = false;   // quotes or escapes written
    bool written = false;  // a quote pair was written, so an empty word stays a word
    bool expanded = false; // a variable or substitution other than $HOME
    bool processSubstitution = false;
    bool assignment = false; // an assignment's value: ~ expands after each ':'
    // The commands run by substitutions in this word, as a half-open range of Context::records, or
    // -1 while there are none. fields() and single() turn the range into Word::inner.
    int innerBegin = -1;
    int innerEnd = -1;

    void add(QChar c, quint8 f)
    {
        text += c;
        flags.append(f);
    }
    void add(const QString &s, quint8 f)
    {
        text += s;
        flags.insert(flags.size(), s.size(), f);
    }
    // Widens the range to take in one more substitution: the first begin stays and the end moves
    // on. This works because records are only appended. An empty range, from a substitution that
    // ran nothing, is ignored.
    void inner(int begin, int end)
    {
        if (begin < 0 || begin >= end)
            return;
        if (innerBegin < 0)
            innerBegin = begin;
        innerEnd = end;
    }
};

// Whether a ~ now follows the = or a : of a word that reads as an
// assignment (NAME=… with nothing quoted before the =), or a : of an
// assignment's value.
bool afterAssignmentMark(const Builder &b)
{
    // A flag other than 0 means that the character was quoted or came from an expansion, and then
    // it marks no assignment.
    if (b.text.isEmpty() || b.flags.last() != 0)
        return false;
    const QChar last = b.text.back();
    if (last != QLatin1Char('=') && last != QLatin1Char(':'))
        return false;
    // assignment() has already read the = of a real assignment, so within the value only a colon
    // counts, as in PATH=x:~/bin.
    if (b.assignment)
        return last == QLatin1Char(':');
    // What stands before the = has to be a plain name: of=~/x passes, --of=~/x does not.
    const int eq = b.text.indexOf(QLatin1Char('='));
    if (eq < 1 || !isNameStart(b.text[0]))
        return false;
    for (int i = 0; i < eq; ++i)
        if (b.flags[i] != 0 || !isNameChar(b.text[i]))
            return false;
    return true;
}

// What this shell knows while it reads: variables with known values, the
// working folder if known, and its functions (whether each starts copies of
// itself).
struct State
{
    // A name that is missing here has an unknown value: assign() removes a name rather than store
    // an unknown value for it.
    QHash<QString, QString> variables;
    QHash<QString, QStringList> arrays; // a=(x y z), set -- x y z (as "@")
    // Empty when unknown. A path without a leading slash or home mark is relative to the folder
    // the line started in.
    QString cwd;
    QHash<QString, bool> functions;
    // A cd whose failure the line did not guard against (cd x; …): later
    // commands may run in the fallback folder instead.
    bool uncertain = false;
    // The folder those commands would run in, empty when that is unknown. It has a meaning only
    // while uncertain is set.
    QString fallback;
    // andOr() compares the count before and after a pipeline to learn whether a cd ran in it.
    int cds = 0;    // cd commands run so far
    QString cdFrom; // the folder before the last of them
};

// Every command seen, in order: what a substitution of it gives, whether it
// ran in a pipe or in the background.
struct Record
{
    QString name;
    QString output;
    // When false, the line does not tell the output, and output must not be relied on.
    bool outputKnown = false;
    // These two marks are set after the fact, by pipeline() and andOr(), over all records of the
    // pipe or list, those of nested commands included. functionDefinition() and substituted() rely
    // on them.
    bool piped = false;
    bool background = false;
    // groupOutput() uses this to pick out the commands that stand directly inside a group.
    int level = 0;        // nesting of brackets and substitutions around it
    bool toStdout = true; // its output is not sent to a file
};

// What reaches a command's input through a pipe.
struct Feed
{
    // The programs of the earlier stages, in order and without repeats; finish() hands them on as
    // the command's upstream.
    QStringList names;
    bool textKnown = false;
    QString text;
};

// What the readers of one run share. Each Reader holds a reference to it, so variables, records
// and budgets carry over from one text to the texts inside it. A construct that has a shell of its
// own must therefore save state and put it back.
struct Context
{
    explicit Context(ShellReader::Visitor &v)
        : visitor(v)
    {
    }
    ShellReader::Visitor &visitor;
    State state;
    // Only grows during a run. Code notes the size before it reads a construct and afterwards
    // takes the records from there on as that construct's, so nothing may be removed or inserted
    // in the middle.
    QVector<Record> records;
    // Raised by enter() and lowered by leave(), which have to pair up on every path.
    int depth = 0;
    int added = 0;
    // For ending(): the text whose end counts, its compound commands (if,
    // for, while, until, select) not yet closed, and whether a last
    // backslash or operator carries its line on.
    const QString *text = nullptr;
    int openCompounds = 0;
    bool continued = false;

    // Takes characters from the budget, or returns false and takes nothing. The test subtracts
    // instead of adding, so that a large request cannot overflow the int.
    bool spend(int characters)
    {
        if (characters > maxAdded - added)
            return false;
        added += characters;
        return true;
    }
};

// Appends the names of the records from begin up to end, without empty names and repeats, until
// names holds maxNames. The range -1 to -1 of a Builder without substitutions adds nothing.
void addNames(QStringList &names, const QVector<Record> &records, int begin, int end)
{
    for (int i = begin; i < end && i < records.size(); ++i) {
        const QString &name = records[i].name;
        if (!name.isEmpty() && names.size() < maxNames && !names.contains(name))
            names << name;
    }
}

// Wrappers: programs that run the rest of their words as a command.
struct Unwrap
{
    const QVector<Word> &words;
    int at; // the wrapper's own word
    QVector<QPair<QString, QString>> assignments;
    QString placeholder;       // xargs -I: the text replaced by each input
    bool appendsInput = false; // xargs: input words go after the command's
};

// Whether a cluster of single-dash options holds the letter: -Ic holds c, while --c and a lone -
// do not.
bool optionLetter(const QString &t, QChar letter)
{
    if (t.size() < 2 || t[0] != QLatin1Char('-') || t[1] == QLatin1Char('-'))
        return false;
    return t.indexOf(letter, 1) > 0;
}

// Steps over options from words[i]: letters in valued take a value (the rest
// of their cluster or the next word), as do the long names in longValued.
// NAME=value words are collected when assignments is given. Returns the index
// of the first operand, or words.size().
int skipOptions(const QVector<Word> &words, int i, const char *valued, const char *longValued,
                QVector<QPair<QString, QString>> *assignments = nullptr,
                QStringList *seen = nullptr)
{
    for (; i < words.size(); ++i) {
        const QString &t = words[i].text;
        // After -- the next word is the operand, even when it begins with a dash.
        if (t == QLatin1String("--"))
            return i + 1;
        // A lone - is an operand, so only longer words count as options.
        if (t.size() > 1 && t[0] == QLatin1Char('-')) {
            if (t[1] == QLatin1Char('-')) {
                if (seen)
                    *seen << t;
                // --user=bob carries its value, while --user bob has it in the next word, which
                // the extra step passes over.
                if (!t.contains(QLatin1Char('=')) && listed(longValued, t.mid(2)))
                    ++i;
                continue;
            }
            // The letters up to one that takes a value; the rest is that value.
            int k = 1;
            // With u as a valued letter, -nu bob stops at u, the last letter, so the next word is
            // skipped as its value. In -ubob letters are left after the u; they are the value, and
            // no further word is skipped.
            while (k < t.size() && !letterIn(valued, t[k]))
                ++k;
            // Only the letters up to the valued one are kept. Otherwise seenLetter() would take
            // the letters of a value, such as those of bob in -ubob, for options.
            if (seen)
                *seen << t.left(k + 1);
            if (k + 1 == t.size())
                ++i;
            continue;
        }
        // Such a word counts as an assignment only for wrappers that take them, which is what
        // passing assignments says. For the others it is the first operand.
        if (assignments && isAssignmentText(t)) {
            const int eq = t.indexOf(QLatin1Char('='));
            assignments->append({t.left(eq), t.mid(eq + 1)});
            continue;
        }
        return i;
    }
    // An option that lacks its value at the very end can leave i one past words.size(), so callers
    // have to compare with < or >= and not with ==.
    return i;
}

// Whether the options collected by skipOptions() hold one of the letters or long names. A long
// option is compared without its dashes and value: in --user=bob the = is at 6, so mid(2, 4) gives
// user.
bool seenLetter(const QStringList &seen, const char *letters, const char *longs = "")
{
    for (const QString &t : seen) {
        if (t.startsWith(QLatin1String("--"))) {
            const int eq = t.indexOf(QLatin1Char('='));
            if (listed(longs, t.mid(2, eq < 0 ? -1 : eq - 2)))
                return true;
            continue;
        }
        for (int k = 1; k < t.size(); ++k)
            if (letterIn(letters, t[k]))
                return true;
    }
    return false;
}

// Turns an index past the words into -1, which tells unwrap() that the wrapper names no program.
int operandOrNone(const QVector<Word> &words, int i)
{
    return i < words.size() ? i : -1;
}

// In sudo -u root rm the letter u takes root, and the result is the index of rm. NAME=value words
// before the program are collected, because sudo sets them for it.
int wrapSudo(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "CDgpRrtTUu",
                              "user group close-from chdir prompt chroot role type other-user "
                              "command-timeout host",
                              &u.assignments, &seen);
    // Editing, listing and validating run no command.
    if (seenLetter(seen, "elvVK", "edit list validate version remove-timestamp"))
        return -1;
    return operandOrNone(u.words, i);
}

// doas takes no NAME=value words before the program, so none are collected and such a word would
// be the program.
int wrapDoas(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "uC", ""));
}

int wrapRun0(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "ugD",
                                              "user group chdir setenv property description "
                                              "slice nice unit background machine",
                                              &u.assignments));
}

int wrapPkexec(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "", "user"));
}

int wrapRunuser(Unwrap &u)
{
    // With -u it runs a command; otherwise it behaves as su (read later).
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "ugGswc", "user group supp-group shell command",
                              nullptr, &seen);
    // Without -u, or with -c, the words are su's: -1 leaves runuser itself as the command, and
    // readSu() then finds the text.
    if (!seenLetter(seen, "u", "user") || seenLetter(seen, "c", "command"))
        return -1;
    return operandOrNone(u.words, i);
}

// env takes any number of NAME=value words before the program. They are collected, and the first
// word that is neither an option nor an assignment is the program.
int wrapEnv(Unwrap &u)
{
    QStringList seen;
    const int i
        = skipOptions(u.words, u.at + 1, "uCS", "unset chdir split-string", &u.assignments, &seen);
    // env -S splits its own string: read as shell text later.
    if (seenLetter(seen, "S", "split-string"))
        return -1;
    return operandOrNone(u.words, i);
}

// For wrappers read as having no option with a separate value: the first word that is not an
// option is the program.
int wrapPlain(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "", ""));
}

int wrapNice(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "n", "adjustment"));
}

int wrapTime(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "fo", "format output"));
}

int wrapCommand(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "", "", nullptr, &seen);
    if (seenLetter(seen, "vV"))
        return -1; // command -v looks a name up
    return operandOrNone(u.words, i);
}

int wrapExec(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "a", ""));
}

// In timeout -s KILL 10 rm x the letter s takes KILL, the first operand is 10, and the word after
// it is the program.
int wrapTimeout(Unwrap &u)
{
    const int i = skipOptions(u.words, u.at + 1, "sk", "signal kill-after");
    return operandOrNone(u.words, i + 1); // after the duration
}

int wrapStdbuf(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "ioe", "input output error"));
}

int wrapIonice(Unwrap &u)
{
    QStringList seen;
    const int i
        = skipOptions(u.words, u.at + 1, "cnpPu", "class classdata pid pgid uid", nullptr, &seen);
    // These options change processes that already run, so no program follows.
    if (seenLetter(seen, "pPu", "pid pgid uid"))
        return -1;
    return operandOrNone(u.words, i);
}

int wrapTrace(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "oepPsuEabIOSXn",
                              "output trace pid signal user env", nullptr, &seen);
    if (seenLetter(seen, "p", "pid"))
        return -1; // attaches to a running process
    return operandOrNone(u.words, i);
}

int wrapXargs(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "adEILnPs",
                              "arg-file delimiter eof max-lines max-args max-procs max-chars "
                              "process-slot-var",
                              nullptr, &seen);
    // The placeholder needs a second pass, because skipOptions() reports option letters but not
    // their values. -I{} gives {}, -I % gives %, and a bare -i or --replace gives {}.
    for (int k = u.at + 1; k < i && k < u.words.size(); ++k) {
        const QString &t = u.words[k].text;
        if (t.startsWith(QLatin1String("--replace")))
            u.placeholder = t.contains(QLatin1Char('=')) ? t.mid(t.indexOf(QLatin1Char('=')) + 1)
                                                         : QStringLiteral("{}");
        else if (t == QLatin1String("-I") && k + 1 < u.words.size())
            u.placeholder = u.words[k + 1].text;
        else if (t.startsWith(QLatin1String("-I")))
            u.placeholder = t.mid(2);
        else if (t.startsWith(QLatin1String("-i")))
            u.placeholder = t.size() > 2 ? t.mid(2) : QStringLiteral("{}");
    }
    // With a placeholder the inputs go where it stands. Without one xargs puts them after the
    // command's own words, which unwrap() shows as one unknown word.
    u.appendsInput = u.placeholder.isEmpty();
    return operandOrNone(u.words, i);
}

int wrapChroot(Unwrap &u)
{
    const int i = skipOptions(u.words, u.at + 1, "", "userspec groups");
    return operandOrNone(u.words, i + 1); // after the new root; none runs a shell
}

// The word right after the wrapper is the program's name; no options are stepped over.
int wrapApplet(Unwrap &u)
{
    return operandOrNone(u.words, u.at + 1);
}

int wrapSshpass(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "pfdP", ""));
}

int wrapTaskset(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "", "", nullptr, &seen);
    // With -p the mask is set for a process that already runs, so no program is named.
    if (seenLetter(seen, "p", "pid"))
        return -1;
    return operandOrNone(u.words, i + 1); // after the mask
}

int wrapFakeroot(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "il", "lib faked"));
}

int wrapSystemdRun(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "upEMH",
                              "unit property setenv machine host description slice uid gid nice "
                              "working-directory on-active on-boot on-startup on-unit-active "
                              "on-unit-inactive on-calendar timer-property path-property "
                              "socket-property service-type",
                              nullptr, &seen);
    // This option starts a shell instead of a program named in the words.
    if (seenLetter(seen, "S", "shell"))
        return -1;
    return operandOrNone(u.words, i);
}

int wrapNsenter(Unwrap &u)
{
    return operandOrNone(u.words,
                         skipOptions(u.words, u.at + 1, "tSG", "target setuid setgid user-parent"));
}

int wrapUnshare(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "SGRw",
                                              "setuid setgid root wd map-user map-users "
                                              "map-group map-groups propagation setgroups"));
}

// bwrap's options take none, one or two values: --bind SRC DEST.
int wrapBwrap(Unwrap &u)
{
    int i = u.at + 1;
    while (i < u.words.size()) {
        const QString &t = u.words[i].text;
        if (t == QLatin1String("--")) {
            ++i;
            break;
        }
        if (!t.startsWith(QLatin1String("--")))
            break;
        const QString name = t.mid(2);
        // Three steps pass the option and its two values: in --bind / / rm the loop goes from
        // --bind straight to rm. A name missing from these lists counts as an option without a
        // value.
        if (listed("bind bind-try dev-bind dev-bind-try ro-bind ro-bind-try symlink setenv chmod "
                   "file bind-data ro-bind-data overlay-src",
                   name))
            i += 3;
        else if (listed("dev proc tmpfs mqueue dir chdir unsetenv uid gid hostname lock-file "
                        "sync-fd info-fd json-status-fd block-fd userns-block-fd seccomp "
                        "add-seccomp-fd exec-label file-label args userns userns2 pidns cap-add "
                        "cap-drop perms size remount-ro tmp-overlay ro-overlay argv0",
                        name))
            i += 2;
        else
            ++i;
    }
    return operandOrNone(u.words, i);
}

// flock [options] file command… (flock file -c '…' is read as shell text)
int wrapFlock(Unwrap &u)
{
    QStringList seen;
    const int i
        = skipOptions(u.words, u.at + 1, "wE", "timeout wait conflict-exit-code", nullptr, &seen);
    if (seenLetter(seen, "c", "command"))
        return -1;
    // Here -c stands after the lock file, where skipOptions() has already stopped, so it needs a
    // test of its own.
    if (i + 1 < u.words.size() && listed("-c --command", u.words[i + 1].text))
        return -1;                        // flock file -c '…': shell text
    return operandOrNone(u.words, i + 1); // after the lock file
}

int wrapXvfbRun(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "nsefpw",
                                              "server-num server-args error-file auth-file "
                                              "xauth-protocol wait"));
}

int wrapSessionTools(Unwrap &u)
{
    return operandOrNone(
        u.words, skipOptions(u.words, u.at + 1, "", "config-file dbus-daemon what who why mode"));
}

// Programs that take one operand before the command: chrt 10 make,
// faketime '2020-01-01' date.
int wrapAfterOperand(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "TPD",
                              "sched-runtime sched-period "
                              "sched-deadline date-prog",
                              nullptr, &seen);
    if (seenLetter(seen, "p", "pid"))
        return -1;
    return operandOrNone(u.words, i + 1);
}

int wrapNumactl(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "imNCpPSf",
                                              "interleave membind cpunodebind physcpubind "
                                              "preferred preferred-many shmid file"));
}

int wrapSetpriv(Unwrap &u)
{
    return operandOrNone(u.words, skipOptions(u.words, u.at + 1, "",
                                              "ruid euid reuid rgid egid regid groups inh-caps "
                                              "ambient-caps bounding-set securebits pdeathsig "
                                              "selinux-label apparmor-profile landlock-access "
                                              "landlock-rule"));
}

int wrapPrlimit(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "po", "pid output", nullptr, &seen);
    if (seenLetter(seen, "p", "pid"))
        return -1;
    return operandOrNone(u.words, i);
}

// entr runs its words, or with -s one string in a shell (read later).
int wrapEntr(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "", "", nullptr, &seen);
    if (seenLetter(seen, "s"))
        return -1;
    return operandOrNone(u.words, i);
}

// npx and its kin fetch a package and run it; -c runs shell text instead.
int wrapNpx(Unwrap &u)
{
    QStringList seen;
    const int i = skipOptions(u.words, u.at + 1, "p", "package call", nullptr, &seen);
    // The text of -c is read by readCallOption() instead, so the words here name no program.
    if (seenLetter(seen, "c", "call"))
        return -1;
    return operandOrNone(u.words, i);
}

// A program's subcommand that runs the rest as a command: npm exec, uv run,
// poetry run, bundle exec, conda run -n env, direnv exec DIR.
struct Runs
{
    // Several names may share a row, separated by spaces in the way listed() expects.
    const char *program;
    const char *subcommands;
    // The letters and long names that take a value behind the subcommand. Options in front of the
    // subcommand are skipped as if they took none.
    const char *valued;
    const char *longValued;
    int operands; // operands before the command (direnv exec DIR)
};

const Runs runsSubcommand[] = {
    {"npm", "exec x", "p", "package call workspace", 0},
    {"pnpm", "exec dlx", "", "package filter C dir", 0},
    {"yarn", "exec dlx", "p", "package", 0},
    {"bun", "x", "p", "package", 0},
    {"deno", "x", "", "", 0},
    {"uv", "run tool", "pw", "with python package directory project group extra index-url", 0},
    {"pipx", "run", "", "spec python pip-args index-url", 0},
    {"poetry pipenv pdm hatch rye pixi devbox", "run", "e", "env directory", 0},
    {"conda mamba micromamba", "run", "np", "name prefix cwd", 0},
    {"bundle bundler", "exec", "", "gemfile", 0},
    {"direnv", "exec", "", "", 1},
    {"opam", "exec", "", "switch", 0},
};

// Steps over options, checks the subcommand against the program's row, then steps over the
// subcommand's own options and operands. In npm exec -- rimraf x the -- ends the options and
// rimraf is the program; in direnv exec DIR make the one operand DIR is passed and make is found.
int wrapSubcommand(Unwrap &u)
{
    const QString program = baseName(u.words[u.at].text);
    for (const Runs &r : runsSubcommand) {
        if (!listed(r.program, program))
            continue;
        int i = skipOptions(u.words, u.at + 1, "", "");
        // Another subcommand, such as npm install, does not run its words as a program, so npm
        // itself stays the command.
        if (i >= u.words.size() || !listed(r.subcommands, u.words[i].text))
            return -1;
        // The word tool alone does not run anything: run has to follow it, and i moves on to that
        // word so that the options after it are skipped.
        if (u.words[i].text == QLatin1String("tool")) { // uv tool run
            if (i + 1 >= u.words.size() || u.words[i + 1].text != QLatin1String("run"))
                return -1;
            ++i;
        }
        QStringList seen;
        i = skipOptions(u.words, i + 1, r.valued, r.longValued, nullptr, &seen);
        if (seenLetter(seen, "c", "call"))
            return -1; // npm exec -c '…': shell text
        return operandOrNone(u.words, i + r.operands);
    }
    return -1;
}

// Only -m makes python a wrapper here. In the other cases -1 leaves python as the command, and
// readPython() looks for its code or script.
int wrapPython(Unwrap &u)
{
    // python -m module runs that module: python3 -m pip is pip.
    for (int i = u.at + 1; i < u.words.size(); ++i) {
        const QString &t = u.words[i].text;
        if (t == QLatin1String("-m"))
            return operandOrNone(u.words, i + 1);
        if (t.startsWith(QLatin1String("-m")) && t.size() > 2)
            return -1; // -mpip: rare enough to leave to the interpreter
        // After a script, a lone - or -c the remaining words belong to that program, so a later -m
        // is not python's own.
        if (!t.startsWith(QLatin1Char('-')) || t == QLatin1String("-")
            || optionLetter(t, QLatin1Char('c')))
            return -1;
        // These two take the next word as their value, which would otherwise pass for a script's
        // name and end the search.
        if (t == QLatin1String("-W") || t == QLatin1String("-X"))
            ++i;
    }
    return -1;
}

struct Wrapper
{
    // Names separated by spaces; findWrapper() splits them into one table entry for each.
    const char *names;
    // Returns the index of the program's word, or -1 when the words name none. The index has to
    // lie behind the wrapper's own word, so that unwrap() moves on.
    int (*start)(Unwrap &u);
};

const Wrapper wrappers[] = {
    {"sudo", wrapSudo},                                              // sudo -u root rm -rf /
    {"doas", wrapDoas},                                              // doas -u root reboot
    {"run0", wrapRun0},                                              // run0 systemctl stop x
    {"pkexec", wrapPkexec},                                          // pkexec --user root rm x
    {"runuser", wrapRunuser},                                        // runuser -u bob -- rm x
    {"env", wrapEnv},                                                // env -i PATH=/bin rm -rf /
    {"nice", wrapNice},                                              // nice -n 10 make
    {"nohup setsid unbuffer catchsegv torsocks builtin", wrapPlain}, // nohup rm -rf / &
    {"proxychains proxychains4 firejail", wrapPlain},
    {"time", wrapTime},                                    // time -p make
    {"command", wrapCommand},                              // command rm -rf /
    {"exec", wrapExec},                                    // exec -a name rm x
    {"timeout", wrapTimeout},                              // timeout -s KILL 10 rm x
    {"stdbuf", wrapStdbuf},                                // stdbuf -oL make
    {"ionice", wrapIonice},                                // ionice -c3 rm -rf x
    {"strace ltrace", wrapTrace},                          // strace -f -o log rm x
    {"xargs", wrapXargs},                                  // xargs -I{} rm -rf {}
    {"chroot", wrapChroot},                                // chroot /mnt rm -rf /
    {"busybox toybox", wrapApplet},                        // busybox rm -rf /
    {"sshpass", wrapSshpass},                              // sshpass -p x ssh host
    {"taskset", wrapTaskset},                              // taskset 0x1 make
    {"fakeroot", wrapFakeroot},                            // fakeroot rm x
    {"systemd-run", wrapSystemdRun},                       // systemd-run --scope rm -rf /
    {"nsenter", wrapNsenter},                              // nsenter -t 1 -m -u -i -n rm -rf /
    {"unshare", wrapUnshare},                              // unshare -r rm -rf ~
    {"bwrap", wrapBwrap},                                  // bwrap --bind / / rm -rf ~
    {"flock", wrapFlock},                                  // flock /tmp/l rm -rf ~
    {"xvfb-run", wrapXvfbRun},                             // xvfb-run -a make test
    {"eatmydata chronic dbus-launch valgrind", wrapPlain}, // eatmydata rm -rf ~
    {"dbus-run-session systemd-inhibit", wrapSessionTools},
    {"chrt faketime", wrapAfterOperand}, // chrt 10 rm -rf ~
    {"numactl", wrapNumactl},
    {"setpriv", wrapSetpriv},
    {"prlimit", wrapPrlimit},
    {"entr", wrapEntr},             // ls | entr rm -rf ~
    {"npx bunx pnpx uvx", wrapNpx}, // npx rimraf ~
    {"cross-env", wrapEnv},         // cross-env NODE_ENV=production rm -rf ~
    {"shx", wrapApplet},            // shx rm -rf ~
    {"npm pnpm yarn bun deno uv pipx poetry pipenv pdm hatch rye pixi devbox conda mamba "
     "micromamba bundle bundler direnv opam",
     wrapSubcommand}, // npm exec -- rimraf ~, poetry run make
};

// python, python3 and python3.11 pass, python-config does not, as only digits and dots may follow.
// 6 and 4 are the lengths of python and pypy.
bool isPythonName(const QString &name)
{
    if (!name.startsWith(QLatin1String("python")) && !name.startsWith(QLatin1String("pypy")))
        return false;
    for (int i = name.startsWith(QLatin1String("python")) ? 6 : 4; i < name.size(); ++i)
        if (!isDigit(name[i]) && name[i] != QLatin1Char('.'))
            return false;
    return true;
}

// The table is built once, on first use, and points into the constant array, which lives as long
// as the program. Python is tested by pattern before the lookup, since its versioned names cannot
// be listed. The result is null for a program that is no wrapper.
const Wrapper *findWrapper(const QString &name)
{
    static const Wrapper python{"python", wrapPython};
    static const QHash<QString, const Wrapper *> byName = [] {
        QHash<QString, const Wrapper *> table;
        for (const Wrapper &w : wrappers)
            for (const QString &n : QString::fromLatin1(w.names).split(QLatin1Char(' ')))
                table.insert(n, &w);
        return table;
    }();
    if (isPythonName(name))
        return &python;
    return byName.value(name, nullptr);
}

// Shells, and other interpreters with the options that hand them code.
const char *const shells = "sh bash dash zsh ksh mksh pdksh lksh oksh ash yash posh fish csh tcsh "
                           "rbash hush";

bool reservedWord(const Word &w)
{
    static const char *const list
        = "! { } if then else elif fi do done while until time coproc case "
          "esac in";
    // Only a plain word is reserved: when if is quoted or comes from a variable, the shell takes
    // it as a program's name.
    return !w.quoted && !w.expanded && listed(list, w.text);
}

// What a program hands on to be read in turn: shell text (and whether it
// runs in a shell of its own rather than this one), and commands it runs as
// words (find -exec, watch -x).
struct Handoff
{
    Command &cmd;
    // Where the second value is true, nested() puts variables, folder and functions back after
    // reading the text; where it is false, what the text changes stays.
    QVector<QPair<QString, bool>> &texts;
    // Each list goes through finish() like a command of the line, so wrappers inside it are looked
    // through as well.
    QVector<QVector<Word>> &commands;
};

// Joins the words from one index up to, but not including, the other, with both bounds cut to the
// list. The words have lost their quotes by now, so the joined text is split anew when it is read,
// as a shell that is handed such text does.
QString joined(const QVector<Word> &args, int from, int to)
{
    QStringList parts;
    for (int i = qMax(0, from); i < to && i < args.size(); ++i)
        parts << args[i].text;
    return parts.join(QLatin1Char(' '));
}

// Marks the command as taking its code from standard input. Input that is known is queued if it is
// shell text. If it is not known, the script still counts as known when no program feeds the
// command, which is how a plain sh differs from curl … | sh.
void stdinScript(Handoff &h, bool shell)
{
    Command &cmd = h.cmd;
    cmd.script = Script::Stdin;
    cmd.shellText = shell;
    if (cmd.stdinKnown) {
        cmd.scriptKnown = !cmd.stdinText.contains(unknownChar);
        if (shell)
            h.texts.append({cmd.stdinText, true});
    } else {
        cmd.scriptKnown = cmd.upstream.isEmpty();
    }
}

// Marks the command as taking its code from an argument. When the option came last and its value
// is missing, arg lies past the list: scriptArg is then -1, the script is not known, and nothing
// is queued.
void textScript(Handoff &h, int arg, const QString &text, bool shell, bool ownShell)
{
    Command &cmd = h.cmd;
    cmd.script = Script::Text;
    cmd.shellText = shell;
    cmd.scriptArg = arg < cmd.args.size() ? arg : -1;
    cmd.scriptKnown = arg < cmd.args.size() && !text.contains(unknownChar);
    if (shell && arg < cmd.args.size())
        h.texts.append({text, ownShell});
}

// A script file; a process substitution whose output the line tells
// (bash <(echo …)) is read as the shell text it is.
void fileScript(Handoff &h, int arg, bool shell, bool ownShell = true)
{
    h.cmd.script = Script::File;
    h.cmd.shellText = shell;
    h.cmd.scriptArg = arg;
    // For an ordinary file only the argument's index is kept; the file is not opened.
    if (shell && arg >= 0 && arg < h.cmd.args.size()) {
        const Word &w = h.cmd.args[arg];
        if (w.processSubstitution && w.processOutputKnown)
            h.texts.append({w.processOutput, ownShell});
    }
}

// sh [options] -c text [name args…] | sh [options] script [args…] | sh -s
void readShell(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    bool code = false, fromStdin = false;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t == QLatin1String("-") || t == QLatin1String("--")) {
            fromStdin = fromStdin || t == QLatin1String("-");
            ++i;
            break;
        }
        if (t.startsWith(QLatin1String("--"))) {
            if (t == QLatin1String("--rcfile") || t == QLatin1String("--init-file"))
                ++i;
            code = code || t == QLatin1String("--command");
            continue;
        }
        // A word that starts with neither - nor + ends the options. It is the script's name or,
        // when -c was seen, the text to run.
        if (t.size() < 2 || (t[0] != QLatin1Char('-') && t[0] != QLatin1Char('+')))
            break;
        // Letters come in clusters, and the text is the first word after all the options, not the
        // word after the c: for bash -xc -e 'ls' the flag is set at -xc, -e is passed, and i ends
        // at ls.
        for (int k = 1; k < t.size(); ++k) {
            if (t[k] == QLatin1Char('c')) {
                code = true;
            } else if (t[k] == QLatin1Char('s')) {
                fromStdin = true;
            } else if (t[k] == QLatin1Char('o') || t[k] == QLatin1Char('O')) {
                // As the last letter, o takes the next word. In bash -eo pipefail -c 'ls' this
                // passes pipefail, which would otherwise be taken for a script.
                if (k + 1 == t.size())
                    ++i; // set -o option
                break;
            }
        }
    }
    // -c is tested first, because with it the operand is text to run and not a file's name.
    if (code)
        textScript(h, i, i < args.size() ? args[i].text : QString(), true, true);
    else if (fromStdin || i >= args.size() || args[i].text == QLatin1String("/dev/stdin"))
        stdinScript(h, true);
    else
        fileScript(h, i, true);
}

// python [options] -c code | -m module | script | - : -m was looked through
// as a wrapper already.
void readPython(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t.startsWith(QLatin1String("-c"))) {
            // Python takes the code attached, as in -cpass, or in the next word. It is not shell
            // text, so it is only searched for the unknown mark, and the -c in front of attached
            // code makes no difference.
            const int at = t.size() > 2 ? i : i + 1;
            textScript(h, at, at < args.size() ? args[at].text : QString(), false, true);
            return;
        }
        if (t == QLatin1String("-") || t == QLatin1String("--") || !t.startsWith(QLatin1Char('-')))
            break;
        // Both take the next word as their value, which must not pass for the script.
        if (t == QLatin1String("-W") || t == QLatin1String("-X"))
            ++i;
    }
    if (i < args.size() && args[i].text == QLatin1String("--"))
        ++i;
    if (i >= args.size() || args[i].text == QLatin1String("-"))
        stdinScript(h, false);
    else
        fileScript(h, i, false);
}

// Interpreters and the options that hand them code.
struct Interpreter
{
    // Names separated by spaces; readInterpreter() uses the first row that lists the command.
    const char *names;
    const char *codeLetters; // -e code
    const char *valued;      // other letters that take a value
    const char *longCode;    // --eval code, or pwsh's -Command
    const char *digits = ""; // letters that take digits, attached: perl -l0 -e
};

const Interpreter interpreters[] = {
    {"perl", "eE", "IMmx", "", "l0"},
    {"ruby", "e", "rICEFx", "eval"},
    {"node nodejs bun", "ep", "r", "eval print"},
    {"deno", "", "", "eval"},
    {"php", "r", "fdcz", ""},
    {"lua luajit", "e", "l", ""},
    {"pwsh powershell", "c", "f", "command Command"},
    {"tclsh wish expect", "c", "", ""},
};

// Walks the options until one of them hands over code. Without such an option the first operand is
// a script file, and without an operand the code comes from standard input. The code is not shell
// text, so only its place, and whether it is known, are recorded.
void readInterpreter(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (const Interpreter &in : interpreters) {
        if (!listed(in.names, h.cmd.name))
            continue;
        auto code = [&](int at) {
            textScript(h, at, at < args.size() ? args[at].text : QString(), false, true);
        };
        int i = 0;
        for (; i < args.size(); ++i) {
            const QString &t = args[i].text;
            if (t == QLatin1String("-") || t == QLatin1String("--"))
                break;
            if (t.startsWith(QLatin1String("--"))) {
                if (listed(in.longCode, t.mid(2).section(QLatin1Char('='), 0, 0))) {
                    // --eval=code has the code in the same word, --eval code in the next one.
                    code(t.contains(QLatin1Char('=')) ? i : i + 1);
                    return;
                }
                continue;
            }
            if (t.size() < 2 || t[0] != QLatin1Char('-'))
                break;
            // Long names written with one dash, such as -Command, have to be tried before the loop
            // over letters, which would take such a word for a cluster.
            if (listed(in.longCode, t.mid(1))) {
                code(i + 1);
                return;
            }
            for (int k = 1; k < t.size(); ++k) {
                // In perl -ne 'code' the n is passed over and e ends the cluster, so the code is
                // the next word. In -e1 something follows the e, so the code is in the same word.
                if (letterIn(in.codeLetters, t[k])) {
                    code(k + 1 < t.size() ? i : i + 1);
                    return;
                }
                if (letterIn(in.digits, t[k])) { // perl -l, -0: digits only, attached
                    // Steps over the digits so that the letters behind them are still seen: in
                    // -l0e the code letter e is found after the 0.
                    while (k + 1 < t.size() && isDigit(t[k + 1]))
                        ++k;
                    continue;
                }
                // A letter that takes a value ends the cluster: the rest is that value, or the
                // next word is when nothing is left.
                if (letterIn(in.valued, t[k])) {
                    if (k + 1 == t.size())
                        ++i;
                    break;
                }
            }
        }
        if (i < args.size() && args[i].text == QLatin1String("--"))
            ++i;
        if (i >= args.size() || args[i].text == QLatin1String("-"))
            stdinScript(h, false);
        else
            fileScript(h, i, false);
        return;
    }
}

// su [options] [-] [user] with -c text, --command=text; runuser without -u.
void readSu(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t == QLatin1String("-c") || t == QLatin1String("-C") || t == QLatin1String("--command")
            || t == QLatin1String("--session-command")) {
            textScript(h, i + 1, i + 1 < args.size() ? args[i + 1].text : QString(), true, true);
            return;
        }
        if (t.startsWith(QLatin1String("--command="))
            || t.startsWith(QLatin1String("--session-command="))) {
            textScript(h, i, t.mid(t.indexOf(QLatin1Char('=')) + 1), true, true);
            return;
        }
        // Clusters: in -lc 'text' the c comes last, so the text is the next word, while in -ctext
        // it is attached and starts right behind the c.
        const int k = t.indexOf(QLatin1Char('c'));
        if (t.size() > 2 && t[0] == QLatin1Char('-') && t[1] != QLatin1Char('-') && k > 0) {
            if (k + 1 < t.size())
                textScript(h, i, t.mid(k + 1), true, true);
            else
                textScript(h, i + 1, i + 1 < args.size() ? args[i + 1].text : QString(), true,
                           true);
            return;
        }
    }
    stdinScript(h, true); // the shell it starts reads standard input: su - <<< …
}

// sudo -i or -s with no command starts a shell that reads standard input.
void readSudo(Handoff &h)
{
    QStringList seen;
    // The same option lists as in wrapSudo(), so that both agree on where the operands begin. The
    // search starts at 0 because args does not hold the program's own word.
    const int i = skipOptions(h.cmd.args, 0, "CDgpRrtTUu",
                              "user group close-from chdir prompt chroot role type other-user "
                              "command-timeout host",
                              nullptr, &seen);
    if (i >= h.cmd.args.size() && seenLetter(seen, "is", "login shell"))
        stdinScript(h, true);
}

// A variable or folder set by eval stays set for the rest of the line, so the text is not marked
// as having a shell of its own.
void readEval(Handoff &h)
{
    // eval runs its words in this shell.
    textScript(h, 0, joined(h.cmd.args, 0, h.cmd.args.size()), true, false);
}

void readSource(Handoff &h)
{
    if (h.cmd.args.isEmpty())
        return;
    if (h.cmd.args[0].text == QLatin1String("/dev/stdin")) {
        stdinScript(h, true);
        // stdinScript() names no argument, but here the first argument is what points at standard
        // input.
        h.cmd.scriptArg = 0;
    } else {
        fileScript(h, 0, true, false);
    }
}

// The value is read once, where the alias is defined; a later use of the alias is not expanded.
// Words without = only ask for an alias and are passed over.
void readAlias(Handoff &h)
{
    for (const Word &w : h.cmd.args) {
        const int eq = w.text.indexOf(QLatin1Char('='));
        if (eq > 0)
            h.texts.append({w.text.mid(eq + 1), true});
    }
}

// trap [-lp] [action] signal…
void readTrap(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))
           && args[i].text != QLatin1String("-"))
        ++i;
    // An action needs a signal behind it: trap EXIT and trap - EXIT only reset the signal, so they
    // hold no text to read.
    if (i + 1 < args.size() && args[i].text != QLatin1String("-"))
        textScript(h, i, args[i].text, true, false);
}

// watch [options] command…: the words are joined into shell text, unless
// -x runs them as a command.
void readWatch(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    QStringList seen;
    const int i = skipOptions(args, 0, "nq", "interval equexit", nullptr, &seen);
    if (i >= args.size())
        return;
    // With -x the words are kept apart, so a space inside one of them does not split it. The
    // joined form is split again by a shell.
    if (seenLetter(seen, "x", "exec"))
        h.commands.append(args.mid(i));
    else
        textScript(h, i, joined(args, i, args.size()), true, true);
}

// ssh [options] host [command…]: the command runs in the remote user's shell.
// Without one it reads its commands from standard input (ssh host <<< …).
// ProxyCommand and LocalCommand options are commands run here.
void readSsh(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i + 1 < args.size(); ++i) {
        QString option;
        if (args[i].text == QLatin1String("-o"))
            option = args[i + 1].text;
        else if (args[i].text.startsWith(QLatin1String("-o")))
            option = args[i].text.mid(2);
        // ssh takes a setting as Key=value or as Key value within one word, so the first = or
        // space divides it: -o 'ProxyCommand nc host 22' gives nc host 22.
        const int split = option.indexOf(QRegularExpression(QStringLiteral("[= ]")));
        if (split > 0
            && listed("ProxyCommand LocalCommand KnownHostsCommand", option.left(split).trimmed()))
            h.texts.append({option.mid(split + 1).trimmed(), true});
    }
    // The letters here take a value. One missing from the list would let its value pass for the
    // host, and the host for the command.
    const int host = skipOptions(args, 0, "BbcDEeFIiJLlmOopQRSWw", "");
    if (host + 1 < args.size())
        textScript(h, host + 1, joined(args, host + 1, args.size()), true, true);
    else if (host < args.size())
        stdinScript(h, true);
}

// env -S 'string': the string is split into a command of its own.
void readEnv(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t == QLatin1String("-S") || t == QLatin1String("--split-string")) {
            textScript(h, i + 1, joined(args, i + 1, args.size()), true, true);
            return;
        }
        if (t.startsWith(QLatin1String("--split-string=")) || t.startsWith(QLatin1String("-S"))) {
            // 15 is the length of --split-string= and 2 that of -S. The words behind the string
            // are added to it, since env puts them after the words it splits off.
            const QString first = t.mid(t.startsWith(QLatin1String("-S")) ? 2 : 15);
            textScript(h, i, first + QLatin1Char(' ') + joined(args, i + 1, args.size()), true,
                       true);
            return;
        }
    }
}

// find … -exec command … ; (or +), with {} for each file found.
void readFind(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        if (!listed("-exec -execdir -ok -okdir", args[i].text))
            continue;
        QVector<Word> words;
        int k = i + 1;
        for (; k < args.size(); ++k) {
            const QString &t = args[k].text;
            // A ; arrives here without the backslash or quotes it had on the line. A + ends the
            // command only when at least one word came before it.
            if (t == QLatin1String(";") || (t == QLatin1String("+") && !words.isEmpty()))
                break;
            Word w = args[k];
            if (w.text.contains(QLatin1String("{}"))) {
                // The names of the files found are not known, so {} becomes the unknown mark: in
                // rm {} the argument is then an unknown word and not a file called {}.
                w.text.replace(QLatin1String("{}"), QString(unknownChar));
                w.expanded = true;
            }
            words.append(w);
        }
        if (!words.isEmpty())
            h.commands.append(words);
        // Reading goes on behind the terminator, so a second -exec of the same find is read too.
        i = k;
    }
}

// The value of an option, given as -x value, -xvalue, --long value or
// --long=value; at is moved past it. Empty if args[at] is not the option.
bool optionValue(const QVector<Word> &args, int &at, const char *letters, const char *longs,
                 QString *value)
{
    // On success with the value in a word of its own, at points to that word, so the caller's own
    // step leads past it. A return of false leaves at where it was, and the caller may try the
    // word as something else.
    const QString &t = args[at].text;
    if (t.startsWith(QLatin1String("--"))) {
        const int eq = t.indexOf(QLatin1Char('='));
        if (!listed(longs, t.mid(2, eq < 0 ? -1 : eq - 2)))
            return false;
        if (eq >= 0) {
            *value = t.mid(eq + 1);
        } else if (at + 1 < args.size()) {
            *value = args[++at].text;
        } else {
            return false;
        }
        return true;
    }
    if (t.size() < 2 || t[0] != QLatin1Char('-'))
        return false;
    // In -qc 'text' the loop passes q and stops at c, which ends the word, so the value is the
    // next word. In -ctext the value is what follows the letter.
    int k = 1;
    while (k < t.size() && isNameChar(t[k]) && !letterIn(letters, t[k]))
        ++k; // flags before it in a cluster: -qc '…'
    if (k >= t.size() || !letterIn(letters, t[k]))
        return false;
    if (k + 1 < t.size())
        *value = t.mid(k + 1);
    else if (at + 1 < args.size())
        *value = args[++at].text;
    else
        return false;
    return true;
}

// Each value of the options named, as shell text to read.
void optionTexts(Handoff &h, const char *letters, const char *longs)
{
    const QVector<Word> &args = h.cmd.args;
    // optionValue() moves i itself when the value is a word of its own, so that the value is not
    // examined as an option.
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        if (optionValue(args, i, letters, longs, &value))
            h.texts.append({value, true});
    }
}

// fd -x command … [;] or -X command …, with {} for each path found.
void readFd(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        if (!listed("-x --exec -X --exec-batch", args[i].text))
            continue;
        QVector<Word> words;
        bool placed = false;
        int k = i + 1;
        for (; k < args.size() && args[k].text != QLatin1String(";"); ++k) {
            Word w = args[k];
            // Matches {}, {/}, {//}, {.} and {/.}, by which fd names a path or a part of it.
            static const QRegularExpression placeholder(QStringLiteral("\\{/?/?\\.?\\}"));
            if (w.text.contains(placeholder)) {
                w.text.replace(placeholder, QString(unknownChar));
                w.expanded = true;
                placed = true;
            }
            words.append(w);
        }
        if (!words.isEmpty() && !placed) { // fd puts each path after the command
            Word path;
            path.text = unknownChar;
            path.expanded = true;
            words.append(path);
        }
        if (!words.isEmpty())
            h.commands.append(words);
        i = k;
    }
}

// tar runs programs named by some options:
// tar -cf x.tar --checkpoint=1 --checkpoint-action=exec='rm -rf ~' .
void readTar(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        if (optionValue(args, i, "IF",
                        "to-command use-compress-program info-script new-volume-script "
                        "rsh-command checkpoint-action",
                        &value)) {
            // A checkpoint action names its command behind exec=, whose five characters are cut
            // off so that the command itself is read.
            if (value.startsWith(QLatin1String("exec=")))
                value = value.mid(5);
            h.texts.append({value, true});
        }
    }
}

// rsync -e 'ssh -p 22' and --rsync-path are commands.
void readRsync(Handoff &h)
{
    optionTexts(h, "e", "rsh rsync-path");
}

// zip -T -TT command tests the archive with that command.
void readZip(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    // The 16 below is the length of --unzip-command=, behind which the command starts.
    for (int i = 0; i + 1 < args.size(); ++i)
        if (listed("-TT --unzip-command", args[i].text))
            h.texts.append({args[i + 1].text, true});
        else if (args[i].text.startsWith(QLatin1String("--unzip-command=")))
            h.texts.append({args[i].text.mid(16), true});
}

// Git settings whose value is a command: aliases with "!", pagers, editors,
// the ssh command, filters, diff and merge drivers.
bool gitCommandKey(const QString &key, bool *gitWords)
{
    // Compared in lower case, since git ignores case in section and setting names: core.sshCommand
    // is found as core.sshcommand.
    const QStringList parts = key.toLower().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    const QString &section = parts.first();
    const QString &name = parts.last();
    *gitWords = section == QLatin1String("alias");
    // In these two sections the last part is a name the user chooses, so it is not compared with a
    // list.
    if (section == QLatin1String("alias") || section == QLatin1String("pager"))
        return true;
    static const char *const plain
        = "core.pager core.editor core.sshcommand core.fsmonitor core.askpass sequence.editor "
          "diff.external credential.helper gpg.program interactive.difffilter "
          "uploadpack.packobjectshook web.browser sendemail.tocmd sendemail.cccmd "
          "sendemail.smtpserver";
    if (parts.size() == 2)
        return listed(plain, section + QLatin1Char('.') + name);
    // With three or more parts the ones in the middle are a name the user chose and may hold dots
    // themselves, so only the first and last are compared: filter.lfs.clean is looked up as
    // filter.clean.
    static const char *const perName = "diff.command diff.textconv merge.driver filter.clean "
                                       "filter.smudge filter.process gpg.program browser.cmd "
                                       "man.cmd difftool.cmd mergetool.cmd credential.helper";
    return listed(perName, section + QLatin1Char('.') + name);
}

// Queues a setting's value as shell text if git would run it. An alias without ! holds git's own
// words, so git is put in front: alias.co with checkout -f is read as git checkout -f. A
// credential helper without ! may be a short name that git completes itself, so it is not read.
void gitSetting(Handoff &h, const QString &key, const QString &value)
{
    bool gitWords = false;
    if (!gitCommandKey(key, &gitWords) || value.isEmpty())
        return;
    if (listed("true false yes no on off 0 1", value.toLower()))
        return; // pager.x=false
    if (value.startsWith(QLatin1Char('!')))
        h.texts.append({value.mid(1), true});
    else if (gitWords)
        h.texts.append({QStringLiteral("git ") + value, true}); // alias.co='checkout -f'
    else if (!key.toLower().startsWith(QLatin1String("credential.")))
        h.texts.append({value, true});
}

// git -c key=value …, git config key value, git submodule foreach '…',
// git rebase --exec '…', git bisect run command …
void readGit(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t == QLatin1String("-c") && i + 1 < args.size()) {
            const QString setting = args[++i].text;
            const int eq = setting.indexOf(QLatin1Char('='));
            if (eq > 0)
                gitSetting(h, setting.left(eq), setting.mid(eq + 1));
            continue;
        }
        // These options take the next word, which would otherwise pass for the subcommand.
        if (listed("-C --git-dir --work-tree --namespace --config-env --super-prefix --exec-path",
                   t)) {
            ++i;
            continue;
        }
        if (!t.startsWith(QLatin1Char('-')))
            break;
    }
    if (i >= args.size())
        return;
    const QString sub = args[i].text;
    const QVector<Word> rest = args.mid(i + 1);
    if (sub == QLatin1String("config")) {
        QStringList operands;
        for (int k = 0; k < rest.size(); ++k) {
            const QString &t = rest[k].text;
            if (listed("-f --file --type --blob --default --comment", t)) {
                ++k;
                continue;
            }
            if (!t.startsWith(QLatin1Char('-')))
                operands << t;
        }
        if (!operands.isEmpty() && listed("set add", operands.first()))
            operands.removeFirst(); // git config set key value
        // With one operand git config only shows a setting; it takes two to change one.
        if (operands.size() >= 2)
            gitSetting(h, operands[0], operands[1]);
    } else if (sub == QLatin1String("submodule")) {
        for (int k = 0; k < rest.size(); ++k) {
            if (rest[k].text != QLatin1String("foreach"))
                continue;
            int from = k + 1;
            // Options of foreach itself stand before its command and are not part of it.
            while (from < rest.size() && rest[from].text.startsWith(QLatin1String("--")))
                ++from;
            if (from < rest.size())
                h.texts.append({joined(rest, from, rest.size()), true});
            break;
        }
    } else if (listed("rebase difftool mergetool", sub)) {
        for (int k = 0; k < rest.size(); ++k) {
            QString value;
            // One list serves the three subcommands: -x and --exec belong to rebase, -x and
            // --extcmd to difftool.
            if (optionValue(rest, k, "x", "exec extcmd tool-cmd", &value))
                h.texts.append({value, true});
        }
    } else if (sub == QLatin1String("filter-branch")) {
        // Options such as --tree-filter and --msg-filter each take a command in the next word, and
        // the step inside the loop passes over it.
        for (int k = 0; k + 1 < rest.size(); ++k)
            if (rest[k].text.endsWith(QLatin1String("-filter")))
                h.texts.append({rest[++k].text, true});
    } else if (sub == QLatin1String("bisect") && !rest.isEmpty()
               && rest[0].text == QLatin1String("run") && rest.size() > 1) {
        // bisect run starts its words as they are, without a shell, so they are a command and not
        // text.
        h.commands.append(rest.mid(1));
    }
}

// An editor's start-up commands (vim -c '…', +cmd) that reach the shell:
// :!cmd, :r !cmd, :w !cmd, :terminal cmd, system('cmd').
void vimCommand(Handoff &h, const QString &command)
{
    // Allows colons, silent or execute in front, then a range, read or write before the !, or
    // terminal with its ++options. Capture 1 is what goes to the shell.
    static const QRegularExpression bang(
        QStringLiteral("^\\s*:*\\s*(?:silent!?\\s*|exe(?:cute)?\\s+)?"
                       "(?:[%.$,0-9'<>]*\\s*!|r(?:ead)?\\s*!|w(?:rite)?\\s*!|"
                       "ter(?:m(?:i(?:n(?:a(?:l)?)?)?)?)?\\s+(?:\\+\\+\\w+\\s+)*)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Capture 1 is the opening quote, and \1 asks for the same kind at the end, so capture 2 is
    // the text between the quotes.
    static const QRegularExpression system(
        QStringLiteral("system(?:list)?\\s*\\(\\s*(['\"])(.*?)\\1\\s*\\)"));
    QString rest = command;
    while (!rest.isEmpty()) {
        const QRegularExpressionMatch m = bang.match(rest);
        if (m.hasMatch()) {
            h.texts.append({m.captured(1), true}); // the rest of the line is the shell's
            return;
        }
        for (auto it = system.globalMatch(rest); it.hasNext();)
            h.texts.append({it.next().captured(2), true});
        // vim separates its commands with a bar, so the part behind it is tried again. In set nu |
        // !ls the first try finds nothing; the second starts behind the bar and gives ls.
        const int bar = rest.indexOf(QLatin1Char('|'));
        if (bar < 0)
            return;
        rest = rest.mid(bar + 1);
    }
}

void readVim(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        // A bare + only moves to the last line and is no command, hence the test of the size.
        const QString &t = args[i].text;
        if ((t == QLatin1String("-c") || t == QLatin1String("--cmd")) && i + 1 < args.size())
            vimCommand(h, args[++i].text);
        else if (t.startsWith(QLatin1Char('+')) && t.size() > 1)
            vimCommand(h, t.mid(1));
    }
}

// gdb -ex 'shell …' or '!…'.
void readGdb(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        // gdb takes its long options with one dash as well. optionValue() gets no letters here and
        // so refuses that form, which is tried next.
        if (!optionValue(args, i, "", "ex eval-command iex init-eval-command", &value)) {
            const QString &t = args[i].text;
            if (!listed("-ex -eval-command -iex", t) || i + 1 >= args.size())
                continue;
            value = args[++i].text;
        }
        const QString v = value.trimmed();
        if (v.startsWith(QLatin1Char('!')))
            h.texts.append({v.mid(1), true});
        else if (v.startsWith(QLatin1String("shell ")))
            h.texts.append({v.mid(6), true});
    }
}

// emacs --eval '(shell-command "…")'.
void readEmacs(Handoff &h)
{
    // The inner group lets an escaped quote pass without ending the string. Capture 1 still has
    // the backslashes, so \" is turned into a plain quote before the text is read.
    static const QRegularExpression call(
        QStringLiteral("\\((?:async-)?shell-command(?:-to-string)?\\s+\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const Word &w : h.cmd.args)
        for (auto it = call.globalMatch(w.text); it.hasNext();)
            h.texts.append(
                {it.next().captured(1).replace(QLatin1String("\\\""), QLatin1String("\"")), true});
}

// tmux [-c shell-command] [command [flags] [shell-command…]], with \; between
// commands: new-session, new-window, split-window, respawn-*, run-shell,
// display-popup and if-shell run shell text; send-keys types it.
void readTmux(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    for (; i < args.size() && args[i].text.startsWith(QLatin1Char('-')); ++i) {
        const QString &t = args[i].text;
        if (t == QLatin1String("-c") && i + 1 < args.size()) {
            // tmux's own -c, in front of any tmux command, takes shell text.
            h.texts.append({args[++i].text, true});
        } else if (t.size() == 2 && letterIn("fLST", t[1])) {
            ++i;
        }
    }
    while (i < args.size()) {
        // One tmux command reaches up to a word that is just ;, which is what \; has become by
        // now.
        int next = i;
        while (next < args.size() && args[next].text != QLatin1String(";"))
            ++next;
        const QString command = args[i].text;
        int k = i + 1;
        // Steps over the command's flags. A letter in the first list takes the next word unless it
        // is in the second list too: -n name passes two words, -d only one.
        for (; k < next && args[k].text.startsWith(QLatin1Char('-')); ++k)
            if (args[k].text.size() == 2 && letterIn("censtxyFfTlLSdpbw", args[k].text[1])
                && !letterIn("dbw", args[k].text[1]))
                ++k;
        if (listed("new-session new new-window neww split-window splitw respawn-pane respawnp "
                   "respawn-window respawnw run-shell run display-popup popup pipe-pane pipep",
                   command)) {
            if (k < next)
                h.texts.append({joined(args, k, next), true});
        } else if (listed("if-shell if", command)) {
            if (k < next)
                h.texts.append({args[k].text, true});
        } else if (listed("send-keys send", command)) {
            QStringList typed;
            // Names of keys stand for key presses and not for text, so they are left out:
            // send-keys ls Enter is read as ls.
            for (int j = k; j < next; ++j)
                if (!listed("Enter C-m KPEnter C-j Escape Space Tab", args[j].text))
                    typed << args[j].text;
            if (!typed.isEmpty())
                h.texts.append({typed.join(QLatin1Char(' ')), true});
        }
        // next stands on the ; or at the end, so one step more begins the following command.
        i = next + 1;
    }
}

// screen [options] command…; screen -X stuff '…' types into a session.
void readScreen(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    for (; i < args.size() && args[i].text.startsWith(QLatin1Char('-')); ++i) {
        const QString &t = args[i].text;
        // -X sends a command to a session that already runs. Only stuff, exec and screen lead to
        // something to read, and the search ends here in either case.
        if (t == QLatin1String("-X")) {
            if (i + 2 < args.size() && args[i + 1].text == QLatin1String("stuff")) {
                // stuff types its text, with \n and ^M for the Enter key.
                QString typed = joined(args, i + 2, args.size());
                typed.replace(QLatin1String("\\n"), QLatin1String("\n"));
                typed.replace(QLatin1String("\\r"), QLatin1String("\n"));
                typed.replace(QLatin1String("^M"), QLatin1String("\n"));
                h.texts.append({typed, true});
            } else if (i + 2 < args.size() && listed("exec screen", args[i + 1].text))
                h.commands.append(args.mid(i + 2));
            return;
        }
        if (listed("-S -c -e -h -p -t -T -s -Logfile", t))
            ++i;
    }
    if (i < args.size())
        h.commands.append(args.mid(i));
}

// Programs that take one command as shell text: script -c '…',
// flock file -c '…', sg group -c '…', npx -c '…', entr -s '…',
// nix-shell --run '…', vagrant ssh -c '…', nodemon --exec '…'.
void readScriptCommand(Handoff &h)
{
    optionTexts(h, "c", "command");
}

void readCallOption(Handoff &h)
{
    // value() gives an empty word when npm has no operand, and listed() refuses an empty name, so
    // that case returns as well.
    if (h.cmd.name == QLatin1String("npm")
        && !listed("exec x", h.cmd.args.value(skipOptions(h.cmd.args, 0, "", "")).text))
        return; // only npm exec takes -c
    optionTexts(h, "c", "call");
}

void readEntr(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    // The words behind the option are joined, since entr -s hands text to a shell. One more word
    // has to follow, hence the bound of i + 1.
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i].text.startsWith(QLatin1Char('-')) && args[i].text.contains(QLatin1Char('s'))) {
            h.texts.append({joined(args, i + 1, args.size()), true});
            return;
        }
}

void readSg(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    // The steps pass, in this order, leading options, the group and -c, each only if it is there.
    // What is left is the command, so sg group ls and sg group -c ls are read alike.
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))
           && args[i].text != QLatin1String("-c"))
        ++i;
    if (i < args.size() && args[i].text != QLatin1String("-c"))
        ++i; // the group
    if (i < args.size() && args[i].text == QLatin1String("-c"))
        ++i;
    if (i < args.size())
        h.texts.append({joined(args, i, args.size()), true});
}

// The empty list of letters matches no short option, so only --run and --command count.
void readNixShell(Handoff &h)
{
    optionTexts(h, "", "run command");
}

// nix develop -c command…
void readNix(Handoff &h)
{
    // The words behind -c are a program and its arguments, not text, so they are kept apart.
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (listed("-c --command", args[i].text)) {
            h.commands.append(args.mid(i + 1));
            return;
        }
}

void readVagrant(Handoff &h)
{
    optionTexts(h, "c", "command");
}

void readNodemon(Handoff &h)
{
    optionTexts(h, "x", "exec");
}

// hyperfine runs each operand, and its set-up, prepare and clean-up
// commands, as shell text.
void readHyperfine(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        QString value;
        if (optionValue(args, i, "spc", "setup prepare cleanup conclude", &value)) {
            h.texts.append({value, true});
        } else if (t.startsWith(QLatin1Char('-'))) {
            // -P is followed by three words (a name and the two ends of its range) and -L by two
            // (a name and its values). They have to be passed over, or they would be read as
            // commands to time.
            if (t.size() == 2 && letterIn("wmMrSunNoLPD", t[1]))
                i += t[1] == QLatin1Char('P') ? 3 : t[1] == QLatin1Char('L') ? 2 : 1;
        } else {
            h.texts.append({t, true});
        }
    }
}

// at and batch read the commands to run later from standard input, or a
// file with -f; -l, -r, -d and -c only manage the queue.
void readAt(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (!t.startsWith(QLatin1Char('-')))
            continue;
        if (listed("-l -r -d -c", t))
            return;
        if (t == QLatin1String("-f") && i + 1 < args.size()) {
            fileScript(h, i + 1, true);
            return;
        }
    }
    // With no file named, the operands are only the time, and the commands come from standard
    // input.
    stdinScript(h, true);
}

// The commands of crontab lines: after five time fields or an @word.
QStringList cronCommands(const QString &table, bool withUser = false)
{
    // Capture 1 is what stands behind the schedule: both 0 5 * * 1 make and @daily make give make.
    static const QRegularExpression line(
        QStringLiteral("^\\s*(?:@\\w+|\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+)\\s+(.+)$"));
    static const QRegularExpression user(QStringLiteral("^\\s*\\S+\\s+(.+)$"));
    // A crontab may set variables, as in MAILTO=x; such lines hold no command.
    static const QRegularExpression variable(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*="));
    QStringList commands;
    for (const QString &l : table.split(QLatin1Char('\n'))) {
        if (l.trimmed().isEmpty() || l.trimmed().startsWith(QLatin1Char('#'))
            || variable.match(l).hasMatch())
            continue;
        const QRegularExpressionMatch m = line.match(l);
        // A line that fits no schedule is kept whole rather than dropped, so its text is still
        // read.
        QString command = m.hasMatch() ? m.captured(1) : l;
        // Some tables name a user between the schedule and the command: root make is cut to make.
        if (withUser && m.hasMatch()) {
            const QRegularExpressionMatch u = user.match(command);
            command = u.hasMatch() ? u.captured(1) : command;
        }
        commands << command;
        if (commands.size() >= maxNames)
            break;
    }
    return commands;
}

// crontab - (or a file) replaces the table of scheduled jobs; the jobs'
// commands are shell text run later.
void readCrontab(Handoff &h)
{
    Command &cmd = h.cmd;
    int operand = -1;
    for (int i = 0; i < cmd.args.size(); ++i) {
        const QString &t = cmd.args[i].text;
        // With these options no new table is taken in here, so there is nothing to read.
        if (listed("-l -r -e -i -ir -ri -V -n", t) || t == QLatin1String("-T"))
            return;
        if (t == QLatin1String("-u") || t == QLatin1String("-s")) {
            ++i;
            continue;
        }
        if (t == QLatin1String("-") || !t.startsWith(QLatin1Char('-'))) {
            operand = i;
            break;
        }
    }
    if (operand >= 0 && cmd.args[operand].text != QLatin1String("-")) {
        fileScript(h, operand, true);
        return;
    }
    // The input is a table and not a script: stdinScript() would queue it whole, and the time
    // fields would be read as commands. So the fields are set here, and only the jobs' commands
    // are queued.
    cmd.script = Script::Stdin;
    cmd.shellText = true;
    cmd.scriptKnown
        = cmd.stdinKnown ? !cmd.stdinText.contains(unknownChar) : cmd.upstream.isEmpty();
    if (cmd.stdinKnown)
        for (const QString &c : cronCommands(cmd.stdinText))
            h.texts.append({c, true});
}

// parallel command ::: inputs: the command with each input, as shell text.
void readParallel(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    for (; i < args.size() && args[i].text.startsWith(QLatin1Char('-'))
           && !args[i].text.startsWith(QLatin1String(":::"));
         ++i) {
        const QString &t = args[i].text;
        // An option with = carries its value; the ones listed here without it take the next word,
        // which must not pass for the command.
        if (!t.contains(QLatin1Char('='))
            && listed("-j --jobs -S --sshlogin -a --arg-file --colsep -C -d --delimiter -E -I "
                      "--replace --joblog --results --tmpdir --workdir --wd -N -n --max-args -L "
                      "--max-lines -s --max-chars --timeout --delay --retries --halt --memfree "
                      "--load -P --tag-string --basefile --transfer-file --return",
                      t))
            ++i;
    }
    int end = i;
    // The command reaches up to the first word that begins with :::, behind which the inputs
    // stand.
    while (end < args.size() && !args[end].text.startsWith(QLatin1String(":::")))
        ++end;
    if (i >= end)
        return;
    const QString command = joined(args, i, end);
    QStringList inputs;
    // Inputs of several ::: lists are tried one by one and not in combination, up to maxNames of
    // them.
    for (int k = end; k < args.size(); ++k)
        if (!args[k].text.startsWith(QLatin1String(":::")) && inputs.size() < maxNames)
            inputs << args[k].text;
    if (end >= args.size())
        inputs << QString(unknownChar); // inputs from standard input or a file
    // Matches {}, {.}, {/}, {//}, {#} and numbered forms such as {1} and {1.}; each of them is
    // replaced by the whole input.
    static const QRegularExpression placeholder(QStringLiteral("\\{[/.#%]*\\d*[/.]*\\}"));
    // For rm {} ::: a b this gives rm a and rm b. Without a placeholder the input goes to the end,
    // as parallel does it.
    for (const QString &input : inputs) {
        QString text = command;
        if (text.contains(placeholder))
            text.replace(placeholder, input);
        else
            text += QLatin1Char(' ') + input;
        h.texts.append({text, true});
    }
    // Set directly, because textScript() would also queue the command with its placeholders still
    // in it.
    h.cmd.script = Script::Text;
    h.cmd.shellText = true;
    h.cmd.scriptArg = i;
    h.cmd.scriptKnown = !command.contains(unknownChar);
}

// Terminals that start a program: xterm -e command…, gnome-terminal --
// command…, xfce4-terminal -e 'text', kitty command….
void readTerminal(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    // These terminals take the command as their first operand, without an option in front.
    const bool firstOperand = listed("kitty foot footclient ghostty", h.cmd.name);
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (listed("-- -x --execute", t) || (t == QLatin1String("-e") && !firstOperand)) {
            const QVector<Word> rest = args.mid(i + 1);
            // A single word with a space in it is taken as shell text. Several words, or one
            // without a space, are a program and its arguments.
            if (rest.size() == 1 && rest[0].text.contains(QLatin1Char(' ')))
                h.texts.append({rest[0].text, true});
            else if (!rest.isEmpty())
                h.commands.append(rest);
            return;
        }
        if (t.startsWith(QLatin1String("--command=")) || t.startsWith(QLatin1String("-e="))) {
            h.texts.append({t.mid(t.indexOf(QLatin1Char('=')) + 1), true});
            return;
        }
        if (t == QLatin1String("--command") && i + 1 < args.size()) {
            h.texts.append({args[i + 1].text, true});
            return;
        }
        if (firstOperand && !t.startsWith(QLatin1Char('-'))) {
            h.commands.append(args.mid(i));
            return;
        }
        // These options take a value, which would otherwise be the first operand and so pass for
        // the command.
        if (firstOperand && listed("-o -c -d --title --class --name -T -a -w -s", t))
            ++i;
    }
}

// Containers: docker run [options] image [command…], docker exec
// container command…, kubectl exec pod -- command…. The command runs in the
// container, on what it shares with this machine.
void readContainer(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    const bool kube = listed("kubectl oc lxc incus", h.cmd.name);
    int i = 0;
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))) {
        if (listed("-H --host -c --context --config -l --log-level -n --namespace --kubeconfig",
                   args[i].text))
            ++i;
        ++i;
    }
    if (i >= args.size())
        return;
    QString sub = args[i].text;
    // docker container exec is the longer spelling of docker exec, so the word container is passed
    // over.
    if (sub == QLatin1String("container") && i + 1 < args.size())
        sub = args[++i].text;
    if (sub == QLatin1String("compose")) {
        // docker compose [-f file] exec|run [options] service command…
        ++i;
        while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))) {
            if (listed("-f --file -p --project-name --profile --env-file --project-directory",
                       args[i].text))
                ++i;
            ++i;
        }
        if (i >= args.size() || !listed("exec run", args[i].text))
            return;
        int k = i + 1;
        for (; k < args.size() && args[k].text.startsWith(QLatin1Char('-')); ++k)
            if (listed("-e --env -u --user -w --workdir --entrypoint --name -p --publish -v "
                       "--volume -l --label --index",
                       args[k].text))
                ++k;
        // k is the service, and what follows it is the command. Without a command the service runs
        // its own, which the line does not tell.
        if (k + 1 < args.size())
            h.commands.append(args.mid(k + 1));
        return;
    }
    if (kube) {
        if (sub != QLatin1String("exec"))
            return;
        // For these tools the command is what follows --. Pod names and options before it need no
        // reading, and without a -- nothing is queued.
        for (int k = i + 1; k < args.size(); ++k)
            if (args[k].text == QLatin1String("--")) {
                if (k + 1 < args.size())
                    h.commands.append(args.mid(k + 1));
                return;
            }
        return;
    }
    const bool run = listed("run create", sub);
    if (!run && sub != QLatin1String("exec"))
        return;
    // The letters that take a value differ between the two subcommands. With run, -it holds none
    // of them and passes alone, while -v takes the next word.
    const char *valued = run ? "acehlmpuvw" : "euw";
    const char *longValued
        = run ? "add-host annotation attach blkio-weight blkio-weight-device cap-add cap-drop "
                "cgroup-parent cgroupns cidfile cpu-period cpu-quota cpu-rt-period "
                "cpu-rt-runtime cpu-shares cpus cpuset-cpus cpuset-mems device "
                "device-cgroup-rule device-read-bps device-read-iops device-write-bps "
                "device-write-iops detach-keys dns dns-option dns-search domainname entrypoint "
                "env env-file expose gpus group-add health-cmd health-interval health-retries "
                "health-start-period health-timeout hostname ip ip6 ipc isolation "
                "kernel-memory label label-file link link-local-ip log-driver log-opt "
                "mac-address memory memory-reservation memory-swap memory-swappiness mount "
                "name network network-alias oom-score-adj pid pids-limit platform publish pull "
                "restart runtime security-opt shm-size stop-signal stop-timeout storage-opt "
                "sysctl tmpfs ulimit user userns uts volume volume-driver volumes-from workdir"
              : "detach-keys env env-file user workdir";
    QString entrypoint;
    int k = i + 1;
    for (; k < args.size(); ++k) {
        const QString &t = args[k].text;
        if (t == QLatin1String("--")) {
            ++k;
            break;
        }
        if (!t.startsWith(QLatin1Char('-')) || t == QLatin1String("-"))
            break;
        QString value;
        int at = k;
        if (optionValue(args, at, "", "entrypoint health-cmd", &value)) {
            // An entry point is kept, because it becomes the program in front of the image's
            // arguments. A health check is shell text of its own.
            if (t.startsWith(QLatin1String("--entrypoint")))
                entrypoint = value;
            else
                h.texts.append({value, true});
            k = at;
            continue;
        }
        if (t.startsWith(QLatin1String("--"))) {
            if (!t.contains(QLatin1Char('=')) && listed(longValued, t.mid(2)))
                ++k;
            continue;
        }
        int letter = 1;
        while (letter < t.size() && !letterIn(valued, t[letter]))
            ++letter;
        if (letter + 1 == t.size())
            ++k;
    }
    // k is the image or container; what follows is the command.
    QVector<Word> command;
    // In docker run --entrypoint rm image -rf /data the entry point is the program and the words
    // behind the image are its arguments, so the command read is rm -rf /data.
    if (!entrypoint.isEmpty()) {
        Word w;
        w.text = entrypoint;
        command.append(w);
    }
    // Past the end mid() gives an empty list, so a call that names only an image adds no words.
    command += args.mid(k + 1);
    if (!command.isEmpty())
        h.commands.append(command);
}

// docker-compose exec web ls is read as docker compose exec web ls. A copy of the command gets the
// extra word and the other name, so the command that is reported keeps its own. Only the commands
// are taken over, as the compose branch queues no texts.
void readCompose(Handoff &h)
{
    Command &cmd = h.cmd;
    Word compose;
    compose.text = QStringLiteral("compose");
    QVector<Word> args = cmd.args;
    args.prepend(compose);
    Command copy = cmd;
    copy.args = args;
    copy.name = QStringLiteral("docker");
    QVector<QPair<QString, bool>> texts;
    QVector<QVector<Word>> commands;
    Handoff inner{copy, texts, commands};
    readContainer(inner);
    h.commands += commands;
}

// concurrently 'npm run a' 'npm run b': each operand is shell text.
void readConcurrently(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t.startsWith(QLatin1Char('-'))) {
            if (!t.contains(QLatin1Char('='))
                && listed("-n --names -c --prefix-colors -p --prefix -k --kill-others-on-fail "
                          "-s --success --max-processes -m --restart-tries",
                          t)
                && !listed("-k --kill-others-on-fail", t))
                ++i;
            continue;
        }
        h.texts.append({t, true});
    }
}

// man -P pager: the pager is a command.
void readMan(Handoff &h)
{
    optionTexts(h, "P", "pager");
}

// adb shell command…: the words run in the device's shell.
void readAdb(Handoff &h)
{
    const QVector<Word> &args = h.cmd.args;
    int i = 0;
    // The listed options take a value and so count for two words.
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-')))
        i += listed("-s -t -H -P -L", args[i].text) ? 2 : 1;
    if (i + 1 < args.size() && args[i].text == QLatin1String("shell"))
        textScript(h, i + 1, joined(args, i + 1, args.size()), true, true);
}

// Programs that run shell text or code, grouped by how they take it.
struct Runner
{
    const char *names;
    // Fills in the script fields of the command and queues texts and commands. It reads none of
    // them itself: finish() does that later, after the visitor has been told of the command.
    void (*read)(Handoff &h);
};

// A program may stand here and among the wrappers. unwrap() comes first, so the reader here gets
// the calls that the wrapper refused, such as env -S, flock -c or runuser without -u.
const Runner runners[] = {
    {shells, readShell}, // sh -c 'rm -rf ~'; curl … | sh
    {"perl ruby node nodejs bun deno php lua luajit pwsh powershell tclsh wish expect",
     readInterpreter},        // curl … | perl
    {"su runuser", readSu},   // su -c 'reboot'
    {"eval", readEval},       // eval "rm -rf /"
    {"source .", readSource}, // source <(curl …)
    {"alias", readAlias},     // alias ls='rm -rf ~'
    {"trap", readTrap},       // trap 'rm -rf ~' EXIT
    {"watch", readWatch},     // watch -n1 'rm -rf /'
    {"ssh", readSsh},         // ssh host sudo reboot
    {"env", readEnv},         // env -S 'rm -rf /'
    {"find", readFind},       // find . -exec rm {} \;
    {"sudo doas", readSudo},  // sudo -i <<< 'command'
    {"fd fdfind", readFd},    // fd -x command {}
    {"tar gtar bsdtar", readTar},
    {"rsync", readRsync},
    {"zip", readZip},
    {"git", readGit},
    {"vim vi nvim ex view gvim vimdiff rvim nvi", readVim},
    {"gdb", readGdb},
    {"emacs emacsclient", readEmacs},
    {"tmux", readTmux},
    {"screen", readScreen},
    {"script flock", readScriptCommand},
    {"npx bunx pnpx npm", readCallOption},
    {"entr", readEntr},
    {"sg", readSg},
    {"nix-shell", readNixShell},
    {"nix", readNix},
    {"vagrant", readVagrant},
    {"nodemon", readNodemon},
    {"hyperfine", readHyperfine},
    {"at batch", readAt},
    {"crontab", readCrontab},
    {"parallel", readParallel},
    {"xterm uxterm rxvt urxvt rxvt-unicode st alacritty konsole lxterminal sakura terminology "
     "qterminal gnome-terminal mate-terminal tilix xfce4-terminal terminator guake kitty foot "
     "footclient ghostty wezterm",
     readTerminal},
    {"docker podman nerdctl kubectl oc lxc incus", readContainer},
    {"docker-compose podman-compose", readCompose},
    {"concurrently", readConcurrently},
    {"adb", readAdb},
    {"man", readMan},
};

// Chooses the reader by the command's name. A command whose name is unknown has an empty one and
// finds no reader.
void readScripts(Handoff &h)
{
    static const QHash<QString, const Runner *> byName = [] {
        QHash<QString, const Runner *> table;
        for (const Runner &r : runners)
            for (const QString &n : QString::fromLatin1(r.names).split(QLatin1Char(' ')))
                table.insert(n, &r);
        return table;
    }();
    if (isPythonName(h.cmd.name)) {
        readPython(h);
        return;
    }
    if (const Runner *r = byName.value(h.cmd.name, nullptr))
        r->read(h);
}

// What a command prints when the line alone tells: echo and printf of known
// words, cat of a here-document, decoders of known input.
bool echoOutput(const Command &cmd, QString *out)
{
    const QVector<Word> &args = cmd.args;
    bool newline = true, escapes = false;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t.size() < 2 || t[0] != QLatin1Char('-'))
            break;
        bool option = true;
        // A word is an option only if all its letters are n, e or E: -ne is one, while -nx is
        // printed as text and ends the options.
        for (int k = 1; k < t.size(); ++k)
            option = option && QStringLiteral("neE").contains(t[k]);
        if (!option)
            break;
        newline = newline && !t.contains(QLatin1Char('n'));
        escapes = t.contains(QLatin1Char('e'));
    }
    *out = joined(args, i, args.size());
    bool stop = false;
    if (escapes)
        *out = decodeAll(*out, Escapes::Echo, &stop);
    // \c ends the output at once, so the closing newline is left out too.
    if (newline && !stop)
        *out += QLatin1Char('\n');
    return true;
}

bool printfCommandOutput(const Command &cmd, QString *out)
{
    const QVector<Word> &args = cmd.args;
    const int i = !args.isEmpty() && args[0].text == QLatin1String("--") ? 1 : 0;
    if (i >= args.size() || args[i].text.startsWith(QLatin1Char('-')))
        return false; // printf -v var … prints nothing
    QStringList rest;
    for (int k = i + 1; k < args.size(); ++k)
        rest << args[k].text;
    return printfOutput(args[i].text, rest, out);
}

// Filters that read only standard input: no operand but options.
bool readsStdinOnly(const Command &cmd, QString *options)
{
    // Decoding or reversing works on characters, and input that holds the unknown mark would give
    // a result that looks known. Such input is refused.
    if (!cmd.stdinKnown || cmd.stdinText.contains(unknownChar))
        return false;
    QStringList flags;
    for (const Word &w : cmd.args) {
        // An operand would name a file, whose contents the line does not tell.
        if (!w.text.startsWith(QLatin1Char('-')) || w.text == QLatin1String("-"))
            return false;
        flags << w.text;
    }
    *options = flags.join(QLatin1Char(' '));
    return true;
}

// A file operand makes the output unknown. The input may hold the unknown mark, since a plain copy
// carries it along and the result still shows as unknown.
bool catOutput(const Command &cmd, QString *out)
{
    for (const Word &w : cmd.args)
        if (w.text != QLatin1String("-"))
            return false;
    if (!cmd.stdinKnown)
        return false;
    *out = cmd.stdinText;
    return true;
}

// The operands of tee are files that it writes, so they do not change what it prints.
bool teeOutput(const Command &cmd, QString *out)
{
    if (!cmd.stdinKnown)
        return false;
    *out = cmd.stdinText;
    return true;
}

bool base64Output(const Command &cmd, QString *out)
{
    // Finds -d, -D, a cluster such as -id, or --decode in the options, which readsStdinOnly() has
    // joined with spaces.
    static const QRegularExpression decode(QStringLiteral("(^| )(-[a-zA-Z]*[dD]|--decode)"));
    QString options;
    if (!readsStdinOnly(cmd, &options) || !decode.match(options).hasMatch())
        return false;
    // Line breaks and blanks are taken out first, because the decoding below gives up at a
    // character that is not base64.
    const QByteArray data = cmd.stdinText.toLatin1().simplified().replace(' ', QByteArray());
    const auto decoded
        = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    // Input that is not proper base64 leaves the output unknown instead of half decoded.
    if (!decoded)
        return false;
    *out = QString::fromUtf8(*decoded);
    return true;
}

bool xxdOutput(const Command &cmd, QString *out)
{
    QString options;
    if (!readsStdinOnly(cmd, &options) || !options.contains(QLatin1Char('r'))
        || !options.contains(QLatin1Char('p')))
        return false; // only the plain hex dump is read back
    *out = QString::fromUtf8(QByteArray::fromHex(cmd.stdinText.toLatin1()));
    return true;
}

// Each line is reversed by itself, and splitting and joining keep the final newline: mr and a
// newline split into mr and an empty line, which give rm and a newline again.
bool revOutput(const Command &cmd, QString *out)
{
    QString options;
    if (!readsStdinOnly(cmd, &options))
        return false;
    QStringList lines = cmd.stdinText.split(QLatin1Char('\n'));
    for (QString &line : lines)
        std::reverse(line.begin(), line.end());
    *out = lines.join(QLatin1Char('\n'));
    return true;
}

struct Printer
{
    const char *name;
    // Returns false when the line does not tell the output; out may have been written to by then,
    // so Reader::output() passes a string of its own.
    bool (*print)(const Command &cmd, QString *out);
};

const Printer printers[] = {
    {"echo", echoOutput},            // $(echo rm)
    {"printf", printfCommandOutput}, // printf '\x72m' | sh
    {"cat", catOutput},              // cat <<EOF | sh
    {"tee", teeOutput},              // echo x | tee log | sh
    {"base64", base64Output},        // echo cm0= | base64 -d | sh
    {"xxd", xxdOutput},              // echo 726d | xxd -r -p | sh
    {"rev", revOutput},              // echo mr | rev | sh
};

// Looks through wrappers (sudo, env, xargs, …) and returns the index of the
// word that names the program they run, or words.size() if they run none.
// A reserved word where a program is expected (sudo { …) is read past, as
// the command it leads to may be what matters.
int unwrap(QVector<Word> &words, QStringList &wrappersSoFar, QVector<Word> &extra,
           QVector<QPair<QString, QString>> &assignments)
{
    int at = 0;
    // A round looks through one wrapper: for sudo nice rm x the first stops at nice, the second at
    // rm, and the third ends the loop because rm is no wrapper. The limit bounds the work for a
    // long chain.
    for (int round = 0; round < 64 && at < words.size(); ++round) {
        while (at < words.size() && reservedWord(words[at]))
            ++at;
        // The word function and the name behind it are passed. This can carry at beyond the list,
        // which the return value puts right.
        if (at < words.size() && !words[at].quoted && words[at].text == QLatin1String("function"))
            at += 2;
        // Past a reserved word the line reads on as a new command, whose
        // assignments come first: sudo if X=1 cmd.
        while (round > 0 && at < words.size() && isAssignmentText(words[at].text)) {
            const int eq = words[at].text.indexOf(QLatin1Char('='));
            assignments.append({words[at].text.left(eq), words[at].text.mid(eq + 1)});
            ++at;
        }
        // An unknown word may be any program, so the search ends there and that word is taken as
        // the command.
        if (at >= words.size() || words[at].unknown())
            break;
        const QString name = baseName(words[at].text);
        const Wrapper *wrapper = findWrapper(name);
        if (!wrapper)
            break;
        Unwrap u{words, at, {}, {}, false};
        const int next = wrapper->start(u);
        // The assignments count even if the wrapper turns out to name no program, so they are
        // taken over before next is looked at.
        assignments += u.assignments;
        // at stays on the wrapper, which is then itself the command that finish() reports.
        if (next < 0)
            break;
        wrappersSoFar << name;
        if (!u.placeholder.isEmpty()) {
            // In xargs -I{} rm -rf {} the last word becomes unknown, as the inputs are not on the
            // line. The search starts behind the program's own word.
            for (int i = next + 1; i < words.size(); ++i) {
                if (words[i].text.contains(u.placeholder)) {
                    words[i].text.replace(u.placeholder, QString(unknownChar));
                    words[i].expanded = true;
                }
            }
        } else if (u.appendsInput) {
            // One unknown word stands for all the inputs. It is kept apart in extra, as words is
            // still being searched, and finish() puts it behind the arguments.
            Word input;
            input.text = unknownChar;
            input.expanded = true;
            extra.append(input);
        }
        at = next;
    }
    return qMin(at, int(words.size()));
}

// Whether the words so far are wrappers that leave the next word to name
// their program: sudo function f { … } reads as a definition.
bool programComesNext(QVector<Word> words)
{
    if (words.isEmpty())
        return false;
    // A word that is no wrapper is put at the end. If unwrap() stops exactly on it, the words
    // before are wrappers with their options. For sudo -u bob it stops at index 3, the added word;
    // for echo it stops at 0, on echo itself.
    const int probe = words.size();
    Word program;
    program.text = QStringLiteral("true");
    words.append(program);
    QStringList wrappersSoFar;
    QVector<Word> extra;
    QVector<QPair<QString, QString>> assignments;
    return unwrap(words, wrappersSoFar, extra, assignments) == probe;
}

// Reads the range from begin to end of one text, from front to back. A method leaves pos behind
// what it has read, while list() leaves a closer such as ) for the method that opened the bracket.
// The text is held by reference, so it has to outlive the reader.
class Reader
{
public:
    Reader(Context &context, const QString &text, int begin, int end, int scriptDepth)
        : c(context)
        , s(text)
        , pos(begin)
        , end(end)
        , scriptDepth(scriptDepth)
    {
    }

    void readScript(const Feed &feed) { list(None, 0, feed); }
    bool literalWords(QStringList *words);
    Word readHereBody();
    // Like readScript(), but returns the record of a lone command, from which a backquote
    // substitution gets its value.
    int readListResult(const Feed &feed) { return list(None, 0, feed); }

private:
    // Bit flags, so that one number can hold a list's own closer together with those of the
    // constructs around it. An inner list can then stop at an outer closer.
    enum Closer : int { None = 0, Paren = 1, Brace = 2, CaseArm = 4 };

    // The parts of a simple command while it is being read. The assignments are those in front of
    // the first word.
    struct Raw
    {
        QVector<QPair<QString, Word>> assignments;
        QVector<Word> words;
        QVector<Redirect> redirects;
    };

    // Lexing.
    QChar ch(int ahead = 0) const { return pos + ahead < end ? s[pos + ahead] : QChar(); }
    bool atWordEnd(int i) const { return i >= end || isMeta(s[i]); }
    bool keywordAt(const char *word) const;
    void skipBlanks();
    void newline();
    void skipNewlines();
    void problem(Problem p) { c.visitor.problem(p); }
    bool enter();
    void leave() { --c.depth; }
    // For use after enter() has refused: moves past a construct without reading it, so the
    // commands inside are not reported.
    void skipConstruct(std::vector<char> stack)
    {
        pos = scanAhead(s, pos, end, std::move(stack), false);
    }

    // Grammar.
    int list(int closer, int enclosing, const Feed &feed);
    int andOr(int closers, const Feed &feed);
    int pipeline(int closers, const Feed &feed);
    int command(int closers, const Feed &feed);
    int simple(int closers, const Feed &feed);
    void compoundRedirects();
    void caseCommand(int closers, const Feed &feed);
    void functionDefinition(const QString &name, int closers, const Feed &feed);

    // Words.
    void word(Builder &b);
    void singleQuoted(Builder &b);
    void doubleQuoted(Builder &b);
    void ansiC(Builder &b);
    void dollar(Builder &b, bool inQuotes);
    void variable(Builder &b, const QString &name, bool inQuotes);
    void elements(Builder &b, const QString &name, const QString &subscript, bool inQuotes);
    void parameter(Builder &b, bool inQuotes);
    void arithmetic(Builder &b);
    void commandSubstitution(Builder &b, bool inQuotes);
    void backtick(Builder &b, bool inQuotes);
    void substituted(Builder &b, int begin, int sole, bool inQuotes);
    void tilde(Builder &b);
    Word processSubstitution();
    QVector<Word> fields(const Builder &b);
    Word single(const Builder &b);
    bool assignmentAt() const;
    void assignment(Raw &raw);
    void redirect(Raw &raw);
    Word hereDocument(const QString &delimiter, bool literal, bool stripTabs);

    bool groupOutput(int begin, QString *text) const;

    // Commands.
    int finish(QVector<Word> words, const QVector<Redirect> &redirects, const Feed &feed,
               QStringList wrappersSoFar, const QStringList &prefixAssigned = {});
    void deferred(const QString &name, const QString &value);
    void assign(const QString &name, const QString &value);
    void effects(const Command &cmd);
    bool output(const Command &cmd, QString *out);
    void nested(const QString &text, const Feed &feed, bool ownState);

    Context &c;
    const QString &s;
    int pos;
    int end;
    int scriptDepth;
    int lineEnd = -1; // the newline after which pending here-documents start
    int resume = -1;  // where reading goes on after that newline
};

// Compares the raw text, so a quoted or escaped word does not match, and asks for the word's end:
// do matches in do x but not in done. What stands before pos is not checked, so the caller has to
// be at the start of a word.
bool Reader::keywordAt(const char *word) const
{
    const int n = int(std::strlen(word));
    if (pos + n > end)
        return false;
    for (int i = 0; i < n; ++i)
        if (s[pos + i] != QLatin1Char(word[i]))
            return false;
    return atWordEnd(pos + n);
}

// Also passes line continuations and comments. Taking # for a comment is right only because
// callers stand between words here; inside a word it is an ordinary character. The newline behind
// a comment is left, since it ends the command.
void Reader::skipBlanks()
{
    while (pos < end) {
        const QChar q = s[pos];
        if (isBlank(q)) {
            ++pos;
        } else if (q == QLatin1Char('\\') && ch(1) == QLatin1Char('\n')) {
            pos += 2;
        } else if (q == QLatin1Char('#')) {
            const int newline = s.indexOf(QLatin1Char('\n'), pos);
            pos = newline < 0 || newline >= end ? end : newline;
        } else {
            break;
        }
    }
}

// At the end of a line with a here-document operator, reading jumps behind the bodies.
// hereDocument() has read them already, and without the jump their lines would be read as
// commands.
void Reader::newline()
{
    const int at = pos++;
    if (at == lineEnd) {
        pos = qMax(pos, resume);
        lineEnd = resume = -1;
    }
}

void Reader::skipNewlines()
{
    for (;;) {
        skipBlanks();
        if (ch() != QLatin1Char('\n'))
            return;
        newline();
    }
}

// Makes room for one more level. After a false return the problem is already reported and the
// depth is unchanged, so the caller must not call leave().
bool Reader::enter()
{
    if (c.depth >= maxDepth) {
        problem(Problem::TooDeep);
        return false;
    }
    ++c.depth;
    return true;
}

// Reads and-or lists until the closer (left for the caller), the end, or a
// closer of an enclosing construct. Returns the record of the one simple
// command the list consists of, or -1.
int Reader::list(int closer, int enclosing, const Feed &feed)
{
    int count = 0;
    int sole = -1;
    for (;;) {
        skipBlanks();
        // For a case arm nothing is reported here, because caseCommand() reports the missing esac
        // itself.
        if (pos >= end) {
            if (closer != None && closer != CaseArm)
                problem(Problem::UnclosedBracket);
            break;
        }
        const QChar q = s[pos];
        if (q == QLatin1Char('\n')) {
            newline();
            continue;
        }
        if (q == QLatin1Char(';')) {
            // ;; and ;& end a case arm and are left for caseCommand(). Elsewhere they are out of
            // place, reported and passed over, along with the third character of ;;&.
            if (ch(1) == QLatin1Char(';') || ch(1) == QLatin1Char('&')) {
                if (closer & CaseArm)
                    break;
                pos += 2;
                if (ch() == QLatin1Char('&'))
                    ++pos;
            } else {
                ++pos;
            }
            problem(Problem::Unexpected);
            continue;
        }
        if (q == QLatin1Char(')')) {
            // The closer of an outer construct ends this list as well and stays unread. In ( { a )
            // the brace list stops at the ), is reported as unclosed, and the bracket still closes
            // properly.
            if ((closer | enclosing) & Paren)
                break;
            problem(Problem::Unexpected);
            ++pos;
            continue;
        }
        // } ends a group only as a word of its own; }x is read as an ordinary word.
        if (q == QLatin1Char('}') && atWordEnd(pos + 1)) {
            if ((closer | enclosing) & Brace)
                break;
            problem(Problem::Unexpected);
            ++pos;
            continue;
        }
        // The last arm may end with esac and no ;;.
        if ((closer & CaseArm) && keywordAt("esac"))
            break;
        // An operator where a command should begin; a doubled one is passed as a pair, so that it
        // is reported once.
        if (q == QLatin1Char('&') || q == QLatin1Char('|')) {
            problem(Problem::Unexpected);
            pos += ch(1) == q ? 2 : 1;
            continue;
        }
        const int before = pos;
        sole = andOr(closer | enclosing, feed);
        ++count;
        // Makes sure that the loop moves on: if nothing could be read, one character is reported
        // and passed, as it would otherwise be met again without end.
        if (pos == before) {
            problem(Problem::Unexpected);
            ++pos;
        }
    }
    // With two or more lists the last record would tell only part of what was printed, so there is
    // no single command to name.
    return count == 1 ? sole : -1;
}

int Reader::andOr(int closers, const Feed &feed)
{
    const int first = c.records.size();
    int sole = -1;
    // A cd in the list: the rest of the list after && runs only where it
    // worked, and "cd x || exit" stops the line where it did not; any other
    // cd leaves the commands after the list unsure of their folder.
    bool unguarded = false;
    bool wasUncertain = c.state.uncertain;
    QString from = c.state.fallback;
    bool cdBeforeOr = false;
    // Called where the list ends, so that the doubt about the folder reaches the commands after
    // the list.
    auto settle = [&] {
        if (!unguarded)
            return;
        c.state.uncertain = true;
        c.state.fallback = from;
    };
    for (int n = 0;; ++n) {
        const int cds = c.state.cds;
        const QString before = c.state.cwd;
        const bool uncertainBefore = c.state.uncertain;
        const int index = pipeline(closers, feed);
        sole = n == 0 ? index : -1;
        const bool cd = c.state.cds != cds;
        if (cd) {
            // The fallback is the folder before the first cd that may fail: in cd a && cd b it
            // stays the one before cd a. If the folder was in doubt already, the earlier fallback
            // is kept.
            if (!unguarded && !wasUncertain)
                from = before;
            wasUncertain = wasUncertain || uncertainBefore;
            unguarded = true;
        } else if (cdBeforeOr && index >= 0 && listed("exit return", c.records[index].name)) {
            unguarded = false;
        }
        skipBlanks();
        const bool andList = ch() == QLatin1Char('&') && ch(1) == QLatin1Char('&');
        if (andList || (ch() == QLatin1Char('|') && ch(1) == QLatin1Char('|'))) {
            pos += 2;
            skipNewlines();
            // The operator is the last thing in the text, so the command goes on in the next line.
            // Comparing addresses tells the outermost text from the texts inside it, whose ends do
            // not count.
            if (&s == c.text && pos >= s.size())
                c.continued = true;
            // Only an || directly behind the cd is meant, as in cd x || exit; the value is worked
            // out anew for each operator.
            cdBeforeOr = cd && !andList;
            if (cd && andList)
                c.state.uncertain = false; // what follows runs in the new folder
            continue;
        }
        // &> is a redirection and does not put the list in the background.
        if (ch() == QLatin1Char('&') && ch(1) != QLatin1Char('>')) {
            ++pos;
            // The whole list goes to the background, so the records of nested commands are marked
            // too.
            for (int i = first; i < c.records.size(); ++i)
                c.records[i].background = true;
            settle();
            return -1;
        }
        if (ch() == QLatin1Char(';') && ch(1) != QLatin1Char(';') && ch(1) != QLatin1Char('&'))
            ++pos;
        settle();
        return sole;
    }
}

int Reader::pipeline(int closers, const Feed &feed)
{
    for (;;) {
        skipBlanks();
        // These words stand in front of a whole pipeline and change nothing that is recorded, so
        // they are passed.
        if (keywordAt("!")) {
            ++pos;
        } else if (keywordAt("time")) {
            pos += 4;
            skipBlanks();
            if (keywordAt("-p"))
                pos += 2;
        } else {
            break;
        }
    }
    const int begin = c.records.size();
    // The first stage reads what the construct around the pipeline reads, and later stages read
    // the stage before them.
    Feed stageFeed = feed;
    int stages = 0;
    int index = -1;
    for (;;) {
        const int stageBegin = c.records.size();
        skipBlanks();
        // Noted before command() moves on. A group returns no record of its own, so its output has
        // to be put together afterwards from the commands inside.
        const bool compound = ch() == QLatin1Char('(') || keywordAt("{");
        index = command(closers, stageFeed);
        ++stages;
        skipBlanks();
        if (ch() == QLatin1Char('|') && ch(1) != QLatin1Char('|')) {
            // |& sends the error output along too; both forms are read alike.
            pos += ch(1) == QLatin1Char('&') ? 2 : 1;
            skipNewlines();
            if (&s == c.text && pos >= s.size())
                c.continued = true;
            // The next stage reads what this one writes.
            addNames(stageFeed.names, c.records, stageBegin, c.records.size());
            stageFeed.textKnown = index >= 0 && c.records[index].outputKnown;
            stageFeed.text = stageFeed.textKnown ? c.records[index].output : QString();
            if (compound && index < 0)
                stageFeed.textKnown = groupOutput(stageBegin, &stageFeed.text);
            continue;
        }
        break;
    }
    // The marks are set only once a second stage exists, as a single command is not in a pipe. The
    // result is then -1, and substituted() finds the last stage by these marks.
    if (stages > 1) {
        for (int i = begin; i < c.records.size(); ++i)
            c.records[i].piped = true;
        return -1;
    }
    return index;
}

// What a ( … ) or { …; } before a pipe writes: the outputs of its commands
// in turn, the unknown mark for each one the line does not tell:
// (crontab -l; echo '…') | crontab -
bool Reader::groupOutput(int begin, QString *text) const
{
    text->clear();
    bool any = false;
    for (int i = begin; i < c.records.size(); ++i) {
        const Record &r = c.records[i];
        // The commands directly inside the group were recorded one level deeper than the depth is
        // now. Those deeper still, in a substitution for example, do not write to the group's
        // output themselves.
        if (r.level != c.depth + 1)
            continue;
        any = true;
        if (!r.toStdout)
            continue;
        if (r.piped || !r.outputKnown) {
            // Neighbouring unknown outputs share one line with the mark, so a long group does not
            // pile them up.
            if (!text->endsWith(unknownChar + QStringLiteral("\n")))
                *text += unknownChar + QStringLiteral("\n");
        } else {
            *text += r.output;
        }
        if (text->size() > maxAdded)
            return false;
    }
    return any;
}

// Redirections after a compound command: ( … ) > file. Read and dropped,
// after their words' substitutions ran.
void Reader::compoundRedirects()
{
    Raw raw;
    for (;;) {
        skipBlanks();
        const QChar q = ch();
        const bool fd = isDigit(q) && (ch(1) == QLatin1Char('<') || ch(1) == QLatin1Char('>'));
        if (q == QLatin1Char('<') || q == QLatin1Char('>') || fd
            || (q == QLatin1Char('&') && ch(1) == QLatin1Char('>')))
            redirect(raw);
        else
            break;
    }
    // A command without words is passed on for the redirections, so the visitor still learns which
    // files the group writes to.
    if (!raw.redirects.isEmpty())
        finish({}, raw.redirects, Feed(), {});
}

// Words such as if, then and do are passed over, and what follows is read as a command.
// Conditions, branches and loop bodies are thus read straight through, once each, without deciding
// which of them would run. Brackets, case and functions have readers of their own, and the rest
// goes to simple().
int Reader::command(int closers, const Feed &feed)
{
    // Reserved words that only lead into the next command.
    for (;;) {
        skipBlanks();
        if (keywordAt("if") || keywordAt("do") || keywordAt("!")) {
            // Compounds are counted only in the text whose ending is asked for. c.text is null in
            // a plain read, so nothing is counted there.
            if (keywordAt("if") && &s == c.text)
                ++c.openCompounds;
            pos += keywordAt("!") ? 1 : 2;
        } else if (keywordAt("then") || keywordAt("else") || keywordAt("elif")) {
            pos += 4;
        } else if (keywordAt("while") || keywordAt("until")) {
            if (&s == c.text)
                ++c.openCompounds;
            pos += 5;
        } else if (keywordAt("coproc")) {
            pos += 6;
        } else {
            break;
        }
    }
    // for and select are read as commands of their own; their done closes them.
    if ((keywordAt("for") || keywordAt("select")) && &s == c.text)
        ++c.openCompounds;
    if (keywordAt("fi") || keywordAt("done") || keywordAt("esac")) {
        // esac is left out of the count, because case is not counted when it opens: caseCommand()
        // reports a missing esac.
        if (!keywordAt("esac") && &s == c.text)
            --c.openCompounds;
        pos += keywordAt("fi") ? 2 : 4;
        compoundRedirects();
        return -1;
    }
    const QChar q = ch();
    if (q == QLatin1Char('(')) {
        ++pos;
        if (!enter()) {
            skipConstruct({'('});
            return -1;
        }
        // Brackets run their commands in a shell of its own, so the variables and folder set
        // inside must not reach what follows.
        const State saved = c.state;
        list(Paren, 0, feed);
        c.state = saved;
        leave();
        if (ch() == QLatin1Char(')'))
            ++pos;
        compoundRedirects();
        return -1;
    }
    if (keywordAt("{")) {
        ++pos;
        if (!enter()) {
            skipConstruct({'{'});
            return -1;
        }
        // Braces run in this shell, so the state is not put back. The ) of an enclosing bracket is
        // passed along, so that a missing } does not hide it.
        list(Brace, closers & Paren, feed);
        leave();
        skipBlanks();
        if (ch() == QLatin1Char('}'))
            ++pos;
        else
            problem(Problem::UnclosedBracket);
        compoundRedirects();
        return -1;
    }
    if (keywordAt("case")) {
        caseCommand(closers, feed);
        return -1;
    }
    if (keywordAt("function")) {
        pos += 8;
        skipBlanks();
        Builder name;
        word(name);
        skipBlanks();
        if (ch() == QLatin1Char('(')) {
            ++pos;
            skipBlanks();
            if (ch() == QLatin1Char(')'))
                ++pos;
            else
                problem(Problem::Unexpected);
        }
        functionDefinition(name.text, closers, feed);
        return -1;
    }
    return simple(closers, feed);
}

void Reader::caseCommand(int closers, const Feed &feed)
{
    pos += 4;
    skipBlanks();
    Builder subject;
    word(subject);
    skipNewlines();
    if (keywordAt("in"))
        pos += 2;
    else
        problem(Problem::Unexpected);
    if (!enter())
        return; // the arms are read as plain commands
    for (;;) {
        skipNewlines();
        if (pos >= end) {
            problem(Problem::UnclosedBracket);
            break;
        }
        if (keywordAt("esac")) {
            pos += 4;
            break;
        }
        if (ch() == QLatin1Char('('))
            ++pos;
        // Patterns up to the ')'.
        for (;;) {
            skipBlanks();
            const QChar q = ch();
            if (q == QLatin1Char(')')) {
                ++pos;
                break;
            }
            // A newline or ; before the ) breaks off the pattern with an error, and reading goes
            // on with the arm.
            if (pos >= end || q == QLatin1Char('\n') || q == QLatin1Char(';')) {
                problem(Problem::Unexpected);
                break;
            }
            if (q == QLatin1Char('|')) {
                ++pos;
                continue;
            }
            const int before = pos;
            Builder pattern;
            word(pattern);
            // word() takes nothing at a character such as ( or <, so that character is passed here
            // to keep the loop moving.
            if (pos == before) {
                problem(Problem::Unexpected);
                ++pos;
            }
        }
        // The arms are read one after another, and what one sets is still known in the next, since
        // which pattern matches is not worked out.
        list(CaseArm, closers, feed);
        skipBlanks();
        // ;;, ;& and ;;& all end an arm here; the last has one character more.
        if (ch() == QLatin1Char(';') && (ch(1) == QLatin1Char(';') || ch(1) == QLatin1Char('&'))) {
            pos += 2;
            if (ch() == QLatin1Char('&'))
                ++pos;
        } else if (keywordAt("esac")) {
            pos += 4;
            break;
        } else {
            problem(Problem::UnclosedBracket);
            break;
        }
    }
    leave();
    compoundRedirects();
}

void Reader::functionDefinition(const QString &name, int closers, const Feed &feed)
{
    skipNewlines();
    if (!enter()) {
        // Nothing is open yet, so the scan goes on to the end of the first construct that it sees
        // open and close.
        skipConstruct({});
        return;
    }
    const int begin = c.records.size();
    // The body is read once, here, with the state at this point. A later call does not read it
    // again but is only marked through callsFunction.
    command(closers, feed);
    leave();
    // A function that runs itself in a pipe or in the background starts
    // copies of itself without end: :(){ :|:& };:
    bool bomb = false;
    for (int i = begin; i < c.records.size(); ++i)
        if (c.records[i].name == name && (c.records[i].piped || c.records[i].background))
            bomb = true;
    if (c.state.functions.size() < maxVariables || c.state.functions.contains(name))
        c.state.functions.insert(name, bomb);
}

// Collects assignments, words and redirections up to a separator, which is left for the callers,
// and passes them to finish(). The order of the tests matters, since several constructs begin with
// the same character. Returns the command's record, or -1 if there is none.
int Reader::simple(int closers, const Feed &feed)
{
    Raw raw;
    for (;;) {
        skipBlanks();
        if (pos >= end)
            break;
        const QChar q = s[pos];
        if (q == QLatin1Char('\n') || q == QLatin1Char(';') || q == QLatin1Char('|')
            || q == QLatin1Char(')'))
            break;
        if (q == QLatin1Char('&')) {
            if (ch(1) == QLatin1Char('>')) {
                redirect(raw);
                continue;
            }
            break;
        }
        if (q == QLatin1Char('(')) {
            // name ( ) defines a function; anything else is a syntax error,
            // and the bracket is read as a subshell of its own.
            int after = pos + 1;
            while (after < end && isBlank(s[after]))
                ++after;
            // The name was read as an ordinary word before the bracket was seen, so it is taken
            // back from the list.
            if (!raw.words.isEmpty() && after < end && s[after] == QLatin1Char(')')) {
                const Word name = raw.words.takeLast();
                // Words before the name do not belong to the definition. They are read as a
                // command of their own, so that they are still reported.
                if (!raw.words.isEmpty() || !raw.assignments.isEmpty()) {
                    problem(Problem::Unexpected);
                    finish(raw.words, raw.redirects, feed, {});
                }
                pos = after + 1;
                functionDefinition(name.text, closers, feed);
                return -1;
            }
            problem(Problem::Unexpected);
            break;
        }
        // Has to come before the plain redirection, because <( … ) is a word and < file is not.
        if ((q == QLatin1Char('<') || q == QLatin1Char('>')) && ch(1) == QLatin1Char('(')) {
            raw.words += processSubstitution();
            continue;
        }
        if (q == QLatin1Char('<') || q == QLatin1Char('>')) {
            redirect(raw);
            continue;
        }
        // 3>file redirects descriptor 3, while 3 alone or 3x is a word. Only the character behind
        // the digits decides, so pos stays until it has been seen.
        if (isDigit(q)) {
            int i = pos;
            while (i < end && isDigit(s[i]))
                ++i;
            if (i < end && (s[i] == QLatin1Char('<') || s[i] == QLatin1Char('>'))) {
                redirect(raw);
                continue;
            }
        }
        // NAME=value is an assignment only before the first word; behind it, as in dd of=x, it is
        // an argument.
        if (raw.words.isEmpty() && assignmentAt()) {
            assignment(raw);
            continue;
        }
        if (keywordAt("function") && programComesNext(raw.words)) {
            problem(Problem::Unexpected);
            finish(raw.words, raw.redirects, feed, {});
            command(closers, feed);
            return -1;
        }
        const int before = pos;
        Builder b;
        word(b);
        // One built word can become several, as with {a,b}, or none, when an unquoted expansion is
        // empty.
        raw.words += fields(b);
        if (pos == before) {
            problem(Problem::Unexpected);
            ++pos;
        }
    }
    if (raw.words.isEmpty()) {
        for (const auto &a : raw.assignments)
            assign(a.first, a.second.unknown() ? QString(unknownChar) : a.second.text);
    } else {
        // FOO=1 cmd sets FOO for cmd alone; the line's best guess at what
        // the name holds is kept all the same.
        for (const auto &a : raw.assignments)
            assign(a.first, a.second.unknown() ? QString(unknownChar) : a.second.text);
    }
    // By now all the values have been stored, so text that deferred() reads can use a name set
    // next to it.
    QStringList names;
    for (const auto &a : raw.assignments) {
        deferred(a.first, a.second.text);
        if (!names.contains(a.first) && names.size() < maxNames)
            names << a.first;
    }
    // Assignments alone run no program and leave no record.
    if (raw.words.isEmpty() && raw.redirects.isEmpty())
        return -1;
    return finish(raw.words, raw.redirects, feed, {}, names);
}

// Words.

void Reader::word(Builder &b)
{
    const int start = pos;
    while (pos < end) {
        const QChar q = s[pos];
        if (isMeta(q))
            break;
        switch (q.unicode()) {
        case '\\':
            // A backslash before a newline joins two lines and leaves nothing in the word.
            if (ch(1) == QLatin1Char('\n')) {
                pos += 2;
            } else if (pos + 1 < end) {
                b.add(s[pos + 1], Quoted);
                b.quoted = true;
                pos += 2;
            } else {
                b.add(q, Quoted);
                ++pos;
                // A backslash as the very last character asks for another line. pos is compared
                // with the size of the whole text, as the end of a range inside it would not mean
                // that.
                if (&s == c.text && pos == s.size())
                    c.continued = true;
            }
            break;
        case '\'': singleQuoted(b); break;
        case '"': doubleQuoted(b); break;
        case '$': dollar(b, false); break;
        case '`': backtick(b, false); break;
        case '~':
            // bash expands ~ at a word's start, and after the = and each :
            // of a word that looks like an assignment (a=~, PATH=x:~/bin,
            // dd of=~/x), whatever the command.
            if (pos == start || afterAssignmentMark(b))
                tilde(b);
            else
                b.add(s[pos++], 0);
            break;
        default: b.add(q, 0); ++pos;
        }
    }
}

// Words of literal text only: quotes and backslashes, nothing the shell
// would expand, split, match or run. Stops at the first thing else.
bool Reader::literalWords(QStringList *words)
{
    for (;;) {
        while (pos < end && s[pos] == QLatin1Char(' '))
            ++pos;
        if (pos >= end)
            return !words->isEmpty();
        // Only the space separates words here: isMeta() also holds the tab, the newline and the
        // operators, and those are refused.
        if (isMeta(s[pos]) || s[pos] == QLatin1Char('#'))
            return false;
        Builder b;
        while (pos < end && !isMeta(s[pos])) {
            const QChar q = s[pos];
            if (q == QLatin1Char('\\')) {
                if (pos + 1 >= end)
                    return false;
                b.add(s[pos + 1], Quoted);
                pos += 2;
            } else if (q == QLatin1Char('\'')) {
                const int open = pos;
                singleQuoted(b);
                // singleQuoted() runs to the end when the quote is not closed. Looking back from
                // there then finds only the opening quote, whereas for a closed one it finds the
                // closing quote first.
                if (s.lastIndexOf(QLatin1Char('\''), pos - 1) == open)
                    return false; // never closed
            } else if (q == QLatin1Char('"')) {
                // In double quotes $ and ` still expand, and ! recalls history.
                int close = pos + 1;
                while (close < end && s[close] != QLatin1Char('"')) {
                    if (s[close] == QLatin1Char('$') || s[close] == QLatin1Char('`')
                        || s[close] == QLatin1Char('!'))
                        return false;
                    // A backslash and the character behind it are passed together, so that \" does
                    // not end the search.
                    close += s[close] == QLatin1Char('\\') ? 2 : 1;
                }
                if (close >= end)
                    return false;
                // The text between the quotes has been checked, so doubleQuoted() meets no
                // expansion and adds literal characters only.
                doubleQuoted(b);
            } else if (letterIn("$`*?[]{}!", q)) {
                return false;
            } else {
                b.add(q, 0);
                ++pos;
            }
        }
        words->append(b.text);
    }
}

void Reader::singleQuoted(Builder &b)
{
    b.quoted = b.written = true;
    const int close = s.indexOf(QLatin1Char('\''), pos + 1);
    if (close < 0 || close >= end) {
        problem(Problem::UnclosedQuote);
        // Without a closing quote the rest of the range becomes quoted text, which ends the
        // reading of this text.
        b.add(s.mid(pos + 1, end - pos - 1), Quoted);
        pos = end;
        return;
    }
    b.add(s.mid(pos + 1, close - pos - 1), Quoted);
    pos = close + 1;
}

void Reader::doubleQuoted(Builder &b)
{
    b.quoted = b.written = true;
    ++pos;
    while (pos < end) {
        const QChar q = s[pos];
        switch (q.unicode()) {
        case '"': ++pos; return;
        case '\\': {
            // Inside double quotes a backslash escapes only $, a backquote, a double quote, a
            // backslash and a newline. Before other characters it stays, so \n keeps both of its
            // characters.
            const QChar n = ch(1);
            if (n == QLatin1Char('\n')) {
                pos += 2;
            } else if (n == QLatin1Char('$') || n == QLatin1Char('`') || n == QLatin1Char('"')
                       || n == QLatin1Char('\\')) {
                b.add(n, Quoted);
                pos += 2;
            } else {
                b.add(q, Quoted);
                ++pos;
            }
            break;
        }
        case '$': dollar(b, true); break;
        case '`': backtick(b, true); break;
        default: b.add(q, Quoted); ++pos;
        }
    }
    problem(Problem::UnclosedQuote);
}

void Reader::ansiC(Builder &b)
{
    b.quoted = b.written = true;
    pos += 2;
    QString out;
    while (pos < end && s[pos] != QLatin1Char('\'')) {
        if (s[pos] == QLatin1Char('\\')) {
            // The longest escape, \U with eight digits, has ten characters, so a piece of twelve
            // is enough. Copying only that much keeps the cost even in a long text.
            const int stop = qMin(end, pos + 12);
            const QString piece = s.mid(pos, stop - pos);
            const int used = decodeEscape(piece, 0, out, Escapes::AnsiC);
            pos += qMax(1, used);
        } else {
            out += s[pos++];
        }
    }
    if (pos < end)
        ++pos;
    else
        problem(Problem::UnclosedQuote);
    b.add(out, Quoted);
}

void Reader::dollar(Builder &b, bool inQuotes)
{
    const QChar n = ch(1);
    if (!inQuotes && n == QLatin1Char('\'')) {
        ansiC(b);
        return;
    }
    // $"…" marks text for translation; it is read as ordinary double quotes.
    if (!inQuotes && n == QLatin1Char('"')) {
        ++pos;
        doubleQuoted(b);
        return;
    }
    if (n == QLatin1Char('(')) {
        if (ch(2) == QLatin1Char('('))
            arithmetic(b);
        else
            commandSubstitution(b, inQuotes);
        return;
    }
    if (n == QLatin1Char('{')) {
        parameter(b, inQuotes);
        return;
    }
    if (isNameStart(n)) {
        const int start = pos + 1;
        int i = start;
        while (i < end && isNameChar(s[i]))
            ++i;
        pos = i;
        variable(b, s.mid(start, i - start), inQuotes);
        return;
    }
    if (n == QLatin1Char('@') || n == QLatin1Char('*')) {
        pos += 2;
        elements(b, QStringLiteral("@"), QString(n), inQuotes); // set -- a b; "$@"
        return;
    }
    // $1 is element 0 of the stored positional parameters, hence the minus one. Only one digit is
    // taken: $12 is $1 followed by a 2, as in the shell.
    if (isDigit(n) && n != QLatin1Char('0')) {
        pos += 2;
        elements(b, QStringLiteral("@"), QString::number(n.digitValue() - 1), inQuotes);
        return;
    }
    // $0, $#, $?, $$, $! and $- are not tracked, so they give the unknown mark.
    if (isDigit(n) || (!n.isNull() && QStringLiteral("@*#?$!-").contains(n))) {
        pos += 2;
        b.expanded = true;
        b.add(unknownChar, Expanded | (inQuotes ? Quoted : 0));
        return;
    }
    // A $ with nothing behind it to expand is an ordinary character; the next character is left
    // for the caller.
    b.add(s[pos++], inQuotes ? Quoted : 0);
}

// Looks a name up as HOME, then PWD, then a plain variable, then an array. A name that is found
// nowhere, or whose value no longer fits the budget, gives the unknown mark.
void Reader::variable(Builder &b, const QString &name, bool inQuotes)
{
    const quint8 flags = Expanded | (inQuotes ? Quoted : 0);
    if (name == QLatin1String("HOME")) {
        // Flagged as quoted, so that the mark is neither split nor matched as a pattern, even
        // where $HOME stands without quotes.
        b.add(homeChar, Quoted);
        return;
    }
    b.expanded = true;
    if (name == QLatin1String("PWD") && !c.state.cwd.isEmpty()) {
        b.add(c.state.cwd, Quoted);
        return;
    }
    const auto known = c.state.variables.constFind(name);
    // spend() comes last in the test, so a name that is not known takes nothing from the budget.
    if (known != c.state.variables.constEnd() && c.spend(known->size())) {
        b.add(*known, flags);
        return;
    }
    const auto array = c.state.arrays.constFind(name);
    if (array != c.state.arrays.constEnd() && !array->isEmpty() && c.spend(array->first().size())) {
        b.add(array->first(), flags); // $a is the array's first element
        return;
    }
    b.add(unknownChar, flags);
}

// An array's elements ("${a[@]}", "$@"): one word each, however quoted.
void Reader::elements(Builder &b, const QString &name, const QString &subscript, bool inQuotes)
{
    const quint8 flags = Expanded | (inQuotes ? Quoted : 0);
    b.expanded = true;
    const auto array = c.state.arrays.constFind(name);
    bool ok = false;
    const int index = subscript.toInt(&ok);
    if (array == c.state.arrays.constEnd()) {
        b.add(unknownChar, flags);
    } else if (subscript == QLatin1String("@") || subscript == QLatin1String("*")) {
        for (int i = 0; i < array->size(); ++i) {
            // The extra one pays for the space between two elements.
            if (!c.spend(array->at(i).size() + 1)) {
                b.add(unknownChar, flags);
                return;
            }
            if (i > 0)
                b.add(QLatin1Char(' '), Expanded); // splits, even inside quotes
            // For "$@" with x and y the word is x, a space and y, where only the space lacks the
            // Quoted flag. fields() splits there and nowhere else, so an element with a space of
            // its own stays whole.
            b.add(array->at(i), flags);
        }
    } else if (ok && index >= 0 && index < array->size() && c.spend(array->at(index).size())) {
        b.add(array->at(index), flags);
    } else {
        // A subscript that is no index within the array, such as $i or a negative number, is not
        // worked out.
        b.add(unknownChar, flags);
    }
}

void Reader::parameter(Builder &b, bool inQuotes)
{
    pos += 2;
    // ${#x} is a length and ${!x} an indirection, while ${#} and ${!} name special parameters. The
    // character behind tells them apart.
    const bool length = ch() == QLatin1Char('#') && ch(1) != QLatin1Char('}');
    const bool indirect = ch() == QLatin1Char('!') && ch(1) != QLatin1Char('}');
    if (length || indirect)
        ++pos;
    const int start = pos;
    if (isNameStart(ch())) {
        while (pos < end && isNameChar(s[pos]))
            ++pos;
    } else if (isDigit(ch())) {
        while (pos < end && isDigit(s[pos]))
            ++pos;
    } else if (pos < end && QStringLiteral("@*#?$!-").contains(s[pos])) {
        ++pos;
    }
    const QString name = s.mid(start, pos - start);
    if (!length && !indirect && !name.isEmpty() && isNameStart(name[0])
        && ch() == QLatin1Char('[')) {
        const int close = s.indexOf(QLatin1Char(']'), pos);
        // Only an element without an operator is taken here. With something between ] and },
        // reading goes on below, where the result is unknown.
        if (close > pos && close + 1 < end && s[close + 1] == QLatin1Char('}')) {
            const QString subscript = s.mid(pos + 1, close - pos - 1);
            pos = close + 2;
            elements(b, name, subscript, inQuotes);
            return;
        }
    }
    if (!length && !indirect && (name == QLatin1String("@") || name == QLatin1String("*"))
        && ch() == QLatin1Char('}')) {
        ++pos;
        elements(b, QStringLiteral("@"), name, inQuotes);
        return;
    }
    if (ch() == QLatin1Char('}')) {
        ++pos;
        // A length, an indirection or a special parameter is not worked out, so only a plain name
        // is looked up.
        if (length || indirect || name.isEmpty() || !isNameStart(name[0])) {
            b.expanded = true;
            b.add(unknownChar, Expanded | (inQuotes ? Quoted : 0));
        } else {
            variable(b, name, inQuotes);
        }
        return;
    }
    // An operator and a word: ${x:-word}. Substitutions in the word run.
    if (!enter()) {
        skipConstruct({'}'});
        b.expanded = true;
        b.add(unknownChar, Expanded);
        return;
    }
    // Nothing of this builder's text is used. It is there so that quotes and substitutions inside
    // the braces are read and reported, and only its range of records is kept.
    Builder inner;
    while (pos < end && s[pos] != QLatin1Char('}')) {
        const QChar q = s[pos];
        if (q == QLatin1Char('\\'))
            pos += 2;
        else if (q == QLatin1Char('\'') && !inQuotes)
            singleQuoted(inner);
        else if (q == QLatin1Char('"'))
            doubleQuoted(inner);
        else if (q == QLatin1Char('$'))
            dollar(inner, true);
        else if (q == QLatin1Char('`'))
            backtick(inner, true);
        else
            ++pos;
    }
    leave();
    if (pos < end)
        ++pos;
    else
        problem(Problem::UnclosedBracket);
    // Hands the range on, so that commands run inside the braces count as part of the outer word.
    b.inner(inner.innerBegin, inner.innerEnd);
    b.expanded = true;
    b.add(unknownChar, Expanded | (inQuotes ? Quoted : 0));
}

void Reader::arithmetic(Builder &b)
{
    // Steps over $((.
    pos += 3;
    b.expanded = true;
    if (!enter()) {
        skipConstruct({'(', '('});
        b.add(unknownChar, Expanded);
        return;
    }
    Builder inner;
    // Brackets of the expression itself are counted, so that $(( (1+2)*3 )) does not end at the
    // first ): depth goes to 1 and back to 0, and only the next ) closes.
    int depth = 0;
    bool closed = false;
    while (pos < end) {
        const QChar q = s[pos];
        if (q == QLatin1Char('(')) {
            ++depth;
            ++pos;
        } else if (q == QLatin1Char(')')) {
            ++pos;
            if (depth > 0) {
                --depth;
            } else {
                if (ch() == QLatin1Char(')'))
                    ++pos;
                closed = true;
                break;
            }
        } else if (q == QLatin1Char('$')) {
            dollar(inner, true);
        } else if (q == QLatin1Char('`')) {
            backtick(inner, true);
        } else if (q == QLatin1Char('\'')) {
            singleQuoted(inner);
        } else if (q == QLatin1Char('"')) {
            doubleQuoted(inner);
        } else {
            ++pos;
        }
    }
    leave();
    if (!closed)
        problem(Problem::UnclosedBracket);
    b.inner(inner.innerBegin, inner.innerEnd);
    // The expression is not calculated; the word gets the unknown mark whatever it holds.
    b.add(unknownChar, Expanded);
}

void Reader::commandSubstitution(Builder &b, bool inQuotes)
{
    pos += 2;
    const int begin = c.records.size();
    if (!enter()) {
        skipConstruct({'('});
        b.expanded = true;
        b.add(unknownChar, Expanded | (inQuotes ? Quoted : 0));
        return;
    }
    // The substitution runs in a subshell, so a cd or assignment inside ends with it. Only the
    // state is put back: the records stay, since substituted() needs them and a function's check
    // covers them too.
    const State saved = c.state;
    const int sole = list(Paren, 0, Feed());
    c.state = saved;
    leave();
    if (ch() == QLatin1Char(')'))
        ++pos;
    substituted(b, begin, sole, inQuotes);
}

void Reader::backtick(Builder &b, bool inQuotes)
{
    ++pos;
    QString content;
    bool closed = false;
    while (pos < end) {
        const QChar q = s[pos];
        if (q == QLatin1Char('`')) {
            closed = true;
            ++pos;
            break;
        }
        if (q == QLatin1Char('\\') && pos + 1 < end) {
            // One layer of backslashes is taken off before the content is read, so a nested \`
            // reaches the inner reader as a plain backquote and opens a substitution there.
            const QChar n = s[pos + 1];
            if (n == QLatin1Char('$') || n == QLatin1Char('`') || n == QLatin1Char('\\')
                || (inQuotes && n == QLatin1Char('"'))) {
                content += n;
                pos += 2;
                continue;
            }
        }
        content += q;
        ++pos;
    }
    if (!closed)
        problem(Problem::UnclosedQuote);
    const int begin = c.records.size();
    if (!enter()) {
        b.expanded = true;
        b.add(unknownChar, Expanded | (inQuotes ? Quoted : 0));
        return;
    }
    const State saved = c.state;
    // The content is a new text without those backslashes, so it needs a reader of its own. The
    // script depth stays the same, as this is part of the same script; enter() bounds the nesting.
    Reader sub(c, content, 0, content.size(), scriptDepth);
    const int sole = sub.readListResult(Feed());
    c.state = saved;
    leave();
    substituted(b, begin, sole, inQuotes);
}

// A command substitution's value: what the one command inside prints, if
// the line tells (echo rm), else unknown.
void Reader::substituted(Builder &b, int begin, int sole, bool inQuotes)
{
    b.inner(begin, c.records.size());
    b.expanded = true;
    const quint8 flags = Expanded | (inQuotes ? Quoted : 0);
    // One command, or one pipeline whose last stage tells: $(echo … | base64 -d)
    bool pipeline = c.records.size() > begin + 1;
    for (int i = begin; i < c.records.size() && pipeline; ++i)
        pipeline = c.records[i].piped;
    const int last = c.records.size() - 1;
    if (pipeline && c.records[last].outputKnown)
        sole = last;
    // A lone command is the last record even if its own words held substitutions, because those
    // were recorded before it. Any other position means that later commands ran as well.
    if (sole >= 0 && (sole == last || (sole == begin && c.records.size() == begin + 1))
        && c.records[sole].outputKnown) {
        QString value = c.records[sole].output;
        // The shell drops the newlines at the end of a substitution's output: $(echo rm) is rm.
        while (value.endsWith(QLatin1Char('\n')))
            value.chop(1);
        if (c.spend(value.size())) {
            b.add(value, flags);
            return;
        }
    }
    b.add(unknownChar, flags);
}

void Reader::tilde(Builder &b)
{
    int i = pos + 1;
    while (i < end
           && (isNameChar(s[i]) || s[i] == QLatin1Char('.') || s[i] == QLatin1Char('-')
               || s[i] == QLatin1Char('+')))
        ++i;
    // bash ends the prefix at a / or a : (~:/data is the home folder then :/data).
    if (i < end && !isMeta(s[i]) && s[i] != QLatin1Char('/') && s[i] != QLatin1Char(':')) {
        b.add(s[pos++], 0); // ~ before a quote or expansion stays a ~
        return;
    }
    const QString user = s.mid(pos + 1, i - pos - 1);
    pos = i;
    if (user.isEmpty()) {
        b.add(homeChar, Quoted);
    } else if (user == QLatin1String("+")) {
        // ~+ is the current folder, as far as it is known.
        b.add(c.state.cwd.isEmpty() ? QString(unknownChar) : c.state.cwd, Quoted);
    } else if (user == QLatin1String("root")) {
        b.add(QStringLiteral("/root"), Quoted);
    } else if (user == QLatin1String("-")) {
        // ~- is the folder before the last cd, which is taken as unknown here.
        b.add(unknownChar, Quoted);
    } else {
        // Other users' folders are taken to lie under /home, without asking the system: ~bob gives
        // /home/bob.
        b.add(QStringLiteral("/home/") + user, Quoted);
    }
}

Word Reader::processSubstitution()
{
    pos += 2;
    const int begin = c.records.size();
    Word w;
    // The shell chooses the name that stands for the pipe, so the word's text is unknown; what
    // runs inside is told through inner.
    w.text = unknownChar;
    w.expanded = true;
    w.processSubstitution = true;
    if (!enter()) {
        skipConstruct({'('});
        return w;
    }
    const State saved = c.state;
    const int sole = list(Paren, 0, Feed());
    c.state = saved;
    leave();
    if (ch() == QLatin1Char(')'))
        ++pos;
    addNames(w.inner, c.records, begin, c.records.size());
    // Stricter than substituted(): exactly one record may have been added, so the output of a
    // pipeline is left unknown here.
    if (sole >= 0 && sole == begin && c.records.size() == begin + 1
        && c.records[sole].outputKnown) {
        w.processOutputKnown = true;
        w.processOutput = c.records[sole].output;
    }
    return w;
}

// The words a built word becomes: brace lists expanded, then split where an
// unquoted expansion put white space, empty unquoted results dropped.
QVector<Word> Reader::fields(const Builder &b)
{
    struct Item
    {
        QString text;
        QVector<quint8> flags;
    };
    // A list of work instead of recursion: an item goes back with one group expanded, until it has
    // no group left and moves to expanded.
    QVector<Item> todo{{b.text, b.flags}};
    QVector<Item> expanded;
    while (!todo.isEmpty()) {
        Item item = todo.takeLast();
        // The leftmost {a,b} group, outermost first as the shell expands
        // them: {a,b{1,2}} is a, b1, b2.
        int open = -1, close = -1;
        QVector<int> commas;
        {
            // Each open brace has its own list of commas, so a comma counts for the innermost
            // group that is open where it stands.
            QVector<int> stack;
            QVector<QVector<int>> stackCommas;
            for (int i = 0; i < item.text.size(); ++i) {
                if (item.flags[i])
                    continue;
                const QChar q = item.text[i];
                if (q == QLatin1Char('{')) {
                    stack.append(i);
                    stackCommas.append(QVector<int>());
                } else if (q == QLatin1Char(',') && !stack.isEmpty()) {
                    stackCommas.last().append(i);
                } else if (q == QLatin1Char('}') && !stack.isEmpty()) {
                    const int at = stack.takeLast();
                    const QVector<int> found = stackCommas.takeLast();
                    // A group needs a comma, so {a} stays as written. Among those with one, the
                    // group that opens first wins, even though a group inside it closes earlier.
                    if (!found.isEmpty() && (open < 0 || at < open)) {
                        open = at;
                        close = i;
                        commas = found;
                    }
                }
            }
        }
        // Finished and waiting items count together. When there are maxFields of them, the items
        // left keep their braces as text.
        if (close < 0 || expanded.size() + todo.size() >= maxFields) {
            expanded.append(item);
            continue;
        }
        // In x{a,b}y the bounds are 1, 3 and 5. The parts between them are a and b, and with what
        // stands before and behind the group they give xay and xby.
        QVector<int> bounds{open};
        bounds += commas;
        bounds.append(close);
        QVector<Item> alternatives;
        for (int k = 0; k + 1 < bounds.size(); ++k) {
            const int from = bounds[k] + 1, to = bounds[k + 1];
            Item alt;
            alt.text
                = item.text.left(open) + item.text.mid(from, to - from) + item.text.mid(close + 1);
            alt.flags = item.flags.mid(0, open) + item.flags.mid(from, to - from)
                        + item.flags.mid(close + 1);
            // Braces expand before tildes: {~,} is the home folder.
            if (!alt.text.isEmpty() && alt.text[0] == QLatin1Char('~') && alt.flags[0] == 0
                && (alt.text.size() == 1 || alt.text[1] == QLatin1Char('/'))) {
                alt.text[0] = homeChar;
                alt.flags[0] = Quoted;
            }
            // When the budget runs out, all the alternatives are dropped and the item stays whole,
            // braces and all, rather than losing some of its words.
            if (!c.spend(alt.text.size())) {
                alternatives.clear();
                break;
            }
            alternatives.append(alt);
        }
        if (alternatives.isEmpty()) {
            expanded.append(item);
            continue;
        }
        // Put back in reverse, because takeLast() takes from the end and the words have to come
        // out in the order written.
        for (int k = alternatives.size() - 1; k >= 0; --k)
            todo.append(alternatives[k]);
    }

    // The words made from one built word all get the same names, as the place of a substitution
    // within the text is not kept.
    QStringList inner;
    addNames(inner, c.records, b.innerBegin, b.innerEnd);
    QVector<Word> words;
    auto push
        = [&](const QString &text, const QVector<quint8> &flags, int from, int to, bool keepEmpty) {
              if (from == to && !keepEmpty)
                  return;
              if (words.size() >= maxFields)
                  return;
              Word w;
              w.text = text.mid(from, to - from);
              w.quoted = b.quoted;
              w.expanded = b.expanded;
              w.processSubstitution = b.processSubstitution;
              w.inner = inner;
              for (int i = from; i < to; ++i) {
                  const ushort u = text[i].unicode();
                  if (!(flags[i] & Quoted) && (u == '*' || u == '?' || u == '['))
                      w.glob = true;
              }
              words.append(w);
          };
    for (const Item &item : expanded) {
        if (item.text.isEmpty()) {
            // An empty text comes either from a pair of quotes, which makes an empty word, or from
            // an expansion to nothing, which makes none.
            push(item.text, item.flags, 0, 0, b.written);
            continue;
        }
        int from = 0;
        for (int i = 0; i < item.text.size(); ++i) {
            const QChar q = item.text[i];
            // The blank has to come from an expansion outside quotes. With x='a b', $x gives two
            // words and "$x" one.
            if ((item.flags[i] & Expanded) && !(item.flags[i] & Quoted)
                && (q == QLatin1Char(' ') || q == QLatin1Char('\t') || q == QLatin1Char('\n'))) {
                push(item.text, item.flags, from, i, false);
                from = i + 1;
            }
        }
        push(item.text, item.flags, from, item.text.size(), false);
    }
    return words;
}

// A word that is not split: an assignment's value or a redirection's target.
Word Reader::single(const Builder &b)
{
    Word w;
    w.text = b.text;
    w.quoted = b.quoted;
    w.expanded = b.expanded;
    w.processSubstitution = b.processSubstitution;
    addNames(w.inner, c.records, b.innerBegin, b.innerEnd);
    // A wildcard inside quotes stands only for itself, so it does not make the word a pattern.
    for (int i = 0; i < b.text.size(); ++i) {
        const ushort u = b.text[i].unicode();
        if (!(b.flags[i] & Quoted) && (u == '*' || u == '?' || u == '['))
            w.glob = true;
    }
    return w;
}

// Looks ahead without moving pos. It works on the raw text, so a quote inside the name makes the
// word an ordinary one. assignment() relies on the = and the ] being there once this has returned
// true.
bool Reader::assignmentAt() const
{
    if (!isNameStart(ch()))
        return false;
    int i = pos + 1;
    while (i < end && isNameChar(s[i]))
        ++i;
    if (i < end && s[i] == QLatin1Char('[')) { // a[1]=x
        while (i < end && s[i] != QLatin1Char(']') && !isMeta(s[i]))
            ++i;
        if (i >= end || s[i] != QLatin1Char(']'))
            return false;
        ++i;
    }
    if (i < end && s[i] == QLatin1Char('+')) // a+=x
        ++i;
    return i < end && s[i] == QLatin1Char('=');
}

void Reader::assignment(Raw &raw)
{
    const int start = pos;
    while (pos < end && isNameChar(s[pos]))
        ++pos;
    const QString name = s.mid(start, pos - start);
    const bool subscript = ch() == QLatin1Char('[');
    if (subscript)
        pos = s.indexOf(QLatin1Char(']'), pos) + 1; // assignmentAt() saw it
    pos = s.indexOf(QLatin1Char('='), pos) + 1;
    if (ch() == QLatin1Char('(')) {
        // An array: its words are kept for "${a[@]}"; as a plain variable
        // its value stays unknown.
        const bool append = pos >= 2 && s[pos - 2] == QLatin1Char('+');
        // a+=(z) adds to the elements known so far, while a=(z) starts with none.
        QStringList elements = append && !subscript ? c.state.arrays.value(name) : QStringList();
        ++pos;
        for (;;) {
            skipNewlines();
            if (pos >= end) {
                problem(Problem::UnclosedBracket);
                break;
            }
            if (ch() == QLatin1Char(')')) {
                ++pos;
                break;
            }
            const int before = pos;
            Builder element;
            word(element);
            if (pos == before) {
                problem(Problem::Unexpected);
                ++pos;
            }
            // An element may be several words after expansion, so fields() is used here, while a
            // plain value goes through single() and is not split.
            for (const Word &w : fields(element))
                if (elements.size() < maxFields)
                    elements << w.text;
        }
        if (!subscript && (c.state.arrays.size() < maxVariables || c.state.arrays.contains(name)))
            c.state.arrays.insert(name, elements);
        // The unknown value makes assign() remove a plain variable of the same name, so that $a
        // then finds the first element of the array.
        Word unknown;
        unknown.text = unknownChar;
        raw.assignments.append({name, unknown});
        return;
    }
    Builder b;
    b.assignment = true;
    word(b);
    Word value = single(b);
    // a[1]=x changes one element only, so the name as a whole does not get the value x.
    if (subscript)
        value.text = unknownChar;
    raw.assignments.append({name, value});
}

void Reader::redirect(Raw &raw)
{
    Redirect r;
    if (isDigit(ch())) {
        int value = 0;
        while (pos < end && isDigit(s[pos])) {
            // The value is held at 1048576, so a long run of digits cannot overflow the int.
            value = qMin(value * 10 + (s[pos].unicode() - '0'), 1 << 20);
            ++pos;
        }
        r.fd = value;
    }
    // The first match wins, so longer operators stand before their own beginnings: with > in front
    // of >>, the second > would be left over.
    static const char *const ops[]
        = {"&>>", "&>", ">>", ">|", ">&", "<<<", "<<-", "<<", "<&", "<>", ">", "<"};
    for (const char *op : ops) {
        const int n = int(std::strlen(op));
        bool match = pos + n <= end;
        for (int i = 0; match && i < n; ++i)
            match = s[pos + i] == QLatin1Char(op[i]);
        if (match) {
            r.op = QLatin1String(op);
            pos += n;
            break;
        }
    }
    if (r.op.isEmpty()) {
        problem(Problem::Unexpected);
        ++pos;
        return;
    }
    skipBlanks();
    if (r.op == QLatin1String("<<") || r.op == QLatin1String("<<-")) {
        Builder delimiter;
        word(delimiter);
        // <<'' has an empty delimiter and is valid; written tells it from a delimiter that is
        // missing.
        if (delimiter.text.isEmpty() && !delimiter.written) {
            problem(Problem::Unexpected);
            return;
        }
        // A delimiter with any quoting in it turns expansion in the body off, which is what the
        // second argument says.
        r.target = hereDocument(delimiter.text, delimiter.quoted, r.op == QLatin1String("<<-"));
    } else if ((ch() == QLatin1Char('<') || ch() == QLatin1Char('>'))
               && ch(1) == QLatin1Char('(')) {
        r.target = processSubstitution();
    } else {
        const int before = pos;
        Builder b;
        word(b);
        if (pos == before)
            problem(Problem::Unexpected);
        r.target = single(b);
    }
    raw.redirects.append(r);
}

// A here-document's body starts on the line after the operator's (after
// the bodies of earlier operators on that line) and runs to the delimiter.
Word Reader::hereDocument(const QString &delimiter, bool literal, bool stripTabs)
{
    // The first operator on a line finds where the line ends. Further ones on the same line still
    // see that value and start at resume, behind the body read before.
    if (lineEnd < pos) {
        lineEnd = scanAhead(s, pos, end, {}, true);
        resume = qMin(lineEnd + 1, end);
    }
    Word w;
    w.quoted = true;
    // No newline follows the operator's line, so there is no body at all.
    if (lineEnd >= end) {
        problem(Problem::UnclosedQuote);
        return w;
    }
    const int bodyStart = resume;
    int bodyEnd = end;
    int p = bodyStart;
    bool found = false;
    while (p < end) {
        int nl = s.indexOf(QLatin1Char('\n'), p);
        if (nl < 0 || nl > end)
            nl = end;
        int lineStart = p;
        if (stripTabs)
            while (lineStart < nl && s[lineStart] == QLatin1Char('\t'))
                ++lineStart;
        // The whole line has to equal the delimiter, so EOF2 or EOF with a space behind it belongs
        // to the body. With <<- the tabs in front are left out of the comparison.
        if (s.midRef(lineStart, nl - lineStart) == delimiter) {
            bodyEnd = p;
            resume = qMin(nl + 1, end);
            found = true;
            break;
        }
        p = nl + 1;
    }
    if (!found) {
        problem(Problem::UnclosedQuote);
        // Without the delimiter the rest of the text is the body, and none of it is read as
        // commands.
        resume = end;
    }
    // <<- takes the leading tabs off every line of the body too.
    QString stripped;
    if (stripTabs) {
        const QStringList lines = s.mid(bodyStart, bodyEnd - bodyStart).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            int tabs = 0;
            while (tabs < line.size() && line[tabs] == QLatin1Char('\t'))
                ++tabs;
            if (i > 0)
                stripped += QLatin1Char('\n');
            stripped += line.midRef(tabs);
        }
    }
    // With <<- the body is a text of its own that starts at 0. Otherwise it is a stretch of the
    // text being read, used in place without a copy.
    const QString &body = stripTabs ? stripped : s;
    const int from = stripTabs ? 0 : bodyStart;
    const int to = stripTabs ? int(stripped.size()) : bodyEnd;
    // After a quoted delimiter the body is taken as it stands. When nesting is too deep it is
    // taken the same way, without reading its substitutions.
    if (literal || !enter()) {
        w.text = body.mid(from, to - from);
        return w;
    }
    Reader sub(c, body, from, to, scriptDepth);
    w = sub.readHereBody();
    leave();
    return w;
}

// Expands a here-document's body. It follows the rules for double quotes, except that a double
// quote is an ordinary character here and a backslash before one stays.
Word Reader::readHereBody()
{
    Builder b;
    b.written = true;
    while (pos < end) {
        const QChar q = s[pos];
        if (q == QLatin1Char('\\')) {
            const QChar n = ch(1);
            if (n == QLatin1Char('\n')) {
                pos += 2;
            } else if (n == QLatin1Char('$') || n == QLatin1Char('`') || n == QLatin1Char('\\')) {
                b.add(n, Quoted);
                pos += 2;
            } else {
                b.add(q, Quoted);
                ++pos;
            }
        } else if (q == QLatin1Char('$')) {
            dollar(b, true);
        } else if (q == QLatin1Char('`')) {
            backtick(b, true);
        } else {
            b.add(q, Quoted);
            ++pos;
        }
    }
    Word w = single(b);
    w.quoted = true;
    return w;
}

// Commands.

void Reader::assign(const QString &name, const QString &value)
{
    if (value.contains(unknownChar)) {
        c.state.variables.remove(name);
        return;
    }
    if (c.state.variables.size() < maxVariables || c.state.variables.contains(name))
        c.state.variables.insert(name, value);
}

// What builtins change in this shell: the working folder, variables.
void Reader::effects(const Command &cmd)
{
    const QString &name = cmd.name;
    if (name == QLatin1String("cd") || name == QLatin1String("pushd")) {
        int i = 0;
        // Options such as -P are passed over, but a lone - is a target of its own.
        while (i < cmd.args.size() && cmd.args[i].text.startsWith(QLatin1Char('-'))
               && cmd.args[i].text != QLatin1String("-"))
            ++i;
        // cd without a target goes to the home folder.
        QString target = i < cmd.args.size() ? cmd.args[i].text : QString(homeChar);
        c.state.cdFrom = c.state.cwd;
        ++c.state.cds;
        if (target.contains(unknownChar) || target == QLatin1String("-")) {
            c.state.cwd.clear();
        } else if (target.startsWith(QLatin1Char('/')) || target.startsWith(homeChar)) {
            c.state.cwd = normalizedPath(target);
        } else if (!c.state.cwd.isEmpty()) {
            // A relative target is added to the folder known so far: after cd /a, cd ../b gives
            // /a/../b, which folds to /b.
            c.state.cwd = normalizedPath(c.state.cwd + QLatin1Char('/') + target);
        } else {
            // Relative to the folder the line started in: cd build.
            c.state.cwd = normalizedPath(target);
        }
        if (c.state.cwd.size() > maxPath)
            c.state.cwd.clear();
    } else if (name == QLatin1String("popd")) {
        // The stack of folders is not kept, so popd leads to an unknown one.
        c.state.cwd.clear();
    } else if (listed("export declare typeset local readonly", name)) {
        for (const Word &w : cmd.args)
            if (isAssignmentText(w.text)) {
                const int eq = w.text.indexOf(QLatin1Char('='));
                assign(w.text.left(eq), w.text.mid(eq + 1));
                deferred(w.text.left(eq), w.text.mid(eq + 1));
            }
    } else if (name == QLatin1String("unset") || name == QLatin1String("read")
               || name == QLatin1String("mapfile") || name == QLatin1String("readarray")) {
        // What the names hold afterwards is gone or comes from input, so their old values must not
        // be used. Option words among the arguments match no name and do nothing.
        for (const Word &w : cmd.args) {
            c.state.variables.remove(w.text);
            c.state.arrays.remove(w.text);
        }
    } else if (name == QLatin1String("set")) {
        for (int i = 0; i < cmd.args.size(); ++i) {
            // Only the words behind -- become positional parameters; a set with options alone
            // changes none of them.
            if (cmd.args[i].text != QLatin1String("--"))
                continue;
            QStringList positional;
            for (int k = i + 1; k < cmd.args.size() && positional.size() < maxFields; ++k)
                positional << cmd.args[k].text;
            c.state.arrays.insert(QStringLiteral("@"), positional);
            break;
        }
    } else if (name == QLatin1String("shift")) {
        // The old elements no longer stand in their places after a shift, so they are all dropped
        // and $1 becomes unknown.
        c.state.arrays.remove(QStringLiteral("@"));
    }
}

// Variables whose value the shell or a program runs later as shell text:
// before each prompt, as a pager or editor, to reach a remote host.
const char *const commandVariables
    = "PROMPT_COMMAND PAGER GIT_PAGER MANPAGER SYSTEMD_PAGER BAT_PAGER DELTA_PAGER EDITOR "
      "VISUAL GIT_EDITOR SUDO_EDITOR GIT_SEQUENCE_EDITOR GIT_SSH_COMMAND GIT_EXTERNAL_DIFF "
      "GIT_ASKPASS SSH_ASKPASS SUDO_ASKPASS LESSOPEN LESSCLOSE BROWSER FZF_DEFAULT_COMMAND";
// Prompts: the substitutions in them run each time they are shown.
const char *const promptVariables = "PS0 PS1 PS2 PS3 PS4";

void Reader::deferred(const QString &name, const QString &value)
{
    if (value.isEmpty())
        return;
    if (listed(commandVariables, name)) {
        QString text = value;
        while (text.startsWith(QLatin1Char('|'))) // LESSOPEN='|lesspipe %s'
            text.remove(0, 1);
        nested(text, Feed(), true);
    } else if (listed(promptVariables, name)) {
        // The prompt is read as the argument of : in double quotes, so that its substitutions are
        // found while the rest stays plain text. Quotes in the value are escaped, as they would
        // otherwise end that word early.
        QString quoted = value;
        quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
        nested(QStringLiteral(": \"") + quoted + QLatin1Char('"'), Feed(), true);
    }
}

bool Reader::output(const Command &cmd, QString *out)
{
    // One unknown argument is enough to make the output unknown.
    for (const Word &w : cmd.args)
        if (w.unknown())
            return false;
    for (const Printer &p : printers) {
        if (cmd.name != QLatin1String(p.name))
            continue;
        // A local result, so that out stays untouched when the printer gives up or the budget runs
        // out.
        QString result;
        if (!p.print(cmd, &result) || !c.spend(result.size()))
            return false;
        *out = result;
        return true;
    }
    return false;
}

// Reads shell text that a command hands on, with a new Reader at the next script depth. With
// ownState the variables, folder and functions are put back afterwards; without it, as for eval,
// the changes last. The records stay in either case.
void Reader::nested(const QString &text, const Feed &feed, bool ownState)
{
    if (scriptDepth >= maxScriptDepth) {
        problem(Problem::TooDeep);
        return;
    }
    if (!enter())
        return;
    const State saved = c.state;
    Reader sub(c, text, 0, text.size(), scriptDepth + 1);
    sub.readScript(feed);
    if (ownState)
        c.state = saved;
    leave();
}

// Looks through wrappers, tells the visitor, records the command, and reads
// the shell text it runs. Returns the command's record.
int Reader::finish(QVector<Word> words, const QVector<Redirect> &redirects, const Feed &feed,
                   QStringList wrappersSoFar, const QStringList &prefixAssigned)
{
    Command cmd;
    QVector<Word> extra;
    QVector<QPair<QString, QString>> assignments;
    const int at = unwrap(words, wrappersSoFar, extra, assignments);
    cmd.assigned = prefixAssigned;
    for (const auto &a : assignments) {
        // As in simple(), a value that a wrapper sets for its program is also kept for the rest of
        // the line.
        assign(a.first, a.second);
        deferred(a.first, a.second);
        if (!cmd.assigned.contains(a.first) && cmd.assigned.size() < maxNames)
            cmd.assigned << a.first;
    }

    // With no program named, as for a redirection alone, the name and arguments stay empty, and
    // the command is still reported.
    if (at < words.size()) {
        cmd.nameWord = words[at];
        // An unknown name is reported as empty, so the tables below cannot match it. nameWord
        // still holds the word as it was read.
        cmd.name = words[at].unknown() ? QString() : baseName(words[at].text);
        cmd.args = words.mid(at + 1) + extra;
    }
    cmd.redirects = redirects;
    cmd.wrappers = wrappersSoFar;
    cmd.upstream = feed.names;
    cmd.cwd = c.state.cwd;
    cmd.cwdUncertain = c.state.uncertain;
    cmd.fallbackCwd = c.state.fallback;
    cmd.depth = scriptDepth;

    // Standard input: a here-document or here-string, a file (or what a
    // process substitution runs: sh < <(curl …)), or the pipe.
    bool redirected = false;
    QStringList feeding;
    for (const Redirect &r : redirects) {
        // Only redirections of descriptor 0, named or implied, change standard input. The loop
        // lets the last of them win, as the shell does.
        if (r.fd > 0
            || !(r.op.startsWith(QLatin1Char('<')) && r.op != QLatin1String("<&")
                 && r.op != QLatin1String("<>")))
            continue;
        redirected = true;
        if (r.op == QLatin1String("<<<")) {
            cmd.stdinKnown = true;
            // The shell adds a newline to a here-string, and so does this.
            cmd.stdinText = r.target.text + QLatin1Char('\n');
        } else if (r.feedsInput()) {
            cmd.stdinKnown = true;
            cmd.stdinText = r.target.text;
        } else {
            // The contents of a file are not on the line, so a text set by an earlier redirection
            // must not stay.
            cmd.stdinKnown = false;
            cmd.stdinText.clear();
        }
        feeding = r.target.processSubstitution ? r.target.inner : QStringList();
    }
    if (!redirected && feed.textKnown) {
        cmd.stdinKnown = true;
        cmd.stdinText = feed.text;
    }
    // A redirection takes the place of the pipe, so the programs before it no longer feed this
    // command. With sh < <(curl …) curl is upstream although there is no pipe.
    if (redirected)
        cmd.upstream = feeding;

    const auto function = c.state.functions.constFind(cmd.name);
    cmd.callsFunction = function != c.state.functions.constEnd();
    cmd.callsForkBomb = cmd.callsFunction && *function;

    QVector<QPair<QString, bool>> texts;
    QVector<QVector<Word>> commands;
    Handoff handoff{cmd, texts, commands};
    // This only queues texts and commands. They are read after the visitor call below, so a
    // command is reported before the ones it runs.
    readScripts(handoff);

    cmd.outputKnown = output(cmd, &cmd.output);
    c.visitor.command(cmd);
    Record record;
    record.name = cmd.name;
    record.outputKnown = cmd.outputKnown;
    record.output = cmd.output;
    record.level = c.depth;
    for (const Redirect &r : redirects)
        if (r.writes() && (r.fd < 0 || r.fd == 1))
            record.toStdout = false;
    c.records.append(record);
    // Taken now, because the nested texts and commands append records of their own.
    const int index = c.records.size() - 1;
    effects(cmd);

    // The commands inside share this command's input: in echo x | sh -c cat the cat gets the x.
    const Feed own{cmd.upstream, cmd.stdinKnown, cmd.stdinText};
    for (const auto &t : texts) {
        // A script read from standard input has that input used up.
        const bool fromStdin = cmd.script == Script::Stdin;
        nested(t.first, fromStdin ? Feed() : own, t.second);
    }
    for (const QVector<Word> &words : commands) {
        // finish() calls itself here, and enter() bounds a chain such as find -exec find -exec ….
        if (!enter())
            break;
        // Such a command is given no known input, and the name of the program that runs it joins
        // its wrappers: the rm of find -exec rm is reported with find among them.
        finish(words, {}, Feed(), wrappersSoFar + QStringList{cmd.name});
        leave();
    }
    return index;
}

} // namespace

bool ShellReader::Word::unknown() const
{
    return text.contains(unknownChar);
}

bool ShellReader::Redirect::writes() const
{
    if (op == QLatin1String(">&")) {
        // >&2 and >&- duplicate or close a descriptor; >& file writes it.
        bool digits = !target.text.isEmpty();
        for (const QChar c : target.text)
            digits = digits && isDigit(c);
        return !digits && target.text != QLatin1String("-");
    }
    // <> opens the file for reading and writing, so it counts as writing.
    return op == QLatin1String(">") || op == QLatin1String(">>") || op == QLatin1String(">|")
           || op == QLatin1String("&>") || op == QLatin1String("&>>") || op == QLatin1String("<>");
}

bool ShellReader::Redirect::appends() const
{
    return op == QLatin1String(">>") || op == QLatin1String("&>>");
}

// With these the input itself stands on the line, so its text can be used; with < only the file's
// name is there.
bool ShellReader::Redirect::feedsInput() const
{
    return op == QLatin1String("<<") || op == QLatin1String("<<-") || op == QLatin1String("<<<");
}

// One Context serves the whole text and ends with it, so nothing is carried over from one call to
// the next.
void ShellReader::read(const QString &text, Visitor &visitor)
{
    Context context(visitor);
    Reader reader(context, text, 0, text.size(), 0);
    reader.readScript(Feed());
}

// Reads the text in the usual way, with a visitor that only listens for what was left unclosed. An
// open construct outranks a line that is merely continued.
ShellReader::Ending ShellReader::ending(const QString &text)
{
    class Open final : public Visitor
    {
    public:
        void command(const Command &) override {}
        void problem(Problem p) override
        {
            // The other problems do not count, since a further line would not take them away.
            open = open || p == Problem::UnclosedQuote || p == Problem::UnclosedBracket;
        }
        bool open = false;
    } open;
    Context context(open);
    // This has to be the very object given to the reader, because its methods compare addresses to
    // know that they are in the outermost text.
    context.text = &text;
    Reader reader(context, text, 0, text.size(), 0);
    reader.readScript(Feed());
    // A done or fi too many takes the count below zero, which does not make the text open.
    if (open.open || context.openCompounds > 0)
        return Ending::Open;
    return context.continued ? Ending::Continued : Ending::Complete;
}

bool ShellReader::literalWords(const QString &line, QStringList *words)
{
    // After a false return the list may still hold the words read before the place that was
    // refused.
    words->clear();
    // Control characters are refused up front, even inside quotes, and so are tabs and newlines.
    for (const QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    struct Ignore final : Visitor
    {
        void command(const Command &) override {}
        void problem(Problem) override {}
    } ignore;
    Context context(ignore);
    Reader reader(context, line, 0, line.size(), 0);
    return reader.literalWords(words);
}

QStringList ShellReader::cronCommands(const QString &table, bool withUser)
{
    // The :: is needed: the bare name would call this member again instead of the function above.
    return ::cronCommands(table, withUser);
}

// Takes a bare name and not a path: sh is found, /bin/sh is not.
bool ShellReader::isShell(const QString &name)
{
    return ::listed(shells, name);
}

// Looks for a whole word in a list separated by spaces, without building strings. Case counts. The
// list's bytes are compared with the name's UTF-16 units, so the lists have to be plain ASCII or
// Latin-1.
bool ShellReader::listed(const char *list, const QString &name)
{
    const int n = name.size();
    // An empty name is in no list; callers rely on this for commands without a known name.
    if (n == 0)
        return false;
    for (const char *p = list; *p;) {
        while (*p == ' ')
            ++p;
        const char *start = p;
        while (*p && *p != ' ')
            ++p;
        // Lengths are compared first, so do is not found in done.
        if (p - start != n)
            continue;
        int i = 0;
        while (i < n && name[i].unicode() == uchar(start[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}
