/*
 * Drives a split container of terminal panes and checks its splitter tree, active pane, signal
 * order and the edge drags that split a pane. A typical test shows a container in an active
 * window, acts on it by calls or by mouse events sent to the widget under a point, and compares
 * the outcome. shape() prints the splitter tree as text, and Recorder logs the container's signals
 * in order. Both number panes by Recorder's list of joined panes, so p2 means the same pane in a
 * tree, a log entry or a focus step. A Recorder has to be attached before the operations whose
 * events are compared.
 */
#include "terminal/splitterminalwidget.h"

#include "terminal/terminalwidget.h"
#include "testenvironment.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>

#include <qtermwidget.h>

#include <memory>

namespace {

// Where a pane's mouse input lands, as Qt delivers it: the deepest child
// under the point (the emulator's inner display, not the emulator itself).
QWidget *receiverAt(TerminalWidget *pane, const QPoint &panePos)
{
    // childAt() gives null where no visible child covers the point, and the pane itself then takes
    // the event.
    QWidget *child = pane->childAt(panePos);
    return child ? child : pane;
}

// Takes the global position and derives the local one from it, so the two agree whichever widget
// receives the event. sendEvent() delivers before it returns, so callers can check the effect on
// the next line. For a move, button is NoButton and the held button goes in buttons; for a
// release, the button that went up is no longer in buttons.
void sendMouse(QWidget *receiver, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, receiver->mapFromGlobal(global), global, button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// The tree as text: "H[p1,V[p2,p3]]", splitters by orientation, panes by
// the order in which they joined.
QString shape(QWidget *node, const QList<TerminalWidget *> &joined)
{
    // Panes are tested first, which ends the recursion there: a pane's own children never enter
    // the text. A pane missing from joined has index -1 and prints as p0, which matches no
    // expected tree.
    if (auto *pane = qobject_cast<TerminalWidget *>(node))
        return QStringLiteral("p%1").arg(joined.indexOf(pane) + 1);
    auto *splitter = qobject_cast<QSplitter *>(node);
    // A null node or a widget of another kind becomes "?", so a broken tree shows up as a failed
    // comparison and not as a crash.
    if (!splitter)
        return QStringLiteral("?");
    QStringList children;
    for (int i = 0; i < splitter->count(); ++i)
        children << shape(splitter->widget(i), joined);
    // Qt names a splitter by the direction its children run in: Horizontal puts them side by side.
    // That is why splitVertical(), which draws a vertical dividing line, yields "H[" in the
    // expected trees, and splitHorizontal() yields "V[".
    return (splitter->orientation() == Qt::Horizontal ? QStringLiteral("H[") : QStringLiteral("V["))
           + children.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Shell output comes in pieces of any size, and a word can be cut between two signals. Joining the
// first argument of every recorded signal lets a caller search the whole text.
QString collect(const QSignalSpy &spy)
{
    QString all;
    for (const auto &args : spy)
        all += args.at(0).toString();
    return all;
}

// The root is the splitter directly under the container. Without FindDirectChildrenOnly the search
// would also reach splitters nested inside it.
QSplitter *rootOf(SplitTerminalWidget &container)
{
    return container.findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly);
}

// The drop preview is a label directly under the container; labels deeper down, inside panes, must
// not be picked up instead.
QLabel *indicatorOf(SplitTerminalWidget &container)
{
    return container.findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

// Every pane that ever joined, and the three signals as one ordered log.
struct Recorder
{
    // Panes already in the container take the first numbers, so on a new container its first pane
    // is p1. The lambdas keep a pointer to this object, so a Recorder must not be copied or moved
    // once it is connected.
    explicit Recorder(SplitTerminalWidget &container)
        : joined(container.allTerminals())
    {
        // Both a null pointer and a pane that never joined have index -1 and are logged as "null".
        auto name = [this](TerminalWidget *t) {
            const int i = joined.indexOf(t);
            return i < 0 ? QStringLiteral("null") : QStringLiteral("p%1").arg(i + 1);
        };
        QObject::connect(&container, &SplitTerminalWidget::terminalAdded, &container,
                         [this, name](TerminalWidget *t) {
                             // The pane is usually listed by now, because its activation was
                             // reported first. The check keeps it from getting a second entry,
                             // which would shift the numbers of later panes.
                             if (!joined.contains(t))
                                 joined << t;
                             log << QStringLiteral("added:") + name(t);
                         });
        QObject::connect(
            &container, &SplitTerminalWidget::terminalRemoved, &container,
            [this, name](TerminalWidget *t) { log << QStringLiteral("removed:") + name(t); });
        QObject::connect(&container, &SplitTerminalWidget::activeTerminalChanged, &container,
                         [this, name](TerminalWidget *t) {
                             // A split reports the new pane active before it reports it added.
                             if (t && !joined.contains(t))
                                 joined << t;
                             log << QStringLiteral("active:") + name(t);
                         });
    }
    // Entries are never taken out, so numbers stay fixed: after p1 closes, p2 is still p2. An
    // entry may therefore outlive its pane, and is then good for comparing but not for
    // dereferencing.
    QList<TerminalWidget *> joined;
    QStringList log;
};

} // namespace

// Real panes with real shells, in a shown and active window on the offscreen
// platform, so keyboard focus moves as it does on a desktop.
class TestSplitTerminalWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls a slot ending in _data first, then runs the test of the same name once for
    // each row. The tests build their own containers, so no row depends on the one before.
    void treeFollowsOperations_data();
    void treeFollowsOperations();
    void clickOrFocusMakesPaneActive_data();
    void clickOrFocusMakesPaneActive();
    void releasedPaneMovesToAnotherContainer();
    void releasingTheLastPaneLeavesNoActivePane();
    void adoptionThatDoesNothing_data();
    void adoptionThatDoesNothing();
    void adoptingAllPanesKeepsTheirArrangement_data();
    void adoptingAllPanesKeepsTheirArrangement();
    void adoptingAllPanesThatDoesNothing();
    void dragFromEdge_data();
    void dragFromEdge();
    void pressInsideReachesTheEmulator();
    void eventsOutsideAGesturePassOn_data();
    void eventsOutsideAGesturePassOn();
    void gestureCutShortHidesThePreview_data();
    void gestureCutShortHidesThePreview();

private:
    static bool showActive(QWidget &window);
};

// The size is part of the test data: the drag rows use 400 and 300 as the middle of a pane that
// fills an 800 by 600 window. Activation is only a request to the platform, so the function waits
// for it and returns false if it does not come in time.
bool TestSplitTerminalWidget::showActive(QWidget &window)
{
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The user's start-up files are not under test, and on a busy machine they
// can hold a shell up for a long time: panes here run a plain sh.
void TestSplitTerminalWidget::initTestCase()
{
    qputenv("SHELL", "/bin/sh");
}

void TestSplitTerminalWidget::treeFollowsOperations_data()
{
    // Operations are words separated by spaces: sv and sh split the active pane, close closes it,
    // and f with a number focuses that pane. The events column is the whole log, so an extra
    // signal fails a row just as a missing one does.
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("showFirst");

    QTest::newRow("new container") << ""
                                   << "H[p1]"
                                   << "p1" << QStringList() << true;
    QTest::newRow("splitVertical") << "sv"
                                   << "H[H[p1,p2]]"
                                   << "p2" << QStringList{"active:p2", "added:p2"} << true;
    QTest::newRow("splitHorizontal") << "sh"
                                     << "H[V[p1,p2]]"
                                     << "p2" << QStringList{"active:p2", "added:p2"} << true;
    // The first split puts p1 and p2 side by side and makes p2 active. The second acts on p2
    // alone, so p2's place becomes V[p2,p3] while p1 keeps its half.
    QTest::newRow("splitVertical then splitHorizontal")
        << "sv sh"
        << "H[H[p1,V[p2,p3]]]"
        << "p3" << QStringList{"active:p2", "added:p2", "active:p3", "added:p3"} << true;
    // The pane that takes the closed one's space becomes active: its
    // sibling, or the sibling sub-tree's pane used last.
    QTest::newRow("then closePane with p3 active")
        << "sv sh close"
        << "H[H[p1,p2]]"
        << "p2"
        << QStringList{"active:p2", "added:p2", "active:p3", "added:p3", "active:p2", "removed:p3"}
        << true;
    QTest::newRow("three splitVertical nest")
        << "sv sv sv"
        << "H[H[p1,H[p2,H[p3,p4]]]]"
        << "p4"
        << QStringList{"active:p2", "added:p2", "active:p3", "added:p3", "active:p4", "added:p4"}
        << true;
    // The last pane cannot be closed this way: the tree stays as it was and no signal is sent.
    QTest::newRow("closePane on the only pane") << "close"
                                                << "H[p1]"
                                                << "p1" << QStringList() << true;
    // f1 makes the oldest pane active, and closing it leaves V[p2,p3] as the only child of the
    // nested splitter. That splitter goes and V moves up into the root. The takeover is logged
    // before the removal, so listeners hear of the new active pane first.
    QTest::newRow("closing the oldest lifts its sibling's sub-tree")
        << "sv sh f1 close"
        << "H[V[p2,p3]]"
        << "p3" << QStringList{"active:p2", "added:p2",  "active:p3", "added:p3",
                               "active:p1", "active:p3", "removed:p1"}
        << true;
    // This differs from the row above only in the extra f2. Since p2 was used after p3, p2 takes
    // over, which shows that the choice follows recent use and not the order of creation.
    QTest::newRow("closing the oldest, its sibling's pane used last takes over")
        << "sv sh f2 f1 close"
        << "H[V[p2,p3]]"
        << "p2" << QStringList{"active:p2", "added:p2",  "active:p3", "added:p3",
                               "active:p2", "active:p1", "active:p2", "removed:p1"}
        << true;
    // Before the close the tree is H[H[p1,H[p2,p3]]]. Removing p2 leaves the inner splitter with
    // p3 alone, so p3 takes the splitter's place next to p1.
    QTest::newRow("closing a middle pane")
        << "sv sv f2 close"
        << "H[H[p1,p3]]"
        << "p3" << QStringList{"active:p2", "added:p2",  "active:p3", "added:p3",
                               "active:p2", "active:p3", "removed:p2"}
        << true;
    QTest::newRow("split before the window is shown")
        << "sv sh"
        << "H[H[p1,V[p2,p3]]]"
        << "p3" << QStringList{"active:p2", "added:p2", "active:p3", "added:p3"} << false;
    // Here the splitters are changed before they have had a real size. The expected tree and
    // events equal those of the shown case, and the check for equal halves runs once the window is
    // up.
    QTest::newRow("close before the window is shown")
        << "sv sh f1 close"
        << "H[V[p2,p3]]"
        << "p3" << QStringList{"active:p2", "added:p2",  "active:p3", "added:p3",
                               "active:p1", "active:p3", "removed:p1"}
        << false;
}

void TestSplitTerminalWidget::treeFollowsOperations()
{
    QFETCH(QString, operations);
    QFETCH(QString, tree);
    QFETCH(QString, active);
    QFETCH(QStringList, events);
    QFETCH(bool, showFirst);

    SplitTerminalWidget container;
    if (showFirst)
        QVERIFY(showActive(container));
    // Attached after the container is built, and after showing it if the row does that first, so
    // signals from those steps stay out of the log.
    Recorder recorder(container);
    QCOMPARE(container.allTerminals().size(), 1);
    QCOMPARE(container.activeTerminal(), container.allTerminals().first());

    // Skipping empty parts turns the empty string of the first row into no steps at all, not into
    // one empty step.
    const QStringList steps = operations.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Pane numbers count from 1 and the list from 0: "f2" gives 2, then index 1. value() returns
    // null for a number that is out of range, where at() would assert.
    for (const QString &step : steps) {
        if (step == QLatin1String("sv"))
            container.splitVertical();
        else if (step == QLatin1String("sh"))
            container.splitHorizontal();
        else if (step == QLatin1String("close"))
            container.closePane();
        else if (step.startsWith(QLatin1Char('f')))
            container.focusTerminal(recorder.joined.value(step.mid(1).toInt() - 1));
    }

    // These must be made before events run again. A QPointer can only be formed from a living
    // object, and a closed pane may go as soon as deferred deletion is handled.
    QList<QPointer<TerminalWidget>> all;
    for (TerminalWidget *t : qAsConst(recorder.joined))
        all << t;
    if (!showFirst)
        QVERIFY(showActive(container));

    QCOMPARE(shape(rootOf(container), recorder.joined), tree);
    QCOMPARE(recorder.log, events);
    TerminalWidget *expected = recorder.joined.value(active.mid(1).toInt() - 1);
    QCOMPARE(container.activeTerminal(), expected);
    QTRY_VERIFY_WITH_TIMEOUT(expected->isAncestorOf(QApplication::focusWidget()), 5000);

    // Every split shares its space in halves (a handle's odd pixel aside).
    QApplication::processEvents();
    // findChildren() leaves out the root itself, which holds a single child in these trees and has
    // nothing to share. With "H[p1]" the list is empty and the loop checks nothing.
    const QList<QSplitter *> splitters = rootOf(container)->findChildren<QSplitter *>();
    for (QSplitter *splitter : splitters) {
        const QList<int> sizes = splitter->sizes();
        QCOMPARE(sizes.size(), 2);
        // The lower bound catches a pane squeezed to almost nothing even when both sides match. In
        // the deepest row an 800 pixel window is halved three times, to about 400, 200 and 100,
        // which still passes.
        QVERIFY2(sizes.at(0) > 50 && std::abs(sizes.at(0) - sizes.at(1)) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(sizes.at(0)).arg(sizes.at(1))));
    }

    // Removed panes are gone once deferred deletion ran; the others live.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A removed pane must have become null, giving false on both sides. One that still lives but
    // is no longer in the container compares true with false and fails.
    for (const auto &t : qAsConst(all))
        QCOMPARE(bool(t), t && container.allTerminals().contains(t.data()));
}

void TestSplitTerminalWidget::clickOrFocusMakesPaneActive_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click on the inner widget") << "click";
    QTest::newRow("keyboard focus") << "focus";
    QTest::newRow("press without focus change") << "press";
}

