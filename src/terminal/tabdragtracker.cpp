#include "tabdragtracker.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"

TabDragTracker::TabDragTracker(QTabWidget *tabs, QWidget *layer, QObject *parent)
    : QObject(parent)
    , tabWidget(tabs)
    , tabBar(tabs->tabBar())
    , zoneLayer(layer)
{
    createDropZones();
    tabBar->installEventFilter(this);
    // A button-less move tells the drag that its release went elsewhere.
    tabBar->setMouseTracking(true);
    // Keyboard focus going to another window (a dialog, another program)
    // takes the release away from the tab bar: the drag is over.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (isDraggingTab && focused != tabWidget->window()->windowHandle())
            endTabDrag(true);
    });
}

TabDragTracker::~TabDragTracker() = default;

void TabDragTracker::createDropZones()
{
    auto makeZone = [this] {
        auto *zone = new QLabel(zoneLayer);
        zone->setObjectName(QStringLiteral("dropZone"));
        // A zone only shows where a drop would go: the pointer goes through
        // it to the pane below, also should one ever be left behind.
        zone->setAttribute(Qt::WA_TransparentForMouseEvents);
        zone->hide();
        zone->raise();
        return zone;
    };
    dropZoneTop = makeZone();
    dropZoneBottom = makeZone();
    dropZoneLeft = makeZone();
    dropZoneRight = makeZone();
}

void TabDragTracker::setZoneStyle(const QString &styleSheet)
{
    for (QLabel *zone : {dropZoneTop, dropZoneBottom, dropZoneLeft, dropZoneRight})
        zone->setStyleSheet(styleSheet);
}

QRect TabDragTracker::terminalArea() const
{
    QWidget *page = tabWidget->currentWidget();
    if (!page)
        return QRect();
    return QRect(page->mapTo(zoneLayer, QPoint(0, 0)), page->size());
}

QLabel *TabDragTracker::dropZoneAt(const QPoint &pos) const
{
    // The zones cover the panes only: over the tab bar a release reorders.
    const QRect r = terminalArea();
    if (r.isEmpty() || pos.y() < r.top())
        return nullptr;
    const int h = r.height() / ZoneParts;
    const int w = r.width() / ZoneParts;
    if (pos.y() < r.top() + h) {
        dropZoneTop->setGeometry(r.left(), r.top(), r.width(), h);
        return dropZoneTop;
    }
    if (pos.y() > r.bottom() - h) {
        dropZoneBottom->setGeometry(r.left(), r.bottom() - h, r.width(), h);
        return dropZoneBottom;
    }
    if (pos.x() < r.left() + w) {
        dropZoneLeft->setGeometry(r.left(), r.top(), w, r.height());
        return dropZoneLeft;
    }
    if (pos.x() > r.right() - w) {
        dropZoneRight->setGeometry(r.right() - w, r.top(), w, r.height());
        return dropZoneRight;
    }
    return nullptr;
}

Qt::Edge TabDragTracker::sideOf(const QLabel *zone) const
{
    return zone == dropZoneTop      ? Qt::TopEdge
           : zone == dropZoneBottom ? Qt::BottomEdge
           : zone == dropZoneLeft   ? Qt::LeftEdge
                                    : Qt::RightEdge;
}

void TabDragTracker::showSplitDropZones(const QPoint &globalPos)
{
    hideSplitDropZones();
    if (QLabel *zone = dropZoneAt(zoneLayer->mapFromGlobal(globalPos))) {
        zone->show();
        zone->raise();
    }
}

void TabDragTracker::hideSplitDropZones()
{
    for (QLabel *zone : {dropZoneTop, dropZoneBottom, dropZoneLeft, dropZoneRight})
        zone->hide();
}

