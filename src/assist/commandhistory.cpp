#include "commandhistory.h"

#include "detect/terminaltext.h"
#include "detect/unitranges.h"

#include <QRegularExpression>
#include <QStringRef>

#include <array>

namespace {

const std::array<QLatin1String, 19> &historyCommandWords()
{
    static const std::array<QLatin1String, 19> words{
        QLatin1String("npm"),    QLatin1String("yarn"), QLatin1String("pip"),
        QLatin1String("python"), QLatin1String("node"), QLatin1String("git"),
        QLatin1String("cd"),     QLatin1String("ls"),   QLatin1String("pwd"),
        QLatin1String("mkdir"),  QLatin1String("rm"),   QLatin1String("cp"),
        QLatin1String("mv"),     QLatin1String("cat"),  QLatin1String("vim"),
        QLatin1String("nano"),   QLatin1String("code"), QLatin1String("docker"),
        QLatin1String("kubectl")};
    return words;
}

// Whether some command word begins with this character.
bool startsLikeCommandWord(QChar c)
{
    static const std::array<bool, 128> firsts = [] {
        std::array<bool, 128> table{};
        for (const QLatin1String &word : historyCommandWords())
            table[uchar(word.at(0).toLatin1()) & 0x7f] = true;
        return table;
    }();
    return c.unicode() < 128 && firsts[c.unicode()];
}

// Calls take(start, end, hasPromptSign) for every line of the text, split
// at line feeds with empty parts kept, in order. Heavy output comes in
// batches of thousands of lines, nearly all of them plain output: a block of
// units is compared with the line feed and both prompt signs ("$", "#") at
// once and, where it holds one, its bit masks are walked rather than its
// units.
template<typename Take> void forEachLine(const QString &text, Take take)
{
    static constexpr UnitRanges feeds{{'\n', '\n'}};
    static constexpr UnitRanges signs{{'#', '$'}};
    const ushort *units = text.utf16();
    const int n = text.size();
    int lineStart = 0;
    bool sign = false;
    int i = 0;
    for (; i + UnitRanges::BlockLength <= n; i += UnitRanges::BlockLength) {
        unsigned feedBits = feeds.blockMask(units + i);
        unsigned signBits = signs.blockMask(units + i);
        while (feedBits) {
            const int bit = __builtin_ctz(feedBits);
            const unsigned upToFeed = (2u << bit) - 1;
            take(lineStart, i + bit, sign || (signBits & upToFeed));
            lineStart = i + bit + 1;
            sign = false;
            feedBits &= ~upToFeed;
            signBits &= ~upToFeed;
        }
        sign = sign || signBits;
    }
    for (; i < n; ++i) {
        if (units[i] == '\n') {
            take(lineStart, i, sign);
            lineStart = i + 1;
            sign = false;
        } else if (signs.contains(units[i])) {
            sign = true;
        }
    }
    take(lineStart, n, sign);
}

// Whether a line holds what a terminal acts on rather than shows: escape
// sequences, carriage returns that overwrite, backspaces. White space at the
// ends (a trailing carriage return) is trimmed anyway.
bool needsCleaning(const QStringRef &trimmed)
{
    for (const QChar c : trimmed) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t') || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return true;
    }
    return false;
}

} // namespace

void CommandHistory::remember(const QString &command)
{
    if (command.isEmpty() || commands.contains(command))
        return;
    commands.prepend(command);
    if (commands.size() > MaxEntries)
        commands.removeLast();
}

void CommandHistory::add(const QString &command)
{
    remember(command.trimmed());
}

void CommandHistory::scan(const QString &text)
{
    const QChar *chars = text.constData();
    forEachLine(text, [&](int lineStart, int end, bool hasPromptSign) {
        // Trimming never lengthens a line.
        if (end - lineStart <= 2)
            return;
        int first = lineStart;
        int last = end;
        while (first < last && chars[first].isSpace())
            ++first;
        while (last > first && chars[last - 1].isSpace())
            --last;
        if (last - first <= 2)
            return;
        const QStringRef line(&text, lineStart, end - lineStart);
        const QStringRef trimmed(&text, first, last - first);
        // Prompts come with colours, titles and line redraws: the rules read
        // the line as the terminal shows it.
        if ((hasPromptSign || chars[first].unicode() == 0x1b) && needsCleaning(trimmed)) {
            const QString shown = TerminalText::plain(line.toString());
            const QString shownTrimmed = shown.trimmed();
            if (shownTrimmed.size() > 2)
                scanLine(QStringRef(&shown), QStringRef(&shownTrimmed),
                         shown.contains(QLatin1Char('$')) || shown.contains(QLatin1Char('#')));
            return;
        }
        scanLine(line, trimmed, hasPromptSign);
    });
}

void CommandHistory::scanLine(const QStringRef &line, const QStringRef &trimmed, bool hasPromptSign)
{
    static const QRegularExpression promptLine(QStringLiteral("[$#]\\s+(.+)$"));
    if (hasPromptSign) {
        const QRegularExpressionMatch match = promptLine.match(line);
        if (match.hasMatch()) {
            remember(match.captured(1).trimmed());
            return;
        }
    }

    if (!startsLikeCommandWord(trimmed.at(0)))
        return;
    for (const QLatin1String &word : historyCommandWords()) {
        const bool fits = trimmed == word
                          || (trimmed.size() > word.size() && trimmed.startsWith(word)
                              && trimmed.at(word.size()) == QLatin1Char(' '));
        if (fits) {
            remember(trimmed.toString());
            return;
        }
    }
}
