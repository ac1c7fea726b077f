#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

// Dragging a tab from the tab bar onto an edge of the tab area merges its
// active pane into the current tab. Mouse events are synthesised on the tab
// bar, where the window watches them.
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
    void sourceWithTwoPanesMovesItsActivePane();
    void leftButtonDragThatReordersTabsMovesThePressedTab();

private:
    MainWindow *makeWindow(int tabs);
    void send(QEvent::Type type, const QPoint &global, Qt::MouseButton button = Qt::RightButton);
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
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, areaPoint(0.5, 0.1));
    QVERIFY(visibleDropZones(window.get()).isEmpty());
    send(QEvent::MouseButtonRelease, areaPoint(0.5, 0.1));
    // The press on "+" made a new tab, and nothing was merged.
    QCOMPARE(tabs(window.get())->count(), 4);
    QCOMPARE(tabAt(window.get(), 0)->splitWidget()->allTerminals().size(), 1);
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
    // 31 pixels down from the tab bar is inside the top quarter of the area.
    send(QEvent::MouseMove, start + QPoint(0, 31));
    QList<QLabel *> zones = visibleDropZones(window.get());
    QCOMPARE(zones.size(), 1);
    QTabWidget *t = tabs(window.get());
    QCOMPARE(zones.first()->geometry(),
             QRect(t->geometry().left(), t->geometry().top(), t->width(), t->height() / 4));
    // Coming back near the start keeps it.
    send(QEvent::MouseMove, start + QPoint(0, 5));
    QCOMPARE(visibleDropZones(window.get()).size(), 1);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 5));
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
    QTest::newRow("top quarter") << 0.5 << 0.1 << int(Qt::Vertical);
    QTest::newRow("bottom quarter") << 0.5 << 0.9 << int(Qt::Vertical);
    QTest::newRow("left quarter") << 0.1 << 0.5 << int(Qt::Horizontal);
    QTest::newRow("right quarter") << 0.9 << 0.5 << int(Qt::Horizontal);
    QTest::newRow("over the panel, right of the area") << 1.2 << 0.5 << int(Qt::Horizontal);
}

void TestDropZones::releaseInAZone()
{
    QFETCH(double, fx);
    QFETCH(double, fy);
    QFETCH(int, orientation);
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
    QCOMPARE(splitter->widget(0), anchor);
    QCOMPARE(splitter->widget(1), moved.data());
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

void TestDropZones::sourceWithTwoPanesMovesItsActivePane()
{
    MainWindow *w = makeWindow(2);
    tabs(w)->setCurrentIndex(1);
    action(w, QStringLiteral("Split Vertically"))->trigger();
    TerminalTab *source = tabAt(w, 1);
    QPointer<TerminalWidget> stays = source->splitWidget()->allTerminals().first();
    QPointer<TerminalWidget> moves = source->splitWidget()->activeTerminal();
    QVERIFY(stays != moves);
    tabs(w)->setCurrentIndex(0);

    send(QEvent::MouseButtonPress, tabCentre(1));
    send(QEvent::MouseMove, areaPoint(0.9, 0.5));
    send(QEvent::MouseButtonRelease, areaPoint(0.9, 0.5));
    QTRY_COMPARE(tabs(w)->count(), 2);
    QVERIFY(tabAt(w, 0)->splitWidget()->allTerminals().contains(moves.data()));
    QTRY_VERIFY(stays.isNull()); // ended with its tab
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

QUILLON_TEST_MAIN(TestDropZones)
#include "tst_dropzones.moc"
