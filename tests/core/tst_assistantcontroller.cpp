/*
 * Drives an AssistantController between fake panes and a fake service that answers or fails only
 * when the test says so. Output, finished commands, selections and direct reports become cards in
 * the controller's model, and the service records the prompts sent for them. In the other
 * direction a command passes the confirmer and ends up in a pane's list of typed text. Terminal
 * output needs the event loop before its card appears, while the other three make theirs within
 * the call, which decides where a test has to wait. init() builds a new set of objects for each
 * row; only the settings outlive it.
 */
#include "assist/assistantcontroller.h"

#include "assist/analysismodel.h"
#include "assist/assistantstatus.h"
#include "core/settingsmanager.h"
#include "fakepanes.h"
#include "fakeservice.h"
#include "testenvironment.h"

#include <QSignalSpy>

#include <memory>

// The assistant between panes and cards, with panes that are bare objects
// and a provider that answers when told: what becomes a card, where a
// confirmed command goes and how it is typed.
class TestAssistantController : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after a test function, and again for each of its
    // data rows, so no card or typed text is carried over.
    void init();
    void cleanup();

    void outputBecomesAReport_data();
    void outputBecomesAReport();
    void historyIsReadFromOutputWithoutIntegration_data();
    void historyIsReadFromOutputWithoutIntegration();
    void onlyFailedCommandsLeaveOutputAlone();
    void errorIsNamedAfterTheCommandThatPrintedIt();
    void finishedCommandBecomesAReport_data();
    void finishedCommandBecomesAReport();
    void selectionIsAskedAboutAsOutput();
    void cardNamesTheCommandThatPrintedTheError_data();
    void cardNamesTheCommandThatPrintedTheError();
    void eachPaneIsAnalysedOnItsOwn();
    void closedPaneTakesItsPendingErrorAlong();
    void statusSaysWhenAShellRunsWithoutIntegration();

    void commandGoesToTheRightPane_data();
    void commandGoesToTheRightPane();
    void programAtTheFrontRaisesTheRisk_data();
    void programAtTheFrontRaisesTheRisk();
    void confirmedCommandIsTypedAfterALineKill_data();
    void confirmedCommandIsTypedAfterALineKill();
    void fixAndRerunAreNotedOnTheCard();

    void rerunTypesTheCorrectedCommand_data();
    void rerunTypesTheCorrectedCommand();

    void statusFollowsTheAnalysis();
    void statusCountsTheAnalysesOut_data();
    void statusCountsTheAnalysesOut();
    void readyWaitsForTheAnalysesOut();

private:
    // The card the next report makes, once the detector has reported.
    const AnalysisModel::Card *awaitCard();

    // Members are destroyed in reverse order, so the controller goes before the service and the
    // panes it works with through raw pointers. Keep the order when adding to these.
    std::unique_ptr<FakePanes> panes;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<AssistantController> controller;
    // The plans the confirmer was shown, in order. An empty list proves that the user was not
    // asked.
    QList<AssistantController::TypingPlan> asked;
    // What the confirmer returns. It is read when the question comes, so a test can refuse one
    // command and accept the next.
    bool answer = true;
    // Set by init(): a is Tab A in /srv/a, b is Tab B in /srv/b and the active one. Most reports
    // come from a, so code that takes the active pane by mistake shows up in the caption or
    // directory.
    QObject *a = nullptr;
    QObject *b = nullptr;
};

// The settings are one object for the whole program, so both switches are set here whatever an
// earlier test left behind.
void TestAssistantController::init()
{
    auto *settings = SettingsManager::instance();
    settings->setAutoAnalyze(true);
    settings->setAnalyzeFailedOnly(false);
    panes = std::make_unique<FakePanes>();
    a = panes->addPane(QStringLiteral("Tab A"), QStringLiteral("/srv/a"));
    b = panes->addPane(QStringLiteral("Tab B"), QStringLiteral("/srv/b"));
    panes->current = b;
    service = std::make_unique<FakeService>();
    controller = std::make_unique<AssistantController>(panes.get());
    // Has to come before the first report, since this service is what records the prompts and
    // holds them until a test answers.
    controller->model()->setService(service.get());
    asked.clear();
    answer = true;
    // Stands in for the question to the user: it keeps the plan for later checks and replies at
    // once.
    controller->setConfirmer([this](const AssistantController::TypingPlan &plan) {
        asked << plan;
        return answer;
    });
}

void TestAssistantController::cleanup()
{
    // The controller was given a raw pointer to the panes and its model one to the service, so it
    // must be gone before either of them.
    controller.reset();
    service.reset();
    panes.reset();
    // Several tests turn this on and may leave early through a failed check, so it is turned off
    // here and not at their ends.
    SettingsManager::instance()->setAnalyzeFailedOnly(false);
}

const AnalysisModel::Card *TestAssistantController::awaitCard()
{
    // The spy sees only what is emitted from now on. That suffices after onTerminalOutput(), whose
    // report needs the event loop, and wait() is what runs it; a card made within an earlier call
    // would be missed.
    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    // Null means that no card came within ten seconds; callers check for it before they use the
    // pointer.
    if (!added.wait(10000))
        return nullptr;
    // The signal's first argument is the id of the new card.
    return controller->model()->card(added.first().first().toInt());
}

void TestAssistantController::outputBecomesAReport_data()
{
    QTest::addColumn<bool>("fromPane");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("directory");
    // The pane that printed it, though another one is active.
    QTest::newRow("from a pane") << true << "Tab A"
                                 << "/srv/a";
    // Output nobody claims is the active pane's.
    QTest::newRow("from no pane") << false << "Tab B"
                                  << "/srv/b";
}

