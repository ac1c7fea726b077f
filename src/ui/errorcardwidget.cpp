/*
 * Draws one error card of the AI panel and turns clicks in it into signals; it changes nothing in
 * the model itself. showCard() is the way in: it either refreshes the header and a growing answer
 * in place, or throws the body away and has buildBody() make a new one from the card, section by
 * section. Pieces of a streamed answer pass through showGrowingAnswer(), which limits how often
 * drawGrowingAnswer() lays them out. The header, thinking and growing pointers refer into the
 * current body and must be reset whenever it is replaced. An event filter on the text views hands
 * the keyboard back once it is no longer needed for copying.
 */
#include "errorcardwidget.h"

#include "ui/answerview.h"
#include "ui/commandbutton.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Long errors are cut here before "Show more"; the panel renders at most
// AIPanel::MaxShownCharacters of any text.
constexpr int ShownErrorCharacters = 600;

using Part = CommandButton::Part;
using Parts = QList<CommandButton::Part>;

// A command in a folded card's header and in an outcome line is cut to
// this many characters, in the middle; the whole of it is in the tool tip.
constexpr int ShortCommandCharacters = 40;

// Cuts the middle out of a text so that the result, ellipsis included, has at most the given
// number of characters; 0 or less means no cut. Any other limit has to be at least 3, as the head
// needs one character to look at.
QString shortened(const QString &text, int characters)
{
    if (characters <= 0 || text.size() <= characters)
        return text;
    // One place goes to the ellipsis. With a limit of 40, head is 39 / 2 = 19 and tail is 20,
    // which makes 19 + 1 + 20 = 40.
    int head = (characters - 1) / 2;
    int tail = characters - 1 - head;
    // A character outside the basic plane takes two units. If a cut falls between them, the half
    // that would be left over is dropped too, and the result comes out one shorter.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QStringLiteral("…") + text.right(tail);
}

// "`make` exited with 2", the command cut to `characters` (0: whole).
Parts exitParts(const AnalysisModel::Card &card, int characters)
{
    const AnalysisModel::Origin &origin = card.origin;
    // Nothing is known about a command, so there is nothing to say. Callers test for the empty
    // list and leave out the separator as well.
    if (origin.command.isEmpty() && !origin.unnamedCommand)
        return {};
    // Each status starts with a blank because it is joined directly to the command or to "A
    // command".
    QString status;
    if (!origin.hasExitStatus)
        status = QStringLiteral(" is running");
    else if (origin.exitStatus == 0)
        // A loop's status is its last command's: the error came before.
        status = QStringLiteral(" finished with status 0, but printed an error");
    else
        status = QStringLiteral(" exited with %1").arg(origin.exitStatus);
    // A command whose line the shell could not tell has no name, and never
    // the one before it.
    if (origin.command.isEmpty())
        return {{QStringLiteral("A command") + status, false}};
    return {{shortened(origin.command, characters), true}, {status, false}};
}

// A folded card leads with its error and its command, shortened, so that
// the cards of one loop can be told apart; an open card has them below.
Parts headerParts(const AnalysisModel::Card &card, int characters)
{
    // The time, the tab and the count close the header whether folded or open. A folded card may
    // read "▸ make: *** Error 1 · make exited with 2 · 14:03:10 · build · seen 3 times".
    QStringList about{card.origin.detectedAt.toString(QStringLiteral("HH:mm:ss"))};
    if (!card.origin.tabCaption.isEmpty())
        about << card.origin.tabCaption;
    if (card.origin.repeats > 1)
        about << QStringLiteral("seen %1 times").arg(card.origin.repeats);
    // The fold mark must stay a part of its own at the front: headerTip() removes the first part
    // to get rid of it.
    Parts parts{{card.view.expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ "), false}};
    const Part dot{QStringLiteral(" · "), false};
    if (!card.view.expanded) {
        // Only the first line of the error is used, and at most 200 characters of it, since the
        // header is a single line that is elided to its width anyway.
        const QString first = card.origin.errorText.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!first.isEmpty())
            parts << Part{first.left(200), false} << dot;
        const Parts exit = exitParts(card, characters);
        if (!exit.isEmpty())
            parts << exit << dot;
    }
    parts << Part{about.join(dot.text), false};
    return parts;
}

// Joins the parts into rich text, code in the fixed-width font. Every part is escaped first, so a
// command like "sort < in" shows its "<" instead of starting a tag.
QString partsHtml(const Parts &parts)
{
    const QString code = QStringLiteral("<span style=\"font-family:'%1'\">")
                             .arg(Theme::monospaceFont().family().toHtmlEscaped());
    QString html;
    for (const Part &part : parts) {
        const QString text = part.text.toHtmlEscaped();
        html += part.code ? code + text + QStringLiteral("</span>") : text;
    }
    return html;
}

// A tool tip that shows the text as it is: Qt takes a tip that looks like
// HTML for HTML, and a command or a model's answer may well look like it.
// Spaces kept (two blanks are not one to a shell), long lines wrapped.
QString partsTip(const Parts &parts, const QString &note = QString())
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + partsHtml(parts)
           + (note.isEmpty() ? QString() : QLatin1Char('\n') + note.toHtmlEscaped())
           + QStringLiteral("</p>");
}

