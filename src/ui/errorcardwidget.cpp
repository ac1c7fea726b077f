#include "errorcardwidget.h"

#include "ui/answerview.h"
#include "ui/commandbutton.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Long errors are cut here before "Show more"; the panel renders at most
// AIPanel::MaxShownCharacters of any text.
constexpr int ShownErrorCharacters = 600;

QString exitText(const AnalysisModel::Card &card)
{
    if (card.origin.command.isEmpty() && !card.origin.unnamedCommand)
        return QString();
    // A command whose line the shell could not tell has no name, and never
    // the one before it.
    const QString command = card.origin.command.isEmpty()
                                ? QStringLiteral("A command")
                                : QStringLiteral("`%1`").arg(card.origin.command);
    if (!card.origin.hasExitStatus)
        return command + QStringLiteral(" is running");
    return command + QStringLiteral(" exited with %1").arg(card.origin.exitStatus);
}

QString headerText(const AnalysisModel::Card &card)
{
    QStringList parts{card.origin.detectedAt.toString(QStringLiteral("HH:mm:ss"))};
    if (!card.origin.tabCaption.isEmpty())
        parts << card.origin.tabCaption;
    if (card.origin.repeats > 1)
        parts << QStringLiteral("seen %1 times").arg(card.origin.repeats);
    // A folded card still says which command failed and which error it
    // holds; an open one says it on a line of its own.
    if (!card.view.expanded) {
        const QString exit = exitText(card);
        if (!exit.isEmpty())
            parts << exit;
        const QString first = card.origin.errorText.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!first.isEmpty())
            parts << first.left(200);
    }
    return (card.view.expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ "))
           + parts.join(QStringLiteral(" · "));
}

// A tool tip that shows the text as it is: Qt takes a tip that looks like
// HTML for HTML, and a command or a model's answer may well look like it.
QString plainTip(const QString &text)
{
    // Spaces kept (two blanks are not one to a shell), long lines wrapped.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped()
           + QStringLiteral("</p>");
}

// The whole header, without its fold mark, and what a click does.
QString headerTip(const AnalysisModel::Card &card)
{
    const QString exit = card.view.expanded ? exitText(card) : QString();
    return plainTip(headerText(card).mid(2)
                    + (exit.isEmpty() ? QString() : QStringLiteral(" · ") + exit)
                    + QLatin1Char('\n')
                    + (card.view.expanded ? QStringLiteral("Click to fold this card")
                                          : QStringLiteral("Click to open this card")));
}

QLabel *makeLabel(const QString &text, const QColor &color, QWidget *parent, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; %2}")
            .arg(color.name(), bold ? QStringLiteral("font-weight: bold; ") : QString()));
    return label;
}

QPushButton *makeAction(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::ClickFocus);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A flat button that reads like a link.
QPushButton *makeLink(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::ClickFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; "
                                         "text-decoration: underline; padding: 2px; "
                                         "text-align: left; }")
                              .arg(color.name()));
    return button;
}

QString commandStyle(const QColor &background, const QColor &text)
{
    return QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; "
                          "background-color: %1; color: %2; border: none; border-radius: 4px; "
                          "font-family: monospace; }"
                          "QPushButton:hover { background-color: %3; }"
                          "QPushButton:pressed { background-color: %4; }")
        .arg(background.name(), text.name(), background.darker(115).name(),
             background.darker(130).name());
}

QString errorExcerpt(const AnalysisModel::Card &card, bool *cut)
{
    const QString &text = card.origin.errorText;
    *cut = false;
    if (card.view.showWholeError)
        return AnalysisModel::shownText(text);
    int end = 0;
    for (int line = 0; line < ErrorCardWidget::ShownErrorLines && end >= 0; ++line) {
        end = text.indexOf(QLatin1Char('\n'), end);
        if (end >= 0)
            ++end;
    }
    int keep = end < 0 ? text.size() : end - 1;
    if (keep > ShownErrorCharacters)
        keep = ShownErrorCharacters;
    if (keep < text.size()) {
        *cut = true;
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        return text.left(keep);
    }
    return text;
}

} // namespace

