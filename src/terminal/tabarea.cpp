/*
 * Runs a QTabWidget whose last page, "+", is a plain widget, and tells it from terminal tabs by a
 * cast to TerminalTab. createTab() inserts and selects a page, which runs onTabChanged(); then
 * connectTab() and connectPane() relay the panes' signals outwards, naming the pane. The handlers
 * for selecting, moving and clicking tabs keep "+" last and unselected, partly by changing the bar
 * again from inside its own signals. Closing and renaming wait for an answer while other events
 * run, so they hold QPointers and look the tab up again afterwards. mergeTab() empties one tab
 * into another before it removes the page.
 */
#include "tabarea.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include "terminal/closeconfirmation.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/tabdragtracker.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "terminal/windowcommands.h"

namespace {

// Every program running in the foreground of the tab's panes.
QStringList programsIn(const TerminalTab *tab)
{
    // Follows the order of the tab's pane list; the same program running in two panes is listed
    // twice.
    QStringList programs;
    const QList<TerminalWidget *> panes = tab->splitWidget()->allTerminals();
    for (const TerminalWidget *pane : panes)
        programs += pane->runningPrograms();
    return programs;
}

} // namespace

// The order matters. currentChanged is connected before the first tab is made, so onTabChanged()
// already runs for that tab, while "+" does not exist yet. createTab() must come before
// addPlusPage(), since it inserts at 0 only into an empty tab widget and otherwise in front of the
// last page.
TabArea::TabArea(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabWidget = new QTabWidget(this);
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setDocumentMode(false);
    tabWidget->setUsesScrollButtons(true);
    layout->addWidget(tabWidget);

    QTabBar *bar = tabWidget->tabBar();
    // The filter sees a press before the bar handles it, so tabBarPressButton is up to date when
    // tabBarClicked, which carries no button, reaches onTabBarClicked().
    bar->installEventFilter(this);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &TabArea::closeTab);
    connect(tabWidget, &QTabWidget::currentChanged, this, &TabArea::onTabChanged);

    createTab();
    addPlusPage();

    connect(bar, &QTabBar::tabBarClicked, this, &TabArea::onTabBarClicked);
    connect(bar, &QTabBar::tabMoved, this, &TabArea::onTabMoved);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, &TabArea::showTabContextMenu);
    connect(tabWidget, &QTabWidget::tabBarDoubleClicked, this, [this](int index) {
        // Not on "+", which is no terminal tab.
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(index));
        // The first press of a double-click on "+" puts a new tab under the pointer and the second
        // lands on that tab; without this check the rename dialog would open for it.
        if (tab && !madeByThisClick(tab))
            renameTab(tab);
    });

    dragTracker = new TabDragTracker(tabWidget, this, this);
    connect(dragTracker, &TabDragTracker::mergeRequested, this, &TabArea::mergeTab);
}

TabArea::~TabArea()
{
    // The pages go with the tab widget after this: their removal is no
    // change of tab for anyone to hear.
    disconnect(tabWidget, nullptr, this, nullptr);
}

void TabArea::addPlusPage()
{
    // A plain QWidget, so qobject_cast to TerminalTab gives null for this page; tabs(),
    // currentTab() and the bar's handlers rely on that to leave it out.
    const int index = tabWidget->addTab(new QWidget(tabWidget), QStringLiteral("+"));
    // The style decides on which side a close button sits, so both sides are cleared.
    tabWidget->tabBar()->setTabButton(index, QTabBar::LeftSide, nullptr);
    tabWidget->tabBar()->setTabButton(index, QTabBar::RightSide, nullptr);
    tabWidget->setTabToolTip(
        index, tr("New Tab (%1)").arg(WindowCommands::keyText(WindowCommands::Id::NewTab)));
}

int TabArea::plusIndex() const
{
    // Holds only once addPlusPage() has run. Before that, the last page is the first terminal tab,
    // which is why onTabChanged() also checks the count.
    return tabWidget->count() - 1;
}

// ---------------------------------------------------------------------------
// Tabs

