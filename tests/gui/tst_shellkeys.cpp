#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "windowfixture.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTabWidget>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

// Every plain Ctrl+letter reaches the program in the pane: Ctrl+R searches
// bash's history, Ctrl+W deletes a word, Ctrl+F pages in less and vim.
// A real window and a real bash, which reads the terminal raw and says which
// byte came; the window does nothing.
class TestShellKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void plainCtrlLetterReachesTheShell_data();
    void plainCtrlLetterReachesTheShell();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

void TestShellKeys::initTestCase()
{
    // Start-up files of the test's empty home: none.
    qputenv("SHELL", "/bin/bash");
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    // The pane's output as it comes, without waiting for a pause.
    SettingsManager::instance()->setDebounceInterval(0);
    modals = std::make_unique<ModalWatcher>();
    // One window for every key: each row leaves the shell as it found it.
    window = showIsolatedWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(waitForShell(activeTerminal(window.get())));
}

void TestShellKeys::cleanupTestCase()
{
    window.reset();
    modals.reset();
}

void TestShellKeys::plainCtrlLetterReachesTheShell_data()
{
    QTest::addColumn<int>("key");
    for (int letter = 0; letter < 26; ++letter)
        QTest::newRow(qPrintable(QStringLiteral("Ctrl+%1").arg(QChar('A' + letter))))
            << int(Qt::Key_A) + letter;
}

void TestShellKeys::plainCtrlLetterReachesTheShell()
{
    QFETCH(int, key);
    MainWindow *w = window.get();
    QApplication::setActiveWindow(w);
    TerminalWidget *pane = activeTerminal(w);
    QWidget *display = pane->termWidget()->focusProxy();
    display->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), display);

    QString seen;
    QObject context;
    connect(pane, &TerminalWidget::outputReceived, &context,
            [&seen](const QString &text) { seen += text; });
    // Raw: no signal from Ctrl+C, Ctrl+Z or Ctrl+\, no flow control from
    // Ctrl+S and Ctrl+Q, no line editing; the byte as it came, in hex.
    pane->sendText(QStringLiteral("stty raw -echo; echo raw-$((40+2)); "
                                  "printf 'byte-%s-end\\n' \"$(od -An -tx1 -N1 | tr -d ' \\n')\"; "
                                  "stty sane; echo sane-$((40+3))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QLatin1String("raw-42")), 15000);

    // As the X server delivers it: the key, Ctrl, and the control character.
    const char control = char((key - Qt::Key_A) + 1);
    QTest::sendKeyEvent(QTest::Click, display, Qt::Key(key), QString(QLatin1Char(control)),
                        Qt::ControlModifier);

    static const QRegularExpression byte(QStringLiteral("byte-([0-9a-f]*)-end"));
    QTRY_VERIFY_WITH_TIMEOUT(byte.match(seen).hasMatch(), 15000);
    QCOMPARE(byte.match(seen).captured(1),
             QStringLiteral("%1").arg(int(control), 2, 16, QLatin1Char('0')));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QLatin1String("sane-43")), 15000);

    // And the window did nothing.
    QVERIFY(w->isVisible());
    QCOMPARE(tabs(w)->count(), 2);
    QCOMPARE(currentTab(w)->splitWidget()->allTerminals().size(), 1);
    QVERIFY(panel(w)->isVisible());
    QVERIFY(modals->seen().isEmpty());
    auto *searchBar = pane->termWidget()->findChild<QWidget *>(QStringLiteral("SearchBar"));
    QVERIFY(searchBar && searchBar->isHidden());
}

QUILLON_TEST_MAIN(TestShellKeys)
#include "tst_shellkeys.moc"