ErrorCardWidget::ErrorCardWidget(int cardId, QWidget *parent)
    : QFrame(parent)
    , id(cardId)
{
    setObjectName(QStringLiteral("errorCard"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
}

ErrorCardWidget::~ErrorCardWidget() = default;

void ErrorCardWidget::showCard(const AnalysisModel::Card &card, bool dark)
{
    if (body && header && card.contentRevision == drawnRevision && dark == drawnDark) {
        header->setLabel(headerText(card));
        header->setToolTip(headerTip(card));
        return;
    }
    drawnRevision = card.contentRevision;
    drawnDark = dark;
    const Theme::Colors &colors = Theme::colors(dark);
    setStyleSheet(QStringLiteral("#errorCard { background-color: %1; border: 1px solid %2; "
                                 "border-radius: 6px; }")
                      .arg(colors.cardBackground.name(),
                           (card.view.expanded ? colors.activeBorder : colors.cardBorder).name()));
    // Drawn anew; the old widgets go once the click that changed the card
    // has been handled.
    if (body) {
        body->hide();
        body->deleteLater();
    }
    thinking = nullptr;
    header = nullptr;
    body = buildBody(card, dark);
    layout->addWidget(body);
    body->show();
}

void ErrorCardWidget::setThinkingDots(int dots)
{
    if (thinking)
        thinking->setText(QStringLiteral("🤖 AI is thinking") + QString(dots, QLatin1Char('.')));
}

QWidget *ErrorCardWidget::buildBody(const AnalysisModel::Card &card, bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    header = new CommandButton(headerText(card), content);
    header->setObjectName(QStringLiteral("cardHeader"));
    header->setFlat(true);
    // Time and tab first, whatever follows is cut at the end; the whole
    // header is in the tool tip.
    header->setElideMode(Qt::ElideRight);
    header->setToolTip(headerTip(card));
    header->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; "
                                         "text-align: left; font-weight: bold; padding: 2px; }")
                              .arg(colors.text.name()));
    connect(header, &QPushButton::clicked, this, &ErrorCardWidget::headerClicked);
    column->addWidget(header);
    if (!card.view.expanded)
        return content;
    const QString exit = exitText(card);
    if (!exit.isEmpty()) {
        auto *command = makeLabel(exit, colors.text, content, true);
        command->setObjectName(QStringLiteral("commandLabel"));
        column->addWidget(command);
    }

    column->addWidget(
        makeLabel(QStringLiteral("\u26A0\uFE0F Error Detected"), colors.errorText, content, true));
    bool cut = false;
    auto *error = new AnswerView(content);
    error->setObjectName(QStringLiteral("errorView"));
    error->showPlain(errorExcerpt(card, &cut), true, dark);
    column->addWidget(error);
    if (cut || card.view.showWholeError) {
        auto *more = makeLink(card.view.showWholeError ? QStringLiteral("Show less")
                                                       : QStringLiteral("Show more"),
                              colors.link, content);
        more->setObjectName(QStringLiteral("showMoreButton"));
        const bool whole = !card.view.showWholeError;
        connect(more, &QPushButton::clicked, this,
                [this, whole] { emit showWholeErrorClicked(whole); });
        column->addWidget(more);
    }

    // What left the machine, right under what it was about.
    addSent(column, card, dark);
    if (!card.knownFixes.isEmpty())
        addSuggestions(column, card.knownFixes, true, dark);
    addState(column, card, dark);
    addOutcome(column, card, dark);
    addFooter(column, card);
    return content;
}

void ErrorCardWidget::addSuggestions(QVBoxLayout *column,
                                     const QList<AnalysisModel::Suggestion> &suggestions,
                                     bool knownFixes, bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    if (!knownFixes)
        column->addWidget(
            makeLabel(QStringLiteral("💡 Quick Fixes:"), colors.successText, parent, true));
    for (const AnalysisModel::Suggestion &suggestion : suggestions) {
        const CommandRisk::Level level = suggestion.risk.level;
        QString label = knownFixes ? QStringLiteral("⚡ Known fix: ") + suggestion.command
                                   : QStringLiteral("▶ ") + suggestion.command;
        if (level != CommandRisk::Safe)
            label = QStringLiteral("⚠ ") + label;
        auto *button = new CommandButton(label, parent);
        button->setObjectName(knownFixes ? QStringLiteral("knownFixButton")
                                         : QStringLiteral("commandButton"));
        button->setProperty("command", suggestion.command);
        button->setProperty("risk", int(level));
        QStringList tip;
        if (!suggestion.title.isEmpty())
            tip << suggestion.title;
        tip << suggestion.command;
        for (const QString &reason : suggestion.risk.reasons)
            tip << QStringLiteral("⚠ ") + reason;
        tip << QStringLiteral("Click to run this command");
        button->setToolTip(plainTip(tip.join(QLatin1Char('\n'))));
        QColor background = knownFixes ? colors.knownFixButton : colors.commandButton;
        QColor text = knownFixes ? colors.knownFixButtonText : colors.commandButtonText;
        if (level == CommandRisk::Danger) {
            background = colors.dangerButton;
            text = colors.dangerButtonText;
        } else if (level == CommandRisk::Caution) {
            background = colors.cautionButton;
            text = colors.cautionButtonText;
        }
        button->setStyleSheet(commandStyle(background, text));
        const QString command = suggestion.command;
        connect(button, &QPushButton::clicked, this, [this, command] {
            // A copy: the receiver runs a modal dialog during which this
            // button may be deleted.
            const QString text = command;
            emit commandClicked(text);
        });
        column->addWidget(button);
    }
}