// For text without code parts; going through partsTip() gives it the same escaping and kept line
// breaks.
QString plainTip(const QString &text)
{
    return partsTip({{text, false}});
}

// The whole header, without its fold mark, and what a click does.
QString headerTip(const AnalysisModel::Card &card)
{
    // A limit of 0 keeps the command whole here, unlike in the header that the tip belongs to.
    Parts parts = headerParts(card, 0);
    parts.removeFirst();
    // The folded header already names the command. The open one does not, so it is added here;
    // otherwise the tip of an open card would lack it.
    const Parts exit = card.view.expanded ? exitParts(card, 0) : Parts();
    if (!exit.isEmpty())
        parts << Part{QStringLiteral(" · "), false} << exit;
    return partsTip(parts, card.view.expanded ? QStringLiteral("Click to fold this card")
                                              : QStringLiteral("Click to open this card"));
}

// "Same error as 3 min ago"; a minute is not "0 min ago".
QString reusedText(int minutes)
{
    return minutes < 1 ? QStringLiteral("Same error as just now — answer reused")
                       : QStringLiteral("Same error as %1 min ago — answer reused").arg(minutes);
}

// The ignored horizontal size hint lets the label wrap to the width it is given, so a long text
// cannot push the panel wider.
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

// A line of text and code (a command named in it); the commands in it are
// shortened and whole in its tool tip.
QLabel *makeCodeLabel(const Parts &parts, const QColor &color, QWidget *parent)
{
    // A copy is shortened for the label, while the untouched parts go into the tool tip.
    Parts shown = parts;
    for (Part &part : shown) {
        if (part.code)
            part.text = shortened(part.text, ShortCommandCharacters);
    }
    auto *label = makeLabel(QString(), color, parent, true);
    // makeLabel() sets plain text, so the format has to be switched for the spans to work. That is
    // only possible because partsHtml() escapes what it is given.
    label->setTextFormat(Qt::RichText);
    label->setText(partsHtml(shown));
    label->setToolTip(partsTip(parts));
    return label;
}

// The panel's buttons never take the keyboard: it stays with the terminal.
QPushButton *makeAction(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A flat button that reads like a link.
QPushButton *makeLink(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; "
                                         "text-decoration: underline; padding: 2px; "
                                         "text-align: left; }")
                              .arg(color.name()));
    return button;
}

// Buttons that are a command are in the fixed-width font; a button that
// names one in a sentence has it drawn so itself.
QString commandStyle(const QColor &background, const QColor &text, bool monospace = true)
{
    // All five values go into one call, which replaces the markers in a single pass. Hover and
    // pressed shades are derived from the background, so a new button colour needs no further
    // colours.
    return QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; "
                          "background-color: %1; color: %2; border: none; border-radius: 4px; "
                          "%5}"
                          "QPushButton:hover { background-color: %3; }"
                          "QPushButton:pressed { background-color: %4; }")
        .arg(background.name(), text.name(), background.darker(115).name(),
             background.darker(130).name(),
             monospace ? QStringLiteral("font-family: monospace; ") : QString());
}

// Modifier keys arrive as key presses of their own, before the key they modify. eventFilter() must
// let them pass, or pressing Ctrl would give the keyboard away before the C of a copy came.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

