/*
 * Drives a real main window with live shells and checks what closing a tab, a pane or the window
 * does to the programs running there. A typical test builds the window, starts `sleep 300` in a
 * chosen pane, registers the answer to the expected box, and only then sends the key or click. It
 * then compares the boxes seen, the tabs or panes left, and whether the sleep process still
 * exists. The window, the box watcher and the recorded default button are members, renewed around
 * each data row by init() and cleanup(). One test needs no main window and checks the list of
 * running programs that the questions are built on.
 */
#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <qtermwidget.h>

#include <memory>

#include <signal.h>

using namespace WindowFixture;

namespace {

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists. The guard matters
    // because kill() gives 0 and -1 special meanings (the caller's own group, every process it may
    // signal), and startSleep() returns -1 on failure.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The terminal's foreground process group as the kernel has it: the job
// the shell runs, or the shell's own group at its prompt.
qint64 foregroundGroup(TerminalWidget *pane)
{
    // The shell's own stat line is enough, since it also records the foreground group of the
    // terminal that the shell is attached to.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pane->termWidget()->getShellPID()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The second field is the command name in parentheses and may itself hold spaces or brackets,
    // so splitting starts after the last ')'. For `1234 (my sh) S 1000 1234 1234 34816 1300 ...`
    // the list begins S, 1000, 1234, 1234, 34816, 1300, and index 5 is the foreground group, 1300.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    // value() gives an empty array when the line is too short, which converts to 0; alive()
    // rejects that as it does -1.
    return fields.value(5).toLongLong();
}

// Starts `sleep 300` in the pane and returns its process id once it runs.
qint64 startSleep(TerminalWidget *pane)
{
    // Text goes in only once the shell is ready, so that the command is read at a prompt.
    if (!waitForShell(pane))
        return -1;
    pane->sendText(QStringLiteral("sleep 300\n"));
    QElapsedTimer timer;
    timer.start();
    // The shell starts the job some time after the text is sent, so poll for up to 15 seconds
    // while keeping the event loop running.
    while (pane->runningPrograms() != QStringList{QStringLiteral("sleep")}
           && timer.elapsed() < 15000)
        QTest::qWait(20);
    // With job control a job gets its own process group, numbered after its first process. For a
    // lone `sleep` the group id is therefore the process id that alive() needs.
    const qint64 group = foregroundGroup(pane);
    // Looks again because the loop may have ended by timeout; the group could then be the shell's
    // own, which would pass for a living sleeper.
    return pane->runningPrograms() == QStringList{QStringLiteral("sleep")} ? group : -1;
}

void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys go to whatever really has the focus, so callers set it first. A failed QVERIFY here
    // leaves only this helper: the test is marked as failed, but the caller runs on.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, key, modifiers);
}

} // namespace

// Closing a tab, a pane or the window while a program runs in it asks first,
// naming the program; with idle shells it closes at once, as before. Real
// shells, real keys on the focused terminal, real clicks on the tab's ×.
class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runningPrograms_data();
    void runningPrograms();

    void closingATab_data();
    void closingATab();
    void idleTabClosesAtOnce_data();
    void idleTabClosesAtOnce();
    void closingAPane_data();
    void closingAPane();
    void closingTheWindow_data();
    void closingTheWindow();
    void lastTabSaysWhy_data();
    void lastTabSaysWhy();

private:
    MainWindow *makeWindow();
    // Answers the next box with `answer` ("Close", "Cancel", "Return") and
    // notes what it showed.
    void answerNextBox(const QString &answer);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
    // Text of the default button on the last message box answered; empty if there was no box or it
    // had no default button.
    QString boxDefault;
};

void TestClosing::initTestCase()
{
    // bash, as most users have it; the shell's job control is what tells a
    // running program from the prompt.
    qputenv("SHELL", "/bin/bash");
}

void TestClosing::init()
{
    // Written before any window is built, since the tests create theirs after init().
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    // A new watcher for each data row, so seen() holds only the boxes of that row.
    modals = std::make_unique<ModalWatcher>();
    boxDefault.clear();
}

