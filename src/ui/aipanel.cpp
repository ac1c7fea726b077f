/*
 * Shows the cards of an AnalysisModel as widgets in a scrolling column and turns clicks on them
 * into model calls or signals. setModel() ties the model's signals to the methods that add, redraw
 * and remove widgets, and cardWidgets maps each card id to its widget. Click handlers change the
 * model, not the widget, and the redraw comes back through updateCard(). One timer drives the
 * waiting dots of all cards. An event filter on the cards works with the noted scroll anchor to
 * hold the reading position when cards move.
 */
#include "aipanel.h"

#include "assist/analysismodel.h"
#include "assist/suggestedcommands.h"
#include "ui/answerview.h"
#include "ui/errorcardwidget.h"
#include "ui/sentrequestdialog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString PlaceholderText = QStringLiteral("Monitoring terminal for errors...\n\nWhen an error "
                                               "is detected, AI analysis will appear here.");

} // namespace

AIPanel::AIPanel(QWidget *parent)
    : QWidget(parent)
{
    // Runs before the timer exists. That works because its closing updateTheme() returns early
    // while there is no model, and so never gets to updateCard(), which uses the timer.
    setupUI();

    loadingTimer = new QTimer(this);
    loadingTimer->setInterval(LoadingIntervalMs);
    connect(loadingTimer, &QTimer::timeout, this, &AIPanel::advanceLoadingAnimation);
}

AIPanel::~AIPanel() = default;

void AIPanel::setupUI()
{
    auto *layout = new QVBoxLayout(this);

    // Made without a parent; addLayout() below hands it over to the panel's layout.
    headerRow = new QHBoxLayout;
    header = new QLabel(QStringLiteral("🤖 AI Assistant"), this);
    header->setObjectName(QStringLiteral("panelHeader"));
    QFont headerFont = header->font();
    headerFont.setPointSize(12);
    headerFont.setWeight(QFont::Bold);
    header->setFont(headerFont);
    headerRow->addWidget(header, 1, Qt::AlignLeft | Qt::AlignVCenter);
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    // The panel's buttons never take the keyboard: it stays with the terminal.
    clearButton->setFocusPolicy(Qt::NoFocus);
    clearButton->setToolTip(QStringLiteral("Remove every card (Undo brings them back for a few "
                                           "seconds)"));
    headerRow->addWidget(clearButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(headerRow);

    // After Clear, for a few seconds: the way back.
    undoRow = new QWidget(this);
    undoRow->setObjectName(QStringLiteral("undoClearRow"));
    auto *undoLayout = new QHBoxLayout(undoRow);
    undoLayout->setContentsMargins(0, 0, 0, 0);
    undoLabel = new QLabel(undoRow);
    undoLabel->setObjectName(QStringLiteral("undoClearLabel"));
    undoLabel->setTextFormat(Qt::PlainText);
    // With an ignored width the label is cut when the panel is narrow, instead of its text setting
    // a minimum width for the row.
    undoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    undoLayout->addWidget(undoLabel, 1);
    auto *undo = new QPushButton(QStringLiteral("Undo"), undoRow);
    undo->setObjectName(QStringLiteral("undoClearButton"));
    undo->setFocusPolicy(Qt::NoFocus);
    undo->setToolTip(QStringLiteral("Bring the cleared cards back"));
    undoLayout->addWidget(undo);
    undoRow->hide();
    layout->addWidget(undoRow);
    connect(undo, &QPushButton::clicked, this, [this] {
        returnFocus();
        if (analysisModel)
            analysisModel->undoClear();
    });

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("cardScrollArea"));
    // The card list follows the width of the viewport, so its contents have to fit or wrap; with
    // the horizontal bar off there is no way to scroll sideways.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    cardList = new QWidget(scrollArea);
    cardList->setObjectName(QStringLiteral("cardList"));
    cardLayout = new QVBoxLayout(cardList);
    cardLayout->setContentsMargins(2, 2, 2, 2);
    cardLayout->setSpacing(8);
    placeholder = new QLabel(PlaceholderText, cardList);
    placeholder->setObjectName(QStringLiteral("placeholderLabel"));
    placeholder->setWordWrap(true);
    placeholder->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(placeholder);
    // The stretch takes the spare height and keeps the cards at the top. It and the placeholder
    // stay last in the layout, since addCard() inserts no further down than the placeholder.
    cardLayout->addStretch(1);
    scrollArea->setWidget(cardList);
    layout->addWidget(scrollArea, 1);

    // The panel never asks the window for room: long commands and errors are
    // elided or wrapped inside it.
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    connect(clearButton, &QPushButton::clicked, this, &AIPanel::clear);
    // Each scroll picks a new anchor, except the correction made in eventFilter(): that one runs
    // while the layout may still be moving cards, and must keep the anchor it is correcting for.
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!keepingScroll)
            noteScrollAnchor();
    });
    // Has to come last, as it styles the scroll area, the card list and the placeholder made
    // above.
    updateTheme(QStringLiteral("dark"));
}

void AIPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeHeader();
}

// Compares the panel's width with what both widgets need in one row. With margins of 9 on each
// side, a title of 120, spacing of 6 and a button of 80, that is 224: at 224 they sit side by
// side, at 223 they are stacked. Taking the larger of the two spacings leans towards stacking.
void AIPanel::arrangeHeader()
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing
        = std::max(headerRow->spacing(), style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    const int needed = margins.left() + header->sizeHint().width() + spacing
                       + clearButton->sizeHint().width() + margins.right();
    const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (headerRow->direction() != direction)
        headerRow->setDirection(direction);
}

// The panel doesn't own the model; it may be replaced, be null or be destroyed first.
void AIPanel::setModel(AnalysisModel *model)
{
    if (analysisModel)
        disconnect(analysisModel, nullptr, this, nullptr);
    // The old cards go before the new model comes in: its ids may be the same numbers, and
    // addCard() skips an id that already has a widget.
    removeAllCards();
    analysisModel = model;
    if (!model)
        return;
    connect(model, &AnalysisModel::cardAdded, this, &AIPanel::addCard);
    connect(model, &AnalysisModel::cardChanged, this, &AIPanel::updateCard);
    connect(model, &AnalysisModel::cardRemoved, this, &AIPanel::removeCard);
    connect(model, &AnalysisModel::cleared, this, &AIPanel::removeAllCards);
    connect(model, &AnalysisModel::undoableChanged, this, &AIPanel::updateUndo);
    // destroyed() is emitted when the AnalysisModel part of the object is already gone. The
    // pointer is cleared first, so that updateUndo() counts zero instead of calling into it.
    connect(model, &QObject::destroyed, this, [this] {
        analysisModel = nullptr;
        removeAllCards();
        updateUndo();
    });
    updateUndo();
    // Oldest first, each going on top.
    const QList<AnalysisModel::Card> &cards = model->cards();
    for (int i = cards.size() - 1; i >= 0; --i)
        addCard(cards.at(i).id);
}

