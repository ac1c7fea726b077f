#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/theme.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QWindow>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <qtermwidget.h>

#include <memory>

#include <signal.h>

using namespace WindowFixture;

// Dragging a tab from the tab bar onto an edge of the terminal area moves
// all its panes into the current tab, on that side. Some tests synthesise
// mouse events on the tab bar, where the window watches them; others drive
// the mouse through the window as the platform does.
class TestDropZones : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressOnPlusTracksNothing();
    void zoneAppearsAfterThirtyPixels();
    void shortReleaseMovesNothing();
    void releaseInAZone_data();
    void releaseInAZone();
    void releaseInTheMiddleMovesNothing();
    void draggingTheCurrentTabMovesNothing();
    void sourceWithTwoPanesMovesBoth();
    void leftButtonDragThatReordersTabsMovesThePressedTab();
    void releaseOverTheTabBarNeverMerges_data();
    void releaseOverTheTabBarNeverMerges();
    void mergeMovesEveryPaneWithItsShell();
    void dragEndsWhenSomethingElseTakesTheMouse_data();
    void dragEndsWhenSomethingElseTakesTheMouse();

private:
    MainWindow *makeWindow(int tabs);
    void send(QEvent::Type type, const QPoint &global, Qt::MouseButton button = Qt::RightButton);
    // The mouse as the platform reports it: through the window, to whatever
    // widget lies under the pointer or holds the grab.
    void press(const QPoint &global, Qt::MouseButton button);
    void moveTo(const QPoint &global);
    void release(const QPoint &global, Qt::MouseButton button);
    // Splits tab `index` once and returns its panes.
    QList<QPointer<TerminalWidget>> splitTab(int index);
    QPoint tabCentre(int index) const;
    QPoint areaPoint(double fx, double fy) const; // fractions of the tab area, global

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

void TestDropZones::init()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    modals = std::make_unique<ModalWatcher>();
}

void TestDropZones::cleanup()
{
    window.reset();
    modals.reset();
}

MainWindow *TestDropZones::makeWindow(int count)
{
    window = std::make_unique<MainWindow>();
    isolateUpdateCheck(window.get());
    window->resize(1200, 700);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    for (int i = 1; i < count; ++i)
        action(window.get(), QStringLiteral("&New Tab"))->trigger();
    tabs(window.get())->setCurrentIndex(0);
    return window.get();
}

void TestDropZones::send(QEvent::Type type, const QPoint &global, Qt::MouseButton button)
{
    QTabBar *bar = tabs(window.get())->tabBar();
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(bar->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
    if (type == QEvent::MouseButtonRelease)
        QCoreApplication::processEvents(); // let work deferred past the release run
}

void TestDropZones::press(const QPoint &global, Qt::MouseButton button)
{
    QWindow *handle = window->windowHandle();
    QTest::mousePress(handle, button, Qt::NoModifier, handle->mapFromGlobal(global));
}

void TestDropZones::moveTo(const QPoint &global)
{
    QWindow *handle = window->windowHandle();
    QTest::mouseMove(handle, handle->mapFromGlobal(global));
}

void TestDropZones::release(const QPoint &global, Qt::MouseButton button)
{
    QWindow *handle = window->windowHandle();
    QTest::mouseRelease(handle, button, Qt::NoModifier, handle->mapFromGlobal(global));
    QCoreApplication::processEvents();
}

QList<QPointer<TerminalWidget>> TestDropZones::splitTab(int index)
{
    QTabWidget *t = tabs(window.get());
    const int current = t->currentIndex();
    t->setCurrentIndex(index);
    action(window.get(), QStringLiteral("Split &Side by Side"))->trigger();
    t->setCurrentIndex(current);
    QList<QPointer<TerminalWidget>> panes;
    const auto all = tabAt(window.get(), index)->splitWidget()->allTerminals();
    for (TerminalWidget *pane : all)
        panes << pane;
    return panes;
}

QPoint TestDropZones::tabCentre(int index) const
{
    QTabBar *bar = tabs(window.get())->tabBar();
    return bar->mapToGlobal(bar->tabRect(index).center());
}

QPoint TestDropZones::areaPoint(double fx, double fy) const
{
    QTabWidget *t = tabs(window.get());
    return t->mapToGlobal(QPoint(int(t->width() * fx), int(t->height() * fy)));
}

void TestDropZones::pressOnPlusTracksNothing()
{
    makeWindow(2);
    const QPoint start = tabCentre(2);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, areaPoint(0.5, 0.1));
    QVERIFY(visibleDropZones(window.get()).isEmpty());
    send(QEvent::MouseButtonRelease, areaPoint(0.5, 0.1), Qt::LeftButton);
    // The press on "+" made a new tab, and nothing was merged.
    QCOMPARE(tabs(window.get())->count(), 4);
    QCOMPARE(tabAt(window.get(), 0)->splitWidget()->allTerminals().size(), 1);
    // A right-click on "+" makes none.
    send(QEvent::MouseButtonPress, tabCentre(3), Qt::RightButton);
    send(QEvent::MouseButtonRelease, tabCentre(3), Qt::RightButton);
    QCOMPARE(tabs(window.get())->count(), 4);
}

