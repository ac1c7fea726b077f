/*
 * Takes marks, escape strings a shell prints among its output, out of a stream that arrives in
 * chunks, and returns the rest as text. feed() looks for each escape character and has parse()
 * judge what follows; a complete string goes on to interpret(), which either fills a Mark or
 * refuses it, and it leaves the text in both cases. A string cut off by the end of a chunk waits
 * in pending and is put before the next chunk, so chunks must be fed in order. Prompt, command and
 * program-specific marks count only when they carry the token given to the constructor.
 */
#include "shellmarkparser.h"

#include <QDir>

#include <algorithm>

namespace {

constexpr ushort Bell = 0x07;
constexpr ushort Escape = 0x1b;

const int DirectoryNumber = 7;
const int PromptNumber = 133;
const int CommandLineNumber = 6973;

// The numbers of the strings taken out of the text, as the digits that
// start them.
const QLatin1String MarkNumbers[]
    = {QLatin1String("7"), QLatin1String("133"), QLatin1String("6973")};

// At the end of a chunk "13" may still become 133 and is worth holding, while "8" starts none of
// the numbers. Empty digits match too, so a chunk ending right after the bracket is held.
bool startsSomeNumber(const QStringRef &digits)
{
    return std::any_of(std::begin(MarkNumbers), std::end(MarkNumbers),
                       [&digits](QLatin1String number) { return number.startsWith(digits); });
}

// The output reaches the pane as bytes, one character each; text that came
// decoded is taken as UTF-8.
QByteArray rawBytes(const QStringRef &text)
{
    const bool bytes
        = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    return bytes ? text.toLatin1() : text.toUtf8();
}

QString decodePercent(const QStringRef &text)
{
    // Percent decoding yields bytes, which are then read as UTF-8: "%C3%A9" becomes one character,
    // é. Bytes that are not UTF-8 turn into the replacement character, which unsafeInPath() looks
    // for.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(rawBytes(text)));
}

// A directory is refused when it holds what would hide or reorder what a
// reader sees of it: controls, format characters (bidi, zero width),
// line and paragraph separators, or bytes that are not UTF-8.
bool unsafeInPath(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: return true;
        default: return c == QChar::ReplacementCharacter;
        }
    });
}

// The codes an off mark may carry: letters, digits and dashes.
bool isCode(const QStringRef &text)
{
    return !text.isEmpty() && text.size() <= 64
           && std::all_of(text.begin(), text.end(), [](QChar c) {
                  // isLetterOrNumber() also accepts letters beyond ASCII, hence the limit first.
                  return c.unicode() < 0x80
                         && (c.isLetterOrNumber() || c == QLatin1Char('-')
                             || c == QLatin1Char('_'));
              });
}

} // namespace

ShellMarkParser::ShellMarkParser(const QString &token)
    : token(token)
{
}

// Held text is dropped, not returned, so the next chunk is read as the start of a new stream.
void ShellMarkParser::reset()
{
    pending.clear();
    found.clear();
}

QString ShellMarkParser::feed(const QString &chunk)
{
    found.clear();
    // The shortcut needs pending to be empty: the rest of a held mark may end in BEL and contain
    // no escape at all.
    if (pending.isEmpty() && chunk.indexOf(QChar(Escape)) < 0)
        return chunk;
    // A held mark had no end so far: its end is searched for from where the
    // last search stopped.
    const int resumeAt = pending.size() - 1;
    const QString text = pending.isEmpty() ? chunk : pending + chunk;
    pending.clear();

    QString out;
    int copied = 0;
    int from = 0;
    for (;;) {
        const int at = text.indexOf(QChar(Escape), from);
        if (at < 0)
            break;
        int end = 0;
        Mark mark;
        // Only the escape at index 0 can be the held one; a later one is searched from its
        // payload's start.
        const Result result = parse(text, at, at == 0 ? resumeAt : -1, &end, &mark);
        if (result == Result::NotAMark
            || (result == Result::Incomplete && text.size() - at > MaxMarkLength)) {
            // Just the escape is stepped over, so a mark inside the refused string is still found.
            // As copied stays put, the refused string reaches the output with the next append.
            from = at + 1;
            continue;
        }
        out.append(text.constData() + copied, at - copied);
        if (result == Result::Incomplete) {
            pending = text.mid(at);
            copied = text.size();
            break;
        }
        copied = from = end;
        if (result == Result::Counted) {
            // Positions count in the returned text, not in the chunk: for "ab", a mark, then "cd",
            // the result is "abcd" and the position 2.
            mark.position = out.size();
            found.append(mark);
        }
    }
    // Nothing was taken out or held, so the text goes back without being rebuilt.
    if (copied == 0)
        return text;
    out.append(text.constData() + copied, text.size() - copied);
    return out;
}