TerminalTab *TabArea::createTab()
{
    try {
        // In the folder of the pane it comes from.
        const TerminalWidget *from = activePane();
        // The active pane is read before the new tab is selected, so it is still the pane the user
        // came from. The very first tab has none and passes an empty directory.
        auto *tab = new TerminalTab(from ? from->startDirectoryForNew() : QString(), this);
        const QString title = QStringLiteral("Terminal %1").arg(tabCounter);
        // Counted up only after the tab was constructed, so a constructor that throws uses up no
        // number.
        ++tabCounter;
        // Until the shell's folder is known or a title is set.
        tab->setDefaultTitle(title);

        // In front of "+", which does not exist yet for the first tab.
        const int count = tabWidget->count();
        // With two terminal tabs and "+", count is 3: the new tab goes to index 2 and "+" moves to
        // 3.
        const int index
            = tabWidget->insertTab(count == 0 ? 0 : count - 1, tab, caption(tab->title()));
        // Runs onTabChanged() at once, so currentTabChanged goes out before connectTab() has
        // connected the tab's own signals.
        tabWidget->setCurrentIndex(index);
        connectTab(tab);

        // The tab is the timer's context object: if it is deleted during the delay, the call is
        // dropped and the captured pointer is never used. The active pane is read when the timer
        // fires, so a split made meanwhile is respected.
        QTimer::singleShot(FocusDelayMs, tab, [tab] {
            TerminalWidget *terminal
                = tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
            if (terminal && terminal->termWidget())
                terminal->termWidget()->setFocus(Qt::OtherFocusReason);
        });
        return tab;
    } catch (...) {
        qWarning("Failed to create new tab");
        return nullptr;
    }
}

void TabArea::connectTab(TerminalTab *tab)
{
    // To be called once per tab, as nothing here removes earlier connections from the tab. The
    // first pane was made before terminalAdded was connected, so it is connected by hand below.
    if (!tab || !tab->splitWidget() || !tab->splitWidget()->activeTerminal())
        return;

    // Every pane: the first, those split off later and those merged in from
    // another tab.
    connectPane(tab->splitWidget()->activeTerminal());
    connect(tab->splitWidget(), &SplitTerminalWidget::terminalAdded, this, &TabArea::connectPane);
    connect(tab, &TerminalTab::titleChanged, this, [this, tab](const QString &title) {
        // Looked up at each change, because tabs can be dragged to another index or removed.
        const int index = tabWidget->indexOf(tab);
        if (index >= 0)
            tabWidget->setTabText(index, caption(title));
    });
    // Set and cleared around one pass of the event loop: onTabBarClicked() calls createTab() and
    // checks freshTab in the same pass, before this timer can fire.
    freshTab = tab;
    QTimer::singleShot(0, this, [this] { freshTab.clear(); });
    connect(tab->splitWidget(), &SplitTerminalWidget::activeTerminalChanged, this,
            [this, tab](TerminalWidget *pane) {
                // A change in a background tab is not announced here; onTabChanged() reports that
                // tab's active pane once it becomes current.
                if (tab == currentTab())
                    emit activePaneChanged(pane);
            });
    connect(tab->splitWidget(), &SplitTerminalWidget::contextMenuRequested, this,
            [this, tab](TerminalWidget *terminal, const QPoint &globalPos) {
                emit contextMenuRequested(tab, terminal, globalPos);
            });
}

void TabArea::connectPane(TerminalWidget *pane)
{
    if (!pane)
        return;
    // Once, wherever the pane moves: a pane merged into another tab keeps
    // its connections and is added there again.
    disconnect(pane, nullptr, this, nullptr);
    // The lambdas capture the pane and not its tab, so they stay right after the pane has moved to
    // another tab.
    connect(pane, &TerminalWidget::outputReceived, this,
            [this, pane](const QString &text, const CommandContext &command) {
                emit outputReceived(pane, text, command);
            });
    // With shell integration the shell says what ran and how it ended.
    connect(pane, &TerminalWidget::commandStarted, this,
            [this, pane](const QString &line) { emit commandStarted(pane, line); });
    connect(
        pane, &TerminalWidget::commandFinished, this,
        [this, pane](const QString &line, int exitStatus, const QString &output, quint64 number) {
            emit commandFinished(pane, line, exitStatus, output, number);
        });
    connect(pane, &TerminalWidget::integrationAvailable, this,
            [this, pane] { emit integrationAvailable(pane); });
    connect(pane, &TerminalWidget::integrationUnavailable, this,
            [this, pane](const QString &reason) { emit integrationUnavailable(pane, reason); });
    connect(pane, &TerminalWidget::selectionChanged, this, [this, pane] {
        // Compared when the signal arrives, so a selection change in a pane that is not active, or
        // in a background tab, is not passed on.
        if (pane == activePane())
            emit activeSelectionChanged();
    });
}

TerminalTab *TabArea::currentTab() const
{
    if (tabWidget->count() == 0)
        return nullptr;
    return qobject_cast<TerminalTab *>(tabWidget->currentWidget());
}