void TestAssistantController::outputBecomesAReport()
{
    QFETCH(bool, fromPane);
    QFETCH(QString, caption);
    QFETCH(QString, directory);
    // Output from no pane borrows the caption and directory of b, yet the card must not claim b:
    // its pane stays null and paneKnown false.
    QObject *pane = fromPane ? a : nullptr;
    controller->onTerminalOutput(pane,
                                 QStringLiteral("cat: notes.txt: No such file or directory\n"));
    const AnalysisModel::Card *card = awaitCard();
    QVERIFY(card);
    QCOMPARE(card->origin.errorText, QStringLiteral("cat: notes.txt: No such file or directory"));
    QCOMPARE(card->origin.tabCaption, caption);
    QCOMPARE(card->origin.directory, directory);
    QCOMPARE(card->origin.pane.data(), pane);
    QCOMPARE(card->origin.paneKnown, fromPane);
    QCOMPARE(card->answer.state, AnalysisModel::State::Analysing);
    QCOMPARE(service->prompts.size(), 1);
}

void TestAssistantController::historyIsReadFromOutputWithoutIntegration_data()
{
    QTest::addColumn<bool>("integrated");
    QTest::addColumn<QStringList>("history");
    QTest::newRow("prompt lines are read") << false << QStringList{"npm test", "git status"};
    // The shell names its commands itself.
    QTest::newRow("the shell names them") << true << QStringList();
}

void TestAssistantController::historyIsReadFromOutputWithoutIntegration()
{
    QFETCH(bool, integrated);
    QFETCH(QStringList, history);
    // Has to be set before the output arrives, since it decides whether prompt lines in that
    // output are read as commands.
    panes->pane(a).integrated = integrated;
    controller->onTerminalOutput(a, QStringLiteral("$ git status\n$ npm test\n"));
    // The newest entry comes first: `git status` was printed before `npm test` and so stands after
    // it.
    QCOMPARE(controller->history().entries(), history);
    // A command named by the shell enters the history in both rows, ahead of what was read from
    // the output. value(0) gives an empty string on an empty list, so a failure here is a failed
    // comparison and not a crash.
    controller->commandStarted(a, QStringLiteral("make"));
    QCOMPARE(controller->history().entries().value(0), QStringLiteral("make"));
}

void TestAssistantController::onlyFailedCommandsLeaveOutputAlone()
{
    SettingsManager::instance()->setAnalyzeFailedOnly(true);
    // Only a is integrated. Its output is left alone because the end of the command will tell
    // whether it failed, while b has no such signal.
    panes->pane(a).integrated = true;
    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    controller->onTerminalOutput(a, QStringLiteral("error: printed by a command that succeeds\n"));
    // Without integration the shell cannot tell how commands end: all
    // output is read.
    controller->onTerminalOutput(b, QStringLiteral("fatal: not a git repository\n"));
    QVERIFY(added.wait(10000));
    QCOMPARE(added.count(), 1);
    QCOMPARE(controller->model()->cards().first().origin.tabCaption, QStringLiteral("Tab B"));
    // A wrong card from a could arrive a little after the one from b, so its absence is proved
    // only by waiting on. wait() returns false when the time runs out.
    QVERIFY(!added.wait(1000));
}

// The detector reports a moment after the output came; by then the user may
// have started the next command, which printed nothing.
void TestAssistantController::errorIsNamedAfterTheCommandThatPrintedIt()
{
    panes->pane(a).integrated = true;
    controller->commandStarted(a, QStringLiteral("cat missing"));
    controller->onTerminalOutput(a, QStringLiteral("cat: missing: No such file or directory\n"));
    // With analysis of all output switched on, the end of a command makes no card itself; it only
    // adds the status to what is known of the command.
    controller->commandFinished(a, QStringLiteral("cat missing"), 1, QString());
    // The event loop has not run since the output came, so the detector's report is still pending
    // when this command starts. Taking the running command at the time of the report would give
    // `echo next`.
    controller->commandStarted(a, QStringLiteral("echo next"));
    const AnalysisModel::Card *card = awaitCard();
    QVERIFY(card);
    QCOMPARE(card->origin.command, QStringLiteral("cat missing"));
    QVERIFY(card->origin.hasExitStatus);
    QCOMPARE(card->origin.exitStatus, 1);
}

void TestAssistantController::finishedCommandBecomesAReport_data()
{
    // When only failed commands are analysed, the end of a command makes the card; otherwise that
    // is left to the output, and the end alone makes none.
    QTest::addColumn<bool>("failedOnly");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorText"); // empty: no card
    // With nothing printed there is no error text to show, so one is made from the line and the
    // status.
    QTest::newRow("failed, printed nothing")
        << true << "ls build/out" << 1 << QString()
        << QStringLiteral("`ls build/out` exited with 1 and printed nothing.");
    // A line the shell could not tell (hidden from the history) has no name.
    QTest::newRow("failed, its line untold, printed nothing")
        << true << QString() << 1 << QString()
        << QStringLiteral("A command exited with 1 and printed nothing.");
    QTest::newRow("failed, printed an error")
        << true << "ls build/out" << 2
        << QStringLiteral("ls: cannot access 'build/out': No such file or directory\n")
        << QStringLiteral("ls: cannot access 'build/out': No such file or directory");
    // Status 0 makes no card, whatever the setting.
    QTest::newRow("succeeded") << true << "ls build/out" << 0 << QString() << QString();
    // Then the output is what is read.
    QTest::newRow("all output is analysed")
        << false << "ls build/out" << 1 << QString() << QString();
}

