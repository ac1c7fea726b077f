/*
 * Exercises a real MainWindow the way a user would, through menu entries, key presses and tab
 * clicks, and compares the tabs, panes, dialogs and colours that result. Most tests call
 * makeWindow(), look up an action by its menu text, trigger it and read the widgets back through
 * the WindowFixture helpers. The window and the watcher that answers modal dialogs are shared
 * members, renewed around each test function and data row. A dialog's answer has to be registered
 * with the watcher before the step that opens the dialog. The welcome flag in the settings has to
 * be set before a window is made, because making the window uses it up.
 */
#include "app/mainwindow.h"

#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/tabarea.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "terminal/windowcommands.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "ui/theme.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

// The window frame, its tabs, menus and shortcuts, with real shells.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void construction();
    void welcomeOnFirstStartOnly();
    void welcomeNotShownWhileHidden();

    void tabNumbersAreNeverReused();
    void plusPageStaysLastAndUnselected();
    void closingTheRightmostTabSelectsItsNeighbour();
    void lastTabRefusesToClose();
    void captions_data();
    void captions();
    void rename_data();
    void rename();
    void closedTabsPendingFocusTouchesNothing();
    void newTabTerminalGetsFocus();

    void menuEntries();
    void readmeAndManualListTheKeys();
    void shortcutsAreWindowCommandsWhileTerminalHasFocus();
    void everyShortcutReachesTheWindow_data();
    void everyShortcutReachesTheWindow();
    void tabCycling();
    void splitAndClosePane();
    void toggleAIPanel();
    void everyPaneFollowsFontAndScheme();

private:
    // The fixture keeps ownership, and the pointer returned is good until the next call or
    // cleanup(). The new window is built before the assignment destroys an old one, so a test that
    // plays a restart calls window.reset() first.
    MainWindow *makeWindow(bool show = true);
    // A member rather than a local, so that cleanup() can destroy the window in a fixed order even
    // when a failed check has returned early from the test.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

// Qt Test runs this before each test function and each data row. Clearing the flag here keeps the
// welcome out of tests that are not about it; those that are set it to true again before they make
// a window.
void TestMainWindow::init()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    modals = std::make_unique<ModalWatcher>();
}

void TestMainWindow::cleanup()
{
    // The window goes while the watcher still exists, so a dialog opened during its destruction
    // would not be left without an answer.
    window.reset();
    modals.reset();
}