void ErrorCardWidget::addState(QVBoxLayout *column, const AnalysisModel::Card &card, bool dark)
{
    using State = AnalysisModel::State;
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    auto *row = new QHBoxLayout;
    row->setSpacing(6);

    switch (card.answer.state) {
    case State::Waiting: {
        row->addWidget(makeLabel(QStringLiteral("Not analysed yet."), colors.muted, parent));
        auto *analyse
            = makeAction(QStringLiteral("Analyse with %1").arg(card.request.provider), parent);
        analyse->setObjectName(QStringLiteral("analyseButton"));
        connect(analyse, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
        row->addWidget(analyse);
        break;
    }
    case State::Analysing: {
        thinking
            = makeLabel(QStringLiteral("🤖 AI is thinking"), colors.successText, parent, true);
        thinking->setObjectName(QStringLiteral("thinkingLabel"));
        row->addWidget(thinking, 1);
        auto *stop = makeAction(QStringLiteral("Stop"), parent);
        stop->setObjectName(QStringLiteral("stopButton"));
        connect(stop, &QPushButton::clicked, this, &ErrorCardWidget::stopClicked);
        row->addWidget(stop);
        column->addLayout(row);
        column->addWidget(
            makeLabel(QStringLiteral("Analyzing with %1...").arg(card.request.provider),
                      colors.muted, parent));
        return;
    }
    case State::Stopped: {
        row->addWidget(makeLabel(QStringLiteral("Stopped."), colors.muted, parent), 1);
        auto *retry = makeAction(QStringLiteral("Retry"), parent);
        retry->setObjectName(QStringLiteral("retryButton"));
        connect(retry, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
        row->addWidget(retry);
        break;
    }
    case State::Failed: {
        // With known fixes at hand the failure is the lesser news.
        const bool lesser = !card.knownFixes.isEmpty();
        column->addWidget(makeLabel(QStringLiteral("❌ AI Error"),
                                    lesser ? colors.muted : colors.errorText, parent, !lesser));
        auto *failure = new AnswerView(parent);
        failure->setObjectName(QStringLiteral("failureView"));
        failure->showPlain(AnalysisModel::shownText(card.answer.failure), false, dark);
        column->addWidget(failure);
        row->addStretch(1);
        auto *retry = makeAction(QStringLiteral("Retry"), parent);
        retry->setObjectName(QStringLiteral("retryButton"));
        connect(retry, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
        row->addWidget(retry);
        break;
    }
    case State::Reused:
    case State::Answered: {
        if (card.answer.state == State::Reused) {
            row->addWidget(makeLabel(QStringLiteral("Same error as %1 min ago — answer reused")
                                         .arg(card.answer.reusedMinutes),
                                     colors.muted, parent),
                           1);
            auto *again = makeAction(QStringLiteral("Ask again"), parent);
            again->setObjectName(QStringLiteral("askAgainButton"));
            connect(again, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
            row->addWidget(again);
            column->addLayout(row);
        } else {
            delete row;
        }
        row = nullptr;
        column->addWidget(
            makeLabel(QStringLiteral("\u2728 AI Analysis"), colors.successText, parent, true));
        auto *answer = new AnswerView(parent);
        answer->setObjectName(QStringLiteral("answerView"));
        answer->showMarkdown(AnalysisModel::shownText(card.answer.text), dark);
        column->addWidget(answer);
        if (!card.answer.commands.isEmpty())
            addSuggestions(column, card.answer.commands, false, dark);
        break;
    }
    }
    if (row)
        column->addLayout(row);
}

void ErrorCardWidget::addOutcome(QVBoxLayout *column, const AnalysisModel::Card &card, bool dark)
{
    using Outcome = AnalysisModel::Outcome;
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    QString text;
    QColor color = colors.text;
    bool offerRerun = false;
    bool offerTried = false;
    switch (card.fix.outcome) {
    case Outcome::None: return;
    case Outcome::FixRunning:
        text = QStringLiteral("⏳ Fix running: %1").arg(card.fix.command);
        color = colors.muted;
        break;
    case Outcome::FixSucceeded:
        text = QStringLiteral("✅ Fix ran (exit 0)");
        color = colors.successText;
        offerRerun = true;
        break;
    case Outcome::FixFailed:
        text = QStringLiteral("❌ Fix failed (exit %1)").arg(card.fix.exitStatus);
        color = colors.errorText;
        offerRerun = true;
        break;
    case Outcome::RerunRunning:
        text = QStringLiteral("⏳ Running `%1` again").arg(card.origin.command);
        color = colors.muted;
        break;
    case Outcome::Fixed:
        text = QStringLiteral("✅ Fixed");
        color = colors.successText;
        break;
    case Outcome::StillFailing:
        text = QStringLiteral("❌ `%1` failed again (exit %2)")
                   .arg(card.origin.command)
                   .arg(card.fix.rerunExitStatus);
        color = colors.errorText;
        offerTried = true;
        break;
    }
    auto *label = makeLabel(text, color, parent, true);
    label->setObjectName(QStringLiteral("outcomeLabel"));
    column->addWidget(label);
    if (offerRerun && !card.origin.command.isEmpty()) {
        auto *rerun
            = new CommandButton(QStringLiteral("↻ Re-run `%1`").arg(card.origin.command), parent);
        rerun->setObjectName(QStringLiteral("rerunButton"));
        rerun->setToolTip(plainTip(card.origin.command));
        rerun->setStyleSheet(commandStyle(colors.knownFixButton, colors.knownFixButtonText));
        connect(rerun, &QPushButton::clicked, this, &ErrorCardWidget::rerunClicked);
        column->addWidget(rerun);
    }
    if (offerTried) {
        auto *again = makeAction(QStringLiteral("Ask again with what was tried"), parent);
        again->setObjectName(QStringLiteral("askWithAttemptButton"));
        connect(again, &QPushButton::clicked, this, [this] { emit analyseClicked(true); });
        column->addWidget(again);
    }
}

void ErrorCardWidget::addFooter(QVBoxLayout *column, const AnalysisModel::Card &card)
{
    QWidget *parent = column->parentWidget();
    if (card.answer.text.isEmpty())
        return;
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *copy = makeAction(QStringLiteral("📋 Copy Fix"), parent);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setToolTip(QStringLiteral("Copy the answer"));
    connect(copy, &QPushButton::clicked, this, &ErrorCardWidget::copyClicked);
    row->addWidget(copy);
    column->addLayout(row);
}

void ErrorCardWidget::addSent(QVBoxLayout *column, const AnalysisModel::Card &card, bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    if (card.request.prompt.isEmpty())
        return;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (!card.request.withheld.isEmpty()) {
        const int n = card.request.withheld.size();
        auto *withheld
            = makeLabel(QStringLiteral("🔒 %1 %2 withheld from %3")
                            .arg(n)
                            .arg(n == 1 ? QStringLiteral("secret") : QStringLiteral("secrets"))
                            .arg(card.request.provider),
                        colors.muted, parent);
        withheld->setObjectName(QStringLiteral("withheldLabel"));
        QStringList kinds = card.request.withheld;
        kinds.removeDuplicates();
        withheld->setToolTip(plainTip(kinds.join(QLatin1Char('\n'))));
        row->addWidget(withheld, 1);
    }
    auto *sent = makeLink(QStringLiteral("What was sent"), colors.link, parent);
    sent->setObjectName(QStringLiteral("whatWasSentButton"));
    connect(sent, &QPushButton::clicked, this, &ErrorCardWidget::whatWasSentClicked);
    row->addWidget(sent);
    row->addStretch(card.request.withheld.isEmpty() ? 1 : 0);
    column->addLayout(row);
}
