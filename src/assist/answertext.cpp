#include "answertext.h"

#include <QRegularExpression>
#include <QVector>

namespace {

// An opening tag at the start of a line, after blanks: "<think>", "<thinking>".
const QRegularExpression &openingTag()
{
    static const QRegularExpression re(QStringLiteral("^[ \\t]*<(think|thinking)>"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression &closingTag()
{
    static const QRegularExpression re(QStringLiteral("</(think|thinking)>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

void addReasoning(QString &reasoning, const QString &piece)
{
    const QString text = piece.trimmed();
    if (text.isEmpty())
        return;
    if (!reasoning.isEmpty())
        reasoning += QLatin1String("\n\n");
    reasoning += text;
}

} // namespace

namespace {

// Where a line's content starts behind the blanks, block quote marks ("> ")
// and list markers ("- ", "* ", "+ ", "1. ", "2) ") of its containers.
int contentStart(const QString &line)
{
    int i = 0;
    for (;;) {
        while (i < line.size()
               && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
            ++i;
        if (i >= line.size())
            return i;
        const QChar c = line.at(i);
        const bool blankAfter = i + 1 < line.size() && line.at(i + 1).isSpace();
        if (c == QLatin1Char('>')) {
            ++i;
        } else if ((c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+'))
                   && blankAfter) {
            i += 2;
        } else if (c.isDigit()) {
            int j = i;
            while (j < line.size() && j - i < 9 && line.at(j).isDigit())
                ++j;
            if (j + 1 < line.size()
                && (line.at(j) == QLatin1Char('.') || line.at(j) == QLatin1Char(')'))
                && line.at(j + 1).isSpace())
                i = j + 2;
            else
                return i;
        } else {
            return i;
        }
    }
}

// The length of the run of `mark` at `from`.
int runOf(const QString &line, int from, QChar mark)
{
    int end = from;
    while (end < line.size() && line.at(end) == mark)
        ++end;
    return end - from;
}

} // namespace

bool AnswerText::endsInOpenFence(const QString &text)
{
    // ```bash … ``` or ~~~ … ~~~: the closing fence is a run of the same
    // mark, at least as long, and nothing but blanks after it.
    QChar mark;
    int length = 0;
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (const QStringRef &ref : lines) {
        const QString line = ref.toString();
        if (length == 0) {
            const int at = contentStart(line);
            if (at >= line.size())
                continue;
            const QChar c = line.at(at);
            if (c != QLatin1Char('`') && c != QLatin1Char('~'))
                continue;
            const int run = runOf(line, at, c);
            // A backtick fence's info string holds no backtick (else it is code in a line).
            if (run >= 3 && (c == QLatin1Char('~') || !line.midRef(at + run).contains(c))) {
                mark = c;
                length = run;
            }
            continue;
        }
        int at = 0;
        while (at < line.size() && (line.at(at).isSpace() || line.at(at) == QLatin1Char('>')))
            ++at;
        const int run = runOf(line, at, mark);
        if (run >= length && line.midRef(at + run).trimmed().isEmpty())
            length = 0;
    }
    return length > 0;
}

AnswerText::Parts AnswerText::split(const QString &text)
{
    Parts parts;
    int from = 0;
    const QRegularExpressionMatch firstOpen = openingTag().match(text);
    const QRegularExpressionMatch firstClose = closingTag().match(text);
    // The server wrote the opening tag into the prompt: "…reasoning</think>answer".
    if (firstClose.hasMatch()
        && (!firstOpen.hasMatch() || firstOpen.capturedStart() > firstClose.capturedStart())) {
        addReasoning(parts.reasoning, text.left(firstClose.capturedStart()));
        from = firstClose.capturedEnd();
    }
    for (;;) {
        const QRegularExpressionMatch open = openingTag().match(text, from);
        if (!open.hasMatch()) {
            parts.answer += text.midRef(from);
            break;
        }
        parts.answer += text.midRef(from, open.capturedStart() - from);
        const QRegularExpressionMatch close = closingTag().match(text, open.capturedEnd());
        if (!close.hasMatch()) {
            addReasoning(parts.reasoning, text.mid(open.capturedEnd()));
            break;
        }
        addReasoning(parts.reasoning,
                     text.mid(open.capturedEnd(), close.capturedStart() - open.capturedEnd()));
        from = close.capturedEnd();
    }
    if (!parts.reasoning.isEmpty()) {
        // The blank lines the reasoning leaves before the answer.
        int cut = 0;
        for (int i = 0; i < parts.answer.size() && parts.answer.at(i).isSpace(); ++i) {
            if (parts.answer.at(i) == QLatin1Char('\n'))
                cut = i + 1;
        }
        parts.answer.remove(0, cut);
    }
    return parts;
}