MainWindow *TestMainWindow::makeWindow(bool show)
{
    window = std::make_unique<MainWindow>();
    // Comes before show() and the wait below, the first point in this function that runs the event
    // loop.
    isolateUpdateCheck(window.get());
    if (show) {
        window->show();
        // Only a warning, because QVERIFY returns without a value and so cannot be used in a
        // function that returns a pointer. A test that depends on the window being exposed then
        // fails at its own check.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
    return window.get();
}

void TestMainWindow::construction()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), true);
    modals->expect([](QWidget *m) { ModalWatcher::reject(m); }); // the welcome
    MainWindow *w = makeWindow(false);

    QCOMPARE(w->windowTitle(), QStringLiteral("Quillon"));
    QCOMPARE(w->size(), QSize(1200, 700));
    // The default asked for is true, so a missing entry would fail here. Only a false that was
    // really stored passes, which shows that making the window uses up the flag, even when the
    // window is never shown.
    QCOMPARE(SettingsManager::instance()->value(QStringLiteral("app/firstLaunch"), true),
             QVariant(false));

    QTabWidget *t = tabs(w);
    QCOMPARE(t->count(), 2);
    // Checked before the event loop gets to run, because the caption changes to the shell's folder
    // once that is known.
    QCOMPARE(t->tabText(0), QStringLiteral("Terminal 1"));
    QCOMPARE(t->tabText(1), QStringLiteral("+"));
    QCOMPARE(t->tabToolTip(1), QStringLiteral("New Tab (Ctrl+Shift+T)"));
    // Both sides are checked because the style decides on which side of a tab the close button
    // sits.
    QVERIFY(!t->tabBar()->tabButton(1, QTabBar::LeftSide));
    QVERIFY(!t->tabBar()->tabButton(1, QTabBar::RightSide));
    QVERIFY(t->tabsClosable());
    QVERIFY(t->isMovable());
    QCOMPARE(t->currentIndex(), 0);
    QVERIFY(tabAt(w, 0));
    QCOMPARE(tabAt(w, 0)->title(), QStringLiteral("Terminal 1"));

    // The tab widget is the tab area's, which sits beside the panel.
    auto *area = qobject_cast<TabArea *>(t->parentWidget());
    QVERIFY(area);
    auto *splitter = qobject_cast<QSplitter *>(area->parentWidget());
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->widget(0), area);
    QCOMPARE(splitter->widget(1), panel(w));

    QCOMPARE(statusLabel(w)->text(), QStringLiteral("Ready"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● LM Studio"));
    QCOMPARE(providerLabel(w)->styleSheet(), Theme::labelStyle(Theme::colors(true).statusReady));

    // The welcome is not shown for a hidden window, even on a first start.
    QTest::qWait(800);
    // Watches for a dialog that should not come, which cannot be polled for; hence the fixed wait
    // before it.
    QCOMPARE(modals->unexpected(), 0);
}

void TestMainWindow::welcomeOnFirstStartOnly()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), true);
    QString title;
    // The lambda writes to a local of this test, so the test must not go on before it has run. The
    // wait on the title below ensures that, since the title is empty until the dialog has
    // appeared.
    modals->expect([&](QWidget *m) {
        title = m->windowTitle();
        ModalWatcher::clickButton(m, QStringLiteral("OK"));
    });
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(title, QStringLiteral("Welcome to Quillon!"), 10000);
    // The program's version and the providers it has, counted.
    const QString welcome = modals->seen().first();
    QVERIFY(welcome.contains(QStringLiteral("🎉 Welcome to Quillon v" QUILLON_PROJECT_VERSION "!")));
    // The count and the names are spelt out, so adding, dropping or reordering a provider means
    // changing this text too.
    QVERIFY2(
        welcome.contains(QStringLiteral("6 AI providers (LM Studio, Ollama, OpenAI, Anthropic, "
                                        "OpenRouter, Google Gemini)")),
        qPrintable(welcome));
    // The keys it names are the window's.
    QVERIFY(welcome.contains(QStringLiteral("<b>Ctrl+Shift+T</b> - New tab")));
    QVERIFY(!welcome.contains(QStringLiteral("<b>Ctrl+T</b>")));

    // Second start: no welcome.
    window.reset();
    // The flag is not touched between the two windows: the first one must have cleared it for this
    // start to be silent.
    makeWindow();
    QTest::qWait(1500);
    QCOMPARE(modals->unexpected(), 0);
    // The one entry is the welcome of the first start; a second would mean it was shown again.
    QCOMPARE(modals->seen().size(), 1);
}

void TestMainWindow::welcomeNotShownWhileHidden()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), true);
    makeWindow(false);
    QTest::qWait(1200);
    QVERIFY(modals->seen().isEmpty());
    // The flag went with the scheduling, so a later start shows nothing either.
    window.reset();
    makeWindow();
    QTest::qWait(1200);
    QVERIFY(modals->seen().isEmpty());
}