void TestAssistantController::finishedCommandBecomesAReport()
{
    QFETCH(bool, failedOnly);
    QFETCH(QString, line);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QFETCH(QString, errorText);
    SettingsManager::instance()->setAnalyzeFailedOnly(failedOnly);
    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    // A successful command comes first, so that a card which picked up an old line would say
    // `make`. The numbers 1 and 2 tell the two commands apart.
    controller->commandStarted(a, QStringLiteral("make"));
    controller->commandFinished(a, QStringLiteral("make"), 0, QString(), 1);
    controller->commandStarted(a, line);
    controller->commandFinished(a, line, exitStatus, output, 2);
    // No waiting is needed to prove that there is no card: commandFinished() makes its card before
    // it returns, and no output was sent that could still be reported.
    if (errorText.isEmpty()) {
        QCOMPARE(added.count(), 0);
        return;
    }
    QCOMPARE(added.count(), 1);
    const AnalysisModel::Card &card = controller->model()->cards().first();
    QCOMPARE(card.origin.errorText, errorText);
    // Never the command before.
    QCOMPARE(card.origin.command, line);
    // An empty command can mean that no command is known or that one ran whose line was not told;
    // this flag marks the second case.
    QCOMPARE(card.origin.unnamedCommand, line.isEmpty());
    QVERIFY(card.origin.hasExitStatus);
    QCOMPARE(card.origin.exitStatus, exitStatus);
    QCOMPARE(card.origin.pane.data(), a);
    QCOMPARE(card.origin.tabCaption, QStringLiteral("Tab A"));
    QCOMPARE(card.origin.directory, QStringLiteral("/srv/a"));
}

void TestAssistantController::selectionIsAskedAboutAsOutput()
{
    // Asked for, it is sent though automatic analysis is off; like output,
    // it is cleaned, its end kept, and its secrets withheld off the machine.
    SettingsManager::instance()->setAutoAnalyze(false);
    // It is put at the end of the selection, in the part that survives the cut. Near the start it
    // would be missing from the prompt merely because it was cut off.
    const QString secret = QStringLiteral("AKIA") + QStringLiteral("QUILLONTESTKEY02");
    QString selection;
    // Three times the limit, so the text has to be cut, and the numbered lines make it visible
    // which end was kept.
    for (int i = 0; selection.size() < 3 * AssistantController::MaxSelectionCharacters; ++i)
        selection += QStringLiteral("log line %1\n").arg(i);
    // Colour codes, a carriage return and a blank line surround the last line. The kept text must
    // end exactly with the secret, without any of them.
    selection += QStringLiteral("\x1b[31mexport AWS_ACCESS_KEY_ID=%1\x1b[0m\r\n   \n").arg(secret);
    panes->current = b;
    // The card exists when this returns. The pane passed in decides the directory and caption,
    // although b is active.
    const int id = controller->reportSelection(a, selection);
    SettingsManager::instance()->setAutoAnalyze(true);
    const AnalysisModel::Card *card = controller->model()->card(id);
    QVERIFY(card);
    // The card keeps the secret, since the user sees their own text there; only the prompt goes
    // without it, and the request notes that something was withheld.
    const QString &text = card->origin.errorText;
    QVERIFY(text.size() <= AssistantController::MaxSelectionCharacters);
    // The cut falls at the start of a line: a first line cut in half would not begin like this.
    QVERIFY2(text.startsWith(QStringLiteral("log line ")), qPrintable(text.left(40)));
    QVERIFY2(text.endsWith(QStringLiteral("export AWS_ACCESS_KEY_ID=") + secret),
             qPrintable(text.right(60)));
    QCOMPARE(card->origin.directory, QStringLiteral("/srv/a"));
    QCOMPARE(card->origin.tabCaption, QStringLiteral("Tab A"));
    QCOMPARE(card->answer.state, AnalysisModel::State::Analysing);
    QCOMPARE(service->prompts.size(), 1);
    QVERIFY(!service->prompts.last().contains(secret));
    QVERIFY(!card->request.withheld.isEmpty());

    // Nothing visible, nothing asked.
    QCOMPARE(controller->reportSelection(a, QStringLiteral("\x1b[0m \r\n")), 0);
    // Still the one prompt from before. The id 0 stands for no card, here as a result and in
    // typeCommand() as an argument.
    QCOMPARE(service->prompts.size(), 1);
}

