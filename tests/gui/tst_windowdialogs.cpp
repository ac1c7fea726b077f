/*
 * Drives a real main window through its search bar, its dialog boxes and its update check, and
 * compares what the user would see with fixed texts. Each test starts with a new ModalWatcher and
 * an empty recorder; the window is built inside the test and torn down by cleanup. A test that
 * opens a dialog first hands modals a handler, then triggers the action, and reads what the
 * handler captured once the call returns. Addresses sent to the desktop end up in the recorder, so
 * a test can count and compare them.
 */
#include "app/mainwindow.h"

#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

// Receives what the update notice asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to stay a slot with this name, because QDesktopServices calls it by the string "open".
    void open(const QUrl &url) { opened << url; }
};

// The window's small dialogs and bars: the search bar, history, about, update
// notice, and the start-up update check.
class TestWindowDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchFindsTextInTheScrollback();
    void searchKeyAgainKeepsTheBarOpen();
    void searchOffersOnlyWhatItDoes();
    void historyDialogListsAndCopies();
    void historyCopyWithoutSelectionDoesNothing();
    void aboutBox();
    void keyboardShortcutsBox();
    void updateNotice_data();
    void updateNotice();
    void startupUpdateCheckShowsTheNotice();

private:
    MainWindow *makeWindow();

    // One recorder serves the whole run, since the URL handlers set in initTestCase keep pointing
    // at it; init empties its list between tests.
    UrlRecorder recorder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

// The schemes include ones the notice must refuse, such as file and sh. If one of those were
// opened by mistake it would land in the recorder and fail the count, instead of reaching the
// desktop.
void TestWindowDialogs::initTestCase()
{
    for (const char *scheme : {"http", "https", "file", "ftp", "mailto", "javascript", "sh"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
}

void TestWindowDialogs::init()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    modals = std::make_unique<ModalWatcher>();
    recorder.opened.clear();
}

void TestWindowDialogs::cleanup()
{
    // The window goes first, so the watcher is still in place while the window is torn down.
    window.reset();
    modals.reset();
}

MainWindow *TestWindowDialogs::makeWindow()
{
    window = showIsolatedWindow();
    // Focus checks depend on this, because QApplication::focusWidget() is null while no window of
    // the application is active. A miss only warns, so tests that don't look at focus can still
    // run.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

namespace {

// The emulator's own search bar; only its name tells it apart.
QWidget *searchBar(TerminalWidget *pane)
{
    return pane->termWidget()->findChild<QWidget *>(QStringLiteral("SearchBar"));
}

} // namespace

// Ctrl+Shift+F opens the pane's search bar.
void TestWindowDialogs::searchFindsTextInTheScrollback()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    // The word comes far above the screen, and the command line holds it
    // only in pieces.
    QVERIFY(runCommand(pane, QStringLiteral("printf 'quillon-%s\\n' needle; seq 1 300")));
    // A marker text: if it is still there at the end, the search has written nothing to the status
    // label.
    statusLabel(w)->setText(QStringLiteral("unchanged"));
    QScrollBar *scroll = pane->termWidget()->findChild<QScrollBar *>();
    QVERIFY(scroll);
    // The view starts at the very bottom, so a smaller value later on proves that the search
    // scrolled it.
    QCOMPARE(scroll->value(), scroll->maximum());

    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *bar = searchBar(pane);
    QVERIFY(bar);
    QTRY_VERIFY(bar->isVisible());
    auto *field = bar->findChild<QLineEdit *>();
    QVERIFY(field);
    // Focus may arrive after the bar is shown, hence the retry. The typing below is sent to the
    // field directly, so only this check shows that a user's keys would go there.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QVERIFY(modals->seen().isEmpty());

    QTest::keyClicks(field, QStringLiteral("quillon-needle"));
    // The emulator selects the match and scrolls it into view.
    QTRY_COMPARE_WITH_TIMEOUT(pane->termWidget()->selectedText(), QStringLiteral("quillon-needle"),
                              10000);
    QVERIFY(scroll->value() < scroll->maximum());
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("unchanged"));

    // Escape closes it, and the keyboard goes back to the pane.
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(bar->isHidden());
    // The bar is itself a child of the terminal widget, so this says something only once the bar
    // is hidden and its field can no longer hold the focus. With no focus widget at all,
    // isAncestorOf gets null and returns false.
    QTRY_VERIFY(pane->termWidget()->isAncestorOf(QApplication::focusWidget()));
}