// Numbers come from a running count and not from how many tabs are open. With tabs 1 to 4 open and
// "Terminal 2" closed, three remain, yet the next one is "Terminal 5" rather than a second
// "Terminal 4".
void TestMainWindow::tabNumbersAreNeverReused()
{
    MainWindow *w = makeWindow();
    QAction *newTab = action(w, QStringLiteral("&New Tab"));
    QVERIFY(newTab);
    for (int i = 0; i < 3; ++i)
        newTab->trigger();
    QTabWidget *t = tabs(w);
    // Four terminal tabs and the "+" page.
    QCOMPARE(t->count(), 5);
    QCOMPARE(t->tabText(3), QStringLiteral("Terminal 4"));
    QCOMPARE(t->currentIndex(), 3);

    // Calling the signal stands in for a click on the close button. Tab 1 is not the current one
    // (3 is), so this also shows that the index given is what gets closed.
    t->tabCloseRequested(1); // "Terminal 2"
    QCOMPARE(t->count(), 4);
    newTab->trigger();
    QCOMPARE(t->tabText(t->currentIndex()), QStringLiteral("Terminal 5"));
    // Five pages again, so the new tab is at 3 and "+" at 4: new tabs go in just before the last
    // page.
    QCOMPARE(t->currentIndex(), t->count() - 2);
    QCOMPARE(t->tabText(t->count() - 1), QStringLiteral("+"));
}

void TestMainWindow::plusPageStaysLastAndUnselected()
{
    MainWindow *w = makeWindow();
    QTabWidget *t = tabs(w);
    QTabBar *bar = t->tabBar();
    // Told apart by identity: the first tab's caption may already show its
    // shell's folder.
    TerminalTab *first = tabAt(w, 0);

    // A click on "+" makes a new tab in front of it and selects that.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QCOMPARE(t->count(), 3);
    QCOMPARE(t->tabText(1), QStringLiteral("Terminal 2"));
    TerminalTab *second = tabAt(w, 1);
    QCOMPARE(t->tabText(2), QStringLiteral("+"));
    QCOMPARE(t->currentIndex(), 1);

    // Selecting "+" by any other way is redirected.
    t->setCurrentIndex(2);
    // Page 2 is "+", so the selection has to fall back to the terminal tab before it, at 1.
    QCOMPARE(t->currentIndex(), 1);

    // A terminal tab moved behind "+" comes back in front of it...
    bar->moveTab(0, 2);
    // The move gives second, "+", first; putting "+" back at the end gives second, first, "+". The
    // first tab therefore ends at 1 and not at its old place.
    QCOMPARE(t->tabText(2), QStringLiteral("+"));
    QCOMPARE(tabAt(w, 1), first);
    // ...and "+" moved to the front goes back to the end.
    bar->moveTab(2, 0);
    // From second, first, "+" the move gives "+", second, first, and the correction restores the
    // order from before the move.
    QCOMPARE(t->tabText(2), QStringLiteral("+"));
    QCOMPARE(tabAt(w, 0), second);
}

void TestMainWindow::closingTheRightmostTabSelectsItsNeighbour()
{
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    action(w, QStringLiteral("&New Tab"))->trigger();
    QTabWidget *t = tabs(w);
    QCOMPARE(t->currentIndex(), 2);
    action(w, QStringLiteral("&Close Tab"))->trigger();
    QCOMPARE(t->count(), 3);
    // With tab 2 gone, "+" has moved into index 2. The selection must step left to 1, since
    // staying at the same index would land on "+".
    QCOMPARE(t->currentIndex(), 1);
    QCOMPARE(t->tabText(1), QStringLiteral("Terminal 2"));
}

// Tries both ways of closing, the menu entry and the tab's close request, and also a close request
// for "+", which is not a terminal tab and must stay.
void TestMainWindow::lastTabRefusesToClose()
{
    MainWindow *w = makeWindow();
    QTabWidget *t = tabs(w);
    TerminalTab *only = tabAt(w, 0);
    action(w, QStringLiteral("&Close Tab"))->trigger();
    t->tabCloseRequested(0);
    t->tabCloseRequested(1); // "+"
    QCOMPARE(t->count(), 2);
    // Compares the tab itself, because closing it and opening a replacement would leave the count
    // at 2 as well.
    QCOMPARE(tabAt(w, 0), only);
}

