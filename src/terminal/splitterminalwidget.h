#pragma once

#include <QList>
#include <QPoint>
#include <QWidget>

#include "terminal/terminalwidget.h"

class QLabel;
class QMouseEvent;
class QRect;
class QSplitter;

// The panes of one tab, arranged in a tree of nested splitters.
//
// The root splitter holds exactly one child: the first pane or, after the
// first split, a splitter. Every split wraps the split pane in a new splitter
// of two children (the split pane, then the new one; panes moved in from
// another container may come first), so removing a pane can always give the
// tree back the shape it had before that split.
//
// One pane is active: the one the container's operations and the main window
// act on. activeTerminal() is always one of allTerminals(), or null once the
// list is empty. Clicking into a pane or giving it keyboard focus makes it
// active. A press on a pane's border strip (outside its character cells and
// its scroll bar, see TerminalWidget) starts a drag that previews where the
// new pane will be (the right or the lower half) and, released beyond
// SplitDistance, splits the active pane: side by side for a mostly
// horizontal drag, else one above the other; a press on the text selects. A right-click asks for
// the pane's context menu, unless the program in the pane takes mouse
// reports: then only Shift+right-click does, and a plain one goes to the
// program. With more than one pane, the active one shows its frame.
class SplitTerminalWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplitTerminalWidget)

public:
    explicit SplitTerminalWidget(QWidget *parent = nullptr);
    // The first pane's shell starts in `directory` (see TerminalWidget). A
    // split's new pane starts in the folder of the pane it splits.
    SplitTerminalWidget(const QString &directory, QWidget *parent);
    ~SplitTerminalWidget() override;

    // A new pane below the active one, or to its right.
    void splitHorizontal();
    void splitVertical();

    // The same with a pane moved in from another container, which must have
    // released it first. The pane keeps its shell, output and connections.
    void splitHorizontalWith(TerminalWidget *terminal);
    void splitVerticalWith(TerminalWidget *terminal);

    // Moves every pane of another container here, arranged as they were
    // there, on the given side of the active pane; the one active there
    // becomes the active one. The panes keep their shells, output and
    // connections, and `source` is left empty. Moves nothing and returns
    // false when it cannot move them all.
    bool adoptPanesOf(SplitTerminalWidget *source, Qt::Edge side);

    // Takes one of this container's panes out of the tree and deletes it later.
    void removeTerminal(TerminalWidget *terminal);
    // Forgets a pane that the caller moves into another container right after.
    void releaseTerminal(TerminalWidget *terminal);
    // Removes the active pane unless it is the last one.
    void closePane();
    // Makes one of this container's panes the active one; keyboard focus stays.
    void focusTerminal(TerminalWidget *terminal);
    // The pane next to the active one on that side (of several, the one
    // used last), or null.
    TerminalWidget *neighbour(Qt::Edge side) const;
    // Makes that pane active and gives it the keyboard; false when there is
    // none.
    bool focusNeighbour(Qt::Edge side);

    TerminalWidget *activeTerminal() const;
    QList<TerminalWidget *> allTerminals() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // How near a pane's edge the pointer shows that edge.
    static constexpr int BorderReach = TerminalWidget::FrameWidth + TerminalWidget::TextMargin;
    // A drag must cover more than this (|dx| + |dy|) to split.
    static constexpr int SplitDistance = 50;

signals:
    void terminalAdded(TerminalWidget *terminal);
    void terminalRemoved(TerminalWidget *terminal);
    void activeTerminalChanged(TerminalWidget *terminal);
    void contextMenuRequested(TerminalWidget *terminal, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void split(Qt::Orientation orientation, TerminalWidget *adopted);
    void placeBesideActive(QWidget *node, Qt::Orientation orientation, bool before);
    void setActive(TerminalWidget *terminal);
    void markActivePane();
    // The pane of a node of the tree (a pane or a splitter) that was active
    // last.
    TerminalWidget *lastUsedPaneIn(QWidget *node) const;
    TerminalWidget *terminalFor(QObject *watched) const;
    void watch(TerminalWidget *terminal);
    void unwatch(TerminalWidget *terminal);
    void forget(TerminalWidget *terminal);
    void cancelDrag();

    void handleDragStart(QMouseEvent *event, TerminalWidget *terminal);
    void handleDragMove(QMouseEvent *event);
    void handleDragEnd(QMouseEvent *event);
    void showDropIndicator(const QRect &rect, Qt::Orientation orientation);
    void hideDropIndicator();

    QSplitter *rootSplitter = nullptr;
    TerminalWidget *activePane = nullptr;
    QList<TerminalWidget *> terminals;
    // The panes, the one active last first.
    QList<TerminalWidget *> recentlyActive;
    bool dragging = false;
    QPoint dragStart;
    TerminalWidget *dragSource = nullptr;
    QLabel *dropIndicator = nullptr;
    Qt::Orientation dropOrientation = Qt::Horizontal;

    // While the tree is rebuilt, Qt moves keyboard focus away from panes that
    // are hidden for a moment; those focus changes must not pick the active
    // pane.
    bool rearranging = false;
};