// The terminal's copy key copies a selection in a card too.
bool isTerminalCopy(const QKeyEvent *key)
{
    // The keypad flag is ignored, but any further modifier, such as Alt, makes it a different key.
    return key->key() == Qt::Key_C
           && (key->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

// Returns the part of the error to show and sets cut when some of the text was left out. Two
// limits apply, a number of lines and a number of characters, and the tighter one wins.
QString errorExcerpt(const AnalysisModel::Card &card, bool *cut)
{
    const QString &text = card.origin.errorText;
    *cut = false;
    // cut stays false here although the link below the error is still needed, which is why
    // buildBody() also checks showWholeError.
    if (card.view.showWholeError)
        return AnalysisModel::shownText(text);
    // end is where the next line starts, or -1 once the text has run out of line feeds. With a
    // limit of two lines, "a\nb\nc" gives 2, then 4, so keep is 3 and "a\nb" is shown; "a\nb"
    // gives 2, then -1, and is kept whole.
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
        // Does not leave the first half of a surrogate pair at the end.
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        return text.left(keep);
    }
    return text;
}

} // namespace

// Makes an empty frame only. The header and everything under it come with the first showCard(), so
// until then the pointers into the body are unset.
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

// Brings the card up to date. The body is kept as long as contentRevision and the colour scheme
// are those it was drawn with, so any other change to the card has to raise contentRevision to be
// seen, apart from what the header shows and the text of a growing answer.
void ErrorCardWidget::showCard(const AnalysisModel::Card &card, bool dark)
{
    if (body && header && card.contentRevision == drawnRevision && dark == drawnDark) {
        header->setParts(headerParts(card, ShortCommandCharacters));
        header->setToolTip(headerTip(card));
        // A streamed answer that grew: its text alone is drawn again.
        if (card.answer.state == AnalysisModel::State::Analysing)
            showGrowingAnswer(card.answer.text);
        return;
    }
    // Remembered before the body is built, so that the next call with the same revision takes the
    // short way above.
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
        // A text that had the keyboard goes: the keyboard goes back first,
        // rather than to whatever widget comes next.
        QWidget *focus = QApplication::focusWidget();
        if (focus && body->isAncestorOf(focus))
            emit keyboardReleased();
        body->hide();
        body->deleteLater();
    }
    // These point into the body that is on its way out. buildBody() sets header every time but
    // thinking and growing only for an open card being analysed, so without the reset they would
    // be left dangling.
    thinking = nullptr;
    header = nullptr;
    growing = nullptr;
    // Text still waiting belongs to the old view; the new body is built from the card's own,
    // current text.
    pendingAnswer = QString();
    body = buildBody(card, dark);
    layout->addWidget(body);
    body->show();
}

// thinkingText is kept without dots, so each call replaces the dots rather than adding to them.
// Does nothing when the body has no thinking line.
void ErrorCardWidget::setThinkingDots(int dots)
{
    if (thinking)
        thinking->setText(thinkingText + QString(dots, QLatin1Char('.')));
}

// Takes the whole answer so far, not just the new piece, and draws it at once or a little later,
// so that draws come no closer together than GrowingAnswerIntervalMs.
void ErrorCardWidget::showGrowingAnswer(const QString &text)
{
    // There is no such view while the card is folded or before the first text of the answer has
    // been built into a body. The text is not lost, as a later rebuild takes it from the card.
    if (!growing)
        return;
    // A newer text replaces one that is still waiting. If three pieces arrive while a draw is
    // scheduled, the timer draws once, with the third.
    pendingAnswer = text;
    if (drawScheduled)
        return;
    // Without an earlier draw the interval counts as over, so the text is drawn immediately.
    const qint64 since = lastDrawn.isValid() ? lastDrawn.elapsed() : GrowingAnswerIntervalMs;
    if (since >= GrowingAnswerIntervalMs) {
        drawGrowingAnswer();
        return;
    }
    // Laying the whole answer out again for every piece would keep the GUI
    // thread busy and the text flickering.
    drawScheduled = true;
    // Waits only for the rest of the interval: when 30 ms have passed since the last draw, that is
    // the interval less 30. With the card as the timer's context, the call is dropped if the card
    // is deleted first.
    QTimer::singleShot(int(GrowingAnswerIntervalMs - since), this, [this] {
        drawScheduled = false;
        drawGrowingAnswer();
    });
}