void TestDropZones::zoneAppearsAfterThirtyPixels()
{
    makeWindow(2);
    // Press on tab 2 while tab 1 is current; with the right button the tab
    // bar does not switch tabs.
    const QPoint start = tabCentre(1);
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, start + QPoint(0, 25));
    QVERIFY(visibleDropZones(window.get()).isEmpty());
    // 31 pixels down from the middle of the tab is below the bar, inside the
    // top quarter of the terminal area.
    send(QEvent::MouseMove, start + QPoint(0, 31));
    QList<QLabel *> zones = visibleDropZones(window.get());
    QCOMPARE(zones.size(), 1);
    QCOMPARE(zones.first()->styleSheet(), Theme::dropZoneStyle(Theme::colors(true)));
    // The zones cover the terminal area below the tab bar, never the bar.
    QWidget *layer = zones.first()->parentWidget();
    QWidget *page = tabs(window.get())->currentWidget();
    const QRect area(page->mapTo(layer, QPoint(0, 0)), page->size());
    QCOMPARE(zones.first()->geometry(),
             QRect(area.left(), area.top(), area.width(), area.height() / 4));
    QTabBar *bar = tabs(window.get())->tabBar();
    const QRect barRect(bar->mapTo(layer, QPoint(0, 0)), bar->size());
    QVERIFY(!zones.first()->geometry().intersects(barRect));
    // Coming back over the bar hides it: a release there reorders.
    send(QEvent::MouseMove, start + QPoint(0, 5));
    QVERIFY(visibleDropZones(window.get()).isEmpty());
    send(QEvent::MouseMove, start + QPoint(0, 40));
    QCOMPARE(visibleDropZones(window.get()).size(), 1);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 40));
    QVERIFY(visibleDropZones(window.get()).isEmpty());
}

void TestDropZones::shortReleaseMovesNothing()
{
    MainWindow *w = makeWindow(2);
    const QPoint start = tabCentre(1);
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, start + QPoint(0, 40));
    QCOMPARE(visibleDropZones(w).size(), 1);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 40));
    QVERIFY(visibleDropZones(w).isEmpty());
    QCOMPARE(tabs(w)->count(), 3);
    QCOMPARE(tabAt(w, 0)->splitWidget()->allTerminals().size(), 1);
}

void TestDropZones::releaseInAZone_data()
{
    QTest::addColumn<double>("fx");
    QTest::addColumn<double>("fy");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("movedFirst"); // the zone says on which side it lands
    QTest::newRow("top quarter") << 0.5 << 0.12 << int(Qt::Vertical) << true;
    QTest::newRow("bottom quarter") << 0.5 << 0.9 << int(Qt::Vertical) << false;
    QTest::newRow("left quarter") << 0.1 << 0.5 << int(Qt::Horizontal) << true;
    QTest::newRow("right quarter") << 0.9 << 0.5 << int(Qt::Horizontal) << false;
    QTest::newRow("over the panel, right of the area")
        << 1.2 << 0.5 << int(Qt::Horizontal) << false;
}