void TestAssistantController::cardNamesTheCommandThatPrintedTheError_data()
{
    // The steps, in order: "start N LINE", "end N STATUS LINE" (the shell's
    // marks, with the command's number), "output" (the batch holding the
    // error, printed by the command of the row), "card" (the detector has
    // reported).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("printedBy"); // "untold", "shell", "command"
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("command"); // the card's
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<int>("exitStatus"); // -1: none yet

    // Typed right after it: the card must not name `sleep 3`.
    QTest::newRow("ended before the card, the next one runs")
        << QStringList{"start 1 ls /nonexistent/fast", "output", "end 1 2 ls /nonexistent/fast",
                       "start 2 sleep 3"}
        << "command"
        << "ls /nonexistent/fast" << 1 << "ls /nonexistent/fast" << false << 2;
    // The command has not ended, so the card names it but has no status.
    QTest::newRow("still running") << QStringList{"start 3 make", "output"} << "command"
                                   << "make" << 3 << "make" << false << -1;
    // The card is made first and the status arrives later, so it has to be added to a card that
    // already exists.
    QTest::newRow("ends after the card")
        << QStringList{"start 3 make", "output", "card", "end 3 2 make"} << "command"
        << "make" << 3 << "make" << false << 2;
    // Another run of the same line is another command.
    QTest::newRow("a later run of the line ended")
        << QStringList{"start 3 make", "output", "start 4 make", "end 4 0 make"} << "command"
        << "make" << 3 << "make" << false << -1;
    // A step without a line gives an empty one. The card must neither fall back to `false`, the
    // command before, nor lose the status 1 that belongs to number 2.
    QTest::newRow("a line the shell could not tell")
        << QStringList{"start 1 false", "end 1 1 false", "start 2", "output", "end 2 1"}
        << "command" << QString() << 2 << QString() << true << 1;
    QTest::newRow("an untold line, after its card")
        << QStringList{"start 2", "output", "card", "end 2 1"} << "command" << QString() << 2
        << QString() << true << 1;
    // A failed history expansion, a syntax error: no command ran.
    QTest::newRow("the shell's reply to a line it did not run")
        << QStringList{"start 1 false", "end 1 1 false", "output"} << "shell" << QString() << 0
        << QString() << false << -1;
    // The shell is silent about its commands, so the card has no command and no status, and is not
    // marked as unnamed either.
    QTest::newRow("a shell that tells nothing")
        << QStringList{"output"} << "untold" << QString() << 0 << QString() << false << -1;
}

void TestAssistantController::cardNamesTheCommandThatPrintedTheError()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, printedBy);
    QFETCH(QString, line);
    QFETCH(int, number);
    QFETCH(QString, command);
    QFETCH(bool, unnamed);
    QFETCH(int, exitStatus);
    // Says who printed the batch. It is handed over with the output, so the card does not depend
    // on which command runs when the detector reports.
    CommandContext printer;
    printer.source = printedBy == QLatin1String("command") ? CommandContext::Source::Command
                     : printedBy == QLatin1String("shell") ? CommandContext::Source::Shell
                                                           : CommandContext::Source::Untold;
    printer.line = line;
    printer.number = quint64(number);
    // Only a shell that tells nothing counts as not integrated; its own replies come from one that
    // is.
    panes->pane(a).integrated = printedBy != QLatin1String("untold");

    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("output")) {
            // Each row has at most one such step, and the final count of one card relies on that.
            controller->onTerminalOutput(a, QStringLiteral("make: *** [all] Error 2\n"), printer);
        } else if (words.first() == QLatin1String("card")) {
            // Runs the event loop until the card is there, so that the steps after it meet a
            // finished card.
            QVERIFY(added.wait(10000));
        } else if (words.first() == QLatin1String("start")) {
            // commandStarted() takes no number: the one in a start step only helps the reader.
            // What ties an end to the output is the number in the printer and the one given to
            // commandFinished().
            controller->commandStarted(a, words.mid(2).join(QLatin1Char(' ')));
        } else {
            // For "end 3 2 make" the words are end, 3, 2 and make: the line is `make`, the status
            // 2 and the number 3. "end 2 1" leaves nothing after the status, which gives an empty
            // line.
            controller->commandFinished(a, words.mid(3).join(QLatin1Char(' ')), words.at(2).toInt(),
                                        QString(), words.at(1).toULongLong());
        }
    }
    // Rows with a "card" step already have theirs; waiting again would run into the time limit and
    // fail.
    if (added.isEmpty())
        QVERIFY(added.wait(10000));
    QCOMPARE(added.count(), 1);
    // Read only after the last step, since an end that comes after the card changes its origin.
    const AnalysisModel::Origin &origin = controller->model()->cards().first().origin;
    QCOMPARE(origin.command, command);
    QCOMPARE(origin.unnamedCommand, unnamed);
    QCOMPARE(origin.hasExitStatus, exitStatus >= 0);
    if (exitStatus >= 0)
        QCOMPARE(origin.exitStatus, exitStatus);
    QCOMPARE(origin.pane.data(), a);
}

void TestAssistantController::eachPaneIsAnalysedOnItsOwn()
{
    // One right after the other: neither error replaces the other.
    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    controller->onTerminalOutput(a, QStringLiteral("cat: notes.txt: No such file or directory\n"));
    controller->onTerminalOutput(b, QStringLiteral("fatal: not a git repository\n"));
    // QSignalSpy::wait() returns at the first signal, so the count is polled until both cards are
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 10000);
    // Keyed by pane, because the order in which the two cards arrive is not part of what is
    // checked.
    QHash<QObject *, AnalysisModel::Origin> origins;
    for (const AnalysisModel::Card &card : controller->model()->cards())
        origins.insert(card.origin.pane.data(), card.origin);
    QCOMPARE(origins.value(a).errorText,
             QStringLiteral("cat: notes.txt: No such file or directory"));
    QCOMPARE(origins.value(a).tabCaption, QStringLiteral("Tab A"));
    QCOMPARE(origins.value(a).directory, QStringLiteral("/srv/a"));
    QCOMPARE(origins.value(b).errorText, QStringLiteral("fatal: not a git repository"));
    QCOMPARE(origins.value(b).tabCaption, QStringLiteral("Tab B"));
    QCOMPARE(origins.value(b).directory, QStringLiteral("/srv/b"));
}