void TestSplitTerminalWidget::clickOrFocusMakesPaneActive()
{
    QFETCH(QString, how);

    SplitTerminalWidget container;
    QVERIFY(showActive(container));
    TerminalWidget *p1 = container.activeTerminal();
    container.splitVertical();
    TerminalWidget *p2 = container.activeTerminal();
    QVERIFY(p2 != p1);
    QTRY_VERIFY_WITH_TIMEOUT(p2->isAncestorOf(QApplication::focusWidget()), 5000);
    // The spy starts only once p2 has the keyboard focus. A focus change still on its way could
    // otherwise add a signal that has nothing to do with the action under test.
    QSignalSpy spy(&container, &SplitTerminalWidget::activeTerminalChanged);

    const QPoint middle = p1->rect().center();
    QWidget *inner = receiverAt(p1, middle);
    // The emulator hands input to a widget of its own.
    QVERIFY(inner != p1->termWidget());
    QVERIFY(p1->termWidget()->isAncestorOf(inner));

    if (how == QLatin1String("click")) {
        QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, inner->mapFrom(p1, middle));
    } else if (how == QLatin1String("focus")) {
        // Focus is asked for on the emulator, but its focus proxy passes it to the inner widget,
        // as the next line confirms. The container therefore has to notice focus on a descendant
        // of the pane.
        p1->termWidget()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), inner);
    } else {
        // An event passed to sendEvent() does not count as coming from the window system, so Qt
        // does not move focus for it. The press alone has to make the pane active.
        sendMouse(inner, QEvent::MouseButtonPress, p1->mapToGlobal(middle), Qt::LeftButton,
                  Qt::LeftButton);
        sendMouse(inner, QEvent::MouseButtonRelease, p1->mapToGlobal(middle), Qt::LeftButton,
                  Qt::NoButton);
    }

    QCOMPARE(container.activeTerminal(), p1);
    // A real click brings both a press and a focus change, and either could activate the pane. The
    // change must still be reported once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<TerminalWidget *>(), p1);
}