void TestClosing::cleanup()
{
    // The window goes first, while the watcher still exists. This also runs after a failed check,
    // so a row that stops early leaves no window to the next.
    window.reset();
    modals.reset();
}

// The member keeps ownership; the returned pointer is valid until cleanup(). An inactive window
// only gives a warning here, but without a focused widget pressKeys() fails later.
MainWindow *TestClosing::makeWindow()
{
    window = showIsolatedWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

// Must be called before the key or click that opens the box, because a modal box can hold up that
// call until it is answered.
void TestClosing::answerNextBox(const QString &answer)
{
    // `answer` is captured by value, as the handler runs after this function has returned.
    modals->expect([this, answer](QWidget *m) {
        // The default button is read before the answer, which may close the box. Return names no
        // button, so it shows what the default really does.
        if (auto *box = qobject_cast<QMessageBox *>(m))
            boxDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (answer == QLatin1String("Return"))
            QTest::keyClick(m, Qt::Key_Return);
        else
            ModalWatcher::clickButton(m, answer);
    });
}

void TestClosing::runningPrograms_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QString>("stop"); // what ends it

    // \x03 is Ctrl+C: the terminal turns it into an interrupt for the whole foreground group, so
    // it needs no newline and ends both halves of a pipeline.
    QTest::newRow("bash, a program") << "/bin/bash"
                                     << "sleep 300" << QStringList{"sleep"} << "\x03";
    QTest::newRow("bash, a pipeline") << "/bin/bash"
                                      << "sleep 300 | cat" << QStringList{"sleep", "cat"} << "\x03";
    // An interactive shell survives Ctrl+C, so the inner one is left with `exit`.
    QTest::newRow("bash, a shell inside the shell") << "/bin/bash"
                                                    << "sh" << QStringList{"sh"} << "exit\n";
    QTest::newRow("bash, a program by its path")
        << "/bin/bash"
        << "/bin/sleep 300" << QStringList{"sleep"} << "\x03";
    QTest::newRow("sh, a program") << "/bin/sh"
                                   << "sleep 300" << QStringList{"sleep"} << "\x03";
}

void TestClosing::runningPrograms()
{
    QFETCH(QString, shell);
    QFETCH(QString, command);
    QFETCH(QStringList, programs);
    QFETCH(QString, stop);

    // Set before the pane is created, so that its shell is the one named in the row.
    qputenv("SHELL", shell.toLocal8Bit());
    QWidget holder;
    // The holder owns the pane, so both go when the function returns, early returns included.
    // There is no layout, hence the sizes set by hand.
    auto *pane = new TerminalWidget(&holder);
    holder.resize(600, 400);
    pane->resize(600, 400);
    holder.show();
    QVERIFY(waitForShell(pane));
    // At the prompt: the shell alone.
    QCOMPARE(pane->runningPrograms(), QStringList());

    pane->sendText(command + QLatin1Char('\n'));
    // The comparison is exact, order included: `sleep 300 | cat` has to give sleep, then cat, and
    // `/bin/sleep` has to appear without its directory.
    QTRY_COMPARE_WITH_TIMEOUT(pane->runningPrograms(), programs, 15000);
    pane->sendText(stop);
    QVERIFY(waitForShell(pane));
    QCOMPARE(pane->runningPrograms(), QStringList());
    qputenv("SHELL", "/bin/bash");
}

void TestClosing::closingATab_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Ctrl+Shift+W, Cancel") << "Ctrl+Shift+W"
                                          << "Cancel" << false;
    QTest::newRow("Ctrl+Shift+W, Return takes the default") << "Ctrl+Shift+W"
                                                            << "Return" << false;
    QTest::newRow("Ctrl+Shift+W, Close") << "Ctrl+Shift+W"
                                         << "Close" << true;
    QTest::newRow("the tab's ×, Cancel") << "button"
                                         << "Cancel" << false;
    QTest::newRow("the tab's ×, Close") << "button"
                                        << "Close" << true;
}

