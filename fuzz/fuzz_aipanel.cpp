// The AI panel's treatment of an answer, which is outside input: the HTML
// view keeps the answer's text but none of its markup, and the commands
// offered as buttons are plain, visible text taken from the answer.
//
// Input: one flag byte, then the answer (see FuzzSupport::textInput).

#include "ui/aipanel.h"

#include <QStringList>

#include "fuzzsupport.h"

#include <algorithm>

using FuzzSupport::fail;

namespace {

// The markup formatAnalysisAsHtml() adds, found by formatting known texts,
// longest first.
QStringList templatePieces()
{
    QStringList pieces;
    const QChar marker(0x2603); // in no template
    const auto around = [&](const QString &source) {
        const QString html = AIPanel::formatAnalysisAsHtml(source);
        const int at = html.indexOf(marker);
        pieces << html.left(at) << html.mid(at + 1);
    };
    around(QStringLiteral("```") + marker + QStringLiteral("```"));
    around(QStringLiteral("`") + marker + QStringLiteral("`"));
    pieces << AIPanel::formatAnalysisAsHtml(QStringLiteral("\n"));
    pieces.removeAll(QString());
    pieces.removeDuplicates();
    std::sort(pieces.begin(), pieces.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &piece : qAsConst(pieces)) {
        if (!piece.startsWith(QLatin1Char('<')))
            fail("formatAnalysisAsHtml no longer marks code and line feeds as expected", piece);
    }
    return pieces;
}

// Characters that must never reach a button: they act in the terminal,
// reorder or hide text, break the label where the shell sees no break, or
// cannot be shown at all.
bool isHidden(uint code, bool loneSurrogate)
{
    if (loneSurrogate)
        return true;
    if (code == '\t' || code == '\n')
        return false;
    if (code < 0x20 || (code >= 0x7f && code < 0xa0))
        return true;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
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

bool startsWithCommandWord(const QString &command)
{
    static const QStringList words
        = {QStringLiteral("npm"),    QStringLiteral("pip"),     QStringLiteral("pip3"),
           QStringLiteral("git"),    QStringLiteral("docker"),  QStringLiteral("cargo"),
           QStringLiteral("go"),     QStringLiteral("apt"),     QStringLiteral("apt-get"),
           QStringLiteral("sudo"),   QStringLiteral("chmod"),   QStringLiteral("cd"),
           QStringLiteral("mkdir"),  QStringLiteral("rm"),      QStringLiteral("cp"),
           QStringLiteral("mv"),     QStringLiteral("touch"),   QStringLiteral("yarn"),
           QStringLiteral("python"), QStringLiteral("python3"), QStringLiteral("node"),
           QStringLiteral("make"),   QStringLiteral("cmake")};
    const QString first = command.section(QLatin1Char(' '), 0, 0);
    return words.contains(first);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QStringList pieces = templatePieces();

    const QString answer = FuzzSupport::textInput(data, size).text;

    // Without the added markup the view is the escaped answer, less the
    // backticks that became code and the line feeds that became breaks.
    const QString html = AIPanel::formatAnalysisAsHtml(answer);
    QString rest = html;
    for (const QString &piece : pieces)
        rest.remove(piece);
    if (rest.contains(QLatin1Char('<')) || rest.contains(QLatin1Char('>')))
        fail("markup in the HTML view that the panel did not add", answer, QString(), html);
    rest.replace(QLatin1String("&lt;"), QLatin1String("<"));
    rest.replace(QLatin1String("&gt;"), QLatin1String(">"));
    rest.replace(QLatin1String("&quot;"), QLatin1String("\""));
    rest.replace(QLatin1String("&amp;"), QLatin1String("&"));
    rest.remove(QLatin1Char('`'));
    QString plain = answer;
    plain.remove(QLatin1Char('`'));
    plain.remove(QLatin1Char('\n'));
    if (rest != plain)
        fail("the HTML view lost or changed text of the answer", answer, plain, rest);

    const QStringList commands = AIPanel::extractCommands(answer);
    if (commands.size() > AIPanel::MaxSuggestedCommands)
        fail("more commands than buttons", answer, QString(), commands.join(QLatin1Char('|')));
    for (const QString &command : commands) {
        if (!answer.contains(command))
            fail("a command that is not in the answer", answer, QString(), command);
        if (hasHidden(command))
            fail("a command with a control or invisible character", answer, QString(), command);
        if (command != command.trimmed() || !startsWithCommandWord(command))
            fail("a command that is not trimmed or starts with no command word", answer, QString(),
                 command);
        if (command.contains(QLatin1Char('`')))
            fail("a command with a backtick", answer, QString(), command);
    }
    return 0;
}
