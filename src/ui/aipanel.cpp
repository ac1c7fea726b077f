#include "aipanel.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

const QString PlaceholderText = QStringLiteral("Monitoring terminal for errors...\n\nWhen an error "
                                               "is detected, AI analysis will appear here.");

const QString ErrorTemplate = QStringLiteral(
    "<div style='font-family: \"Segoe UI\", Arial, sans-serif; padding: 10px;'>"
    "<h3 style='color: #f44336; margin-top: 0;'>\u26A0\uFE0F Error Detected</h3>"
    "<div style='background: rgba(244, 67, 54, 0.1); padding: 12px; border-radius: 5px; "
    "border-left: 4px solid #f44336;'>"
    "<pre style='margin: 0; white-space: pre-wrap; font-family: monospace;'>%1</pre></div>"
    "<p style='color: gray; font-size: 12px; margin-top: 10px;'>\u23F3 Analyzing with AI...</p>"
    "</div>");

const QString AnswerTemplate = QStringLiteral(
    "<div style='font-family: \"Segoe UI\", Arial, sans-serif; padding: 10px;'>"
    "<h3 style='color: #4CAF50; margin-top: 0;'>\u2728 AI Analysis</h3>"
    "<div style='background: rgba(76, 175, 80, 0.1); padding: 12px; border-radius: 5px; "
    "border-left: 4px solid #4CAF50;'>%1</div></div>");

const QString ThinkingOpening
    = QStringLiteral("<div style='text-align: center; padding: 40px; font-family: Arial;'>"
                     "<div style='font-size: 48px; margin-bottom: 20px;'>🤖</div>"
                     "<h3 style='color: #4CAF50;'>AI is thinking");
const QString ThinkingClosing
    = QStringLiteral("</h3><p style='color: gray;'>Analyzing your error...</p></div>");

const QString CodeBlockReplacement = QStringLiteral(
    "<pre style='background: #2d2d2d; color: #f8f8f2; padding: 10px; border-radius: 5px; "
    "overflow-x: auto;'><code>\\1</code></pre>");
const QString InlineCodeReplacement = QStringLiteral(
    "<code style='background: #2d2d2d; color: #f92672; padding: 2px 6px; border-radius: 3px; "
    "font-family: monospace;'>\\1</code>");

const QString CommandButtonStyle = QStringLiteral(
    "QPushButton {   text-align: left;   padding: 8px 12px;   background-color: #4CAF50;   "
    "color: white;   border: none;   border-radius: 4px;   font-family: monospace;}"
    "QPushButton:hover {   background-color: #45a049;}"
    "QPushButton:pressed {   background-color: #3d8b40;}");

const QString DarkViewStyle
    = QStringLiteral("QTextEdit { background-color: #1e1e1e; color: #ffffff; }");
const QString LightViewStyle
    = QStringLiteral("QTextEdit { background-color: #ffffff; color: #000000; }");

const QString CommandDescription = QStringLiteral("Click to run this command");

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

const QRegularExpression &inlineCodePattern()
{
    static const QRegularExpression pattern(QStringLiteral("`([^`]+)`"));
    return pattern;
}

const QRegularExpression &codeBlockPattern()
{
    static const QRegularExpression pattern(QStringLiteral("```([^`]+)```"));
    return pattern;
}

bool startsWithCommandWord(const QString &candidate)
{
    for (const QLatin1String &word : CommandWords) {
        if (candidate == word
            || (candidate.size() > word.size() && candidate.startsWith(word)
                && candidate.at(word.size()) == QLatin1Char(' ')))
            return true;
    }
    return false;
}

// A suggested command comes from a model that read whatever the terminal
// showed, so it may carry characters meant to make the button read unlike
// what the shell gets: escape sequences and carriage returns act in the
// terminal, format characters (U+202E, zero-width ones) reorder or hide text
// on screen, separators break the label where the shell sees no break, and a
// lone surrogate cannot be drawn or typed as itself. TAB and line feed show
// on the button and in the confirmation as what they are.
bool showsAsTyped(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        uint code = text.at(i).unicode();
        if (code == '\t' || code == '\n')
            continue;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: return false;
        default: break;
        }
    }
    return true;
}

} // namespace

AIPanel::AIPanel(QWidget *parent)
    : QWidget(parent)
{
    setupUI();

    loadingTimer = new QTimer(this);
    loadingTimer->setInterval(LoadingIntervalMs);
    connect(loadingTimer, &QTimer::timeout, this, &AIPanel::advanceLoadingAnimation);
}

AIPanel::~AIPanel() = default;