// Pressed while the bar is open, Ctrl+Shift+F goes back to its field, as in a
// browser, rather than closing it; an empty search changes nothing.
void TestWindowDialogs::searchKeyAgainKeepsTheBarOpen()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    statusLabel(w)->setText(QStringLiteral("unchanged"));
    action(w, QStringLiteral("&Find..."))->trigger();
    QWidget *bar = searchBar(pane);
    QTRY_VERIFY(bar->isVisible());
    auto *field = bar->findChild<QLineEdit *>();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("abc"));

    // Takes the focus out of the field while the bar stays open, so that the next key press has to
    // bring it back.
    pane->termWidget()->setFocus();
    QTRY_VERIFY(pane->termWidget()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QVERIFY(bar->isVisible());
    // The old text is kept and selected, so typing would replace it.
    QCOMPARE(field->selectedText(), QStringLiteral("abc"));

    field->clear();
    // The second case: the key is pressed inside the field itself, with nothing to search for.
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(modals->seen().isEmpty());
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("unchanged"));
}

// The emulator marks only the current match, so the bar does not offer to
// highlight them all.
void TestWindowDialogs::searchOffersOnlyWhatItDoes()
{
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("&Find..."))->trigger();
    QWidget *bar = searchBar(activeTerminal(w));
    QTRY_VERIFY(bar->isVisible());
    QMenu *options = nullptr;
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
        // The menu is recognised by being attached to a tool button, as the other buttons of the
        // bar have none to offer here.
        if (button->menu())
            options = button->menu();
    }
    QVERIFY(options);
    QStringList offered;
    for (QAction *entry : options->actions()) {
        // A hidden action stays in the menu's list, so it is skipped to compare only what the user
        // can see. The comparison below also fixes the order of the entries.
        if (entry->isVisible())
            offered << entry->text();
    }
    QCOMPARE(offered, (QStringList{"Match case", "Regular expression"}));
}

// Feeds two prompt lines straight to the assistant, without running them in a shell, and expects
// the commands back without their "$ " and with the newest first: "npm test" in row 0, "git
// status" in row 1. Choosing row 1 shows that the copy follows the selection and not just the top
// entry.
void TestWindowDialogs::historyDialogListsAndCopies()
{
    MainWindow *w = makeWindow();
    w->assistant()->onTerminalOutput(nullptr, QStringLiteral("$ git status\n$ npm test\n"));
    // Emptied first, so that the text found at the end can only come from the copy.
    QApplication::clipboard()->clear();
    QStringList items;
    modals->expect([&](QWidget *m) {
        QCOMPARE(m->windowTitle(), QStringLiteral("Command History"));
        auto *list = m->findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        list->setCurrentRow(1);
        ModalWatcher::clickButton(m, QStringLiteral("Copy Selected"));
        QVERIFY(m->isVisible()); // stays open after copying
        ModalWatcher::clickButton(m, QStringLiteral("Close"));
    });
    // Returns after the handler has closed the dialog, so items is filled by the next line.
    action(w, QStringLiteral("Command History"))->trigger();
    QCOMPARE(items, (QStringList{"npm test", "git status"}));
    QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("git status"));
}