void ErrorCardWidget::drawGrowingAnswer()
{
    // The timer may fire after the body was replaced. Then the view may be gone, or nothing may be
    // waiting for the new one; a null string means just that.
    if (!growing || pendingAnswer.isNull())
        return;
    growing->showMarkdown(AnalysisModel::shownText(pendingAnswer), drawnDark);
    pendingAnswer = QString();
    // The clock starts after the drawing, so the time a long answer takes to lay out does not eat
    // into the pause before the next one.
    lastDrawn.start();
}

// Adds the heading, the answer and, if needed, the notice that it was cut off. The view is
// returned so that addState() can keep it for a growing answer; the other callers ignore it.
AnswerView *ErrorCardWidget::addAnswer(QVBoxLayout *column, const AnalysisModel::Card &card,
                                       bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    // The column is the layout of the body's content widget, so this is that widget. Everything
    // made with it as parent is deleted along with the body, here and in the other methods that
    // add to the column.
    QWidget *parent = column->parentWidget();
    column->addWidget(
        makeLabel(QStringLiteral("\u2728 AI Analysis"), colors.successText, parent, true));
    auto *answer = new AnswerView(parent);
    answer->setObjectName(QStringLiteral("answerView"));
    watchKeyboard(answer);
    answer->showMarkdown(AnalysisModel::shownText(card.answer.text), dark);
    column->addWidget(answer);
    if (card.answer.cutOff) {
        auto *notice = makeLabel(QStringLiteral("(answer cut off at the length limit)"),
                                 colors.muted, parent);
        notice->setObjectName(QStringLiteral("cutOffLabel"));
        column->addWidget(notice);
    }
    return answer;
}

