/*
 * Opens a real main window with a bash pane and checks the first tab's text as a rename, an escape
 * sequence or a change of folder alters it. Window tests get their window from makeWindow();
 * init() prepares the settings and the dialog watcher before that, and cleanup() destroys both
 * objects after each test or data row. A title goes from the shell to the pane, on to the tab and
 * then to the tab bar, and the shell answers in its own time, so the tests poll for the result.
 * TerminalTab::folderName() is also tested alone, without a window.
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
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

// What a tab's caption shows: titles from the shell or the user, else the
// active pane's folder, with "&" shown as typed. Real windows, real bash.
class TestTabCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderNames_data();
    void folderNames();
    void ampersandIsShownNotAMnemonic_data();
    void ampersandIsShownNotAMnemonic();
    void emptyTitleKeepsTheCaption();
    void captionFollowsTheFolder_data();
    void captionFollowsTheFolder();

private:
    MainWindow *makeWindow();
    // Held by the fixture, not by the test function: a failed check returns early, and cleanup()
    // still destroys the window.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

void TestTabCaptions::initTestCase()
{
    // The test's home is empty: bash reads no start-up file and sets no title.
    qputenv("SHELL", "/bin/bash");
    // An inherited command would run at every prompt and could set a title, which would hide the
    // folder name.
    qunsetenv("PROMPT_COMMAND");
}

void TestTabCaptions::init()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    modals = std::make_unique<ModalWatcher>();
}

void TestTabCaptions::cleanup()
{
    // The window goes first, so the watcher is still there while it closes.
    window.reset();
    modals.reset();
    // A row of captionFollowsTheFolder() sets this. Clearing it here, and not at the end of that
    // test, keeps it from later shells even when a check fails.
    qunsetenv("PROMPT_COMMAND");
}

// The pointer returned is borrowed and valid until cleanup(). A window that does not become active
// logs a warning, and the test goes on.
MainWindow *TestTabCaptions::makeWindow()
{
    window = showIsolatedWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

void TestTabCaptions::folderNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder") << QStringLiteral("/usr/share/doc") << QStringLiteral("doc");
    QTest::newRow("trailing slash") << QStringLiteral("/usr/share/") << QStringLiteral("share");
    QTest::newRow("home") << QDir::homePath() << QStringLiteral("~");
    QTest::newRow("home with slash") << QDir::homePath() + QLatin1Char('/') << QStringLiteral("~");
    // Only home itself becomes "~". A folder below it shows its last part alone, so "src" and not
    // "~/src".
    QTest::newRow("below home") << QDir::homePath() + QStringLiteral("/src")
                                << QStringLiteral("src");
    // Nothing is left of this path once its trailing slash is cut off, yet the name must be "/"
    // and not empty.
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("unknown") << QString() << QString();
}

void TestTabCaptions::folderNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(TerminalTab::folderName(path), name);
}

void TestTabCaptions::ampersandIsShownNotAMnemonic_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("renamed") << QStringLiteral("rename");
    QTest::newRow("title from the shell") << QStringLiteral("shell");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// Brings the same text in by three routes, then checks both how it is shown and that it takes no
// shortcut.
void TestTabCaptions::ampersandIsShownNotAMnemonic()
{
    QFETCH(QString, source);
    MainWindow *w = makeWindow();
    QTabWidget *t = tabs(w);
    TerminalTab *tab = tabAt(w, 0);
    TerminalWidget *pane = tab->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(pane));
    QTemporaryDir parent;
    QVERIFY(parent.isValid());

    if (source == QLatin1String("rename")) {
        // The answer is set up before the action is triggered, since that is what opens the
        // dialog.
        modals->expect([](QWidget *m) { ModalWatcher::acceptInput(m, QStringLiteral("R&D")); });
        action(w, QStringLiteral("&Rename Tab"))->trigger();
    } else if (source == QLatin1String("shell")) {
        // The doubled backslashes leave \033 and \007 for printf, which turns them into ESC and
        // BEL, the start and end of the sequence that sets a title.
        pane->sendText(QStringLiteral("printf '\\033]0;R&D\\007'\n"));
    } else {
        QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("R&D")));
        // The single quotes keep bash from taking "&" as its background operator.
        QVERIFY(runCommand(pane, QStringLiteral("cd '%1/R&D'").arg(parent.path())));
    }
    // The tab keeps the text with one "&"; the doubling belongs to the tab bar's text, so the two
    // are checked separately.
    QTRY_COMPARE_WITH_TIMEOUT(tab->title(), QStringLiteral("R&D"), 15000);
    // Doubled, the tab bar draws one "&" and makes no mnemonic of it.
    QCOMPARE(t->tabText(0), QStringLiteral("R&&D"));

    // Alt+D is readline's kill-word: with another tab current it must not
    // switch back to this one.
    QApplication::setActiveWindow(w); // a closed dialog had been the active window
    action(w, QStringLiteral("&New Tab"))->trigger();
    QCOMPARE(t->currentIndex(), 1);
    TerminalWidget *other = activeTerminal(w);
    other->termWidget()->setFocus();
    // The key below goes to whichever widget has focus. This wait makes sure that it is in the new
    // pane, and not null, for which isAncestorOf() returns false.
    QTRY_VERIFY(other->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(t->currentIndex(), 1);
}

// Clearing the title (printf '\033]0;\007') made the emulator report its own
// name, "QTermWidget", and the tab took that.
void TestTabCaptions::emptyTitleKeepsTheCaption()
{
    MainWindow *w = makeWindow();
    TerminalTab *tab = tabAt(w, 0);
    TerminalWidget *pane = tab->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(pane));
    pane->sendText(QStringLiteral("printf '\\033]0;quillon-before\\007'\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("quillon-before"), 15000);

    // The caption is meant to stay as it is, so the tab bar offers nothing to wait for. The pane's
    // signal tells when the empty title has arrived.
    QSignalSpy titles(pane, &TerminalWidget::titleChanged);
    pane->sendText(QStringLiteral("printf '\\033]0;\\007'\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!titles.isEmpty(), 15000);
    // Confirms that the emulator did fall back to its own name, so the unchanged caption below
    // really tests the tab.
    QCOMPARE(pane->termWidget()->title(), QStringLiteral("QTermWidget"));
    // Looks up the folder as well, which must not replace the earlier title either.
    tab->refreshDirectory();
    QCOMPARE(tabs(w)->tabText(0), QStringLiteral("quillon-before"));

    // A program may name itself so on purpose.
    pane->sendText(QStringLiteral("printf '\\033]2;QTermWidget\\007'\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("QTermWidget"), 15000);
}

void TestTabCaptions::captionFollowsTheFolder_data()
{
    QTest::addColumn<bool>("shellSetsTitle");
    QTest::newRow("shell sets no title") << false;
    // At every prompt, as Debian's ~/.bashrc does (through PS1) for a TERM
    // of xterm*, which the pane has.
    QTest::newRow("shell sets the title") << true;
}

void TestTabCaptions::captionFollowsTheFolder()
{
    QFETCH(bool, shellSetsTitle);
    // Set before the window is made, because the shell receives its environment when it starts.
    // Bash expands ${PWD} at each prompt, so the title changes with the folder.
    if (shellSetsTitle)
        qputenv("PROMPT_COMMAND", "echo -ne \"\\033]0;quillon@host: ${PWD}\\007\"");
    MainWindow *w = makeWindow();
    TerminalTab *tab = tabAt(w, 0);
    TerminalWidget *pane = tab->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(pane));
    QString output;
    QVERIFY(runCommand(pane, QStringLiteral("echo quillon-term-$TERM"), &output));
    // The echoed command line still reads $TERM, so only the command's own output can match. The
    // line end makes sure that nothing follows the value.
    QVERIFY(output.contains(QLatin1String("quillon-term-xterm-256color\r\n")));
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString folder = parent.path() + QStringLiteral("/project");
    QVERIFY(QDir().mkpath(folder));

    pane->sendText(QStringLiteral("cd '%1'\n").arg(folder));
    if (shellSetsTitle) {
        const QString title = QStringLiteral("quillon@host: ") + folder;
        QTRY_COMPARE_WITH_TIMEOUT(tab->title(), title, 15000);
        // The folder is known as well, and the title still wins.
        QTRY_COMPARE_WITH_TIMEOUT(pane->getCurrentDirectory(), folder, 15000);
        tab->refreshDirectory();
        QCOMPARE(tab->title(), title);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("project"), 15000);
    pane->sendText(QStringLiteral("cd ~\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("~"), 15000);
    pane->sendText(QStringLiteral("cd /\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("/"), 15000);

    // A split tab follows its active pane; a rename wins over the folder.
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    // The new pane goes to the project folder while the first stays in "/", so the caption shows
    // which of the two the tab follows.
    TerminalWidget *second = tab->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(second));
    second->sendText(QStringLiteral("cd '%1'\n").arg(folder));
    QTRY_COMPARE_WITH_TIMEOUT(tabs(w)->tabText(0), QStringLiteral("project"), 15000);
    tab->splitWidget()->focusTerminal(pane);
    // Compared without a wait: the caption has to change within focusTerminal(), with no new
    // output from the shell.
    QCOMPARE(tabs(w)->tabText(0), QStringLiteral("/"));
    tab->setTitle(QStringLiteral("mine"));
    // The active pane is in "/", so this refresh would bring "/" back if the name set by hand did
    // not take precedence.
    tab->refreshDirectory();
    QCOMPARE(tabs(w)->tabText(0), QStringLiteral("mine"));
}

QUILLON_TEST_MAIN(TestTabCaptions)
#include "tst_tabcaptions.moc"