void TestWindowDialogs::historyCopyWithoutSelectionDoesNothing()
{
    MainWindow *w = makeWindow();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // No list can have -1 rows, so the check for 0 also fails if the dialog never came up.
    int rows = -1;
    modals->expect([&](QWidget *m) {
        rows = m->findChild<QListWidget *>()->count();
        ModalWatcher::clickButton(m, QStringLiteral("Copy Selected"));
        ModalWatcher::clickButton(m, QStringLiteral("Close"));
    });
    action(w, QStringLiteral("Command History"))->trigger();
    QCOMPARE(rows, 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// The watcher records a box as its title, a bar and its text. value(0) gives an empty string when
// no box was seen, so the comparison then fails instead of reading past the end.
void TestWindowDialogs::aboutBox()
{
    MainWindow *w = makeWindow();
    modals->expect([](QWidget *m) { ModalWatcher::reject(m); });
    action(w, QStringLiteral("&About"))->trigger();
    // The program's version; the keys are in their own box.
    QCOMPARE(modals->seen().value(0),
             QStringLiteral("About Quillon|Quillon v" QUILLON_PROJECT_VERSION
                            "\n\nAn intelligent terminal with AI-powered error detection.\n\n"
                            "Help → Keyboard Shortcuts lists the window's keys."));
}

// Every key of the window, from the menus' own table, and no plain
// Ctrl+letter among them.
void TestWindowDialogs::keyboardShortcutsBox()
{
    MainWindow *w = makeWindow();
    QString text;
    modals->expect([&text](QWidget *m) {
        text = qobject_cast<QMessageBox *>(m)->text();
        ModalWatcher::reject(m);
    });
    action(w, QStringLiteral("&Keyboard Shortcuts"))->trigger();
    QCOMPARE(modals->seen().value(0).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("Keyboard Shortcuts"));
    // Each entry runs from the key across the cell border into its description, so a key listed
    // beside the wrong description is not found.
    const QStringList rows{
        "Ctrl+Shift+T</b></td><td>New tab",
        "Ctrl+Shift+W</b></td><td>Close the tab",
        "Ctrl+Shift+R</b></td><td>Rename the tab",
        "Ctrl+Shift+Q</b></td><td>Quit",
        "Ctrl+Shift+C</b></td><td>Copy the selection",
        "Ctrl+Shift+V</b></td><td>Paste",
        "Ctrl+Shift+A</b></td><td>Select the whole scrollback",
        "Ctrl+Shift+F</b></td><td>Search the scrollback",
        "Ctrl+,</b></td><td>Settings",
        "Ctrl+Shift+I</b></td><td>Show or hide the AI panel",
        "Ctrl+Tab</b></td><td>Next tab",
        "Ctrl+Shift+Tab</b></td><td>Previous tab",
        "Ctrl+Shift+D</b></td><td>Split the pane side by side",
        "Ctrl+Shift+O</b></td><td>Split the pane one above the other",
        "Ctrl+Shift+X</b></td><td>Close the pane",
        "Alt+Shift+Left</b></td><td>Go to the pane on the left",
        "Alt+Shift+Right</b></td><td>Go to the pane on the right",
        "Alt+Shift+Up</b></td><td>Go to the pane above",
        "Alt+Shift+Down</b></td><td>Go to the pane below",
        "Ctrl+Shift+H</b></td><td>Command history",
    };
    int from = 0;
    for (const QString &row : rows) {
        // Searching on from the previous match checks the order too: a row that is present but
        // comes too early gives -1, and the failure message names it.
        const int at = text.indexOf(row, from);
        QVERIFY2(at >= 0, qPrintable(row));
        from = at;
    }
    // Matches exactly one capital letter after Ctrl+, so "Ctrl+F" would be caught while
    // "Ctrl+Shift+F", "Ctrl+Tab" and "Ctrl+," pass.
    static const QRegularExpression plainCtrl(QStringLiteral("<b>Ctrl\\+[A-Z]</b>"));
    QVERIFY(!text.contains(plainCtrl));
}

void TestWindowDialogs::updateNotice_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("shown"); // the address as the notice shows it (HTML)
    QTest::newRow("https") << QStringLiteral("https://downloads.example.com/quillon-2.0.0.deb")
                           << true << "https://downloads.example.com/quillon-2.0.0.deb";
    QTest::newRow("http") << QStringLiteral("http://downloads.example.com/q.deb") << true
                          << "http://downloads.example.com/q.deb";
    // Markup in the address is shown as text; a look-alike host in its
    // encoded form, which is what is opened.
    QTest::newRow("markup") << QStringLiteral("https://example.com/<b>x</b>?a=1&b=2") << true
                            << "https://example.com/%3Cb%3Ex%3C/b%3E?a=1&amp;b=2";
    QTest::newRow("look-alike host") << QStringLiteral("https://g\u0456thub.com/q.deb") << true
                                     << "https://xn--gthub-n2e.com/q.deb";
    // From here on the address must be refused, so the shown column stays empty and is not
    // compared.
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false << "";
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false << "";
    QTest::newRow("other scheme") << QStringLiteral("sh:rm -rf ~") << false << "";
    QTest::newRow("empty") << QString() << false << "";
}

// Shows the notice twice for each address: first taking the download if there is one, then
// pressing OK, which must open nothing.
void TestWindowDialogs::updateNotice()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    QFETCH(QString, shown);
    MainWindow *w = makeWindow();
    QString text;
    bool offered = false;
    modals->expect([&](QWidget *m) {
        text = qobject_cast<QMessageBox *>(m)->text();
        // Looks for the button before clicking, because a refused address leaves only OK to close
        // the box with.
        for (QAbstractButton *b : m->findChildren<QAbstractButton *>())
            offered = offered || b->text() == QLatin1String("Download Now");
        if (offered)
            ModalWatcher::clickButton(m, QStringLiteral("Download Now"));
        else
            ModalWatcher::clickButton(m, QStringLiteral("OK"));
    });
    w->showUpdateNotice(QStringLiteral("2.0.0"), url);
    QCOMPARE(modals->seen().value(0).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("Update Available"));
    QVERIFY(text.contains(QStringLiteral("<b>Current version:</b> " QUILLON_PROJECT_VERSION
                                         "<br><b>Latest version:</b> 2.0.0</p>")));
    QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
    // The address is shown before it is opened, and it is the one opened;
    // without a web address there is nothing to download.
    QCOMPARE(offered, opened);
    if (opened) {
        QVERIFY2(text.contains(QStringLiteral("<b>Download from:</b> ") + shown + "</p>"),
                 qPrintable(text));
        QCOMPARE(recorder.opened.first(), QUrl(url, QUrl::TolerantMode));
        // Encoding comes first and HTML escaping second: in the markup row "<b>" turns into
        // "%3Cb%3E", and then the "&" of the query into "&amp;".
        QCOMPARE(recorder.opened.first().toString(QUrl::FullyEncoded).toHtmlEscaped(), shown);
    } else {
        QVERIFY(text.contains(QStringLiteral("names no web address")));
    }

    // OK closes without opening anything.
    recorder.opened.clear();
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("OK")); });
    w->showUpdateNotice(QStringLiteral("2.0.0"), url);
    QVERIFY(recorder.opened.isEmpty());
}