void TestMainWindow::captions_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    // 26 letters and 4 digits, exactly the longest caption shown whole. One character more and the
    // first 27 are kept with three dots, which makes 30 again.
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    QTest::newRow("30 characters show whole") << thirty << thirty;
    QTest::newRow("31 characters are shortened")
        << thirty + QStringLiteral("4") << thirty.left(27) + QStringLiteral("...");
    QTest::newRow("short") << QStringLiteral("vim") << QStringLiteral("vim");
}

void TestMainWindow::captions()
{
    QFETCH(QString, title);
    QFETCH(QString, caption);
    MainWindow *w = makeWindow();
    tabAt(w, 0)->setTitle(title);
    QCOMPARE(tabs(w)->tabText(0), caption);
    // Only the caption is cut; the tab keeps the full title.
    QCOMPARE(tabAt(w, 0)->title(), title);
}

// Cancelling and confirming an empty text both leave the tab without a title of its own, so the
// folder still shows. A single blank is not trimmed and counts as a name.
void TestMainWindow::rename_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // Without a title, the tab shows its shell's folder.
    const QString folder = TerminalTab::folderName(QDir::currentPath());
    QTest::newRow("cancel") << false << QStringLiteral("ignored") << folder;
    QTest::newRow("empty text") << true << QString() << folder;
    QTest::newRow("a blank is accepted") << true << QStringLiteral(" ") << QStringLiteral(" ");
    QTest::newRow("name") << true << QStringLiteral("build server")
                          << QStringLiteral("build server");
}

void TestMainWindow::rename()
{
    QFETCH(bool, confirm);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    MainWindow *w = makeWindow();
    // Once the caption follows the folder it stays, so the dialog cannot race it.
    const QString folder = TerminalTab::folderName(QDir::currentPath());
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), folder, 15000);
    QString initial;
    modals->expect([&](QWidget *m) {
        // Read before the answer below replaces the text. If the dialog were of another kind the
        // string would stay empty, and the comparison with the folder would fail.
        initial = qobject_cast<QInputDialog *>(m) ? qobject_cast<QInputDialog *>(m)->textValue()
                                                  : QString();
        if (confirm)
            ModalWatcher::acceptInput(m, typed);
        else
            ModalWatcher::reject(m);
    });
    // This returns only once the dialog has been answered, so the handler has to be registered by
    // now, and the checks below need no waiting.
    action(w, QStringLiteral("&Rename Tab"))->trigger();
    // The watcher's record is the window title and the label text joined by a bar.
    QCOMPARE(modals->seen().value(0), QStringLiteral("Rename Tab|Tab name:"));
    QCOMPARE(initial, folder);
    QCOMPARE(tabAt(w, 0)->title(), expected);
    QCOMPARE(tabs(w)->tabText(0), expected);
}

void TestMainWindow::closedTabsPendingFocusTouchesNothing()
{
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    action(w, QStringLiteral("&Close Tab"))->trigger(); // within its 200 ms
    // Long enough for the 200 ms delay to run out after its tab is gone. What is tested is mainly
    // that the late focus request does no harm; the checks below confirm that the remaining tab is
    // intact.
    QTest::qWait(500);
    QCOMPARE(tabs(w)->count(), 2);
    QVERIFY(activeTerminal(w));
}

void TestMainWindow::newTabTerminalGetsFocus()
{
    MainWindow *w = makeWindow();
    // QApplication::focusWidget() reports a widget only while one of the program's windows is
    // active.
    QApplication::setActiveWindow(w);
    action(w, QStringLiteral("&New Tab"))->trigger();
    QTermWidget *emulator = activeTerminal(w)->termWidget();
    // Focus comes after a delay, and it may rest on the emulator or on a widget inside it, so both
    // are accepted while polling.
    QTRY_VERIFY_WITH_TIMEOUT(emulator->isAncestorOf(QApplication::focusWidget())
                                 || QApplication::focusWidget() == emulator,
                             5000);
}