// Makes the content widget for the card's present state and sets the header pointer on the way;
// addState() may set thinking and growing. The order of the calls is the order on screen: header,
// command, error, what was sent, known fixes, state with answer, outcome, footer.
QWidget *ErrorCardWidget::buildBody(const AnalysisModel::Card &card, bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const QString headerStyle = QStringLiteral("QPushButton { color: %1; border: none; "
                                               "text-align: left; font-weight: bold; "
                                               "padding: 2px; }")
                                    .arg(colors.text.name());
    header = new CommandButton(QString(), content);
    header->setObjectName(QStringLiteral("cardHeader"));
    header->setFlat(true);
    // What comes first stays, whatever follows is cut at the end; the whole
    // header is in the tool tip.
    header->setElideMode(Qt::ElideRight);
    header->setParts(headerParts(card, ShortCommandCharacters));
    header->setToolTip(headerTip(card));
    header->setStyleSheet(headerStyle);
    connect(header, &QPushButton::clicked, this, &ErrorCardWidget::headerClicked);
    column->addWidget(header);
    // A folded card ends after its header, so thinking and growing stay null and streamed text is
    // not drawn until the card is opened.
    if (!card.view.expanded)
        return content;
    // The command on a line of its own, one line however long: its middle
    // gives way, the whole of it is in the tool tip.
    const Parts exit = exitParts(card, 0);
    if (!exit.isEmpty()) {
        auto *command = new CommandButton(QString(), content);
        command->setObjectName(QStringLiteral("commandLabel"));
        command->setFlat(true);
        command->setParts(exit);
        command->setToolTip(partsTip(exit, QStringLiteral("Click to fold this card")));
        command->setStyleSheet(headerStyle);
        connect(command, &QPushButton::clicked, this, &ErrorCardWidget::headerClicked);
        column->addWidget(command);
    }

    column->addWidget(
        makeLabel(QStringLiteral("\u26A0\uFE0F Error Detected"), colors.errorText, content, true));
    bool cut = false;
    auto *error = new AnswerView(content);
    error->setObjectName(QStringLiteral("errorView"));
    watchKeyboard(error);
    // errorExcerpt() sets cut in this call, so the test for the link has to come after it.
    error->showPlain(errorExcerpt(card, &cut), true, dark);
    column->addWidget(error);
    if (cut || card.view.showWholeError) {
        auto *more = makeLink(card.view.showWholeError ? QStringLiteral("Show less")
                                                       : QStringLiteral("Show more"),
                              colors.link, content);
        more->setObjectName(QStringLiteral("showMoreButton"));
        // The value to ask for is the opposite of the present one. It is fixed when the button is
        // made, which holds because the click leads to a change in the card and not in this
        // button.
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

// Adds one button per suggestion. Used for known fixes, which name themselves in each label, and
// for the commands of an answer, which share a heading instead.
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
        // The label carries marks in front of the command, so the bare command and its level are
        // also kept as properties.
        button->setProperty("command", suggestion.command);
        button->setProperty("risk", int(level));
        QStringList tip;
        // One entry per line: the title if there is one, the whole command, the reasons for its
        // risk, then what a click does. plainTip() escapes them together.
        if (!suggestion.title.isEmpty())
            tip << suggestion.title;
        tip << suggestion.command;
        for (const QString &reason : suggestion.risk.reasons)
            tip << QStringLiteral("⚠ ") + reason;
        tip << QStringLiteral("Click to run this command");
        button->setToolTip(plainTip(tip.join(QLatin1Char('\n'))));
        QColor background = knownFixes ? colors.knownFixButton : colors.commandButton;
        QColor text = knownFixes ? colors.knownFixButtonText : colors.commandButtonText;
        // Risk outranks origin: a dangerous known fix gets the danger colours, not those of a
        // known fix. Only a level that is neither Danger nor Caution keeps the colours chosen
        // above.
        if (level == CommandRisk::Danger) {
            background = colors.dangerButton;
            text = colors.dangerButtonText;
        } else if (level == CommandRisk::Caution) {
            background = colors.cautionButton;
            text = colors.cautionButtonText;
        }
        button->setStyleSheet(commandStyle(background, text));
        // Captured by value, since the click comes long after the card passed to this method may
        // have gone.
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

// Adds what belongs to the state of the analysis: a line with its button, and the answer or
// failure as far as there is one.
void ErrorCardWidget::addState(QVBoxLayout *column, const AnalysisModel::Card &card, bool dark)
{
    using State = AnalysisModel::State;
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    // The row has no parent yet, so each case has to account for it: fill it and let the end of
    // the method add it, add it itself, or delete it.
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
        // Stop stays where it is while a streamed answer grows below it.
        const bool answering = !card.answer.text.isEmpty();
        // Kept in a member because setThinkingDots() writes it again with a new number of dots.
        thinkingText = answering ? QStringLiteral("🤖 AI is answering")
                                 : QStringLiteral("🤖 AI is thinking");
        thinking = makeLabel(thinkingText, colors.successText, parent, true);
        thinking->setObjectName(QStringLiteral("thinkingLabel"));
        row->addWidget(thinking, 1);
        auto *stop = makeAction(QStringLiteral("Stop"), parent);
        stop->setObjectName(QStringLiteral("stopButton"));
        connect(stop, &QPushButton::clicked, this, &ErrorCardWidget::stopClicked);
        row->addWidget(stop);
        column->addLayout(row);
        if (answering) {
            // The one place where growing is set. From here on showCard() can pass later texts to
            // this view without building a new body.
            growing = addAnswer(column, card, dark);
            // addAnswer() has just drawn the text, so that counts as the last draw and the next
            // piece waits its turn.
            lastDrawn.start();
        } else {
            column->addWidget(
                makeLabel(QStringLiteral("Analyzing with %1...").arg(card.request.provider),
                          colors.muted, parent));
        }
        // The row is already in the column, above the answer; leaving the switch normally would
        // add it a second time.
        return;
    }
    case State::Stopped: {
        // What came before the stop stays, and says it is all there is.
        if (!card.answer.text.isEmpty())
            addAnswer(column, card, dark);
        // Added to the column after the switch, so the line and its button end up below a partial
        // answer.
        row->addWidget(makeLabel(QStringLiteral("Stopped."), colors.muted, parent), 1);
        auto *retry = makeAction(QStringLiteral("Retry"), parent);
        retry->setObjectName(QStringLiteral("retryButton"));
        connect(retry, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
        row->addWidget(retry);
        break;
    }
    case State::Failed: {
        // What a stream brought before it failed, then the failure.
        if (!card.answer.text.isEmpty())
            addAnswer(column, card, dark);
        // With known fixes at hand the failure is the lesser news.
        const bool lesser = !card.knownFixes.isEmpty();
        column->addWidget(makeLabel(QStringLiteral("❌ AI Error"),
                                    lesser ? colors.muted : colors.errorText, parent, !lesser));
        auto *failure = new AnswerView(parent);
        failure->setObjectName(QStringLiteral("failureView"));
        watchKeyboard(failure);
        // The failure is shown as plain text, unlike an answer, so characters that mean something
        // in Markdown stay as they are.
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
            row->addWidget(makeLabel(reusedText(card.answer.reusedMinutes), colors.muted, parent),
                           1);
            auto *again = makeAction(QStringLiteral("Ask again"), parent);
            again->setObjectName(QStringLiteral("askAgainButton"));
            connect(again, &QPushButton::clicked, this, [this] { emit analyseClicked(false); });
            row->addWidget(again);
            column->addLayout(row);
        } else {
            // A fresh answer has no line of its own, and a row that was never added to a layout
            // has no owner to delete it.
            delete row;
        }
        // Either added or deleted by now; null keeps the code after the switch from touching it
        // again.
        row = nullptr;
        addAnswer(column, card, dark);
        // Commands are offered only for a finished answer, new or reused. One that was stopped or
        // failed halfway shows its text without them.
        if (!card.answer.commands.isEmpty())
            addSuggestions(column, card.answer.commands, false, dark);
        break;
    }
    }
    if (row)
        column->addLayout(row);
}