void TestWindowDialogs::startupUpdateCheckShowsTheNotice()
{
    HttpFixture service;
    QVERIFY(service.listen());
    service.setDefaultReply(HttpFixture::Reply::json(
        R"({"latest_version": "9.1.0", "download_url": "https://example.com/q"})"));
    // Built here and not through makeWindow, so that the update check is pointed at the local
    // server before the window is shown.
    window = std::make_unique<MainWindow>();
    isolateUpdateCheck(window.get(), &service);
    window->show();
    QString text;
    // Nothing here triggers the box; it comes up while the retry below runs the event loop.
    modals->expect([&](QWidget *m) {
        text = ModalWatcher::describe(m);
        ModalWatcher::clickButton(m, QStringLiteral("OK"));
    });
    // Once, about three seconds after start.
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 15000);
    QVERIFY(text.contains(QStringLiteral("9.1.0")));
    QCOMPARE(service.requestCount(), 1);
    QCOMPARE(service.lastRequest().path(), QByteArray("/webhook/version_check"));
    // Longer than the start-up delay, so a check repeated at that interval would raise the count.
    QTest::qWait(3500);
    QCOMPARE(service.requestCount(), 1);
}

QUILLON_TEST_MAIN(TestWindowDialogs)
#include "tst_windowdialogs.moc"