TerminalWidget *TabArea::activePane() const
{
    TerminalTab *tab = currentTab();
    return tab && tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
}

QList<TerminalTab *> TabArea::tabs() const
{
    QList<TerminalTab *> all;
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i)))
            all << tab;
    }
    return all;
}

QList<TerminalWidget *> TabArea::panes() const
{
    QList<TerminalWidget *> all;
    const QList<TerminalTab *> terminalTabs = tabs();
    for (TerminalTab *tab : terminalTabs)
        all += tab->splitWidget()->allTerminals();
    return all;
}

TerminalTab *TabArea::tabOf(const TerminalWidget *pane) const
{
    if (!pane)
        return nullptr;
    const QList<TerminalTab *> terminalTabs = tabs();
    for (TerminalTab *tab : terminalTabs) {
        // Only pointer values are compared; the cast is needed because the list holds non-const
        // pointers, and the pane is not changed.
        if (tab->splitWidget()->allTerminals().contains(const_cast<TerminalWidget *>(pane)))
            return tab;
    }
    return nullptr;
}

QString TabArea::captionOf(const TerminalWidget *pane) const
{
    const TerminalTab *tab = tabOf(pane);
    return tab ? tab->title() : QString();
}

QString TabArea::paneName(const TerminalWidget *pane) const
{
    const TerminalTab *tab = tabOf(pane);
    if (!tab)
        return QString();
    const QString position = positionInSplit(pane, tab->splitWidget());
    return position.isEmpty() ? tab->title() : tab->title() + QStringLiteral(" · ") + position;
}

QString TabArea::positionInSplit(const TerminalWidget *pane, const QWidget *container)
{
    // From the pane up to the container: in each split of two, which half
    // holds it. The words go from the outer split to the inner one.
    QStringList words;
    // Take a horizontal split of P1 and a vertical split of P2 over P3. From P3 the first splitter
    // gives "bottom", the next one puts "right" in front, the root splitter is skipped, and the
    // result is "right bottom". A null pane gives an empty string.
    const QWidget *node = pane;
    for (const QWidget *parent = node ? node->parentWidget() : nullptr; parent && node != container;
         node = parent, parent = parent->parentWidget()) {
        const auto *splitter = qobject_cast<const QSplitter *>(parent);
        // Skips the root splitter, which holds a single child, and any plain widget between the
        // splitters and the container.
        if (!splitter || splitter->count() != 2)
            continue;
        const bool first = splitter->indexOf(const_cast<QWidget *>(node)) == 0;
        if (splitter->orientation() == Qt::Horizontal)
            words.prepend(first ? QStringLiteral("left") : QStringLiteral("right"));
        else
            words.prepend(first ? QStringLiteral("top") : QStringLiteral("bottom"));
    }
    return words.join(QLatin1Char(' '));
}

void TabArea::setCurrentTab(TerminalTab *tab)
{
    if (tab && tabWidget->indexOf(tab) >= 0)
        tabWidget->setCurrentWidget(tab);
}

void TabArea::focusPane(TerminalWidget *pane)
{
    TerminalTab *tab = tabOf(pane);
    if (!tab)
        return;
    // The tab is switched first because onTabChanged() gives the keyboard to whichever pane was
    // active there. focusTerminal() then changes the active pane without moving focus, so
    // setFocus() has to come last.
    if (tabWidget->currentWidget() != tab)
        tabWidget->setCurrentWidget(tab);
    tab->splitWidget()->focusTerminal(pane);
    if (QTermWidget *emulator = pane->termWidget())
        emulator->setFocus(Qt::OtherFocusReason);
}

void TabArea::selectNextTab()
{
    const int count = tabWidget->count();
    // With three terminal tabs and "+" at 3, going on from index 2 selects 3, and onTabChanged()
    // returns to 2. So this does not wrap round to the first tab.
    if (count > 0)
        tabWidget->setCurrentIndex((tabWidget->currentIndex() + 1) % count);
}

void TabArea::selectPreviousTab()
{
    const int count = tabWidget->count();
    // Adding count keeps the value from going negative: from index 0 with a count of 4 it gives 3,
    // which is "+", and onTabChanged() turns that into 2, the last terminal tab.
    if (count > 0)
        tabWidget->setCurrentIndex((tabWidget->currentIndex() + count - 1) % count);
}