// Flattens the menu bar into one list: menus in brackets, "-" for separators, and "text|keys" for
// entries, with nothing after the bar where there is no key. Comparing whole lists checks the
// order as well, so a new or moved entry has to be entered here.
void TestMainWindow::menuEntries()
{
    MainWindow *w = makeWindow(false);
    QStringList seen;
    const auto menus = w->menuBar()->actions();
    for (QAction *menuAction : menus) {
        seen << QStringLiteral("[%1]").arg(menuAction->text());
        // Needs each title in the menu bar to carry a menu, since menu() is null for a plain
        // action.
        const auto entries = menuAction->menu()->actions();
        for (QAction *entry : entries) {
            if (entry->isSeparator())
                seen << QStringLiteral("-");
            else
                seen << entry->text() + QLatin1Char('|')
                            + entry->shortcut().toString(QKeySequence::PortableText);
        }
    }
    // No plain Ctrl+letter: those are the shell's. Clear is in Edit alone,
    // and has no key (Ctrl+L is the shell's).
    const QStringList expected{"[&File]",
                               "&New Tab|Ctrl+Shift+T",
                               "&Close Tab|Ctrl+Shift+W",
                               "&Rename Tab|Ctrl+Shift+R",
                               "-",
                               "&Quit|Ctrl+Shift+Q",
                               "[&Edit]",
                               "&Copy|Ctrl+Shift+C",
                               "&Paste|Ctrl+Shift+V",
                               "Select &All|Ctrl+Shift+A",
                               "&Find...|Ctrl+Shift+F",
                               "C&lear|",
                               "-",
                               "&Settings...|Ctrl+,",
                               "[&View]",
                               "Toggle AI Panel|Ctrl+Shift+I",
                               "-",
                               "Next Tab|Ctrl+Tab",
                               "Previous Tab|Ctrl+Shift+Tab",
                               "-",
                               "Split &Side by Side|Ctrl+Shift+D",
                               "Split One A&bove the Other|Ctrl+Shift+O",
                               "Close Pa&ne|Ctrl+Shift+X",
                               "-",
                               "Pane on the Left|Alt+Shift+Left",
                               "Pane on the Right|Alt+Shift+Right",
                               "Pane Above|Alt+Shift+Up",
                               "Pane Below|Alt+Shift+Down",
                               "-",
                               "Command History|Ctrl+Shift+H",
                               "[&Help]",
                               "&Keyboard Shortcuts|",
                               "📝 Send &Feedback...|",
                               "-",
                               "&About|"};
    QCOMPARE(seen, expected);
}