// An id that already has a widget is ignored. The click handlers capture the id, not a card
// pointer, and look the card up again when they run, because the model may have changed since.
void AIPanel::addCard(int id)
{
    if (!analysisModel || cardWidgets.contains(id))
        return;
    auto *card = new ErrorCardWidget(id, cardList);
    // Lets eventFilter() see the card being moved by the layout.
    card->installEventFilter(this);
    cardWidgets.insert(id, card);
    // In the model's order, newest first: a new card goes above every other,
    // cards brought back by Undo below those that came since.
    int index = 0;
    const QList<AnalysisModel::Card> &cards = analysisModel->cards();
    while (index < cards.size() && cards.at(index).id != id)
        ++index;
    // The limit keeps the card above the placeholder and the stretch, also when the id wasn't
    // found and the index ran to the end of the list.
    cardLayout->insertWidget(qMin(index, cardLayout->indexOf(placeholder)), card);
    card->show();

    // Whatever is clicked, the keyboard goes back to the terminal first: a
    // click may redraw the card, and the widget that had it with it.
    connect(card, &ErrorCardWidget::keyboardReleased, this, [this] { returnFocus(); });
    connect(card, &ErrorCardWidget::headerClicked, this, [this, id] {
        returnFocus();
        if (const AnalysisModel::Card *c = analysisModel ? analysisModel->card(id) : nullptr)
            analysisModel->setExpanded(id, !c->view.expanded);
    });
    connect(card, &ErrorCardWidget::showWholeErrorClicked, this, [this, id](bool whole) {
        returnFocus();
        if (analysisModel)
            analysisModel->setShowWholeError(id, whole);
    });
    connect(card, &ErrorCardWidget::commandClicked, this, [this, id](const QString &command) {
        // The argument is a reference that may belong to the card, and returning the focus or the
        // first signal may redraw it. The copy stays good for both signals.
        const QString text = command;
        returnFocus();
        // Both signals go out for each click, so a receiver that acts on the command should
        // connect to one of them, or it acts twice.
        emit commandSelected(text);
        emit commandRequested(id, text);
    });
    connect(card, &ErrorCardWidget::analyseClicked, this, [this, id](bool whatWasTried) {
        returnFocus();
        if (!analysisModel)
            return;
        // The model is told first, so receivers of the signal find the request already made.
        analysisModel->analyse(id, whatWasTried);
        emit analysisRequested(id);
    });
    connect(card, &ErrorCardWidget::stopClicked, this, [this, id] {
        returnFocus();
        if (!analysisModel)
            return;
        // stop() takes no id: the card's id goes only into the signal.
        analysisModel->stop();
        emit stopRequested(id);
    });
    connect(card, &ErrorCardWidget::rerunClicked, this, [this, id] {
        returnFocus();
        emit rerunRequested(id);
    });
    connect(card, &ErrorCardWidget::whatWasSentClicked, this, [this, id] {
        returnFocus();
        showWhatWasSent(id);
    });
    connect(card, &ErrorCardWidget::copyClicked, this, [this, id] {
        returnFocus();
        copyAnswer(id);
    });
    // Fills in the card, which so far knows only its id. The widget must be in cardWidgets by now,
    // as updateCard() finds it there.
    updateCard(id);
    updatePlaceholder();
    // Every added card scrolls the panel to the top, which also drops the scroll anchor.
    scrollArea->ensureVisible(0, 0);
}

// Redraws one card, then decides for all of them whether the dots should run. An id without a
// widget or without a card in the model is ignored.
void AIPanel::updateCard(int id)
{
    ErrorCardWidget *widget = cardWidgets.value(id);
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(id) : nullptr;
    if (!widget || !card)
        return;
    widget->showCard(*card, dark);
    widget->setThinkingDots(dotCount);

    // The timer is shared, so one finished answer must not stop it: with two cards analysing, it
    // runs on until the second is done as well.
    bool analysing = false;
    for (const AnalysisModel::Card &c : analysisModel->cards())
        analysing = analysing || c.answer.state == AnalysisModel::State::Analysing;
    // A running timer is left alone. Calling start() again would restart its interval, and updates
    // of a streamed answer arriving faster than every 300 ms would keep it from firing.
    if (analysing && !loadingTimer->isActive()) {
        dotCount = 0;
        loadingTimer->start();
    } else if (!analysing) {
        loadingTimer->stop();
    }
}

// The widget is hidden at once but deleted later, because the removal may have been set off by a
// click whose signal the card is still emitting.
void AIPanel::removeCard(int id)
{
    if (ErrorCardWidget *widget = cardWidgets.take(id)) {
        cardLayout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    updatePlaceholder();
}

void AIPanel::removeAllCards()
{
    // A copy of the ids, since removeCard() takes entries out of the hash during the loop.
    const QList<int> ids = cardWidgets.keys();
    for (int id : ids)
        removeCard(id);
    // With no cards left, no updateCard() would get as far as stopping it.
    loadingTimer->stop();
}

void AIPanel::noteScrollAnchor()
{
    const int top = scrollArea->verticalScrollBar()->value();
    scrollAnchor = nullptr;
    // At the top the newest card shows, whatever grows.
    if (top == 0)
        return;
    // Takes the first card whose bottom edge is at or below the top of the view. With top at 150
    // and a card from 100 to 299, the offset is 50; if that card moves to 180, eventFilter()
    // scrolls to 230. When top falls in the gap between two cards, the lower one is taken with a
    // small negative offset.
    for (int i = 0; i < cardLayout->count(); ++i) {
        auto *card = qobject_cast<ErrorCardWidget *>(cardLayout->itemAt(i)->widget());
        if (card && card->isVisible() && card->geometry().bottom() >= top) {
            scrollAnchor = card;
            scrollAnchorOffset = top - card->y();
            return;
        }
    }
}

bool AIPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The layout moves the card when one above it changed its height; the
    // scroll range has been set for the new height by then.
    if (event->type() == QEvent::Move && watched == scrollAnchor) {
        // setValue() emits valueChanged() before it returns, so the flag has to cover the whole
        // call. The event itself is passed on, not consumed.
        keepingScroll = true;
        scrollArea->verticalScrollBar()->setValue(scrollAnchor->y() + scrollAnchorOffset);
        keepingScroll = false;
    }
    return QWidget::eventFilter(watched, event);
}

