#include "suggestedcommands.h"

#include "shell/showncommand.h"

#include <QStringRef>
#include <QVector>

#include <array>

namespace {

const std::array<QLatin1String, 23> CommandWords = {
    QLatin1String("npm"),    QLatin1String("pip"),     QLatin1String("pip3"),
    QLatin1String("git"),    QLatin1String("docker"),  QLatin1String("cargo"),
    QLatin1String("go"),     QLatin1String("apt"),     QLatin1String("apt-get"),
    QLatin1String("sudo"),   QLatin1String("chmod"),   QLatin1String("cd"),
    QLatin1String("mkdir"),  QLatin1String("rm"),      QLatin1String("cp"),
    QLatin1String("mv"),     QLatin1String("touch"),   QLatin1String("yarn"),
    QLatin1String("python"), QLatin1String("python3"), QLatin1String("node"),
    QLatin1String("make"),   QLatin1String("cmake"),
};

// Fenced blocks whose lines are shell commands; "" is a block without a word.
const std::array<QLatin1String, 6> ShellLanguages = {
    QLatin1String(""),      QLatin1String("bash"), QLatin1String("sh"),
    QLatin1String("shell"), QLatin1String("zsh"),  QLatin1String("console"),
};

// One line of the answer, without its line feed.
struct Line
{
    int start = 0;
    int end = 0;
};

QVector<Line> splitLines(const QString &text)
{
    QVector<Line> lines;
    int start = 0;
    for (;;) {
        const int feed = text.indexOf(QLatin1Char('\n'), start);
        if (feed < 0) {
            lines.append({start, int(text.size())});
            return lines;
        }
        lines.append({start, feed});
        start = feed + 1;
    }
}

// A fence line: up to three blanks, then three or more backticks or tildes.
// Sets the fence character and length and the info word.
bool isFence(const QStringRef &line, QChar &fence, int &length, QString &info)
{
    int i = 0;
    while (i < line.size() && i < 3 && line.at(i) == QLatin1Char(' '))
        ++i;
    if (i >= line.size() || (line.at(i) != QLatin1Char('`') && line.at(i) != QLatin1Char('~')))
        return false;
    const QChar c = line.at(i);
    int n = 0;
    while (i + n < line.size() && line.at(i + n) == c)
        ++n;
    if (n < 3)
        return false;
    const QStringRef rest = line.mid(i + n).trimmed();
    // A backtick fence's info may not hold a backtick: that is inline code.
    if (c == QLatin1Char('`') && rest.contains(QLatin1Char('`')))
        return false;
    fence = c;
    length = n;
    info = rest.split(QLatin1Char(' ')).value(0).toString().toLower();
    return true;
}

bool closesFence(const QStringRef &line, QChar fence, int length)
{
    int i = 0;
    while (i < line.size() && i < 3 && line.at(i) == QLatin1Char(' '))
        ++i;
    int n = 0;
    while (i + n < line.size() && line.at(i + n) == fence)
        ++n;
    return n >= length && line.mid(i + n).trimmed().isEmpty();
}

bool isShellLanguage(const QString &info)
{
    for (const QLatin1String &language : ShellLanguages) {
        if (info == language)
            return true;
    }
    return false;
}

// The command on one line of a shell block, or empty.
QString commandOfBlockLine(const QStringRef &line, const QString &language)
{
    QString candidate = line.trimmed().toString();
    if (candidate.startsWith(QLatin1String("$ ")))
        return candidate.mid(2).trimmed();
    if (candidate.startsWith(QLatin1Char('#'))) {
        const bool rootPrompt = (language.isEmpty() || language == QLatin1String("console"))
                                && candidate.startsWith(QLatin1String("# "));
        return rootPrompt ? candidate.mid(2).trimmed() : QString();
    }
    // A continued line is only part of a command.
    if (candidate.endsWith(QLatin1Char('\\')))
        return QString();
    return candidate;
}

// Inline code spans of a stretch of text outside fenced blocks, in order.
void inlineCandidates(const QString &text, int from, int to, QStringList &out)
{
    int i = from;
    while (i < to) {
        const int open = text.indexOf(QLatin1Char('`'), i);
        if (open < 0 || open >= to)
            return;
        int n = 0;
        while (open + n < to && text.at(open + n) == QLatin1Char('`'))
            ++n;
        // The span ends at the next run of exactly as many backticks.
        int search = open + n;
        int close = -1;
        while (search < to) {
            const int next = text.indexOf(QLatin1Char('`'), search);
            if (next < 0 || next >= to)
                break;
            int m = 0;
            while (next + m < to && text.at(next + m) == QLatin1Char('`'))
                ++m;
            if (m == n) {
                close = next;
                break;
            }
            search = next + m;
        }
        if (close < 0) {
            i = open + n;
            continue;
        }
        out.append(text.mid(open + n, close - open - n).trimmed());
        i = close + n;
    }
}

// Every candidate of the answer, in order.
QStringList candidates(const QString &answer)
{
    QStringList out;
    const QVector<Line> lines = splitLines(answer);
    int proseStart = 0;
    for (int l = 0; l < lines.size(); ++l) {
        const QStringRef line = answer.midRef(lines[l].start, lines[l].end - lines[l].start);
        QChar fence;
        int length = 0;
        QString info;
        if (!isFence(line, fence, length, info))
            continue;
        inlineCandidates(answer, proseStart, lines[l].start, out);
        int close = l + 1;
        while (close < lines.size()
               && !closesFence(
                   answer.midRef(lines[close].start, lines[close].end - lines[close].start), fence,
                   length))
            ++close;
        if (isShellLanguage(info)) {
            for (int b = l + 1; b < close && b < lines.size(); ++b) {
                const QString command = commandOfBlockLine(
                    answer.midRef(lines[b].start, lines[b].end - lines[b].start), info);
                if (!command.isEmpty())
                    out.append(command);
            }
        }
        l = close;
        proseStart = close < lines.size() ? lines[close].end : answer.size();
    }
    inlineCandidates(answer, proseStart, answer.size(), out);
    return out;
}

} // namespace

bool SuggestedCommands::startsWithCommandWord(const QString &candidate)
{
    for (const QLatin1String &word : CommandWords) {
        if (candidate == word
            || (candidate.size() > word.size() && candidate.startsWith(word)
                && candidate.at(word.size()) == QLatin1Char(' ')))
            return true;
    }
    return false;
}

bool SuggestedCommands::isOfferable(const QString &text)
{
    return !text.isEmpty() && !ShownCommand::check(text);
}

QStringList SuggestedCommands::fromAnswer(const QString &answer)
{
    QStringList commands;
    const QStringList all = candidates(answer);
    for (const QString &candidate : all) {
        if (commands.size() >= MaxCommands)
            break;
        // The same command in prose and in a block is one button.
        if (startsWithCommandWord(candidate) && isOfferable(candidate)
            && !commands.contains(candidate))
            commands.append(candidate);
    }
    return commands;
}
