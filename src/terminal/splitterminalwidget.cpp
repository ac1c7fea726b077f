#include "splitterminalwidget.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QSplitter>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <algorithm>
#include <cstdlib>

namespace {

const char DropIndicatorStyle[] = "background-color: rgba(66, 165, 245, 0.3);"
                                  "border: 2px dashed #42A5F5;"
                                  "border-radius: 4px;";

// Restores a flag when the scope ends, also on an early return.
class FlagGuard
{
public:
    explicit FlagGuard(bool &flag)
        : flag(flag)
        , saved(flag)
    {
        flag = true;
    }
    ~FlagGuard() { flag = saved; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &flag;
    bool saved;
};

// The objects on which a pane's input arrives: the pane itself (its frame),
// the emulator and the inner display widget to which it hands keyboard focus
// and which receives the mouse.
QList<QObject *> inputObjects(TerminalWidget *terminal)
{
    QList<QObject *> objects;
    QTermWidget *emulator = terminal ? terminal->termWidget() : nullptr;
    if (!emulator)
        return objects;
    objects << terminal << emulator;
    if (QWidget *inner = emulator->focusProxy(); inner && inner != emulator)
        objects << inner;
    return objects;
}

void giveFocus(TerminalWidget *terminal)
{
    if (QTermWidget *emulator = terminal ? terminal->termWidget() : nullptr)
        emulator->setFocus(Qt::OtherFocusReason);
}

// A pane's place, in the coordinates of the container.
QRect placeOf(const QWidget *pane, const QWidget *container)
{
    return QRect(pane->mapTo(container, QPoint(0, 0)), pane->size());
}

// How far `to` lies beyond `from` on that side (negative when it does not),
// and how much the two share along that edge.
struct Adjacency
{
    int gap = 0;
    int overlap = 0;
};

Adjacency adjacency(const QRect &from, const QRect &to, Qt::Edge side)
{
    Adjacency a;
    switch (side) {
    case Qt::LeftEdge: a.gap = from.left() - to.right(); break;
    case Qt::RightEdge: a.gap = to.left() - from.right(); break;
    case Qt::TopEdge: a.gap = from.top() - to.bottom(); break;
    case Qt::BottomEdge: a.gap = to.top() - from.bottom(); break;
    }
    const bool across = side == Qt::LeftEdge || side == Qt::RightEdge;
    a.overlap = across ? std::min(from.bottom(), to.bottom()) - std::max(from.top(), to.top())
                       : std::min(from.right(), to.right()) - std::max(from.left(), to.left());
    return a;
}

} // namespace

SplitTerminalWidget::SplitTerminalWidget(QWidget *parent)
    : SplitTerminalWidget(QString(), parent)
{
}

SplitTerminalWidget::SplitTerminalWidget(const QString &directory, QWidget *parent)
    : QWidget(parent)
{
    qRegisterMetaType<TerminalWidget *>("TerminalWidget*");

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rootSplitter = new QSplitter(Qt::Horizontal, this);

    auto *first = new TerminalWidget(directory, this);
    terminals.append(first);
    activePane = first;
    recentlyActive.append(first);
    rootSplitter->addWidget(first);
    layout->addWidget(rootSplitter);

    watch(first);
    rootSplitter->installEventFilter(this);
    emit terminalAdded(first);

    setMouseTracking(true);
    dropIndicator = new QLabel(this);
    dropIndicator->setStyleSheet(QString::fromLatin1(DropIndicatorStyle));
    // The preview lies over the pane being dragged on; it must not take the
    // pointer from it.
    dropIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropIndicator->hide();
}

SplitTerminalWidget::~SplitTerminalWidget() = default;

void SplitTerminalWidget::splitHorizontal()
{
    split(Qt::Vertical, nullptr);
}

void SplitTerminalWidget::splitVertical()
{
    split(Qt::Horizontal, nullptr);
}

void SplitTerminalWidget::splitHorizontalWith(TerminalWidget *terminal)
{
    if (terminal)
        split(Qt::Vertical, terminal);
}

void SplitTerminalWidget::splitVerticalWith(TerminalWidget *terminal)
{
    if (terminal)
        split(Qt::Horizontal, terminal);
}

// orientation is that of the new splitter; adopted is null for a new pane.
void SplitTerminalWidget::split(Qt::Orientation orientation, TerminalWidget *adopted)
{
    if (!activePane)
        return;
    // Adopting one of our own panes would tear the tree apart.
    if (adopted && (adopted == activePane || terminals.contains(adopted)))
        return;
    if (!qobject_cast<QSplitter *>(activePane->parentWidget()))
        return;

    TerminalWidget *added = nullptr;
    {
        FlagGuard guard(rearranging);
        added = adopted ? adopted : new TerminalWidget(activePane->startDirectoryForNew(), this);
        terminals.append(added);
        watch(added);
        placeBesideActive(added, orientation, false);
    }

    setActive(added);
    giveFocus(added);
    emit terminalAdded(added);
}

// Wraps the active pane, which must sit in a splitter, in a new splitter of
// the given orientation together with node (a pane or a sub-tree), node
// after the pane or before it.
void SplitTerminalWidget::placeBesideActive(QWidget *node, Qt::Orientation orientation, bool before)
{
    auto *parentSplitter = qobject_cast<QSplitter *>(activePane->parentWidget());
    const int index = parentSplitter->indexOf(activePane);
    // The new splitter takes over the pane's share of the parent (a widget
    // joining a splitter gets nothing) and so the pane's extent: the new
    // splitter has none yet. Zero would collapse both halves, hence at
    // least 1; equal values share the space evenly whatever they are.
    const QList<int> parentSizes = parentSplitter->sizes();
    const int extent = orientation == Qt::Horizontal ? activePane->width() : activePane->height();
    const int half = std::max(1, extent / 2);
    auto *splitter = new QSplitter(orientation, parentSplitter);
    if (before)
        splitter->addWidget(node);
    splitter->addWidget(activePane);
    if (!before)
        splitter->addWidget(node);

    // Moving a widget hides it, and a splitter that is not shown yet does
    // not show it again; a hidden child would also lose its size.
    activePane->show();
    node->show();
    splitter->setSizes({half, half});
    parentSplitter->insertWidget(index, splitter);
    parentSplitter->setSizes(parentSizes);
}

bool SplitTerminalWidget::adoptPanesOf(SplitTerminalWidget *source, Qt::Edge side)
{
    if (!source || source == this || !activePane || source->terminals.isEmpty()
        || !qobject_cast<QSplitter *>(activePane->parentWidget())
        || source->rootSplitter->count() != 1)
        return false;
    // The root holds the source's whole tree as its one child.
    QWidget *tree = source->rootSplitter->widget(0);
    const QList<TerminalWidget *> moving = source->terminals;
    TerminalWidget *lead = source->activePane ? source->activePane : moving.first();
    for (TerminalWidget *terminal : moving)
        source->forget(terminal);
    source->setActive(nullptr);

    {
        FlagGuard guard(rearranging);
        for (TerminalWidget *terminal : moving) {
            terminals.append(terminal);
            watch(terminal);
        }
        const bool across = side == Qt::LeftEdge || side == Qt::RightEdge;
        placeBesideActive(tree, across ? Qt::Horizontal : Qt::Vertical,
                          side == Qt::LeftEdge || side == Qt::TopEdge);
    }

    setActive(lead);
    giveFocus(lead);
    for (TerminalWidget *terminal : moving)
        emit terminalAdded(terminal);
    return true;
}

void SplitTerminalWidget::removeTerminal(TerminalWidget *terminal)
{
    // Only our own panes: another container's pane would be deleted under it.
    if (!terminal || !terminals.contains(terminal))
        return;
    forget(terminal);

    auto *splitter = qobject_cast<QSplitter *>(terminal->parentWidget());
    if (!splitter) {
        if (activePane == terminal)
            setActive(terminals.value(0));
        return;
    }

    // What takes the removed pane's space gets the keyboard: the sibling
    // pane, or the sibling sub-tree's pane used last.
    TerminalWidget *heir = nullptr;
    {
        FlagGuard guard(rearranging);
        auto *grandParent = qobject_cast<QSplitter *>(splitter->parentWidget());
        if (splitter->count() == 2 && grandParent) {
            QWidget *sibling = nullptr;
            for (int i = 0; i < splitter->count() && !sibling; ++i) {
                if (splitter->widget(i) != terminal)
                    sibling = splitter->widget(i);
            }
            if (sibling)
                heir = lastUsedPaneIn(sibling);
            if (sibling) {
                const int index = grandParent->indexOf(splitter);
                const QList<int> grandParentSizes = grandParent->sizes();
                grandParent->insertWidget(index, sibling);
                sibling->show();
                // Out of the tree at once, so the shape is right before the
                // deferred deletion runs; the removed pane goes with it.
                splitter->hide();
                splitter->setParent(nullptr);
                splitter->deleteLater();
                grandParent->setSizes(grandParentSizes);
            }
        }
    }

    if (!heir || !terminals.contains(heir))
        heir = terminals.value(0);
    if (heir) {
        focusTerminal(heir);
        giveFocus(heir);
    } else {
        setActive(nullptr);
    }
    emit terminalRemoved(terminal);
    terminal->deleteLater();
}

void SplitTerminalWidget::releaseTerminal(TerminalWidget *terminal)
{
    if (!terminal || !terminals.contains(terminal))
        return;
    forget(terminal);
    terminal->setActiveFrameShown(false);
    // The pane is about to belong to another container: the oldest pane left
    // takes over, or none.
    if (activePane == terminal)
        setActive(terminals.value(0));
    else
        markActivePane();
}

void SplitTerminalWidget::closePane()
{
    if (activePane && terminals.size() > 1)
        removeTerminal(activePane);
}

void SplitTerminalWidget::focusTerminal(TerminalWidget *terminal)
{
    if (terminal && terminals.contains(terminal))
        setActive(terminal);
}

TerminalWidget *SplitTerminalWidget::neighbour(Qt::Edge side) const
{
    if (!activePane)
        return nullptr;
    const QRect from = placeOf(activePane, this);
    // The nearest panes beyond that edge and beside the active one (the
    // splitter's handle lies between); of several, the one used last, as
    // going back and forth between two panes expects.
    int nearest = -1;
    QList<TerminalWidget *> candidates;
    for (TerminalWidget *terminal : terminals) {
        if (terminal == activePane)
            continue;
        const Adjacency fit = adjacency(from, placeOf(terminal, this), side);
        if (fit.gap <= 0 || fit.overlap <= 0 || (nearest >= 0 && fit.gap > nearest))
            continue;
        if (fit.gap < nearest || nearest < 0)
            candidates.clear();
        nearest = fit.gap;
        candidates << terminal;
    }
    for (TerminalWidget *pane : recentlyActive) {
        if (candidates.contains(pane))
            return pane;
    }
    return candidates.value(0);
}

bool SplitTerminalWidget::focusNeighbour(Qt::Edge side)
{
    TerminalWidget *next = neighbour(side);
    if (!next)
        return false;
    setActive(next);
    giveFocus(next);
    return true;
}

TerminalWidget *SplitTerminalWidget::lastUsedPaneIn(QWidget *node) const
{
    const auto inNode = [node](TerminalWidget *pane) {
        return pane == node || node->isAncestorOf(pane);
    };
    // Panes moved in from another tab may never have been active here.
    for (const QList<TerminalWidget *> *panes : {&recentlyActive, &terminals}) {
        const auto found = std::find_if(panes->cbegin(), panes->cend(), inNode);
        if (found != panes->cend())
            return *found;
    }
    return nullptr;
}

TerminalWidget *SplitTerminalWidget::activeTerminal() const
{
    return activePane;
}

QList<TerminalWidget *> SplitTerminalWidget::allTerminals() const
{
    return terminals;
}

void SplitTerminalWidget::setActive(TerminalWidget *terminal)
{
    const bool changed = terminal != activePane;
    activePane = terminal;
    if (terminal) {
        recentlyActive.removeAll(terminal);
        recentlyActive.prepend(terminal);
    }
    // Also when the active pane stays: the number of panes may have changed.
    markActivePane();
    if (changed)
        emit activeTerminalChanged(terminal);
}

void SplitTerminalWidget::markActivePane()
{
    const bool several = terminals.size() > 1;
    for (TerminalWidget *terminal : qAsConst(terminals))
        terminal->setActiveFrameShown(several && terminal == activePane);
}

TerminalWidget *SplitTerminalWidget::terminalFor(QObject *watched) const
{
    for (TerminalWidget *terminal : terminals) {
        if (inputObjects(terminal).contains(watched))
            return terminal;
    }
    return nullptr;
}

void SplitTerminalWidget::watch(TerminalWidget *terminal)
{
    const QList<QObject *> objects = inputObjects(terminal);
    for (QObject *object : objects)
        object->installEventFilter(this);
}

void SplitTerminalWidget::unwatch(TerminalWidget *terminal)
{
    const QList<QObject *> objects = inputObjects(terminal);
    for (QObject *object : objects)
        object->removeEventFilter(this);
}

// Takes a pane out of the list and out of everything that watches it.
void SplitTerminalWidget::forget(TerminalWidget *terminal)
{
    terminals.removeOne(terminal);
    recentlyActive.removeAll(terminal);
    unwatch(terminal);
    if (dragSource == terminal)
        cancelDrag();
}

void SplitTerminalWidget::cancelDrag()
{
    dragging = false;
    dragSource = nullptr;
    hideDropIndicator();
}

bool SplitTerminalWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (!rearranging) {
            if (TerminalWidget *terminal = terminalFor(watched))
                focusTerminal(terminal);
        }
        break;
    case QEvent::MouseButtonPress: {
        TerminalWidget *terminal = terminalFor(watched);
        if (!terminal)
            break;
        // A click makes the pane active even when its keyboard focus is
        // already there and no focus change follows.
        focusTerminal(terminal);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton
            && (!terminal->programUsesMouse() || (mouse->modifiers() & Qt::ShiftModifier))) {
            emit contextMenuRequested(terminal, mouse->globalPos());
            return true;
        }
        // Only the border strip around the text: a press on the text, its
        // first row and columns too, selects.
        if (terminal->isOnBorderStrip(terminal->mapFromGlobal(mouse->globalPos()))) {
            handleDragStart(mouse, terminal);
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (dragging) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // No button held: the release went somewhere we do not watch
            // (another window, a popup). The gesture is over without a split.
            if (mouse->buttons() == Qt::NoButton) {
                cancelDrag();
                break;
            }
            handleDragMove(mouse);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragging) {
            handleDragEnd(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SplitTerminalWidget::handleDragStart(QMouseEvent *event, TerminalWidget *terminal)
{
    dragging = true;
    dragStart = event->globalPos();
    dragSource = terminal;
    // A release with no move in between must not use the last gesture's choice.
    dropOrientation = Qt::Horizontal;
}

void SplitTerminalWidget::handleDragMove(QMouseEvent *event)
{
    if (!dragging || !dragSource)
        return;
    const QPoint pos = event->globalPos();
    const int dx = pos.x() - dragStart.x();
    const int dy = pos.y() - dragStart.y();
    dropOrientation = std::abs(dx) > std::abs(dy) ? Qt::Horizontal : Qt::Vertical;

    // The split always puts the new pane after the split one, to its right
    // or below it, whichever way the drag went: the preview shows that half.
    const QPoint topLeft = dragSource->mapToGlobal(QPoint(0, 0));
    const int w = dragSource->width();
    const int h = dragSource->height();
    QRect preview;
    if (dropOrientation == Qt::Horizontal)
        preview = QRect(topLeft.x() + w / 2, topLeft.y(), w / 2, h);
    else
        preview = QRect(topLeft.x(), topLeft.y() + h / 2, w, h / 2);
    preview.moveTopLeft(mapFromGlobal(preview.topLeft()));
    showDropIndicator(preview, dropOrientation);
}

void SplitTerminalWidget::handleDragEnd(QMouseEvent *event)
{
    const bool armed = dragging && dragSource;
    const QPoint pos = event->globalPos();
    const int distance = std::abs(pos.x() - dragStart.x()) + std::abs(pos.y() - dragStart.y());
    // The gesture is over before the split rebuilds the tree under the pointer.
    dragging = false;
    dragSource = nullptr;
    hideDropIndicator();
    if (!armed || distance <= SplitDistance)
        return;
    if (dropOrientation == Qt::Horizontal)
        splitVertical();
    else
        splitHorizontal();
}

void SplitTerminalWidget::showDropIndicator(const QRect &rect, Qt::Orientation orientation)
{
    Q_UNUSED(orientation)
    dropIndicator->setGeometry(rect);
    dropIndicator->show();
    dropIndicator->raise();
}

void SplitTerminalWidget::hideDropIndicator()
{
    if (dropIndicator)
        dropIndicator->hide();
}

void SplitTerminalWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (dragging)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const QPen edgePen(QColor(66, 165, 245, 100), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const int reach = BorderReach - 1;
    for (TerminalWidget *terminal : qAsConst(terminals)) {
        const QRect r(mapFromGlobal(terminal->mapToGlobal(QPoint(0, 0))), terminal->size());
        if (!r.contains(cursor))
            continue;
        painter.setPen(edgePen);
        if (cursor.x() <= r.left() + reach)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (cursor.x() >= r.right() - reach)
            painter.drawLine(r.topRight(), r.bottomRight());
        if (cursor.y() <= r.top() + reach)
            painter.drawLine(r.topLeft(), r.topRight());
        if (cursor.y() >= r.bottom() - reach)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
}