void TestAssistantController::closedPaneTakesItsPendingErrorAlong()
{
    QSignalSpy added(controller->model(), &AnalysisModel::cardAdded);
    controller->onTerminalOutput(a, QStringLiteral("cat: notes.txt: No such file or directory\n"));
    // The pane closes before the event loop runs, while its error is still waiting to be reported.
    panes->closePane(a);
    // The error from b shows that the detector still works, so the missing card of a cannot be put
    // down to a detector that reports nothing.
    controller->onTerminalOutput(b, QStringLiteral("fatal: not a git repository\n"));
    QVERIFY(added.wait(10000));
    QVERIFY(!added.wait(1000));
    QCOMPARE(added.count(), 1);
    QCOMPARE(controller->model()->cards().first().origin.pane.data(), b);
}

void TestAssistantController::statusSaysWhenAShellRunsWithoutIntegration()
{
    AssistantStatus *status = controller->status();
    QSignalSpy changes(status, &AssistantStatus::integrationChanged);
    QCOMPARE(status->integrationText(), QString());
    // A running command is set up first, to show below that it is forgotten when the integration
    // goes.
    controller->commandStarted(a, QStringLiteral("exec bash"));
    QCOMPARE(controller->model()->runningCommand(a), QStringLiteral("exec bash"));

    // What the shell said of its commands no longer holds.
    controller->integrationUnavailable(a, QStringLiteral("PROMPT_COMMAND is read-only"));
    QCOMPARE(status->integrationText(),
             QStringLiteral("Shell integration off: PROMPT_COMMAND is read-only"));
    QCOMPARE(controller->model()->runningCommand(a), QString());
    // The latest pane without it is named; once it has it again, the one
    // before.
    controller->integrationUnavailable(b, QStringLiteral("bash's promptvars option is off"));
    QCOMPARE(status->integrationText(),
             QStringLiteral("Shell integration off: bash's promptvars option is off"));
    // Only b has its integration back, so the text returns to a and its own reason. The reasons
    // are therefore kept for each pane and not overwritten by the latest.
    controller->integrationAvailable(b);
    QCOMPARE(status->integrationText(),
             QStringLiteral("Shell integration off: PROMPT_COMMAND is read-only"));
    panes->closePane(a);
    QCOMPARE(status->integrationText(), QString());
    // One change each for a without integration, b without it, b with it again and a closed. The
    // signal carries the new text, which is empty in the end.
    QCOMPARE(changes.count(), 4);
    QCOMPARE(changes.last().first().toString(), QString());
    // The line of the analyses is another one.
    QCOMPARE(status->text(), QStringLiteral("Ready"));
}

void TestAssistantController::commandGoesToTheRightPane_data()
{
    QTest::addColumn<QString>(
        "origin");                    // of the card: "none" (no card), "a", "a closed", "unknown"
    QTest::addColumn<bool>("active"); // whether a pane is active (pane b)
    QTest::addColumn<QString>("target"); // "a", "b" or "" (nowhere)
    QTest::addColumn<QString>("question");
    // Asked only when the command would go to another terminal than the one it was meant for. The
    // other rows have no question text, though the confirmer is still asked.
    const QString closed
        = QStringLiteral("The terminal this command was meant for has been closed.\n"
                         "Do you want to run it in the active terminal (Tab B) instead?");
    QTest::newRow("no card: the active pane") << "none" << true << "b" << QString();
    QTest::newRow("the card's pane, not the active one") << "a" << true << "a" << QString();
    QTest::newRow("the card's pane closed: the active one, said")
        << "a closed" << true << "b" << closed;
    // This card had no pane to lose, so nothing is said of a closed terminal, unlike in the row
    // before.
    QTest::newRow("a card from no pane: the active one") << "unknown" << true << "b" << QString();
    QTest::newRow("no card and no active pane") << "none" << false << "" << QString();
    // A closed pane with no active one to take its place ends the matter: there is nowhere to type
    // and so nothing to ask.
    QTest::newRow("the card's pane closed, no active pane")
        << "a closed" << false << "" << QString();
}

void TestAssistantController::commandGoesToTheRightPane()
{
    QFETCH(QString, origin);
    QFETCH(bool, active);
    QFETCH(QString, target);
    QFETCH(QString, question);
    // Stays 0 in the rows without a card, which makes typeCommand() choose the active pane.
    int cardId = 0;
    if (origin != QLatin1String("none")) {
        QObject *from = origin == QLatin1String("unknown") ? nullptr : a;
        controller->reportError(QStringLiteral("make: *** [all] Error 2"), QStringLiteral("/srv"),
                                from);
        cardId = controller->model()->cards().first().id;
    }
    // Closed only now, after the card was made, so that the card knew the pane and has lost it.
    if (origin == QLatin1String("a closed"))
        panes->closePane(a);
    if (!active)
        panes->current = nullptr;

    const bool typed = controller->typeCommand(cardId, QStringLiteral("make clean"));
    QCOMPARE(typed, !target.isEmpty());
    // Without a target no pane may be raised and no question asked; the result false is the whole
    // effect.
    if (target.isEmpty()) {
        QVERIFY(asked.isEmpty());
        QVERIFY(panes->shown.isEmpty());
        return;
    }
    QObject *expected = target == QLatin1String("a") ? a : b;
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().pane.data(), expected);
    QCOMPARE(asked.first().question, question);
    QCOMPARE(asked.first().command, QStringLiteral("make clean"));
    // A hex escape in a literal takes in all hex digits that follow it. The m of `make` ends it
    // here; a command starting with a digit or a letter from a to f would have to go into a
    // literal of its own.
    QCOMPARE(panes->pane(expected).typed, QStringList{QStringLiteral("\x05\x15make clean\n")});
    // The pane is in front for the question and after it.
    QVERIFY(panes->shown.size() >= 2);
    for (const QPointer<QObject> &shown : qAsConst(panes->shown))
        QCOMPARE(shown.data(), expected);
    // The other pane must get nothing. The check is left out where a was closed, since that pane
    // is no longer there to look at.
    QObject *other = expected == a ? b : a;
    if (origin != QLatin1String("a closed"))
        QVERIFY(panes->pane(other).typed.isEmpty());
}