void TabArea::onTabChanged(int index)
{
    // "+" is never left current while a terminal tab exists.
    const int count = tabWidget->count();
    // The count check is for the very first tab: it is at index 0 and plusIndex() is 0 too, yet it
    // is no "+".
    if (index == plusIndex() && count > 1) {
        // Selecting the last terminal tab enters this method again, and that inner call emits the
        // signals. Returning right after it keeps listeners from hearing of the change twice.
        tabWidget->setCurrentIndex(count - 2);
        return;
    }
    TerminalTab *tab = currentTab();
    emit currentTabChanged(tab);
    emit activePaneChanged(activePane());
    if (tab) {
        TerminalWidget *terminal = tab->splitWidget()->activeTerminal();
        if (terminal && terminal->termWidget())
            terminal->termWidget()->setFocus(Qt::OtherFocusReason);
    }
}

void TabArea::onTabMoved(int from, int to)
{
    // Keeps "+" last: a tab dropped behind it comes back in front, and "+"
    // dragged away goes back.
    if (isMovingTab)
        return;
    const int count = tabWidget->count();
    if (to == count - 1) {
        // moveTab() emits tabMoved at once. With a count of 4, the correction from 3 to 2 would
        // look like "+" being dragged away, be moved back to 3, then corrected again without end;
        // the flag stops this.
        isMovingTab = true;
        // With tabs A, B, C and "+", dropping B at the end gives A, C, "+", B; moving index 3 to 2
        // makes it A, C, B, "+".
        tabWidget->tabBar()->moveTab(to, count - 2);
        isMovingTab = false;
    } else if (from == count - 1) {
        isMovingTab = true;
        // Here `from` is the last index, so "+" goes from where it was dropped back to the end.
        tabWidget->tabBar()->moveTab(to, from);
        isMovingTab = false;
    }
}

void TabArea::onTabBarClicked(int index)
{
    // The bar reports every button; a right-click on "+" opens no tab.
    if (index == plusIndex() && tabBarPressButton != Qt::RightButton)
        createTab();
    // After the press on "+" has made its tab, which is now under the pointer.
    if (freshTab && tabWidget->widget(index) == freshTab) {
        // With "+" at index 3, the new tab is inserted at 3, so the index reported for the press
        // now belongs to that tab.
        tabMadeByPress = freshTab;
        tabMadeByPressAge.start();
    }
}

bool TabArea::madeByThisClick(TerminalTab *tab) const
{
    // The pointer is tested first, so the timer is read only after it was started. tabMadeByPress
    // is not cleared when the interval ends; from then on the elapsed time alone makes this false.
    return tab && tab == tabMadeByPress
           && tabMadeByPressAge.elapsed() < QApplication::doubleClickInterval();
}

bool TabArea::eventFilter(QObject *watched, QEvent *event)
{
    // Only takes note of the button; the event still goes on to the tab bar.
    if (watched == tabWidget->tabBar() && event->type() == QEvent::MouseButtonPress)
        tabBarPressButton = static_cast<QMouseEvent *>(event)->button();
    return QWidget::eventFilter(watched, event);
}

void TabArea::showTabContextMenu(const QPoint &pos)
{
    QTabBar *tabBar = tabWidget->tabBar();
    // A click beside the tabs gives index -1 and one on "+" gives the plain page; both end as null
    // and open no menu.
    QPointer<TerminalTab> tab = qobject_cast<TerminalTab *>(tabWidget->widget(tabBar->tabAt(pos)));
    if (!tab || madeByThisClick(tab))
        return;
    auto *menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself on closing, and its
    // actions hold the tab through a QPointer in case it goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("&Rename Tab...")), &QAction::triggered, this, [this, tab] {
        if (tab)
            renameTab(tab);
    });
    QAction *close = menu->addAction(tr("&Close Tab"));
    // The last terminal tab stays.
    close->setEnabled(tabWidget->count() > 2);
    connect(close, &QAction::triggered, this, [this, tab] {
        if (tab)
            closeTab(tabWidget->indexOf(tab));
    });
    menu->popup(tabBar->mapToGlobal(pos));
}

void TabArea::renameTab(TerminalTab *tab)
{
    if (!tab)
        return;
    QPointer<TerminalTab> target(tab);
    bool ok = false;
    // The dialog starts with the full title, not the shortened caption, so accepting it unchanged
    // does not cut the name.
    const QString text = QInputDialog::getText(this, tr("Rename Tab"), tr("Tab name:"),
                                               QLineEdit::Normal, tab->title(), &ok);
    // The tab may have been closed while the dialog was open.
    if (ok && !text.isEmpty() && target)
        target->setTitle(text);
}

