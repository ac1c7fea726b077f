#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "shell/commandcontext.h"

class QTabWidget;
class TabDragTracker;
class TerminalTab;
class TerminalWidget;

// The window's tabs: one page per terminal tab, numbered "Terminal 1",
// "Terminal 2"... (numbers are never reused), and always last a "+" page
// that makes a new tab when pressed (with any button but the right). "+" is
// never current (selecting it selects the last terminal tab), never moves
// and has no close button. A caption is its tab's title, shortened, with
// "&" shown as typed. Closing a tab or pane asks first while a program runs
// in it; the last tab and a tab's only pane stay, and statusMessage says
// why. A tab dragged onto an edge of the panes merges into the current tab
// (TabDragTracker). Pane events the window acts on come out as signals
// naming the pane.
class TabArea final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabArea)

public:
    // Starts with one terminal tab and "+".
    explicit TabArea(QWidget *parent = nullptr);
    ~TabArea() override;

    // Creates, inserts before "+" and selects a new tab; its pane gets the
    // keyboard after FocusDelayMs. Null when it could not be made.
    TerminalTab *createTab();
    // Closes the tab at `index` (not "+", not the last tab), asking first
    // while programs run in it.
    void closeTab(int index);
    void closeCurrentTab();
    // Closes the current tab's active pane unless it is the tab's only one,
    // asking first while programs run in it.
    void closeActivePane();
    // Asks for a new name; an empty one or Cancel changes nothing.
    void renameTab(TerminalTab *tab);
    // The next and previous tab; "+" is skipped by staying on the last tab,
    // and the previous one of the first tab is the last one.
    void selectNextTab();
    void selectPreviousTab();
    void setCurrentTab(TerminalTab *tab);
    // Shows the pane's tab, makes the pane active and gives it the keyboard.
    void focusPane(TerminalWidget *pane);
    // Moves every pane of the source tab, arranged as they were, to the
    // given side of the target tab's active pane and removes the emptied
    // source tab; does nothing when not all of them can move.
    void mergeTab(TerminalTab *source, TerminalTab *target, Qt::Edge side);
    // The style sheet of the drop zones (the window's theme has it).
    void setDropZoneStyle(const QString &styleSheet);

    // The current terminal tab and its active pane; null while "+" is the
    // only page.
    TerminalTab *currentTab() const;
    TerminalWidget *activePane() const;
    // The terminal tabs in their order, and every pane of them.
    QList<TerminalTab *> tabs() const;
    QList<TerminalWidget *> panes() const;
    // The tab holding the pane, and that tab's full title; null and empty
    // for a pane of no tab.
    TerminalTab *tabOf(const TerminalWidget *pane) const;
    QString captionOf(const TerminalWidget *pane) const;
    // The pane as a card names it: its tab's title and, in a split tab,
    // where the pane sits ("Terminal 2 · right", "build · left bottom").
    QString paneName(const TerminalWidget *pane) const;
    // Where the pane sits among the splits of `container`, outer split
    // first: "left", "right", "top", "bottom", or several such words for a
    // pane split again ("right top"); empty for a tab's only pane.
    static QString positionInSplit(const TerminalWidget *pane, const QWidget *container);

    struct Running
    {
        QStringList programs;  // every program in the foreground of a pane
        QStringList tabTitles; // the tabs they run in, titles shortened
    };
    Running runningPrograms() const;

    // A title as it fits a caption: MaxCaptionLength characters at most.
    static QString shortenedTitle(const QString &title);
    // What the tab bar shows for a title: shortened, "&" doubled so that it
    // is drawn rather than taken for a mnemonic ("R&D" would show "RD" and
    // make Alt+D switch tabs).
    static QString caption(const QString &title);

    static constexpr int MaxCaptionLength = 30;
    // A new tab's pane takes the keyboard once the tab bar has settled.
    static constexpr int FocusDelayMs = 200;

signals:
    // From every pane of every tab, wherever it moves.
    void outputReceived(TerminalWidget *pane, const QString &text, const CommandContext &command);
    void commandStarted(TerminalWidget *pane, const QString &line);
    void commandFinished(TerminalWidget *pane, const QString &line, int exitStatus,
                         const QString &output, quint64 commandNumber);
    void integrationAvailable(TerminalWidget *pane);
    void integrationUnavailable(TerminalWidget *pane, const QString &reason);
    // Right-click (or Shift+right-click) in a pane.
    void contextMenuRequested(TerminalTab *tab, TerminalWidget *pane, const QPoint &globalPos);
    void currentTabChanged(TerminalTab *tab);
    // The active pane of the current tab changed, or its selection did.
    void activePaneChanged(TerminalWidget *pane);
    void activeSelectionChanged();
    // Why a request did nothing, for the status bar.
    void statusMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addPlusPage();
    void connectTab(TerminalTab *tab);
    void connectPane(TerminalWidget *pane);
    void onTabChanged(int index);
    void onTabMoved(int from, int to);
    void onTabBarClicked(int index);
    void showTabContextMenu(const QPoint &pos);
    bool madeByThisClick(TerminalTab *tab) const;
    int plusIndex() const;

    QTabWidget *tabWidget = nullptr;
    TabDragTracker *dragTracker = nullptr;
    int tabCounter = 1;
    // True while the area moves a tab itself to keep "+" last.
    bool isMovingTab = false;
    // The button of the last press on the tab bar.
    Qt::MouseButton tabBarPressButton = Qt::NoButton;
    // A press on "+" makes a tab under the pointer: the double-click or the
    // context menu that press began is not meant for that tab. A new tab is
    // fresh until the event loop runs again, so a press that finds the tab
    // under it fresh has made it.
    QPointer<TerminalTab> freshTab;
    QPointer<TerminalTab> tabMadeByPress;
    QElapsedTimer tabMadeByPressAge;
};