void TestDropZones::releaseInAZone()
{
    QFETCH(double, fx);
    QFETCH(double, fy);
    QFETCH(int, orientation);
    QFETCH(bool, movedFirst);
    MainWindow *w = makeWindow(2);
    TerminalTab *target = tabAt(w, 0);
    QPointer<TerminalTab> source = tabAt(w, 1);
    TerminalWidget *anchor = target->splitWidget()->activeTerminal();
    QPointer<TerminalWidget> moved = source->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(moved));
    const int shell = moved->termWidget()->getShellPID();

    send(QEvent::MouseButtonPress, tabCentre(1));
    send(QEvent::MouseMove, areaPoint(fx, fy));
    send(QEvent::MouseButtonRelease, areaPoint(fx, fy));

    QVERIFY(visibleDropZones(w).isEmpty());
    QTRY_COMPARE(tabs(w)->count(), 2); // once the tab bar is done with the release
    QCOMPARE(currentTab(w), target);
    QTRY_VERIFY(source.isNull()); // deleted later
    QVERIFY(moved);
    QCOMPARE(target->splitWidget()->allTerminals(),
             (QList<TerminalWidget *>{anchor, moved.data()}));
    QCOMPARE(target->splitWidget()->activeTerminal(), moved.data());
    auto *splitter = qobject_cast<QSplitter *>(moved->parentWidget());
    QVERIFY(splitter);
    QCOMPARE(int(splitter->orientation()), orientation);
    QCOMPARE(splitter->widget(movedFirst ? 1 : 0), anchor);
    QCOMPARE(splitter->widget(movedFirst ? 0 : 1), moved.data());
    // Same shell, still alive.
    QCOMPARE(moved->termWidget()->getShellPID(), shell);
}

void TestDropZones::releaseInTheMiddleMovesNothing()
{
    MainWindow *w = makeWindow(2);
    send(QEvent::MouseButtonPress, tabCentre(1));
    send(QEvent::MouseMove, areaPoint(0.5, 0.5));
    QVERIFY(visibleDropZones(w).isEmpty());
    send(QEvent::MouseButtonRelease, areaPoint(0.5, 0.5));
    QCOMPARE(tabs(w)->count(), 3);
    QCOMPARE(tabAt(w, 0)->splitWidget()->allTerminals().size(), 1);
    QCOMPARE(tabAt(w, 1)->splitWidget()->allTerminals().size(), 1);
}

void TestDropZones::draggingTheCurrentTabMovesNothing()
{
    MainWindow *w = makeWindow(2);
    send(QEvent::MouseButtonPress, tabCentre(0));
    send(QEvent::MouseMove, areaPoint(0.5, 0.1));
    send(QEvent::MouseButtonRelease, areaPoint(0.5, 0.1));
    QCOMPARE(tabs(w)->count(), 3);
    QVERIFY(visibleDropZones(w).isEmpty());
}

void TestDropZones::sourceWithTwoPanesMovesBoth()
{
    MainWindow *w = makeWindow(2);
    tabs(w)->setCurrentIndex(1);
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    QPointer<TerminalTab> source = tabAt(w, 1);
    QPointer<TerminalWidget> first = source->splitWidget()->allTerminals().first();
    QPointer<TerminalWidget> active = source->splitWidget()->activeTerminal();
    QVERIFY(first != active);
    tabs(w)->setCurrentIndex(0);
    TerminalWidget *anchor = tabAt(w, 0)->splitWidget()->activeTerminal();

    send(QEvent::MouseButtonPress, tabCentre(1));
    send(QEvent::MouseMove, areaPoint(0.9, 0.5));
    send(QEvent::MouseButtonRelease, areaPoint(0.9, 0.5));
    QTRY_COMPARE(tabs(w)->count(), 2);
    QTRY_VERIFY(source.isNull());
    // No pane ends with the tab: both move, the active one stays active.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first && active);
    QCOMPARE(tabAt(w, 0)->splitWidget()->allTerminals(),
             (QList<TerminalWidget *>{anchor, first.data(), active.data()}));
    QCOMPARE(tabAt(w, 0)->splitWidget()->activeTerminal(), active.data());
}

void TestDropZones::leftButtonDragThatReordersTabsMovesThePressedTab()
{
    MainWindow *w = makeWindow(3);
    TerminalTab *first = tabAt(w, 0);
    TerminalTab *pressed = tabAt(w, 2);
    QPointer<TerminalWidget> moved = pressed->splitWidget()->activeTerminal();

    // The left button selects the pressed tab at once; the merge goes into
    // the tab that was current before.
    send(QEvent::MouseButtonPress, tabCentre(2), Qt::LeftButton);
    // Reorder while dragging: the pressed page changes its index.
    tabs(w)->tabBar()->moveTab(2, 1);
    send(QEvent::MouseMove, areaPoint(0.5, 0.9), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, areaPoint(0.5, 0.9), Qt::LeftButton);

    QTRY_COMPARE(tabs(w)->count(), 3);
    QCOMPARE(currentTab(w), first);
    QVERIFY(first->splitWidget()->allTerminals().contains(moved.data()));
    QCOMPARE(tabAt(w, 1)->splitWidget()->allTerminals().size(), 1);
    QVERIFY(tabs(w)->indexOf(pressed) < 0);
}