void TestAssistantController::programAtTheFrontRaisesTheRisk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("reason"); // the last one; empty: none
    // Names the first program of the list only: the row with `sleep` and `cat` expects the same
    // text as the one with `sleep` alone.
    const QString sleeping
        = QStringLiteral("`sleep` is running in this terminal: the command would be typed into "
                         "it, not run by the shell");
    QTest::newRow("at a prompt") << "make" << QStringList() << int(CommandRisk::Safe) << QString();
    QTest::newRow("a program in front")
        << "make" << QStringList{"sleep", "cat"} << int(CommandRisk::Caution) << sleeping;
    // The running program adds its reason but must not lower the level that the command already
    // has by itself.
    QTest::newRow("dangerous stays dangerous")
        << "rm -rf ~" << QStringList{"sleep"} << int(CommandRisk::Danger) << sleeping;
    // A name of 60 characters is shown with its first 40, which keeps the sentence readable.
    QTest::newRow("a long name is cut")
        << "make" << QStringList{QString(60, QLatin1Char('p'))} << int(CommandRisk::Caution)
        << QStringLiteral("`%1` is running in this terminal: the command would be typed into "
                          "it, not run by the shell")
               .arg(QString(40, QLatin1Char('p')));
}

void TestAssistantController::programAtTheFrontRaisesTheRisk()
{
    QFETCH(QString, command);
    QFETCH(QStringList, programs);
    QFETCH(int, level);
    QFETCH(QString, reason);
    panes->pane(b).programs = programs;
    // The id 0 means no card, so the plan is for the active pane b, whose programs were set above.
    const AssistantController::TypingPlan plan = controller->planTyping(0, command);
    QCOMPARE(plan.pane.data(), b);
    QCOMPARE(int(plan.risk.level), level);
    // The reason about the program comes last, after those about the command itself. On an empty
    // list the index is -1, for which value() gives an empty string, so "none" needs no case of
    // its own.
    QCOMPARE(plan.risk.reasons.value(plan.risk.reasons.size() - 1), reason);
    // Only the plan: nothing is asked or typed.
    QVERIFY(asked.isEmpty());
    QVERIFY(panes->pane(b).typed.isEmpty());
}

void TestAssistantController::confirmedCommandIsTypedAfterALineKill_data()
{
    QTest::addColumn<QString>("how"); // "yes", "no", "closed meanwhile"
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("status");
    // To the end of the line, then kill to its start: what the user had
    // typed is not glued onto the command.
    QTest::newRow("confirmed") << "yes" << QStringList{QStringLiteral("\x05\x15touch x\n")}
                               << QStringLiteral("✅ Executed: touch x");
    QTest::newRow("refused") << "no" << QStringList() << QStringLiteral("Ready");
    QTest::newRow("the pane closed while asking")
        << "closed meanwhile" << QStringList()
        << QStringLiteral("The terminal was closed; the command did not run");
}

void TestAssistantController::confirmedCommandIsTypedAfterALineKill()
{
    QFETCH(QString, how);
    QFETCH(QStringList, typed);
    QFETCH(QString, status);
    // Replaces the confirmer from init(), because a row can close the pane in the middle of the
    // question. A yes is then worth nothing, so the pane has to be looked at again after the
    // answer.
    controller->setConfirmer([this, how](const AssistantController::TypingPlan &plan) {
        asked << plan;
        if (how == QLatin1String("closed meanwhile"))
            panes->closePane(b);
        return how != QLatin1String("no");
    });
    const bool done = controller->typeCommand(0, QStringLiteral("touch x"));
    QCOMPARE(done, !typed.isEmpty());
    QCOMPARE(asked.size(), 1);
    // The keys are part of the plan and complete before the user answers, so they are the same in
    // the rows where nothing gets typed.
    QCOMPARE(asked.first().keys, QStringLiteral("\x05\x15touch x\n"));
    // A pane that was closed has no list of typed text left to compare.
    if (how != QLatin1String("closed meanwhile"))
        QCOMPARE(panes->pane(b).typed, typed);
    // Nothing goes anywhere else.
    QVERIFY(panes->pane(a).typed.isEmpty());
    QCOMPARE(controller->status()->text(), status);
}