void TabDragTracker::endTabDrag(bool settleTabBar)
{
    const bool wasMoving = isDraggingTab && dragButton == Qt::LeftButton;
    isDraggingTab = false;
    dragButton = Qt::NoButton;
    dropZonesArmed = false;
    dragSourceTab.clear();
    dragTargetTab.clear();
    hideSplitDropZones();
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow.clear();
    if (settleTabBar && wasMoving) {
        // The bar moves a tab pressed with the left button along with the
        // pointer until the release; without one it would leave it there.
        const QPoint global = QCursor::pos();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tabBar->mapFromGlobal(global)),
                            QPointF(global), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabBar, &release);
    }
}

bool TabDragTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: onPress(static_cast<QMouseEvent *>(event)); break;
        case QEvent::MouseMove: onMove(static_cast<QMouseEvent *>(event)); break;
        case QEvent::MouseButtonRelease: onRelease(static_cast<QMouseEvent *>(event)); break;
        default: break;
        }
    } else if (watched == watchedWindow && isDraggingTab) {
        // A modal dialog opened over the window, or the window lost the
        // keyboard: the release of a tab drag will not reach the tab bar.
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowDeactivate)
            endTabDrag(true);
    }
    return QObject::eventFilter(watched, event);
}

void TabDragTracker::onPress(QMouseEvent *mouse)
{
    // "+" and any other page that is no terminal tab start nothing.
    auto *pressed = qobject_cast<TerminalTab *>(tabWidget->widget(tabBar->tabAt(mouse->pos())));
    if (!pressed)
        return;
    isDraggingTab = true;
    dragButton = mouse->button();
    dropZonesArmed = false;
    dragSourceTab = pressed;
    // The tab bar makes a tab current when the left button presses it,
    // right after this filter; the tab to merge into is the one the user
    // was looking at before the press.
    dragTargetTab = qobject_cast<TerminalTab *>(tabWidget->currentWidget());
    dragStartPos = mouse->globalPos();
    QWidget *window = tabWidget->window();
    if (watchedWindow != window) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = window;
        window->installEventFilter(this);
    }
}

void TabDragTracker::onMove(QMouseEvent *mouse)
{
    if (!isDraggingTab)
        return;
    // No button held: the release went somewhere the bar does not see.
    if (mouse->buttons() == Qt::NoButton) {
        endTabDrag(false);
        return;
    }
    // Once the pointer went far enough, the zones follow it. Dropping the
    // tab on itself does nothing: no zone promises otherwise.
    if ((mouse->globalPos() - dragStartPos).manhattanLength() > ShowDistance)
        dropZonesArmed = true;
    if (dropZonesArmed && dragSourceTab != dragTargetTab)
        showSplitDropZones(mouse->globalPos());
}

void TabDragTracker::onRelease(QMouseEvent *mouse)
{
    if (!isDraggingTab)
        return;
    const QPoint globalPos = mouse->globalPos();
    const QPoint start = dragStartPos;
    TerminalTab *source = dragSourceTab.data();
    TerminalTab *target = dragTargetTab.data();
    if (!target || tabWidget->indexOf(target) < 0)
        target = qobject_cast<TerminalTab *>(tabWidget->currentWidget());
    endTabDrag(false);

    if ((globalPos - start).manhattanLength() <= MoveDistance)
        return;
    // Released over the tab bar: the bar reorders, nothing merges.
    if (tabBar->rect().contains(tabBar->mapFromGlobal(globalPos)))
        return;
    if (!source || !target || source == target || !target->splitWidget() || !source->splitWidget()
        || tabWidget->indexOf(source) < 0)
        return;
    QLabel *zone = dropZoneAt(zoneLayer->mapFromGlobal(globalPos));
    if (!zone)
        return;
    // The tab bar goes on handling this release (and a tab it may be
    // moving) after the filter; the merge waits until it is done, so it
    // never works on a tab the bar still refers to.
    const Qt::Edge side = sideOf(zone);
    QPointer<TerminalTab> from(source);
    QPointer<TerminalTab> into(target);
    QTimer::singleShot(0, this, [this, from, into, side] {
        if (from && into)
            emit mergeRequested(from, into, side);
    });
}