// The placeholder is hidden, never taken out: addCard() needs its place in the layout.
void AIPanel::updatePlaceholder()
{
    placeholder->setVisible(cardWidgets.isEmpty());
}

void AIPanel::advanceLoadingAnimation()
{
    // Runs 0, 1, 2, 3 and back to 0, a full round in 1.2 seconds at 300 ms a step.
    dotCount = (dotCount + 1) % 4;
    for (ErrorCardWidget *widget : qAsConst(cardWidgets))
        widget->setThinkingDots(dotCount);
}

// Asks only when the focus is on the panel or a widget inside it, so a click made while the
// terminal has the keyboard raises nothing. The focus widget is null when no window of the
// application is active.
void AIPanel::returnFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == this || isAncestorOf(focus)))
        emit focusReturnRequested();
}

void AIPanel::updateUndo()
{
    const int count = analysisModel ? analysisModel->undoableCount() : 0;
    undoLabel->setText(count == 1 ? QStringLiteral("1 card cleared")
                                  : QStringLiteral("%1 cards cleared").arg(count));
    undoRow->setVisible(count > 0);
}

// With a model the widgets aren't touched here: its cleared() signal is connected to
// removeAllCards().
void AIPanel::clear()
{
    returnFocus();
    if (analysisModel)
        analysisModel->clear();
    else
        removeAllCards();
}

void AIPanel::showWhatWasSent(int id)
{
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(id) : nullptr;
    if (!card)
        return;
    SentRequestDialog dialog(card->request.provider, card->request.address,
                             card->request.systemMessage, card->request.prompt,
                             card->request.withheld, card->origin.command, this);
    // exec() runs its own event loop, in which the model may change its cards, so the card pointer
    // must not be used after this call.
    dialog.exec();
}

void AIPanel::copyAnswer(int id)
{
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(id) : nullptr;
    // Copies the whole answer, not the shortened text from shownText(), to the ordinary clipboard
    // rather than the X11 mouse selection.
    if (card)
        QGuiApplication::clipboard()->setText(card->answer.text, QClipboard::Clipboard);
}

void AIPanel::updateTheme(const QString &theme)
{
    // Set before the cards are redrawn, as updateCard() hands it to each of them.
    dark = Theme::isDark(theme);
    const Theme::Colors &colors = Theme::colors(dark);
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background-color: %1; }").arg(colors.background.name()));
    // The selector names the list itself, so the background isn't passed down to the cards inside
    // it.
    cardList->setStyleSheet(
        QStringLiteral("#cardList { background-color: %1; }").arg(colors.background.name()));
    placeholder->setStyleSheet(Theme::labelStyle(colors.muted));
    if (!analysisModel)
        return;
    for (auto it = cardWidgets.constBegin(); it != cardWidgets.constEnd(); ++it)
        updateCard(it.key());
}

// Reads only the part of the answer that is shown, so a command in the part left out is not
// offered.
QStringList AIPanel::extractCommands(const QString &answer)
{
    return SuggestedCommands::fromAnswer(shownText(answer));
}

// Renders into a temporary document and doesn't shorten the text first; a caller with a long
// answer can pass it through shownText().
QString AIPanel::formatAnalysisAsHtml(const QString &text)
{
    QTextDocument document;
    AnswerView::renderMarkdown(&document, text, true);
    return document.toHtml();
}

QString AIPanel::shownText(const QString &text)
{
    return AnalysisModel::shownText(text);
}