void TestSplitTerminalWidget::releasedPaneMovesToAnotherContainer()
{
    QWidget window;
    // Both containers share one window, so focus can pass between them without any window being
    // activated or deactivated. The window is their parent and deletes them.
    auto *source = new SplitTerminalWidget(&window);
    auto *target = new SplitTerminalWidget(&window);
    source->setGeometry(0, 0, 400, 600);
    target->setGeometry(400, 0, 400, 600);
    QVERIFY(showActive(window));

    TerminalWidget *p1 = source->activeTerminal();
    source->splitVertical();
    TerminalWidget *moved = source->activeTerminal();
    TerminalWidget *q1 = target->activeTerminal();
    QSignalSpy output(moved, &TerminalWidget::outputReceived);
    // Output shows that the shell is up, so the process id read next belongs to a running shell
    // and can be compared after the move.
    QVERIFY(output.wait(15000)); // its prompt
    const int pid = moved->termWidget()->getShellPID();

    QSignalSpy sourceActive(source, &SplitTerminalWidget::activeTerminalChanged);
    source->releaseTerminal(moved);
    QCOMPARE(source->allTerminals(), QList<TerminalWidget *>{p1});
    // The oldest pane left takes over; the moved one is never handed out again.
    QCOMPARE(source->activeTerminal(), p1);
    QCOMPARE(sourceActive.count(), 1);

    // The target holds only q1 at this point, so q1 is p1 and the moved pane becomes p2 when it
    // joins. Adoption is expected to log the same pair of events, in the same order, as a split
    // that creates a pane.
    Recorder recorder(*target);
    target->splitVerticalWith(moved);
    QCOMPARE(recorder.log, (QStringList{"active:p2", "added:p2"}));
    QCOMPARE(target->allTerminals(), (QList<TerminalWidget *>{q1, moved}));
    QCOMPARE(target->activeTerminal(), moved);
    QCOMPARE(shape(rootOf(*target), recorder.joined), QStringLiteral("H[H[p1,p2]]"));
    // The old nested splitter keeps its one remaining child.
    QCOMPARE(shape(rootOf(*source), {p1}), QStringLiteral("H[H[p1]]"));
    // Changing a widget's parent hides it in Qt, so a moved pane has to be shown again explicitly
    // or by its new splitter.
    QVERIFY(moved->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(moved->isAncestorOf(QApplication::focusWidget()), 5000);

    // Same shell, same connections.
    QCOMPARE(moved->termWidget()->getShellPID(), pid);
    output.clear();
    // The terminal echoes the typed line, which contains "$((2+3))" and not "moved-5". Finding
    // "moved-5" therefore proves that the shell ran the command after the move.
    moved->sendText(QStringLiteral("echo moved-$((2+3))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(output).contains(QLatin1String("moved-5")), 15000);

    // Its focus and clicks now count in the new container only.
    sourceActive.clear();
    target->focusTerminal(q1);
    // Focus goes to q1 first so that giving it to the moved pane next is a real change. If the
    // pane already had it, no focus event would be sent and the test would prove nothing.
    q1->termWidget()->setFocus(Qt::OtherFocusReason);
    moved->termWidget()->setFocus(Qt::MouseFocusReason);
    QCOMPARE(target->activeTerminal(), moved);
    QCOMPARE(source->activeTerminal(), p1);
    QVERIFY(sourceActive.isEmpty());

    // And its edge drags split the new container.
    const QPoint start = moved->mapToGlobal(QPoint(5, moved->height() / 2));
    QWidget *inner = receiverAt(moved, QPoint(5, moved->height() / 2));
    sendMouse(inner, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The press lies 5 pixels from the left edge and the drag goes 80 down, enough to split below.
    // The container that owns the pane now must show the preview, and the old one must not react.
    sendMouse(inner, QEvent::MouseMove, start + QPoint(0, 80), Qt::NoButton, Qt::LeftButton);
    QVERIFY(indicatorOf(*target)->isVisible());
    QVERIFY(!indicatorOf(*source)->isVisible());
    sendMouse(inner, QEvent::MouseButtonRelease, start + QPoint(0, 80), Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(target->allTerminals().size(), 3);
    QCOMPARE(source->allTerminals().size(), 1);
}

void TestSplitTerminalWidget::releasingTheLastPaneLeavesNoActivePane()
{
    SplitTerminalWidget container;
    TerminalWidget *only = container.activeTerminal();
    QSignalSpy spy(&container, &SplitTerminalWidget::activeTerminalChanged);
    container.releaseTerminal(only);
    QVERIFY(container.allTerminals().isEmpty());
    QCOMPARE(container.activeTerminal(), nullptr);
    QCOMPARE(spy.count(), 1);
    // With nothing active, splitting and closing do nothing.
    container.splitVertical();
    // closePane() is called with no active pane as well, and must neither create nor remove
    // anything.
    container.closePane();
    QVERIFY(container.allTerminals().isEmpty());
    // The pane still exists but is no longer in the container, so focusing it must not make it
    // active again.
    container.focusTerminal(only);
    QCOMPARE(container.activeTerminal(), nullptr);
    // A released pane belongs to whoever asked for it, so the test deletes it.
    delete only;
}

void TestSplitTerminalWidget::adoptionThatDoesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("null pane") << "null";
    QTest::newRow("its own active pane") << "active";
    QTest::newRow("its own other pane") << "other";
}

void TestSplitTerminalWidget::adoptionThatDoesNothing()
{
    QFETCH(QString, what);
    SplitTerminalWidget container;
    TerminalWidget *p1 = container.activeTerminal();
    container.splitVertical();
    // Attached after the split, so both panes are numbered from the start and the log is empty.
    // Any entry after the calls below comes from an adoption that should have done nothing.
    Recorder recorder(container);
    TerminalWidget *pane = what == QLatin1String("null")     ? nullptr
                           : what == QLatin1String("active") ? container.activeTerminal()
                                                             : p1;
    container.splitHorizontalWith(pane);
    container.splitVerticalWith(pane);
    QCOMPARE(shape(rootOf(container), recorder.joined), QStringLiteral("H[H[p1,p2]]"));
    QVERIFY(recorder.log.isEmpty());
}

void TestSplitTerminalWidget::adoptingAllPanesKeepsTheirArrangement_data()
{
    // The side says where the source's panes go relative to the target's active pane. The source
    // tree is H[H[p2,p3]], and its inner splitter turns up unchanged in every row. Left and right
    // put it in a horizontal splitter, above and below in a vertical one; left and above put it
    // first.
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("tree"); // p1 the target's pane, p2 and p3 the source's
    QTest::newRow("right") << int(Qt::RightEdge) << "H[H[p1,H[p2,p3]]]";
    QTest::newRow("below") << int(Qt::BottomEdge) << "H[V[p1,H[p2,p3]]]";
    QTest::newRow("left") << int(Qt::LeftEdge) << "H[H[H[p2,p3],p1]]";
    QTest::newRow("above") << int(Qt::TopEdge) << "H[V[H[p2,p3],p1]]";
}

void TestSplitTerminalWidget::adoptingAllPanesKeepsTheirArrangement()
{
    QFETCH(int, side);
    QFETCH(QString, tree);

    QWidget window;
    auto *source = new SplitTerminalWidget(&window);
    auto *target = new SplitTerminalWidget(&window);
    source->setGeometry(0, 0, 400, 600);
    target->setGeometry(400, 0, 400, 600);
    QVERIFY(showActive(window));
    TerminalWidget *q1 = target->activeTerminal();
    TerminalWidget *s1 = source->activeTerminal();
    source->splitVertical();
    TerminalWidget *s2 = source->activeTerminal();
    // With s1 active and s2 newest, the later check on the active pane can tell whether the target
    // takes over the source's active pane or merely the last one added.
    source->focusTerminal(s1); // the active one there is not the newest
    QSignalSpy output(s1, &TerminalWidget::outputReceived);
    QVERIFY(output.wait(15000)); // its prompt
    const int pid = s1->termWidget()->getShellPID();
    QSignalSpy added(target, &SplitTerminalWidget::terminalAdded);

    QVERIFY(target->adoptPanesOf(source, Qt::Edge(side)));
    // The panes are listed by hand here, so q1 is p1, s1 is p2 and s2 is p3, as the data column
    // assumes.
    QCOMPARE(shape(rootOf(*target), {q1, s1, s2}), tree);
    QCOMPARE(target->allTerminals(), (QList<TerminalWidget *>{q1, s1, s2}));
    QCOMPARE(target->activeTerminal(), s1);
    // One signal for each pane that moved, although they arrive together as one sub-tree.
    QCOMPARE(added.count(), 2);
    QVERIFY(source->allTerminals().isEmpty());
    QCOMPARE(source->activeTerminal(), nullptr);
    QVERIFY(s1->isVisible() && s2->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(s1->isAncestorOf(QApplication::focusWidget()), 5000);

    // Same shell, still answering; clicks count in the new container.
    QCOMPARE(s1->termWidget()->getShellPID(), pid);
    output.clear();
    s1->sendText(QStringLiteral("echo adopted-$((4+4))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(output).contains(QLatin1String("adopted-8")), 15000);
    QWidget *inner = receiverAt(s2, s2->rect().center());
    QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier,
                      inner->mapFrom(s2, s2->rect().center()));
    QCOMPARE(target->activeTerminal(), s2);
}

void TestSplitTerminalWidget::adoptingAllPanesThatDoesNothing()
{
    SplitTerminalWidget target;
    SplitTerminalWidget empty;
    TerminalWidget *only = empty.activeTerminal();
    empty.releaseTerminal(only);
    std::unique_ptr<TerminalWidget> released(only);
    // Takes the pane out of any parent it still has, so that the unique_ptr is its only owner and
    // it is deleted once.
    released->setParent(nullptr);
    Recorder recorder(target);

    // A null source, the target itself and a source without panes must each be refused with false,
    // and leave the target's tree and log untouched.
    QVERIFY(!target.adoptPanesOf(nullptr, Qt::RightEdge));
    QVERIFY(!target.adoptPanesOf(&target, Qt::RightEdge));
    QVERIFY(!target.adoptPanesOf(&empty, Qt::RightEdge));
    QCOMPARE(shape(rootOf(target), recorder.joined), QStringLiteral("H[p1]"));
    QVERIFY(recorder.log.isEmpty());

    // Nothing active here to go beside: the source keeps its panes.
    SplitTerminalWidget source;
    // Emptied by releasing its only pane, which leaves it with no active pane. The refusal has to
    // come before anything is taken from the source, as the count of 1 at the end shows.
    SplitTerminalWidget drained;
    TerminalWidget *drainedPane = drained.activeTerminal();
    drained.releaseTerminal(drainedPane);
    std::unique_ptr<TerminalWidget> gone(drainedPane);
    gone->setParent(nullptr);
    QVERIFY(!drained.adoptPanesOf(&source, Qt::RightEdge));
    QCOMPARE(source.allTerminals().size(), 1);
}

void TestSplitTerminalWidget::dragFromEdge_data()
{
    QTest::addColumn<QPoint>("press"); // in the pane; negative counts from the far edge
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QString>("preview"); // half of the pane, or "none"
    QTest::addColumn<QString>("tree");

    // The new pane always comes after the split one (right, or below), and
    // the preview shows that half whichever way the drag went.
    const int left = Qt::LeftButton;
    QTest::newRow("80 right from the left edge")
        << QPoint(5, 300) << left << QPoint(80, 0) << "right"
        << "H[H[p1,p2]]";
    QTest::newRow("80 left from the right edge")
        << QPoint(-18, 300) << left << QPoint(-80, 0) << "right"
        << "H[H[p1,p2]]";
    QTest::newRow("80 up from the left edge")
        << QPoint(5, 300) << left << QPoint(0, -80) << "bottom"
        << "H[V[p1,p2]]";
    QTest::newRow("80 down from the top edge")
        << QPoint(400, 5) << left << QPoint(0, 80) << "bottom"
        << "H[V[p1,p2]]";
    // The larger distance decides the direction, here 30 across against 20 down, so the right half
    // is previewed. The release still splits nothing: the preview appears on a shorter drag than a
    // split needs.
    QTest::newRow("30 right 20 down is not enough")
        << QPoint(5, 300) << left << QPoint(30, 20) << "right"
        << "H[p1]";
    // With equal distances the vertical direction wins, so the new pane goes below. This row fixes
    // the tie, which a change from one comparison operator to another would flip.
    QTest::newRow("40 right 40 down counts as vertical")
        << QPoint(5, 300) << left << QPoint(40, 40) << "bottom"
        << "H[V[p1,p2]]";
    // The right button asks for the context menu, at the edges too.
    QTest::newRow("right button, 60 left from the top edge")
        << QPoint(400, 5) << int(Qt::RightButton) << QPoint(-60, 0) << "none"
        << "H[p1]";
    QTest::newRow("middle button from the bottom edge")
        << QPoint(400, -5) << int(Qt::MiddleButton) << QPoint(0, -70) << "bottom"
        << "H[V[p1,p2]]";
    // A zero move makes the test send no move events at all, only the press and the release.
    QTest::newRow("release where pressed") << QPoint(5, 300) << left << QPoint(0, 0) << "none"
                                           << "H[p1]";
    QTest::newRow("press in the middle") << QPoint(400, 300) << left << QPoint(80, 0) << "none"
                                         << "H[p1]";
}

void TestSplitTerminalWidget::dragFromEdge()
{
    QFETCH(QPoint, press);
    QFETCH(int, button);
    QFETCH(QPoint, move);
    QFETCH(QString, preview);
    QFETCH(QString, tree);

    SplitTerminalWidget container;
    QVERIFY(showActive(container));
    Recorder recorder(container);
    TerminalWidget *pane = container.activeTerminal();
    QLabel *indicator = indicatorOf(container);
    QVERIFY(indicator && !indicator->isVisible());
    QCOMPARE(indicator->styleSheet(),
             QStringLiteral("background-color: rgba(66, 165, 245, 0.3);"
                            "border: 2px dashed #42A5F5;border-radius: 4px;"));

    // A negative coordinate counts back from the far edge: -18 in a pane 800 wide becomes 782. The
    // real size is used, so the press stays at that distance from the edge whatever the layout
    // takes up.
    if (press.x() < 0)
        press.rx() += pane->width();
    if (press.y() < 0)
        press.ry() += pane->height();
    const QPoint start = pane->mapToGlobal(press);
    QWidget *inner = receiverAt(pane, press);
    QVERIFY(inner != pane->termWidget() && pane->termWidget()->isAncestorOf(inner));
    const auto b = Qt::MouseButton(button);
    QSignalSpy menu(&container, &SplitTerminalWidget::contextMenuRequested);

    sendMouse(inner, QEvent::MouseButtonPress, start, b, b);
    // The menu is asked for on the press itself, once, and by the right button only. That row also
    // expects no preview and no split from the drag that follows.
    QCOMPARE(menu.count(), b == Qt::RightButton ? 1 : 0);
    if (!move.isNull()) {
        // Two moves imitate a drag under way: (80, 0) arrives as (40, 0) and then (80, 0). The
        // preview is checked after the second, so it has to follow the latest position.
        sendMouse(inner, QEvent::MouseMove, start + move / 2, Qt::NoButton, b);
        sendMouse(inner, QEvent::MouseMove, start + move, Qt::NoButton, b);
    }

    // The preview is a child of the container, so its geometry is in the container's coordinates.
    // The pane sits deeper in the tree and has to be mapped through global coordinates to be
    // compared.
    const QRect r(container.mapFromGlobal(pane->mapToGlobal(QPoint(0, 0))), pane->size());
    // Integer halves: a pane 801 wide gives 400, so the right half starts 400 pixels in and is 400
    // wide, leaving out the last column.
    const int w = r.width() / 2;
    const int h = r.height() / 2;
    const QMap<QString, QRect> halves{
        {QStringLiteral("left"), QRect(r.left(), r.top(), w, r.height())},
        {QStringLiteral("right"), QRect(r.left() + w, r.top(), w, r.height())},
        {QStringLiteral("top"), QRect(r.left(), r.top(), r.width(), h)},
        {QStringLiteral("bottom"), QRect(r.left(), r.top() + h, r.width(), h)},
    };
    QCOMPARE(indicator->isVisible(), preview != QLatin1String("none"));
    if (indicator->isVisible())
        QCOMPARE(indicator->geometry(), halves.value(preview));

    sendMouse(inner, QEvent::MouseButtonRelease, start + move, b, Qt::NoButton);
    QVERIFY(!indicator->isVisible());
    QCOMPARE(shape(rootOf(container), recorder.joined), tree);

    // The new pane is where the preview was.
    if (recorder.joined.size() > 1) {
        // The splitter places its children when layout events are handled. Without this the new
        // pane could still report an old position and size.
        QApplication::processEvents();
        TerminalWidget *added = recorder.joined.last();
        const QRect placed(container.mapFromGlobal(added->mapToGlobal(QPoint(0, 0))),
                           added->size());
        const QRect previewed = halves.value(preview);
        // Only the centre is compared, because the splitter handle and rounding shift the real
        // edges by a few pixels from the previewed ones.
        QVERIFY2(previewed.contains(placed.center()),
                 qPrintable(QStringLiteral("new pane at %1,%2 %3x%4, preview %5,%6 %7x%8")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())
                                .arg(previewed.x())
                                .arg(previewed.y())
                                .arg(previewed.width())
                                .arg(previewed.height())));
    }
}

void TestSplitTerminalWidget::pressInsideReachesTheEmulator()
{
    SplitTerminalWidget container;
    QVERIFY(showActive(container));
    TerminalWidget *pane = container.activeTerminal();
    QSignalSpy output(pane, &TerminalWidget::outputReceived);
    // Forty lines leave text at the middle height, where the drag goes. The echoed command
    // contains "$i" and not a number, so "selection-line-40" appears only once the loop has
    // reached its end.
    pane->sendText(QStringLiteral("for i in $(seq 40); do echo quillon-selection-line-$i; done\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(output).contains(QLatin1String("selection-line-40")), 15000);

    // Drag across the text in the middle of the screen: the emulator selects.
    const QPoint from(30, pane->height() / 2);
    // The drag starts 30 pixels in, past the edge zone, and runs level for 170 pixels. That would
    // be long enough to split if it had started at the edge, so an unchanged pane count means
    // something here.
    const QPoint to(200, pane->height() / 2);
    QWidget *inner = receiverAt(pane, from);
    sendMouse(inner, QEvent::MouseButtonPress, pane->mapToGlobal(from), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(inner, QEvent::MouseMove, pane->mapToGlobal(to), Qt::NoButton, Qt::LeftButton);
    sendMouse(inner, QEvent::MouseButtonRelease, pane->mapToGlobal(to), Qt::LeftButton,
              Qt::NoButton);
    const QString selected = pane->termWidget()->selectedText(false);
    QVERIFY2(selected.contains(QLatin1String("selection")), qPrintable(selected));
    QCOMPARE(container.allTerminals().size(), 1);
    QVERIFY(!indicatorOf(container)->isVisible());
}

void TestSplitTerminalWidget::eventsOutsideAGesturePassOn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("release without a press") << int(QEvent::MouseButtonRelease) << QPoint(5, 300);
    QTest::newRow("move without a press") << int(QEvent::MouseMove) << QPoint(5, 300);
    // At 21 pixels from both edges a press already lies too far in to start a gesture. Presses at
    // 5 pixels do start one in the drag test, so the two together bracket the width of the edge
    // zone.
    QTest::newRow("press inside the band") << int(QEvent::MouseButtonPress) << QPoint(21, 21);
    QTest::newRow("double click at the edge") << int(QEvent::MouseButtonDblClick) << QPoint(5, 5);
}

void TestSplitTerminalWidget::eventsOutsideAGesturePassOn()
{
    QFETCH(int, type);
    QFETCH(QPoint, pos);

    SplitTerminalWidget container;
    QVERIFY(showActive(container));
    TerminalWidget *pane = container.activeTerminal();
    QWidget *inner = receiverAt(pane, pos);
    const QPoint global = pane->mapToGlobal(pos);
    // True for a press and for a double click, the two types here during which the left button is
    // held down.
    const bool press = type != QEvent::MouseButtonRelease && type != QEvent::MouseMove;
    QMouseEvent event(QEvent::Type(type), inner->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    // eventFilter() is public in QObject, so calling it through the base works whatever access the
    // container gives its override. Calling it directly shows the return value: false lets the
    // event go on to its receiver.
    QObject *filter = &container;
    QVERIFY(!filter->eventFilter(inner, &event));
    QVERIFY(!indicatorOf(container)->isVisible());
}

void TestSplitTerminalWidget::gestureCutShortHidesThePreview_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the pane is closed") << "close";
    QTest::newRow("the pane is released") << "release";
    QTest::newRow("the button went up elsewhere") << "lost";
}

void TestSplitTerminalWidget::gestureCutShortHidesThePreview()
{
    QFETCH(QString, how);

    SplitTerminalWidget container;
    QVERIFY(showActive(container));
    container.splitVertical();
    TerminalWidget *pane = container.activeTerminal();
    const QPoint press(5, pane->height() / 2);
    const QPoint start = pane->mapToGlobal(press);
    QWidget *inner = receiverAt(pane, press);
    sendMouse(inner, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // A drag of 90 down from the left edge would split on release, so each way of cutting it short
    // has a live gesture and a visible preview to clear.
    sendMouse(inner, QEvent::MouseMove, start + QPoint(0, 90), Qt::NoButton, Qt::LeftButton);
    QLabel *indicator = indicatorOf(container);
    QVERIFY(indicator->isVisible());

    // Stays empty unless the row releases the pane. It then owns the pane and deletes it at the
    // end of the test.
    std::unique_ptr<TerminalWidget> released;
    if (how == QLatin1String("close")) {
        container.closePane();
    } else if (how == QLatin1String("release")) {
        container.releaseTerminal(pane);
        released.reset(pane);
        released->setParent(nullptr);
    } else {
        // A move with no button held means that the release went to some other widget. The gesture
        // has to end here, since no release will follow for it.
        sendMouse(inner, QEvent::MouseMove, start + QPoint(0, 100), Qt::NoButton, Qt::NoButton);
    }
    QVERIFY(!indicator->isVisible());

    // Whatever still arrives from the old gesture splits nothing.
    const int panes = container.allTerminals().size();
    // Lets a closed pane really be destroyed before more events come, so a pointer to it kept by
    // the gesture would be found out. The events below therefore go to the pane that is active now
    // and not to the old inner widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TerminalWidget *other = container.activeTerminal();
    QWidget *otherInner = receiverAt(other, other->rect().center());
    // This move claims the left button is held and lies 120 below the old press. Were the start
    // point still remembered, it would bring the preview back and the release would add a pane.
    sendMouse(otherInner, QEvent::MouseMove, start + QPoint(0, 120), Qt::NoButton, Qt::LeftButton);
    sendMouse(otherInner, QEvent::MouseButtonRelease, start + QPoint(0, 120), Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(container.allTerminals().size(), panes);
    QVERIFY(!indicator->isVisible());
}

QUILLON_TEST_MAIN(TestSplitTerminalWidget)
#include "tst_splitterminalwidget.moc"