namespace {

// The name is relative to the source tree's root, two levels above the test data. An unreadable
// file gives an empty string, and the caller's search for its heading then fails.
QString sourceFile(const QString &name)
{
    QFile file(QStringLiteral(QUILLON_TEST_DATA_DIR "/../../") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// README's Keyboard table and the manual page list the keys the window has,
// in the menus' order: both are read beside the window's own table.
void TestMainWindow::readmeAndManualListTheKeys()
{
    QStringList keyed;
    QStringList keys;
    for (const WindowCommands::Command &command : WindowCommands::all()) {
        const QString text = WindowCommands::keyText(command.id);
        // A command without a key has no row in either document, so it is left out of both
        // expected lists.
        if (text.isEmpty())
            continue;
        keys << text;
        keyed << QStringLiteral("| %1 | %2 |").arg(text, WindowCommands::purpose(command.id));
    }
    // Keeps the test from passing on empty lists, should the table or the key texts come back
    // empty.
    QVERIFY(keys.size() > 10);

    const QString readme = sourceFile(QStringLiteral("README.md"));
    const int section = readme.indexOf(QLatin1String("\n## Keyboard\n"));
    QVERIFY(section >= 0);
    // Cuts from the heading to the next one of the same level. The search starts one character
    // further on so that it does not find this heading again, and a "###" heading does not end the
    // section because a blank must follow the two signs.
    const QString keyboard
        = readme.mid(section, readme.indexOf(QLatin1String("\n## "), section + 1) - section);
    QStringList rows;
    const QStringList lines = keyboard.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Keeps the body rows: the header is skipped by its first cell, and a rule written as
        // "|---" has no blank after its bar.
        if (line.startsWith(QLatin1String("| ")) && !line.startsWith(QLatin1String("| Keys |")))
            rows << line;
    }
    QCOMPARE(rows, keyed);

    const QString manual = sourceFile(QStringLiteral("data/quillon.1"));
    const int shortcuts = manual.indexOf(QLatin1String(".SH KEYBOARD SHORTCUTS\n"));
    QVERIFY(shortcuts >= 0);
    const QString listed
        = manual.mid(shortcuts, manual.indexOf(QLatin1String("\n.SH "), shortcuts + 1) - shortcuts);
    QStringList named;
    const QStringList manualLines = listed.split(QLatin1Char('\n'));
    // Starts at 1 because each line is judged with the one before it. A key is a ".B " line
    // directly under ".TP", so ".B Ctrl+Shift+T" yields "Ctrl+Shift+T" while bold text elsewhere
    // in the section is passed over.
    for (int i = 1; i < manualLines.size(); ++i) {
        if (manualLines.at(i - 1).startsWith(QLatin1String(".TP"))
            && manualLines.at(i).startsWith(QLatin1String(".B ")))
            named << manualLines.at(i).mid(3);
    }
    QCOMPARE(named, keys);
}

void TestMainWindow::shortcutsAreWindowCommandsWhileTerminalHasFocus()
{
    MainWindow *w = makeWindow();
    QApplication::setActiveWindow(w);
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    terminal->termWidget()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(terminal->isAncestorOf(focused));

    const auto shifted = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::keyClick(focused, Qt::Key_T, shifted);
    QCOMPARE(tabs(w)->count(), 3);
    // Fetched again before each key press: opening a tab can move the focus, and closing one takes
    // its widgets with it, so the earlier pointer may no longer be valid.
    focused = QApplication::focusWidget();
    QTest::keyClick(focused, Qt::Key_W, shifted);
    QCOMPARE(tabs(w)->count(), 2);
    focused = QApplication::focusWidget();
    QTest::keyClick(focused, Qt::Key_I, shifted);
    QVERIFY(panel(w)->isHidden());
}

void TestMainWindow::everyShortcutReachesTheWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QKeySequence>("keys");
    const auto shifted = Qt::CTRL | Qt::SHIFT;
    QTest::newRow("new tab") << "&New Tab" << QKeySequence(shifted | Qt::Key_T);
    QTest::newRow("close tab") << "&Close Tab" << QKeySequence(shifted | Qt::Key_W);
    QTest::newRow("rename tab") << "&Rename Tab" << QKeySequence(shifted | Qt::Key_R);
    QTest::newRow("copy") << "&Copy" << QKeySequence(shifted | Qt::Key_C);
    QTest::newRow("paste") << "&Paste" << QKeySequence(shifted | Qt::Key_V);
    QTest::newRow("select all") << "Select &All" << QKeySequence(shifted | Qt::Key_A);
    QTest::newRow("find") << "&Find..." << QKeySequence(shifted | Qt::Key_F);
    QTest::newRow("settings") << "&Settings..." << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("panel") << "Toggle AI Panel" << QKeySequence(shifted | Qt::Key_I);
    QTest::newRow("next tab") << "Next Tab" << QKeySequence(Qt::CTRL | Qt::Key_Tab);
    // Qt delivers Tab with Shift held as Key_Backtab, so this row sends that key although the menu
    // shows Ctrl+Shift+Tab.
    QTest::newRow("previous tab") << "Previous Tab" << QKeySequence(shifted | Qt::Key_Backtab);
    QTest::newRow("split side by side")
        << "Split &Side by Side" << QKeySequence(shifted | Qt::Key_D);
    QTest::newRow("split one above the other")
        << "Split One A&bove the Other" << QKeySequence(shifted | Qt::Key_O);
    QTest::newRow("close pane") << "Close Pa&ne" << QKeySequence(shifted | Qt::Key_X);
    QTest::newRow("pane on the left")
        << "Pane on the Left" << QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left);
    QTest::newRow("pane on the right")
        << "Pane on the Right" << QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right);
    QTest::newRow("pane above") << "Pane Above" << QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up);
    QTest::newRow("pane below") << "Pane Below" << QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down);
    QTest::newRow("history") << "Command History" << QKeySequence(shifted | Qt::Key_H);
    QTest::newRow("quit") << "&Quit" << QKeySequence(shifted | Qt::Key_Q);
}