void AIPanel::setupUI()
{
    auto *layout = new QVBoxLayout(this);

    auto *header = new QLabel(QStringLiteral("🤖 AI Assistant"), this);
    QFont headerFont = header->font();
    headerFont.setPointSize(12);
    headerFont.setWeight(QFont::Bold);
    header->setFont(headerFont);
    layout->addWidget(header);

    suggestionsContainer = new QWidget(this);
    suggestionsContainer->setObjectName(QStringLiteral("suggestionsContainer"));
    suggestionsLayout = new QVBoxLayout(suggestionsContainer);
    suggestionsLayout->setContentsMargins(5, 5, 5, 5);
    auto *quickFixes = new QLabel(QStringLiteral("💡 Quick Fixes:"), suggestionsContainer);
    quickFixes->setStyleSheet(QStringLiteral("font-weight: bold; color: #4CAF50;"));
    suggestionsLayout->addWidget(quickFixes);
    suggestionsContainer->hide();
    layout->addWidget(suggestionsContainer);

    textView = new QTextEdit(this);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setReadOnly(true);
    textView->setPlaceholderText(PlaceholderText);
    layout->addWidget(textView);

    auto *buttonRow = new QHBoxLayout;
    copyButton = new QPushButton(QStringLiteral("📋 Copy Fix"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setEnabled(false);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    buttonRow->addWidget(copyButton);
    buttonRow->addWidget(clearButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    connect(copyButton, &QPushButton::clicked, this, &AIPanel::copyToClipboard);
    connect(clearButton, &QPushButton::clicked, this, &AIPanel::clear);
}

QString AIPanel::shownText(const QString &text)
{
    if (text.size() <= MaxShownCharacters)
        return text;
    int cut = MaxShownCharacters;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut)
           + QStringLiteral("\n\n[… %1 more characters not shown]").arg(text.size() - cut);
}

void AIPanel::showError(const QString &errorText)
{
    loadingTimer->stop();
    clearSuggestions();
    textView->setHtml(ErrorTemplate.arg(shownText(errorText).toHtmlEscaped()));
}

void AIPanel::showLoading()
{
    // The view is left alone: the error stays readable until the first tick.
    dotCount = 0;
    loadingTimer->start();
    copyButton->setEnabled(false);
}

void AIPanel::advanceLoadingAnimation()
{
    dotCount = (dotCount + 1) % 4;
    textView->setHtml(ThinkingOpening + QString(dotCount, QLatin1Char('.'))
                      + QString(3 - dotCount, QLatin1Char(' ')) + ThinkingClosing);
}

QStringList AIPanel::extractCommands(const QString &answer)
{
    QStringList commands;
    auto matches = inlineCodePattern().globalMatch(answer);
    while (matches.hasNext() && commands.size() < MaxSuggestedCommands) {
        const QString candidate = matches.next().captured(1).trimmed();
        if (startsWithCommandWord(candidate) && showsAsTyped(candidate))
            commands.append(candidate);
    }
    return commands;
}

void AIPanel::showAnalysis(const QString &answer)
{
    loadingTimer->stop();
    // Buttons only for commands the view shows; they come from the raw
    // answer, not from its escaped form.
    const QString analysis = shownText(answer);
    const QStringList commands = extractCommands(analysis);
    clearSuggestions();
    for (const QString &command : commands)
        showCommandSuggestion(command, CommandDescription);

    textView->setHtml(AnswerTemplate.arg(formatAnalysisAsHtml(analysis)));
    copyButton->setEnabled(true);
}

QString AIPanel::formatAnalysisAsHtml(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(codeBlockPattern(), CodeBlockReplacement);
    html.replace(inlineCodePattern(), InlineCodeReplacement);
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

void AIPanel::showCommandSuggestion(const QString &command, const QString &description)
{
    if (!showsAsTyped(command)) {
        qWarning("AIPanel: a command with control or invisible characters was not offered");
        return;
    }

    // A lone '&' would be taken as a mnemonic: hidden from the label and
    // bound to Alt+key. Doubled, the label shows the command as it runs.
    QString label = command;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));

    auto *button = new QPushButton(QStringLiteral("▶ %1").arg(label), suggestionsContainer);
    button->setToolTip(description);
    button->setStyleSheet(CommandButtonStyle);
    connect(button, &QPushButton::clicked, this, [this, command] {
        // A local copy: the receiver may run a modal dialog during which this
        // button and its connection are deleted.
        const QString text = command;
        emit commandSelected(text);
    });

    commandButtons.append(button);
    suggestionsLayout->addWidget(button);
    suggestionsContainer->show();
}

void AIPanel::clearSuggestions()
{
    for (QPushButton *button : qAsConst(commandButtons)) {
        suggestionsLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    commandButtons.clear();
    suggestionsContainer->hide();
}

void AIPanel::clear()
{
    loadingTimer->stop();
    clearSuggestions();
    textView->clear();
    textView->setPlaceholderText(PlaceholderText);
    copyButton->setEnabled(false);
}

void AIPanel::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(textView->toPlainText(), QClipboard::Clipboard);
}

void AIPanel::updateTheme(const QString &theme)
{
    textView->setStyleSheet(theme == QLatin1String("dark") ? DarkViewStyle : LightViewStyle);
}
