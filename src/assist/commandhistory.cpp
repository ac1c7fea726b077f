#include "commandhistory.h"

#include "detect/terminaltext.h"

#include <QRegularExpression>
#include <QStringRef>

#include <array>

#ifdef __x86_64__
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// batches of thousands of lines, nearly all of them plain output: one pass
// compares a block of characters with the line feed and both prompt signs
// ("$", "#") at once and, where a block holds a line feed, walks its bit
// masks rather than its characters.
struct LineSplitter
{
    const ushort *units;
    int length;
    int lineStart = 0;
    bool sign = false;

    // Masks of one block at position i, two bits per character as the
    // processor's byte masks give them.
    template<typename Take> void block(int i, unsigned feeds, unsigned signs, Take &take)
    {
        while (feeds) {
            const int bit = __builtin_ctz(feeds);
            if (signs & ((1u << bit) - 1))
                sign = true;
            const int at = i + bit / 2;
            take(lineStart, at, sign);
            lineStart = at + 1;
            sign = false;
            // Drop everything up to and including this line feed.
            const unsigned passed = bit + 2 >= 32 ? ~0u : (1u << (bit + 2)) - 1;
            feeds &= ~passed;
            signs &= ~passed;
        }
        if (signs)
            sign = true;
    }

    template<typename Take> void step(int i, Take &take)
    {
        const ushort u = units[i];
        if (u == '\n') {
            take(lineStart, i, sign);
            lineStart = i + 1;
            sign = false;
        } else if (u == '$' || u == '#') {
            sign = true;
        }
    }
};

#ifdef __x86_64__
bool hasAvx2()
{
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

// Sixteen characters at a time; returns where it stopped.
template<typename Take>
__attribute__((target("avx2"))) int splitLinesAvx2(LineSplitter &splitter, Take &take)
{
    const __m256i feed = _mm256_set1_epi16('\n');
    const __m256i dollar = _mm256_set1_epi16('$');
    const __m256i hash = _mm256_set1_epi16('#');
    int i = 0;
    for (; i + 16 <= splitter.length; i += 16) {
        const __m256i block
            = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(splitter.units + i));
        const __m256i feeds = _mm256_cmpeq_epi16(block, feed);
        const __m256i signs
            = _mm256_or_si256(_mm256_cmpeq_epi16(block, dollar), _mm256_cmpeq_epi16(block, hash));
        if (_mm256_testz_si256(_mm256_or_si256(feeds, signs), _mm256_or_si256(feeds, signs)))
            continue;
        splitter.block(i, unsigned(_mm256_movemask_epi8(feeds)),
                       unsigned(_mm256_movemask_epi8(signs)), take);
    }
    return i;
}
#endif

template<typename Take> void forEachLine(const QString &text, Take take)
{
    LineSplitter splitter{text.utf16(), text.size()};
    int i = 0;
#ifdef __x86_64__
    if (hasAvx2())
        i = splitLinesAvx2(splitter, take);
#endif
#ifdef __SSE2__
    const __m128i feed = _mm_set1_epi16('\n');
    const __m128i dollar = _mm_set1_epi16('$');
    const __m128i hash = _mm_set1_epi16('#');
    for (; i + 8 <= splitter.length; i += 8) {
        const __m128i block
            = _mm_loadu_si128(reinterpret_cast<const __m128i *>(splitter.units + i));
        const __m128i feeds = _mm_cmpeq_epi16(block, feed);
        const __m128i signs
            = _mm_or_si128(_mm_cmpeq_epi16(block, dollar), _mm_cmpeq_epi16(block, hash));
        const unsigned feedBits = unsigned(_mm_movemask_epi8(feeds));
        const unsigned signBits = unsigned(_mm_movemask_epi8(signs));
        if (feedBits | signBits)
            splitter.block(i, feedBits, signBits, take);
    }
#endif
    for (; i < splitter.length; ++i)
        splitter.step(i, take);
    take(splitter.lineStart, splitter.length, splitter.sign);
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