namespace {

bool alive(int pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

void TestDropZones::releaseOverTheTabBarNeverMerges_data()
{
    QTest::addColumn<int>("button");
    // The left button moves the tab along the bar; the others only drag.
    QTest::newRow("left button") << int(Qt::LeftButton);
    QTest::newRow("right button") << int(Qt::RightButton);
}

// Reordering a tab that is not the current one: the bar lies above the
// drop zones, so releasing over it never merges.
void TestDropZones::releaseOverTheTabBarNeverMerges()
{
    QFETCH(int, button);
    const auto b = Qt::MouseButton(button);
    MainWindow *w = makeWindow(2);
    TerminalTab *first = tabAt(w, 0);
    TerminalTab *dragged = tabAt(w, 1);
    const QList<QPointer<TerminalWidget>> panes = splitTab(1);
    QCOMPARE(panes.size(), 2);
    QList<int> shells;
    for (const auto &pane : panes) {
        QVERIFY(waitForShell(pane));
        shells << pane->termWidget()->getShellPID();
    }
    QTabBar *bar = tabs(w)->tabBar();

    const QPoint start = tabCentre(1);
    const QPoint end = bar->mapToGlobal(
        QPoint(bar->tabRect(0).left() + 4, start.y() - bar->mapToGlobal(QPoint()).y()));
    press(start, b);
    for (int x = start.x() - 8; x > end.x(); x -= 8) {
        moveTo(QPoint(x, start.y()));
        QVERIFY(visibleDropZones(w).isEmpty());
    }
    moveTo(end);
    QVERIFY(visibleDropZones(w).isEmpty());
    release(end, b);
    QTest::qWait(300); // the bar's own animation, and any deferred work

    QVERIFY(visibleDropZones(w).isEmpty());
    QCOMPARE(tabs(w)->count(), 3);
    QCOMPARE(first->splitWidget()->allTerminals().size(), 1);
    for (int i = 0; i < panes.size(); ++i) {
        QVERIFY(panes.at(i));
        QVERIFY(dragged->splitWidget()->allTerminals().contains(panes.at(i).data()));
        QVERIFY(alive(shells.at(i)));
    }
    if (b == Qt::LeftButton)
        QTRY_COMPARE(tabs(w)->indexOf(dragged), 0);
    else
        QCOMPARE(tabs(w)->indexOf(dragged), 1);
}

// A real drag of a split tab into the lower part of the terminal area: the
// whole tab, both panes with their shells, joins the current one below it.
void TestDropZones::mergeMovesEveryPaneWithItsShell()
{
    MainWindow *w = makeWindow(2);
    TerminalTab *target = tabAt(w, 0);
    QPointer<TerminalTab> source = tabAt(w, 1);
    TerminalWidget *anchor = target->splitWidget()->activeTerminal();
    const QList<QPointer<TerminalWidget>> panes = splitTab(1);
    QList<int> shells;
    for (const auto &pane : panes) {
        QVERIFY(waitForShell(pane));
        shells << pane->termWidget()->getShellPID();
    }
    QPointer<TerminalWidget> sourceActive = source->splitWidget()->activeTerminal();

    const QPoint start = tabCentre(1);
    const QPoint end = areaPoint(0.5, 0.9);
    press(start, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        moveTo(start + (end - start) * i / 10);
    QCOMPARE(visibleDropZones(w).size(), 1);
    release(end, Qt::LeftButton);

    QTRY_COMPARE(tabs(w)->count(), 2);
    QTRY_VERIFY(source.isNull());
    QCOMPARE(currentTab(w), target);
    QCOMPARE(target->splitWidget()->allTerminals(),
             (QList<TerminalWidget *>{anchor, panes.at(0).data(), panes.at(1).data()}));
    QCOMPARE(target->splitWidget()->activeTerminal(), sourceActive.data());
    // Side by side as they were, together below the pane that was there.
    auto *pair = qobject_cast<QSplitter *>(panes.at(0)->parentWidget());
    QVERIFY(pair);
    QCOMPARE(pair->orientation(), Qt::Horizontal);
    QCOMPARE(pair->widget(1), panes.at(1).data());
    auto *outer = qobject_cast<QSplitter *>(anchor->parentWidget());
    QVERIFY(outer);
    QCOMPARE(outer->orientation(), Qt::Vertical);
    QCOMPARE(outer->widget(0), anchor);
    QCOMPARE(outer->widget(1), pair);
    for (int i = 0; i < panes.size(); ++i) {
        QVERIFY(panes.at(i) && panes.at(i)->isVisible());
        QCOMPARE(panes.at(i)->termWidget()->getShellPID(), shells.at(i));
        QVERIFY(alive(shells.at(i)));
    }
    // Still answering.
    QVERIFY(waitForShell(panes.at(0)));
}

void TestDropZones::dragEndsWhenSomethingElseTakesTheMouse_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("command history (Ctrl+Shift+H)") << "history";
    QTest::newRow("settings (Ctrl+,)") << "settings";
    QTest::newRow("a box from a timer (the update notice)") << "notice";
    QTest::newRow("another window is activated") << "deactivated";
    QTest::newRow("a move with no button held") << "no button";
}

// Whatever ends the gesture elsewhere, no drop zone is left over the tabs,
// and the tabs take clicks again.
void TestDropZones::dragEndsWhenSomethingElseTakesTheMouse()
{
    QFETCH(QString, how);
    MainWindow *w = makeWindow(2);
    QTabBar *bar = tabs(w)->tabBar();
    const QPoint start = tabCentre(1);
    const QPoint inZone = areaPoint(0.5, 0.15);
    press(start, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        moveTo(start + (inZone - start) * i / 5);
    QCOMPARE(visibleDropZones(w).size(), 1);

    int zonesUnderTheBox = -1;
    modals->expect([&](QWidget *m) {
        zonesUnderTheBox = visibleDropZones(w).size();
        // The button goes up while the box is open: the window does not see it.
        release(inZone, Qt::LeftButton);
        ModalWatcher::reject(m);
    });
    std::unique_ptr<QWidget> other;
    if (how == QLatin1String("history")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H,
                        Qt::ControlModifier | Qt::ShiftModifier);
    } else if (how == QLatin1String("settings")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    } else if (how == QLatin1String("notice")) {
        QTimer::singleShot(0, w, [w] {
            w->showUpdateNotice(QStringLiteral("9.9.9"), QStringLiteral("https://example.com/"));
        });
        QTRY_COMPARE(modals->handled(), 1);
    } else if (how == QLatin1String("deactivated")) {
        other = std::make_unique<QWidget>();
        other->resize(200, 200);
        other->show();
        QApplication::setActiveWindow(other.get());
        QTRY_VERIFY(!w->isActiveWindow());
        QVERIFY(visibleDropZones(w).isEmpty());
        release(inZone, Qt::LeftButton);
        other.reset();
        QApplication::setActiveWindow(w);
    } else {
        send(QEvent::MouseMove, inZone + QPoint(0, 5), Qt::NoButton);
        release(inZone, Qt::LeftButton);
    }
    if (how != QLatin1String("deactivated") && how != QLatin1String("no button")) {
        QTRY_COMPARE(modals->handled(), 1);
        QCOMPARE(zonesUnderTheBox, 0);
    }
    QCoreApplication::processEvents();
    QVERIFY(visibleDropZones(w).isEmpty());
    QCOMPARE(tabs(w)->count(), 3);
    QCOMPARE(tabAt(w, 0)->splitWidget()->allTerminals().size(), 1);

    // The tabs take a click again.
    QCOMPARE(w->childAt(w->mapFromGlobal(tabCentre(0))), bar);
    QWindow *handle = w->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(tabCentre(0)));
    QTRY_COMPARE(tabs(w)->currentIndex(), 0);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(tabCentre(1)));
    QTRY_COMPARE(tabs(w)->currentIndex(), 1);
    QVERIFY(visibleDropZones(w).isEmpty());
}

QUILLON_TEST_MAIN(TestDropZones)
#include "tst_dropzones.moc"