void TestAssistantController::fixAndRerunAreNotedOnTheCard()
{
    using Outcome = AnalysisModel::Outcome;
    // With this setting the failed command makes its card within commandFinished(), so the id can
    // be read right after it.
    SettingsManager::instance()->setAnalyzeFailedOnly(true);
    controller->commandStarted(a, QStringLiteral("ls build/out"));
    controller->commandFinished(a, QStringLiteral("ls build/out"), 2, QString());
    const int id = controller->model()->cards().first().id;

    // A refused fix leaves no trace on the card, and the same fix can be offered again.
    answer = false;
    controller->runFix(id, QStringLiteral("mkdir -p build/out"));
    QCOMPARE(controller->model()->card(id)->fix.outcome, Outcome::None);

    answer = true;
    // The card says that the fix runs as soon as it is typed, before the shell reports anything.
    controller->runFix(id, QStringLiteral("mkdir -p build/out"));
    QCOMPARE(controller->model()->card(id)->fix.outcome, Outcome::FixRunning);
    QCOMPARE(controller->model()->card(id)->fix.command, QStringLiteral("mkdir -p build/out"));
    // The end of a command with the line of the fix and status 0 moves the card on.
    controller->commandFinished(a, QStringLiteral("mkdir -p build/out"), 0, QString());
    QCOMPARE(controller->model()->card(id)->fix.outcome, Outcome::FixSucceeded);

    // The fix was a different command from the one that failed, so the failed one is typed again.
    // Both go to a, the card's pane, though b is active.
    controller->rerun(id);
    QCOMPARE(controller->model()->card(id)->fix.outcome, Outcome::RerunRunning);
    QCOMPARE(panes->pane(a).typed, (QStringList{QStringLiteral("\x05\x15mkdir -p build/out\n"),
                                                QStringLiteral("\x05\x15ls build/out\n")}));
    QCOMPARE(asked.last().command, QStringLiteral("ls build/out"));
}

// After `gti status` the fix `git status` is what runs again; after a fix
// that prepares the ground, the command that failed.
void TestAssistantController::rerunTypesTheCorrectedCommand_data()
{
    // failed makes the card, answer is the model's reply, fix is the command taken from its
    // backticks and rerun is what must be typed once the fix has succeeded.
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("rerun");
    QTest::newRow("a mistyped command corrected by the answer") << "gti status"
                                                                << "Run `git status`."
                                                                << "git status"
                                                                << "git status";
    // The failed line is contained whole in the fix. Running it again without sudo would fail as
    // before, so the fix itself is repeated.
    QTest::newRow("sudo put before it by the answer") << "apt install htop"
                                                      << "Run `sudo apt install htop`."
                                                      << "sudo apt install htop"
                                                      << "sudo apt install htop";
    QTest::newRow("a folder made for it") << "ls build/out"
                                          << "Run `mkdir -p build/out`."
                                          << "mkdir -p build/out"
                                          << "ls build/out";
}

void TestAssistantController::rerunTypesTheCorrectedCommand()
{
    QFETCH(QString, failed);
    // Hides the member of the same name within this function. The confirmer still reads the
    // member, which init() left at true, so the commands are accepted.
    QFETCH(QString, answer);
    QFETCH(QString, fix);
    QFETCH(QString, rerun);
    SettingsManager::instance()->setAnalyzeFailedOnly(true);
    panes->pane(a).integrated = true;
    controller->commandStarted(a, failed);
    // The output is not empty, so the card gets this text as its error. The card is there at once,
    // which the next check relies on.
    controller->commandFinished(a, failed, 127, QStringLiteral("error: it failed\n"));
    QCOMPARE(controller->model()->cards().size(), 1);
    const int id = controller->model()->cards().first().id;
    // Answers the request that the card sent. The command between the backticks must come out
    // without them and without the words around it.
    service->answer(answer);
    QCOMPARE(controller->model()->card(id)->answer.commands.value(0).command, fix);

    // runFix() only types. The two calls after it play the shell's part, and the status 0 is what
    // settles which command to run again.
    controller->runFix(id, fix);
    controller->commandStarted(a, fix);
    controller->commandFinished(a, fix, 0, QString());
    QCOMPARE(controller->model()->card(id)->fix.rerun, rerun);
    controller->rerun(id);
    QCOMPARE(asked.last().command, rerun);
    // The command is added as a string of its own, so its first letter cannot be read as part of
    // the hex escape before it.
    QCOMPARE(panes->pane(a).typed.last(), QStringLiteral("\x05\x15") + rerun + QLatin1Char('\n'));
    QCOMPARE(controller->model()->card(id)->fix.outcome, AnalysisModel::Outcome::RerunRunning);
    // The card counts as fixed only when the repeated command has ended with 0; a successful fix
    // alone is not enough.
    controller->commandStarted(a, rerun);
    controller->commandFinished(a, rerun, 0, QString());
    QCOMPARE(controller->model()->card(id)->fix.outcome, AnalysisModel::Outcome::Fixed);
}

void TestAssistantController::statusFollowsTheAnalysis()
{
    using Kind = AssistantStatus::Kind;
    AssistantStatus *status = controller->status();
    QCOMPARE(status->text(), QStringLiteral("Ready"));
    // Made after the first check, so the count below starts from "Ready".
    QSignalSpy texts(status, &AssistantStatus::textChanged);

    // Reported without a pane. The card and its request exist on return, so the status can be read
    // without waiting.
    controller->reportError(QStringLiteral("fatal: x"), QStringLiteral("/srv"));
    const int id = controller->model()->cards().first().id;
    QCOMPARE(status->text(), QStringLiteral("🔍 Analyzing with Fake..."));
    QCOMPARE(status->providerText(), QStringLiteral("⏳ Fake"));
    QCOMPARE(status->providerKind(), Kind::Busy);

    // Two texts change: the general one says that the analysis failed, the provider's one that the
    // connection has a problem.
    service->fail(QStringLiteral("Connection refused"));
    QCOMPARE(status->text(), QStringLiteral("❌ AI Error"));
    QCOMPARE(status->providerText(), QStringLiteral("⚠️ Connection Issue"));
    QCOMPARE(status->providerKind(), Kind::Failed);
    // Choosing a provider names it and keeps its state.
    controller->providerSelected();
    QCOMPARE(status->providerText(), QStringLiteral("● Fake"));
    QCOMPARE(status->providerKind(), Kind::Failed);

    // The failed card retried, and answered: the provider is well again.
    controller->model()->analyse(id);
    QCOMPARE(status->text(), QStringLiteral("🔍 Analyzing with Fake..."));
    service->answer(QStringLiteral("Fine."));
    QCOMPARE(status->text(), QStringLiteral("✅ Analysis complete"));
    QCOMPARE(status->providerText(), QStringLiteral("● Fake"));
    QCOMPARE(status->providerKind(), Kind::Ready);

    controller->reportError(QStringLiteral("fatal: y"), QStringLiteral("/srv"));
    // Stopping is not a failure: the text goes back to "Ready" and the provider stays well.
    controller->model()->stop();
    QCOMPARE(status->text(), QStringLiteral("Ready"));
    QCOMPARE(status->providerText(), QStringLiteral("● Fake"));
    // Analysing, error, analysing, complete, analysing and ready make six. Choosing the provider
    // is not among them, as it changes only the provider's own text.
    QCOMPARE(texts.count(), 6);
    QCOMPARE(texts.last().first().toString(), QStringLiteral("Ready"));
}

