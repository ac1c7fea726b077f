#include "app/mainwindow.h"

#include "assist/analysismodel.h"
#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "aitestdata.h"
#include "httpfixture.h"
#include "shell/shellintegration.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/tabarea.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace WindowFixture;
using AiTestData::chatAnswer;
using AiTestData::promptOf;

// What the panes' output becomes in the whole window, with real bash and its
// shell integration and a loopback provider: only what programs print is
// read, each card names the command and the pane that printed its error,
// every pane of a split tab is read, and so is output that never pauses.
class TestPaneAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedLineIsNeverReadForErrors();
    void cardNamesTheCommandThatPrintedTheError();
    void lineWithoutANameIsNoOtherCommand_data();
    void lineWithoutANameIsNoOtherCommand();
    void everyPaneIsAnalysedAndNamed();
    void errorInOutputThatNeverPausesIsReported();
    void statusBarSaysWhenTheIntegrationIsOff();

private:
    // A window whose first pane's shell has its integration.
    TerminalWidget *makeWindow();
    // Sends the lines and waits until the shell said that many commands
    // ended.
    static bool run(TerminalWidget *pane, const QString &lines, int commands = 1);
    const AnalysisModel::Card *newestCard() const;

    HttpFixture provider;
    std::unique_ptr<MainWindow> window;
};

void TestPaneAnalysis::initTestCase()
{
    QVERIFY(provider.listen());
}

void TestPaneAnalysis::init()
{
    auto *s = SettingsManager::instance();
    s->setValue(QStringLiteral("app/firstLaunch"), false);
    s->setAIProvider(QStringLiteral("lmstudio"));
    s->setLMStudioUrl(provider.baseUrl() + QStringLiteral("/v1"));
    s->setDebounceInterval(300);
    s->setAutoAnalyze(true);
    s->setShellIntegration(true);
    provider.clearRequests();
    provider.setDefaultReply(HttpFixture::Reply::json(chatAnswer(QStringLiteral("No fix."))));
}

void TestPaneAnalysis::cleanup()
{
    window.reset();
}

TerminalWidget *TestPaneAnalysis::makeWindow()
{
    window = showIsolatedWindow();
    TerminalWidget *pane = activeTerminal(window.get());
    if (!waitForShell(pane))
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    while (!pane->hasShellIntegration() && clock.elapsed() < 15000)
        QTest::qWait(20);
    return pane->hasShellIntegration() ? pane : nullptr;
}

bool TestPaneAnalysis::run(TerminalWidget *pane, const QString &lines, int commands)
{
    QSignalSpy finished(pane, &TerminalWidget::commandFinished);
    pane->sendText(lines);
    QElapsedTimer clock;
    clock.start();
    while (finished.count() < commands && clock.elapsed() < 20000)
        QTest::qWait(20);
    return finished.count() >= commands;
}

const AnalysisModel::Card *TestPaneAnalysis::newestCard() const
{
    const QList<AnalysisModel::Card> &cards = window->assistant()->model()->cards();
    return cards.isEmpty() ? nullptr : &cards.first();
}

void TestPaneAnalysis::typedLineIsNeverReadForErrors()
{
    QTemporaryDir dir;
    TerminalWidget *pane = makeWindow();
    QVERIFY(pane);
    QVERIFY(run(pane, QStringLiteral("cd '%1'\n").arg(dir.path())));

    // They succeed; only their lines hold "fatal", "error" and "missing".
    QVERIFY(run(pane,
                QStringLiteral("echo all good > fatal-report.txt\ntouch missing3.txt\n"
                               "echo no-error-here > /dev/null\n"),
                3));
    QTest::qWait(1500); // detection reports 500 ms after a 300 ms quiet period
    QCOMPARE(provider.requestCount(), 0);
    QVERIFY(window->assistant()->model()->cards().isEmpty());

    // A real error is what the program printed, without the prompt or the
    // line that ran it (which holds a keyword too).
    pane->sendText(QStringLiteral("cat ./quillon-missing-input\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    const QString error = QStringLiteral("cat: ./quillon-missing-input: No such file or directory");
    QCOMPARE(newestCard()->origin.errorText, error);
    const QString prompt = promptOf(provider.lastRequest());
    QVERIFY2(prompt.startsWith(QStringLiteral("Error detected in terminal:\n\n") + error + "\n"),
             qPrintable(prompt));
}

void TestPaneAnalysis::cardNamesTheCommandThatPrintedTheError()
{
    TerminalWidget *pane = makeWindow();
    QVERIFY(pane);
    // The second line is typed before the first one's error is read.
    pane->sendText(QStringLiteral("ls /nonexistent/fast\nsleep 3\n"));
    QTRY_VERIFY_WITH_TIMEOUT(newestCard(), 20000);
    QVERIFY(pane->isCommandRunning());
    const AnalysisModel::Origin &origin = newestCard()->origin;
    QCOMPARE(origin.command, QStringLiteral("ls /nonexistent/fast"));
    QVERIFY(origin.hasExitStatus);
    QCOMPARE(origin.exitStatus, 2);
    const QString shown = panelText(window.get());
    QVERIFY2(shown.contains(QStringLiteral("`ls /nonexistent/fast` exited with 2")),
             qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("sleep 3")), qPrintable(shown));
}

void TestPaneAnalysis::lineWithoutANameIsNoOtherCommand_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("header"); // what the card says of the command; empty: nothing
    // The history leaves it out: "a command", with its own status.
    QTest::newRow("hidden by ignorespace")
        << "HISTCONTROL=ignorespace"
        << " ls /nonexistent/hidden"
        << "ls: cannot access '/nonexistent/hidden': No such file or directory"
        << "A command exited with 2";
    // No command ran: the card names none.
    QTest::newRow("failed history expansion") << "true"
                                              << "echo !quillonnone"
                                              << "bash: !quillonnone: event not found" << QString();
}