// Sends each shortcut to the widget that has the focus inside the terminal, and not to the window,
// to show that the terminal does not swallow it. Each row has a window of its own, so a closed tab
// or a quit does not reach the next row.
void TestMainWindow::everyShortcutReachesTheWindow()
{
    QFETCH(QString, entry);
    QFETCH(QKeySequence, keys);
    MainWindow *w = makeWindow();
    QApplication::setActiveWindow(w);
    TerminalWidget *terminal = activeTerminal(w);
    terminal->termWidget()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() && terminal->isAncestorOf(QApplication::focusWidget()));

    // Copy is there while something is selected.
    terminal->selectAll();
    // Dialogs the entry opens are answered by the watcher.
    QSignalSpy triggered(action(w, entry), &QAction::triggered);
    // The key and its modifiers share one integer, which keyClick() wants apart. Ctrl+Shift+T is
    // 0x06000054: the mask keeps 0x06000000 for the modifiers and leaves 0x54, the key T.
    const int combined = keys[0];
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(combined & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    // Zero would mean that the terminal kept the key or that two actions claim it; more than one,
    // that a single press was handled twice.
    QCOMPARE(triggered.count(), 1);
}

void TestMainWindow::tabCycling()
{
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&New Tab"))->trigger();
    action(w, QStringLiteral("&New Tab"))->trigger();
    QTabWidget *t = tabs(w);
    t->setCurrentIndex(0);
    QAction *next = action(w, QStringLiteral("Next Tab"));
    QAction *previous = action(w, QStringLiteral("Previous Tab"));
    QList<int> visited;
    // Four steps over three terminal tabs, so the end is met more than once and "+", at index 3,
    // gets the chance to be selected wrongly.
    for (int i = 0; i < 4; ++i) {
        next->trigger();
        visited << t->currentIndex();
    }
    // The inner parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the commas of the list.
    QCOMPARE(visited, (QList<int>{1, 2, 2, 2})); // stays on the last terminal tab
    t->setCurrentIndex(0);
    previous->trigger();
    QCOMPARE(t->currentIndex(), 2); // wraps to the end

    // With a single terminal tab neither direction has anywhere to go, and both must stay off "+".
    window.reset();
    w = makeWindow();
    next = action(w, QStringLiteral("Next Tab"));
    next->trigger();
    QCOMPARE(tabs(w)->currentIndex(), 0);
    action(w, QStringLiteral("Previous Tab"))->trigger();
    QCOMPARE(tabs(w)->currentIndex(), 0);
}

void TestMainWindow::splitAndClosePane()
{
    MainWindow *w = makeWindow();
    SplitTerminalWidget *split = currentTab(w)->splitWidget();
    action(w, QStringLiteral("Close Pa&ne"))->trigger();
    // Closing the only pane does nothing. From here the count goes 1, 2, 3 and back to 2.
    QCOMPARE(split->allTerminals().size(), 1);
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    QCOMPARE(split->allTerminals().size(), 2);
    action(w, QStringLiteral("Split One A&bove the Other"))->trigger();
    QCOMPARE(split->allTerminals().size(), 3);
    TerminalWidget *newest = split->allTerminals().last();
    // A split makes the new pane the active one, which is why the next close removes that pane and
    // not an older one.
    QCOMPARE(split->activeTerminal(), newest);
    action(w, QStringLiteral("Close Pa&ne"))->trigger();
    QCOMPARE(split->allTerminals().size(), 2);
    // The pane has been closed, so the pointer is only compared here and must not be followed.
    QVERIFY(!split->allTerminals().contains(newest));
}