QString TabArea::shortenedTitle(const QString &title)
{
    if (title.size() <= MaxCaptionLength)
        return title;
    // The dots count towards the limit: a title of 31 characters becomes 27 plus "...", 30 in all,
    // while one of exactly 30 stays whole.
    return title.left(MaxCaptionLength - 3) + QStringLiteral("...");
}

QString TabArea::caption(const QString &title)
{
    // Shortened before "&" is doubled, so the limit applies to what is drawn and the cut cannot
    // split a "&&" pair. The returned string can therefore be longer than MaxCaptionLength.
    QString caption = shortenedTitle(title);
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

// ---------------------------------------------------------------------------
// Closing

void TabArea::closeTab(int index)
{
    const int count = tabWidget->count();
    if (index < 0 || index >= plusIndex())
        return;
    if (count <= 2) {
        emit statusMessage(tr("The last tab cannot be closed (%1 quits)")
                               .arg(WindowCommands::keyText(WindowCommands::Id::Quit)));
        return;
    }
    QPointer<QWidget> page = tabWidget->widget(index);
    if (auto *tab = qobject_cast<TerminalTab *>(page.data())) {
        if (!CloseConfirmation::ask(this, CloseConfirmation::Closing::Tab, programsIn(tab)))
            return;
    }
    // The question let other events run: the tab may have moved or gone.
    const int now = tabWidget->indexOf(page);
    // The count is checked again because another tab may have closed during the question, leaving
    // this one as the last.
    if (!page || now < 0 || tabWidget->count() <= 2)
        return;
    // removeTab() takes the page out without deleting it, hence the delete below. If the page was
    // current, onTabChanged() runs here, so listeners move on to another tab while the old panes
    // still exist.
    tabWidget->removeTab(now);
    delete page;
}

void TabArea::closeCurrentTab()
{
    closeTab(tabWidget->currentIndex());
}

void TabArea::closeActivePane()
{
    QPointer<TerminalTab> tab = currentTab();
    QPointer<TerminalWidget> pane = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    if (!pane)
        return;
    if (tab->splitWidget()->allTerminals().size() < 2) {
        emit statusMessage(tr("A tab's only pane cannot be closed (%1 closes the tab)")
                               .arg(WindowCommands::keyText(WindowCommands::Id::CloseTab)));
        return;
    }
    if (!CloseConfirmation::ask(this, CloseConfirmation::Closing::Pane, pane->runningPrograms()))
        return;
    // During the question the pane may have closed, moved to another tab or become the only one
    // left, so each condition is tested again.
    if (tab && pane && tab->splitWidget()->allTerminals().contains(pane)
        && tab->splitWidget()->allTerminals().size() > 1)
        tab->splitWidget()->removeTerminal(pane);
}

TabArea::Running TabArea::runningPrograms() const
{
    Running running;
    const QList<TerminalTab *> terminalTabs = tabs();
    for (const TerminalTab *tab : terminalTabs) {
        const QStringList programs = programsIn(tab);
        if (programs.isEmpty())
            continue;
        // The two lists do not match up by index: a tab with programs in two panes adds two
        // programs but one title, and a tab with none adds nothing.
        running.programs += programs;
        running.tabTitles << shortenedTitle(tab->title());
    }
    return running;
}

// ---------------------------------------------------------------------------
// Dragging a tab onto an edge of the panes

void TabArea::setDropZoneStyle(const QString &styleSheet)
{
    dragTracker->setZoneStyle(styleSheet);
}

void TabArea::mergeTab(TerminalTab *source, TerminalTab *target, Qt::Edge side)
{
    // The indexOf() checks reject a tab that has already been taken out of the tab widget.
    if (!source || !target || source == target || tabWidget->indexOf(source) < 0
        || tabWidget->indexOf(target) < 0)
        return;
    // All panes move, with their shells, or none: a pane left in the source
    // would end with its tab, and the program running in it too.
    if (!target->splitWidget()->adoptPanesOf(source->splitWidget(), side)
        || !source->splitWidget()->allTerminals().isEmpty())
        return;
    // Selected before the source is removed: if the source were current, its removal would leave
    // Qt to pick the next tab.
    tabWidget->setCurrentWidget(target);
    tabWidget->removeTab(tabWidget->indexOf(source));
    // Deleted once control is back in the event loop, so code still running further up the call
    // chain does not meet a destroyed tab.
    source->deleteLater();
}
