#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QMouseEvent;
class QTabBar;
class QTabWidget;
class QWidget;
class TerminalTab;

// Drag-to-merge on a tab bar: a press on a terminal tab (any button) starts
// tracking; once the pointer has gone more than ShowDistance (|dx| + |dy|)
// from the press, the zone under it lights up: a quarter of the current
// tab's panes along their top, bottom, left or right edge (the corners
// belong to top and bottom; a point beyond the panes falls into the zone
// whose side it is on). A release more than MoveDistance from the press in
// a zone, and not over the tab bar, asks for the pressed tab to be merged
// into the tab that was current before the press (mergeRequested), once the
// tab bar is done with the release. Dragging the current tab onto itself
// shows no zone and merges nothing. The drag ends without a merge when the
// release cannot reach the bar: a modal dialog opens, the window loses the
// keyboard, or a move comes with no button held. The tracker only watches:
// every event goes on to the bar, which keeps selecting and moving tabs.
class TabDragTracker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabDragTracker)

public:
    // The zones are drawn on `zoneLayer`, which holds `tabWidget`.
    TabDragTracker(QTabWidget *tabWidget, QWidget *zoneLayer, QObject *parent = nullptr);
    ~TabDragTracker() override;

    void setZoneStyle(const QString &styleSheet);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Travel before a zone shows, and beyond which a release may merge.
    static constexpr int ShowDistance = 30;
    static constexpr int MoveDistance = 50;
    // A zone is this fraction (1/n) of the panes' height or width.
    static constexpr int ZoneParts = 4;

signals:
    void mergeRequested(TerminalTab *source, TerminalTab *target, Qt::Edge side);

private:
    void createDropZones();
    void showSplitDropZones(const QPoint &globalPos);
    void hideSplitDropZones();
    QLabel *dropZoneAt(const QPoint &pos) const;
    // Where the current tab's panes are, on the zone layer.
    QRect terminalArea() const;
    Qt::Edge sideOf(const QLabel *zone) const;
    void onPress(QMouseEvent *mouse);
    void onMove(QMouseEvent *mouse);
    void onRelease(QMouseEvent *mouse);
    // Ends a tab drag without a merge; with settleTabBar, also the tab bar's
    // own move of the pressed tab, whose release will not come either.
    void endTabDrag(bool settleTabBar);

    QTabWidget *tabWidget = nullptr;
    // Kept apart: the bar's events come on while the tab widget is being
    // destroyed, when it can no longer be asked for its bar.
    QTabBar *tabBar = nullptr;
    QWidget *zoneLayer = nullptr;
    // The window whose blocking or deactivation ends a drag, watched while
    // one goes on.
    QPointer<QWidget> watchedWindow;

    bool isDraggingTab = false;
    Qt::MouseButton dragButton = Qt::NoButton;
    bool dropZonesArmed = false;
    QPoint dragStartPos;
    // The pressed page itself: tabs can be reordered during the drag, so the
    // index remembered at the press may name another tab by the release.
    QPointer<TerminalTab> dragSourceTab;
    QPointer<TerminalTab> dragTargetTab;
    QLabel *dropZoneTop = nullptr;
    QLabel *dropZoneBottom = nullptr;
    QLabel *dropZoneLeft = nullptr;
    QLabel *dropZoneRight = nullptr;
};