void TestMainWindow::toggleAIPanel()
{
    MainWindow *w = makeWindow();
    QAction *toggle = action(w, QStringLiteral("Toggle AI Panel"));
    QVERIFY(panel(w)->isVisible());
    toggle->trigger();
    QVERIFY(panel(w)->isHidden());
    // Reported while the panel is hidden, to show that hiding it only takes it out of sight and
    // loses no message.
    w->assistant()->reportError(QStringLiteral("fatal: arrived while hidden"), QString());
    toggle->trigger();
    QVERIFY(panel(w)->isVisible());
    QTRY_VERIFY(panelText(w).contains(QStringLiteral("fatal: arrived while hidden")));
}

namespace {

// What a pane shows: its emulator's font and the background its colour
// scheme gives the display.
QString lookOf(TerminalWidget *pane)
{
    QTermWidget *emulator = pane->termWidget();
    // The emulator passes its focus to the widget that draws the text, and that widget's palette
    // holds the scheme's background.
    QWidget *display = emulator->focusProxy();
    // One string, such as "Monospace 17pt on #ffffff", so that a failed comparison shows font,
    // size and colour together.
    return QStringLiteral("%1 %2pt on %3")
        .arg(emulator->getTerminalFont().family())
        .arg(emulator->getTerminalFont().pointSize())
        .arg(display->palette().color(display->backgroundRole()).name());
}

} // namespace

// Changes font and scheme with panes in a tab that is not showing and panes that are not active,
// since reaching only the active terminal would be the easy mistake.
void TestMainWindow::everyPaneFollowsFontAndScheme()
{
    MainWindow *w = makeWindow();
    auto *settings = SettingsManager::instance();
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    action(w, QStringLiteral("Split One A&bove the Other"))->trigger();
    // The first pane is not the active one any more.
    currentTab(w)->splitWidget()->focusTerminal(currentTab(w)->splitWidget()->allTerminals().at(1));
    action(w, QStringLiteral("&New Tab"))->trigger();
    action(w, QStringLiteral("Split &Side by Side"))->trigger();

    settings->setFontSize(17);
    settings->setColorScheme(QStringLiteral("BlackOnWhite"));
    // The comparisons below do not wait, so the setters must have reached the panes by the time
    // they return.
    const QString expected = QStringLiteral("%1 17pt on #ffffff").arg(settings->fontFamily());
    QList<TerminalWidget *> panes
        = tabAt(w, 0)->splitWidget()->allTerminals() + tabAt(w, 1)->splitWidget()->allTerminals();
    // Three panes in the first tab, from two splits, and two in the second.
    QCOMPARE(panes.size(), 5);
    for (TerminalWidget *pane : qAsConst(panes))
        QCOMPARE(lookOf(pane), expected);

    // A pane made later starts with them.
    action(w, QStringLiteral("Split One A&bove the Other"))->trigger();
    QCOMPARE(lookOf(activeTerminal(w)), expected);

    // A second change, to values unlike the first, shows that the pane made in between follows
    // later changes too and did not merely start with the right ones.
    settings->setFontSize(10);
    settings->setColorScheme(QStringLiteral("Linux"));
    // Collected again because the list from before lacks the newest pane; there are six now.
    panes = tabAt(w, 0)->splitWidget()->allTerminals() + tabAt(w, 1)->splitWidget()->allTerminals();
    for (TerminalWidget *pane : qAsConst(panes))
        QCOMPARE(lookOf(pane), QStringLiteral("%1 10pt on #000000").arg(settings->fontFamily()));
}

QUILLON_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