void TestClosing::closingATab()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    // A QPointer turns null if the tab is deleted, and indexOf() of null is -1, so the check below
    // holds whether the page is already gone or merely removed.
    QPointer<TerminalTab> tab = currentTab(w);
    const qint64 sleeper = startSleep(activeTerminal(w));
    QVERIFY(alive(sleeper));

    answerNextBox(answer);
    if (how == QLatin1String("Ctrl+Shift+W")) {
        activeTerminal(w)->termWidget()->setFocus();
        pressKeys(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        QTabBar *bar = tabs(w)->tabBar();
        QWidget *cross = bar->tabButton(tabs(w)->indexOf(tab), QTabBar::RightSide);
        QVERIFY(cross);
        QTest::mouseClick(cross, Qt::LeftButton);
    }

    // Exactly one entry is expected, so a second question would fail as well as a missing one.
    QCOMPARE(modals->seen(),
             QStringList{
                 "Close this tab?|`sleep` is still running in this tab. Closing the tab ends it."});
    QCOMPARE(boxDefault, QStringLiteral("Cancel"));
    QCOMPARE(tabs(w)->indexOf(tab) < 0, closed);
    // The "+" at the end of the bar counts as a tab: two terminal tabs make 3, and closing one
    // leaves 2.
    QCOMPARE(tabs(w)->count(), closed ? 2 : 3);
    // The process ends some time after its tab, so its death is waited for; after Cancel it must
    // simply still be there.
    if (closed)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(sleeper), 15000);
    else
        QVERIFY(alive(sleeper));
}

void TestClosing::idleTabClosesAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+Shift+W") << "Ctrl+Shift+W";
    QTest::newRow("the tab's ×") << "button";
}

void TestClosing::idleTabClosesAtOnce()
{
    QFETCH(QString, how);
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    QPointer<TerminalTab> tab = currentTab(w);
    QVERIFY(waitForShell(activeTerminal(w)));
    // A program in another tab does not count.
    const qint64 sleeper = startSleep(tabAt(w, 0)->splitWidget()->activeTerminal());
    QVERIFY(alive(sleeper));
    // The new tab is made current again, so the key acts on the idle tab and not on the one with
    // the sleeper.
    tabs(w)->setCurrentWidget(tab);

    if (how == QLatin1String("Ctrl+Shift+W")) {
        activeTerminal(w)->termWidget()->setFocus();
        pressKeys(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        // Index 0 is the busy tab, 1 the idle one and 2 the "+".
        QTest::mouseClick(tabs(w)->tabBar()->tabButton(1, QTabBar::RightSide), Qt::LeftButton);
    }
    QVERIFY(tab.isNull() || tabs(w)->indexOf(tab) < 0);
    QCOMPARE(tabs(w)->count(), 2);
    // No answer was registered in this test, because no box may appear.
    QVERIFY(modals->seen().isEmpty());
    QVERIFY(alive(sleeper));
}

void TestClosing::closingAPane_data()
{
    QTest::addColumn<bool>("busyPaneActive");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("closed");
    const QStringList asked{
        "Close this pane?|`sleep` is still running in this pane. Closing the pane ends it."};
    QTest::newRow("busy pane, Cancel") << true << "Cancel" << asked << false;
    QTest::newRow("busy pane, Close") << true << "Close" << asked << true;
    QTest::newRow("idle pane beside a busy one") << false << "" << QStringList() << true;
}

void TestClosing::closingAPane()
{
    QFETCH(bool, busyPaneActive);
    QFETCH(QString, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, closed);
    MainWindow *w = makeWindow();
    SplitTerminalWidget *split = currentTab(w)->splitWidget();
    TerminalWidget *first = split->activeTerminal();
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *second = split->activeTerminal();
    // The second pane is the one closed in every row; the flag only decides whether the program
    // runs in it or in its neighbour.
    const qint64 sleeper = startSleep(busyPaneActive ? second : first);
    QVERIFY(alive(sleeper));
    QPointer<TerminalWidget> closing = second;

    // An empty answer marks a row in which no question is expected.
    if (!answer.isEmpty())
        answerNextBox(answer);
    second->termWidget()->setFocus();
    // The shortcut closes the active pane, so wait until the focus change has reached the
    // splitter.
    QTRY_COMPARE(split->activeTerminal(), second);
    pressKeys(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);

    QCOMPARE(modals->seen(), boxes);
    if (!boxes.isEmpty())
        QCOMPARE(boxDefault, QStringLiteral("Cancel"));
    QCOMPARE(split->allTerminals().size(), closed ? 1 : 2);
    // Only the address is compared, so `second` may already have been deleted.
    QCOMPARE(split->allTerminals().contains(second), !closed);
    // The sleeper must end only if its own pane was closed; in the idle row it runs in the first
    // pane and has to survive.
    if (closed && busyPaneActive)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(sleeper), 15000);
    else
        QVERIFY(alive(sleeper));
}