void TestPaneAnalysis::lineWithoutANameIsNoOtherCommand()
{
    QFETCH(QString, before);
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(QString, header);
    TerminalWidget *pane = makeWindow();
    QVERIFY(pane);
    // A command that fails before, so that its name and status are at hand.
    QVERIFY(run(pane, QStringLiteral("false\n")));
    QVERIFY(run(pane, before + QLatin1Char('\n')));
    pane->sendText(line + QLatin1Char('\n'));
    QTRY_VERIFY_WITH_TIMEOUT(newestCard(), 20000);
    const AnalysisModel::Origin &origin = newestCard()->origin;
    QCOMPARE(origin.errorText, error);
    QCOMPARE(origin.command, QString());
    QCOMPARE(origin.unnamedCommand, !header.isEmpty());
    const QString shown = panelText(window.get());
    if (!header.isEmpty())
        QVERIFY2(shown.contains(header), qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("`false`")) && !shown.contains(QLatin1String("`true`"))
                 && !shown.contains(QLatin1String("`HISTCONTROL")),
             qPrintable(shown));
    if (header.isEmpty())
        QVERIFY2(!shown.contains(QLatin1String("exited with")), qPrintable(shown));
}

void TestPaneAnalysis::everyPaneIsAnalysedAndNamed()
{
    TerminalWidget *left = makeWindow();
    QVERIFY(left);
    TerminalTab *tab = currentTab(window.get());
    action(window.get(), QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *right = activeTerminal(window.get());
    QVERIFY(right != left);
    QVERIFY(waitForShell(right));
    QTRY_VERIFY_WITH_TIMEOUT(right->hasShellIntegration(), 15000);

    // The right-hand pane's error gets its card, naming the pane.
    right->sendText(QStringLiteral("cat ./quillon-missing-right\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    QCOMPARE(newestCard()->origin.pane.data(), right);
    QCOMPARE(newestCard()->origin.tabCaption, tab->title() + QStringLiteral(" · right"));
    QVERIFY2(panelText(window.get()).contains(tab->title() + QStringLiteral(" · right")),
             qPrintable(panelText(window.get())));

    // Without the first pane, the tab is still read.
    tab->splitWidget()->removeTerminal(left);
    QTRY_COMPARE(tab->splitWidget()->allTerminals().size(), 1);
    right->sendText(QStringLiteral("cat ./quillon-missing-alone\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 2, 20000);
    QCOMPARE(newestCard()->origin.pane.data(), right);
    QCOMPARE(newestCard()->origin.tabCaption, tab->title());

    // A pane moved in from another tab is read there, under its new name.
    auto *area = window->findChild<TabArea *>();
    TerminalTab *other = area->createTab();
    TerminalWidget *moved = other->splitWidget()->activeTerminal();
    QVERIFY(waitForShell(moved));
    area->mergeTab(other, tab, Qt::BottomEdge);
    QCOMPARE(area->tabOf(moved), tab);
    moved->sendText(QStringLiteral("cat ./quillon-missing-moved\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 3, 20000);
    QCOMPARE(newestCard()->origin.pane.data(), moved);
    QCOMPARE(newestCard()->origin.tabCaption, tab->title() + QStringLiteral(" · bottom"));
    QCOMPARE(window->assistant()->model()->cards().size(), 3);
}

void TestPaneAnalysis::errorInOutputThatNeverPausesIsReported()
{
    TerminalWidget *pane = makeWindow();
    QVERIFY(pane);
    // A line every 0.25 s for 15 s, never quiet for 300 ms; the error is
    // the fourth line.
    pane->sendText(QStringLiteral("for i in $(seq 60); do echo tick $i; "
                                  "[ $i = 4 ] && echo 'fatal: tick four failed'; "
                                  "sleep 0.25; done\n"));
    QElapsedTimer clock;
    clock.start();
    // About 1.5 s after the error; the bound allows for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(newestCard(), 8000);
    const qint64 seen = clock.elapsed();
    QVERIFY2(pane->isCommandRunning(), qPrintable(QString::number(seen)));
    QCOMPARE(newestCard()->origin.errorText, QStringLiteral("fatal: tick four failed"));
    pane->sendText(QStringLiteral("\x03"));
    qInfo("card after %lld ms", seen);
}

void TestPaneAnalysis::statusBarSaysWhenTheIntegrationIsOff()
{
    TerminalWidget *pane = makeWindow();
    QVERIFY(pane);
    auto *notice = window->findChild<QLabel *>(QStringLiteral("integrationLabel"));
    QVERIFY(notice);
    QVERIFY(notice->isHidden());
    // The new shell has no hooks.
    pane->sendText(QStringLiteral("exec bash\n"));
    const QString text = QStringLiteral("Shell integration off: ")
                         + ShellIntegration::unavailableReason(QStringLiteral("replaced"));
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), text, 20000);
    QVERIFY(notice->isVisible());
    QCOMPARE(statusLabel(window.get())->text(), QStringLiteral("Ready"));
    // The shell that follows it has them again.
    pane->sendText(QStringLiteral("exit\n"));
    QTRY_VERIFY_WITH_TIMEOUT(notice->isHidden(), 20000);
    QCOMPARE(notice->text(), QString());
}

QUILLON_TEST_MAIN(TestPaneAnalysis)
#include "tst_paneanalysis.moc"