// Tells how a fix that was run from the card turned out. The switch only picks the wording, the
// colour and which buttons to offer; the widgets are made after it. A fix that ended with 2 for
// the command make gives "❌ Fix failed (exit 2)" and a button "↻ Re-run make".
void ErrorCardWidget::addOutcome(QVBoxLayout *column, const AnalysisModel::Card &card, bool dark)
{
    using Outcome = AnalysisModel::Outcome;
    const Theme::Colors &colors = Theme::colors(dark);
    QWidget *parent = column->parentWidget();
    const Part rerun{card.fix.rerun, true};
    Parts text;
    QColor color = colors.text;
    bool offerRerun = false;
    bool offerTried = false;
    switch (card.fix.outcome) {
    case Outcome::None: return;
    case Outcome::FixRunning:
        text = {{QStringLiteral("⏳ Fix running: "), false}, {card.fix.command, true}};
        color = colors.muted;
        break;
    case Outcome::FixSucceeded:
        // Exit status 0 says that the fix ran, not that the error is gone. Only running the failed
        // command again can show that, hence the offer, and hence Fixed as a separate outcome.
        text = {{QStringLiteral("✅ Fix ran (exit 0)"), false}};
        color = colors.successText;
        offerRerun = true;
        break;
    case Outcome::FixFailed:
        text = {{QStringLiteral("❌ Fix failed (exit %1)").arg(card.fix.exitStatus), false}};
        color = colors.errorText;
        offerRerun = true;
        break;
    case Outcome::RerunRunning:
        text = {{QStringLiteral("⏳ Running "), false}, rerun, {QStringLiteral(" again"), false}};
        color = colors.muted;
        break;
    case Outcome::Fixed:
        text = {{QStringLiteral("✅ Fixed"), false}};
        color = colors.successText;
        break;
    case Outcome::StillFailing:
        text = {{QStringLiteral("❌ "), false},
                rerun,
                {QStringLiteral(" failed again (exit %1)").arg(card.fix.rerunExitStatus), false}};
        color = colors.errorText;
        offerTried = true;
        break;
    }
    auto *label = makeCodeLabel(text, color, parent);
    label->setObjectName(QStringLiteral("outcomeLabel"));
    column->addWidget(label);
    // Without a known command to repeat, the outcome line stands alone.
    if (offerRerun && !card.fix.rerun.isEmpty()) {
        auto *button = new CommandButton(QString(), parent);
        button->setObjectName(QStringLiteral("rerunButton"));
        button->setParts({{QStringLiteral("↻ Re-run "), false}, rerun});
        button->setToolTip(plainTip(card.fix.rerun));
        button->setStyleSheet(
            commandStyle(colors.knownFixButton, colors.knownFixButtonText, false));
        connect(button, &QPushButton::clicked, this, &ErrorCardWidget::rerunClicked);
        column->addWidget(button);
    }
    if (offerTried) {
        auto *again = makeAction(QStringLiteral("Ask again with what was tried"), parent);
        again->setObjectName(QStringLiteral("askWithAttemptButton"));
        // The one button that passes true; those in addState() ask without the attempt.
        connect(again, &QPushButton::clicked, this, [this] { emit analyseClicked(true); });
        column->addWidget(again);
    }
}