void TestClosing::closingTheWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Ctrl+Shift+Q, Cancel") << "Ctrl+Shift+Q" << true << "Cancel" << false;
    QTest::newRow("Ctrl+Shift+Q, Close") << "Ctrl+Shift+Q" << true << "Close" << true;
    QTest::newRow("close request, Cancel") << "request" << true << "Cancel" << false;
    QTest::newRow("close request, Return") << "request" << true << "Return" << false;
    QTest::newRow("close request, Close") << "request" << true << "Close" << true;
    QTest::newRow("Ctrl+Shift+Q, idle shells") << "Ctrl+Shift+Q" << false << "" << true;
    QTest::newRow("close request, idle shells") << "request" << false << "" << true;
}

void TestClosing::closingTheWindow()
{
    QFETCH(QString, how);
    QFETCH(bool, busy);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    TerminalTab *second = currentTab(w);
    second->setTitle(QStringLiteral("build"));
    const qint64 sleeper = busy ? startSleep(activeTerminal(w)) : 0;
    if (busy)
        QVERIFY(alive(sleeper));
    else
        QVERIFY(waitForShell(activeTerminal(w)));
    // The program now runs in a background tab, so the question must cover more than the current
    // tab and name the other by its title, "build".
    tabs(w)->setCurrentIndex(0);

    if (!answer.isEmpty())
        answerNextBox(answer);
    if (how == QLatin1String("Ctrl+Shift+Q")) {
        activeTerminal(w)->termWidget()->setFocus();
        pressKeys(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        // As a window manager's close button or WM_DELETE_WINDOW reaches
        // the program: a close request from the platform to the window.
        w->windowHandle()->close();
    }

    if (busy) {
        QCOMPARE(modals->seen(),
                 QStringList{"Close this window?|`sleep` is still running in “build”. Closing "
                             "the window ends it."});
        QCOMPARE(boxDefault, QStringLiteral("Cancel"));
        // Expected in the Close rows too: the window is only hidden at this point, and the fixture
        // owns it and its shells until cleanup().
        QVERIFY(alive(sleeper));
    } else {
        QVERIFY(modals->seen().isEmpty());
    }
    // `w` can still be read after closing because the unique_ptr holds the window.
    QCOMPARE(w->isVisible(), !closed);
}

void TestClosing::lastTabSaysWhy_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle shell") << false;
    QTest::newRow("a program running") << true;
}

void TestClosing::lastTabSaysWhy()
{
    QFETCH(bool, busy);
    MainWindow *w = makeWindow();
    TerminalTab *only = currentTab(w);
    // The busy row shows that the last-tab rule comes before the question: even a running program
    // brings up no box.
    if (busy)
        QVERIFY(alive(startSleep(activeTerminal(w))));
    else
        QVERIFY(waitForShell(activeTerminal(w)));
    activeTerminal(w)->termWidget()->setFocus();
    pressKeys(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);

    // One terminal tab and the "+", the same count as before the key.
    QCOMPARE(tabs(w)->count(), 2);
    QCOMPARE(currentTab(w), only);
    // Nothing to decide, so nothing asked: only why nothing happened.
    QVERIFY(modals->seen().isEmpty());
    QCOMPARE(statusLabel(w)->text(),
             QStringLiteral("The last tab cannot be closed (Ctrl+Shift+Q quits)"));
    // The explanation is temporary; the label has to return to "Ready" within ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(w)->text(), QStringLiteral("Ready"), 10000);
}

QUILLON_TEST_MAIN(TestClosing)
#include "tst_closing.moc"