ShellMarkParser::Result ShellMarkParser::parse(const QString &text, int at, int resumeAt, int *end,
                                               Mark *mark) const
{
    const QChar *units = text.constData();
    const int n = text.size();
    int i = at + 1;
    if (i == n)
        return Result::Incomplete;
    if (units[i] != QLatin1Char(']'))
        return Result::NotAMark;
    const int digitsStart = ++i;
    // At most five digits are read; a longer number then fails the test for the semicolon.
    while (i < n && i - digitsStart < 5 && units[i].isDigit())
        ++i;
    const QStringRef digits = text.midRef(digitsStart, i - digitsStart);
    if (i == n)
        return startsSomeNumber(digits) ? Result::Incomplete : Result::NotAMark;
    if (units[i] != QLatin1Char(';'))
        return Result::NotAMark;
    const int number = digits.toInt();
    if (number != DirectoryNumber && number != PromptNumber && number != CommandLineNumber)
        return Result::NotAMark;

    const int payloadStart = i + 1;
    int j = std::max(payloadStart, resumeAt);
    int payloadEnd = -1;
    for (; j < n; ++j) {
        const ushort u = units[j].unicode();
        if (u >= 0x20)
            continue;
        if (u == Bell) {
            payloadEnd = j;
            *end = j + 1;
        } else if (u == Escape) {
            // A final escape may be the first half of the terminator, so the decision waits for
            // the next chunk.
            if (j + 1 == n)
                return Result::Incomplete;
            if (units[j + 1] != QLatin1Char('\\'))
                return Result::NotAMark;
            payloadEnd = j;
            *end = j + 2;
        } else {
            // No mark holds a control character; the emulator takes such a
            // string its own way.
            return Result::NotAMark;
        }
        break;
    }
    if (payloadEnd < 0)
        return Result::Incomplete;
    return interpret(number, text.mid(payloadStart, payloadEnd - payloadStart), mark)
               ? Result::Counted
               : Result::Removed;
}

bool ShellMarkParser::interpret(int number, const QString &payload, Mark *mark) const
{
    if (number == DirectoryNumber) {
        static const QLatin1String scheme("file://");
        if (!payload.startsWith(scheme))
            return false;
        const int slash = payload.indexOf(QLatin1Char('/'), scheme.size());
        if (slash < 0)
            return false;
        const QString path = decodePercent(payload.midRef(slash));
        if (unsafeInPath(path))
            return false;
        mark->kind = Kind::Directory;
        mark->text = QDir::cleanPath(path);
        return true;
    }
    if (number == CommandLineNumber)
        return interpretOwn(payload, mark);
    const QVector<QStringRef> fields = payload.splitRef(QLatin1Char(';'));
    // Splitting yields at least one field even for an empty payload, and the size test makes at(0)
    // below valid.
    if (fields.first().size() != 1 || !carriesToken(fields))
        return false;
    switch (fields.first().at(0).unicode()) {
    case 'A': mark->kind = Kind::PromptStart; return true;
    case 'B': mark->kind = Kind::PromptEnd; return true;
    case 'C': mark->kind = Kind::CommandStart; return true;
    case 'D':
        mark->kind = Kind::CommandEnd;
        // "D;1;quillon=TOKEN" gives 1; without a status, field 1 is the token option, which is no
        // number, and toInt() gives 0.
        mark->exitStatus = fields.size() > 1 ? fields.at(1).toInt() : 0;
        return true;
    default: return false;
    }
}

bool ShellMarkParser::interpretOwn(const QString &payload, Mark *mark) const
{
    // TOKEN ; KIND [; VALUE]: the value runs to the end (a line is
    // percent-encoded, so it holds no separator of its own).
    const int first = payload.indexOf(QLatin1Char(';'));
    if (token.isEmpty() || first < 0 || payload.leftRef(first) != token)
        return false;
    const int second = payload.indexOf(QLatin1Char(';'), first + 1);
    const QStringRef kind = payload.midRef(first + 1, second < 0 ? -1 : second - first - 1);
    const QStringRef value = second < 0 ? QStringRef() : payload.midRef(second + 1);
    if (kind == QLatin1String("line")) {
        mark->kind = Kind::CommandLine;
        mark->text = decodePercent(value);
        // An empty value still makes a mark: a command started, but its line is not known.
        mark->lineKnown = !mark->text.isEmpty();
        return true;
    }
    if (kind == QLatin1String("continuation") && second < 0) {
        mark->kind = Kind::Continuation;
        return true;
    }
    if (kind == QLatin1String("editor")) {
        if (value != QLatin1String("insert") && value != QLatin1String("command"))
            return false;
        mark->kind = Kind::EditorMode;
        mark->commandMode = value == QLatin1String("command");
        return true;
    }
    if (kind == QLatin1String("off") && isCode(value)) {
        mark->kind = Kind::IntegrationOff;
        mark->text = value.toString();
        return true;
    }
    return false;
}

bool ShellMarkParser::carriesToken(const QVector<QStringRef> &fields) const
{
    if (token.isEmpty())
        return false;
    const QString option = QStringLiteral("quillon=") + token;
    // The first field is the mark's letter, so the search starts at the second; the option may
    // stand in any place after it.
    return std::any_of(fields.begin() + 1, fields.end(),
                       [&option](const QStringRef &field) { return field == option; });
}