// Offers to copy the answer. Text left by a stopped or failed analysis counts as well.
void ErrorCardWidget::addFooter(QVBoxLayout *column, const AnalysisModel::Card &card)
{
    QWidget *parent = column->parentWidget();
    // Not while an answer is still coming.
    if (card.answer.text.isEmpty() || card.answer.state == AnalysisModel::State::Analysing)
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
    // Without a prompt there is nothing to show behind the link, so the whole row is left out.
    if (card.request.prompt.isEmpty())
        return;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (!card.request.withheld.isEmpty()) {
        // The count covers every withheld item while the tool tip names each kind once: two of one
        // kind and one of another read "3 secrets" with two lines in the tip.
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
    // Beside the withheld label, which takes the spare width, the link sits at the right. Alone,
    // it is held at the left by this stretch.
    row->addStretch(card.request.withheld.isEmpty() ? 1 : 0);
    column->addLayout(row);
}

// Both are needed: mouse events of a scrolling view go to its viewport, key events to the view
// itself.
void ErrorCardWidget::watchKeyboard(AnswerView *view)
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

// Asks for the focus to be moved and, if that worked, passes the key on. Returns false when the
// keyboard is still in this card, so that the caller lets the key take its normal course.
bool ErrorCardWidget::giveBackKeyboard(QKeyEvent *key)
{
    // The focus is looked at right after this, so the receiver has to move it during the signal,
    // not later through the event loop.
    emit keyboardReleased();
    QWidget *now = QApplication::focusWidget();
    // A key sent to a view in this card would come back to eventFilter() and from there to this
    // method, without end.
    if (!now || now == this || isAncestorOf(now))
        return false;
    // What was typed goes where the keyboard went.
    if (key)
        QCoreApplication::sendEvent(now, key);
    return true;
}

// A text view takes the keyboard only to copy what was selected in it: a
// click that selects nothing, a copy, or any other key gives the keyboard
// back at once, the key with it.
bool ErrorCardWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The watched object is the view or its viewport, whose parent is the view; either way the
    // view is what is needed below.
    auto *view = qobject_cast<AnswerView *>(watched);
    if (!view && watched->parent())
        view = qobject_cast<AnswerView *>(watched->parent());
    if (!view)
        return QFrame::eventFilter(watched, event);
    // The filter runs before the view handles the event, so this is the selection as it was when
    // the event arrived.
    const bool selected = view->textCursor().hasSelection();
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        // Taking the focus lets the copy key reach the view. The release itself still goes on to
        // the view in both cases.
        if (selected)
            view->setFocus(Qt::MouseFocusReason);
        else if (view->hasFocus())
            giveBackKeyboard(nullptr);
        break;
    case QEvent::ShortcutOverride:
        // Accepting the override tells Qt to deliver the key as an ordinary key press instead of
        // triggering a shortcut bound to it. The copy then happens in the KeyPress case.
        if (selected && isTerminalCopy(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Select All stays with the view as well: it makes a selection that the next key may copy.
        if (isModifierKey(key->key()) || key->matches(QKeySequence::SelectAll))
            break;
        if (selected && (key->matches(QKeySequence::Copy) || isTerminalCopy(key))) {
            view->copy();
            // The key is not passed along, as Ctrl+C has done its work here and would interrupt a
            // program in the terminal. With nothing selected it does go along, through the call
            // below.
            giveBackKeyboard(nullptr);
            return true;
        }
        // Once the key has been sent on, it must be swallowed here, or the view would act on it
        // too.
        if (giveBackKeyboard(key))
            return true;
        break;
    }
    default: break;
    }
    return QFrame::eventFilter(watched, event);
}
