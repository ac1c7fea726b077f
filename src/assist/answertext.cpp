#include "answertext.h"

#include <QRegularExpression>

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