// Each step ("report", "answer", "fail", "stop") and what the status bar
// says after it: its text and the provider's.
void TestAssistantController::statusCountsTheAnalysesOut_data()
{
    // The three lists have equal length and are read by the same index: entry i of texts and
    // providers holds after step i.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("providers");
    const QString one = QStringLiteral("🔍 Analyzing with Fake...");
    const QString two = QStringLiteral("🔍 Analyzing 2 errors…");
    const QString done = QStringLiteral("✅ Analysis complete");
    const QString failed = QStringLiteral("❌ AI Error");
    const QString busy = QStringLiteral("⏳ Fake");
    const QString ready = QStringLiteral("● Fake");
    const QString issue = QStringLiteral("⚠️ Connection Issue");
    // The first answer leaves one request out, so the text goes back to the single form and the
    // provider stays busy; only the second one brings "Analysis complete".
    QTest::newRow("two out, answered one after the other")
        << QStringList{"report", "report", "answer", "answer"} << QStringList{one, two, one, done}
        << QStringList{busy, busy, busy, ready};
    QTest::newRow("a failure, then another request answered")
        << QStringList{"report", "fail", "report", "answer"} << QStringList{one, failed, one, done}
        << QStringList{busy, issue, busy, ready};
    // The failure is shown at once although a request is still out, and the later answer replaces
    // it.
    QTest::newRow("a failure while another is out, which is answered")
        << QStringList{"report", "report", "fail", "answer"} << QStringList{one, two, failed, done}
        << QStringList{busy, busy, issue, ready};
    // One stop ends both requests, with no step in between that speaks of a single one.
    QTest::newRow("both stopped") << QStringList{"report", "report", "stop"}
                                  << QStringList{one, two, "Ready"}
                                  << QStringList{busy, busy, ready};
}

void TestAssistantController::statusCountsTheAnalysesOut()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, providers);
    AssistantStatus *status = controller->status();
    // Numbers the reports, so that no two of them have the same error text.
    int reported = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("report"))
            controller->reportError(QStringLiteral("error: number %1").arg(++reported),
                                    QStringLiteral("/srv"));
        else if (step == QLatin1String("answer"))
            service->answer(QStringLiteral("Fine."));
        else if (step == QLatin1String("fail"))
            service->fail(QStringLiteral("Connection refused"));
        else
            controller->model()->stop();
        // Checked after each step and not only at the end, because it is the texts in between that
        // depend on how many requests are out.
        QCOMPARE(status->text(), texts.at(i));
        QCOMPARE(status->providerText(), providers.at(i));
    }
}

// The short-lived texts give way to what is going on, never to "Ready"
// while an analysis is out.
void TestAssistantController::readyWaitsForTheAnalysesOut()
{
    AssistantStatus *status = controller->status();
    controller->reportError(QStringLiteral("error: first"), QStringLiteral("/srv"));
    service->answer(QStringLiteral("Fine."));
    QCOMPARE(status->text(), QStringLiteral("✅ Analysis complete"));
    // This request is never answered, so an analysis is out for the rest of the test.
    controller->reportError(QStringLiteral("error: second"), QStringLiteral("/srv"));
    // Shows its own text for a while in place of the one about the analysis. By then the time for
    // "Analysis complete" has begun to run too, and neither may end in "Ready".
    QVERIFY(controller->typeCommand(0, QStringLiteral("touch x")));
    QCOMPARE(status->text(), QStringLiteral("✅ Executed: touch x"));

    // Made after the text about the command appeared, so the first signal it sees is the one that
    // takes that text away.
    QSignalSpy texts(status, &AssistantStatus::textChanged);
    // Waits in real time, with five seconds to spare for a slow machine, so longer display times
    // make this test slower.
    QVERIFY(texts.wait(AssistantStatus::CommandShownMs + 5000));
    QCOMPARE(status->text(), QStringLiteral("🔍 Analyzing with Fake..."));
    // Past the time "Analysis complete" was shown for: nothing more is said.
    QVERIFY(!texts.wait(AssistantStatus::AnswerShownMs - AssistantStatus::CommandShownMs + 1000));
    // The wait above covers what was left of the longer display time and one second more, so a
    // late end of the first answer's text would have shown up as a change.
    QCOMPARE(status->text(), QStringLiteral("🔍 Analyzing with Fake..."));
}

QUILLON_TEST_GUILESS_MAIN(TestAssistantController)
#include "tst_assistantcontroller.moc"
