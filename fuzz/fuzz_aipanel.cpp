// The AI panel's treatment of an answer, which is outside input. Rendered
// from Markdown, the answer's raw HTML stays text, nothing is loaded from
// it (no image survives as one), and every link shows its address; the
// commands offered as buttons are plain, visible text taken from the answer
// (lines that a backslash continues joined into one).
//
// Input: one flag byte, then the answer (see FuzzSupport::textInput).

#include "ui/aipanel.h"

#include "ui/answerview.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include "fuzzsupport.h"

using FuzzSupport::fail;

namespace {

// Characters that must never reach a button: they act in the terminal,
// complete or run what nobody saw, reorder or hide text, look like a blank
// the shell does not take for one, or cannot be shown at all.
bool isHidden(uint code, bool loneSurrogate)
{
    if (loneSurrogate)
        return true;
    if (code < 0x20 || (code >= 0x7f && code < 0xa0))
        return true;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    case QChar::Separator_Space: return code != ' ';
    default: return false;
    }
}

bool hasHidden(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (isHidden(QChar::surrogateToUcs4(c, text.at(i + 1)), false))
                return true;
            ++i;
            continue;
        }
        if (isHidden(c.unicode(), c.isSurrogate()))
            return true;
    }
    return false;
}

void createApplication(int *argc, char ***argv)
{
    new QGuiApplication(*argc, *argv);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv, createApplication);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString answer = FuzzSupport::textInput(data, size).text;
    if (answer.size() > 20000)
        return 0;

    QTextDocument document;
    AnswerView::renderMarkdown(&document, answer, (size & 1) != 0);
    const QString shown = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                fail("an image of the answer is left in the view", answer, QString(),
                     format.toImageFormat().name());
            const QString href = format.anchorHref();
            if (format.isAnchor() && !href.isEmpty() && it.fragment().text() != href
                && !shown.contains(href) && QUrl(href) != AnswerView::reasoningAddress())
                fail("a link whose address is not shown", answer, href, shown);
        }
    }

    const QStringList commands = AIPanel::extractCommands(answer);
    // A command that joins continued lines holds their text without the
    // backslashes, line feeds and the blanks or quote marks around them.
    static const QRegularExpression joins(QStringLiteral("\\\\\\r?\\n|[ \\t>]"));
    const QString squeezed = QString(answer).remove(joins);
    if (commands.size() > AIPanel::MaxSuggestedCommands)
        fail("more commands than buttons", answer, QString(), commands.join(QLatin1Char('|')));
    for (int i = 0; i < commands.size(); ++i) {
        const QString &command = commands.at(i);
        if (!answer.contains(command) && !squeezed.contains(QString(command).remove(joins)))
            fail("a command that is not in the answer", answer, QString(), command);
        if (hasHidden(command))
            fail("a command with a control or invisible character", answer, QString(), command);
        if (command != command.trimmed())
            fail("a command that is not trimmed", answer, QString(), command);
        if (commands.indexOf(command) != i)
            fail("a command offered twice", answer, QString(), command);
    }
    return 0;
}
