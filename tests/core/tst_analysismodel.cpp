/*
 * Runs the analysis model against a scripted HTTP server on the loopback and checks the cards it
 * keeps. A test hands a report to `addError`, the model sends a prompt through the client given to
 * `setService`, and the test then polls the card by its id until it reaches the awaited state.
 * Plain QObjects stand in for terminal panes, and calls to `commandStarted` and `commandFinished`
 * play the shell that tells how commands, fixes and re-runs ended. The model and its client are
 * made anew for each test, while the server and the settings singleton live through the whole run,
 * so their state has to be put back between tests. Requests move only while the event loop runs,
 * so what is checked right after a call is the state before an answer could arrive.
 */
#include "assist/analysismodel.h"

#include "ai/lmstudioclient.h"
#include "ai/openaiclient.h"
#include "assist/analysisprompt.h"
#include "assist/shellandsystem.h"
#include "core/settingsmanager.h"
#include "aitestdata.h"
#include "clientkinds.h"
#include "httpfixture.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

using AiTestData::chatAnswer;
using AiTestData::promptOf;
using ClientKinds::Kind;

namespace {

// Builds the smallest useful report: it names no command, status or output, and by default no
// pane. The directory is part of what makes two errors the same, so a test that needs a second,
// separate error with the same text passes another one.
AnalysisModel::Report report(const QString &error, const QString &directory = "/srv/app",
                             QObject *pane = nullptr)
{
    AnalysisModel::Report r;
    r.errorText = error;
    r.directory = directory;
    r.tabCaption = QStringLiteral("Terminal 1");
    r.pane = pane;
    return r;
}

// What the model is told of an error besides its lines when nothing more is
// known: the shell and the system.
AnalysisPrompt::Facts shellOnly()
{
    AnalysisPrompt::Facts facts;
    // Asked for at run time instead of spelled out, so that the expected prompts match on whatever
    // machine runs the tests.
    facts.shellAndSystem = ShellAndSystem::description();
    return facts;
}

// A failed `python3 fetch.py` as a pane printed it, with the shell's echo.
const QString TracebackOutput = QStringLiteral(
    "$ python3 fetch.py\r\n"
    "Traceback (most recent call last):\r\n"
    "  File \"/srv/app/fetch.py\", line 9, in <module>\r\n"
    "    main(token=\"ghp_%1\")\r\n"
    "  File \"/srv/app/fetch.py\", line 4, in main\r\n"
    "    with open(path) as f:\r\n"
    "\x1b[31mFileNotFoundError: [Errno 2] No such file or directory: 'config.json'\x1b[0m\r\n"
    "$ ");
// The last printed line of the output above without its colour escapes and line ending. The prompt
// tests expect this plain form, which shows that the escapes were taken out.
const QString TracebackError
    = QStringLiteral("FileNotFoundError: [Errno 2] No such file or directory: 'config.json'");

// The full report of a command whose end is known, unlike `report()`, which leaves those fields
// alone. The token is up to the caller: `promptTellsTheFailure` passes 36 characters, which after
// `ghp_` are recognised as a GitHub token.
AnalysisModel::Report tracebackReport(const QString &token)
{
    AnalysisModel::Report r = report(TracebackError);
    // `arg` puts the token in place of `%1`, inside the source line that the traceback quotes.
    r.output = TracebackOutput.arg(token);
    r.command = QStringLiteral("python3 fetch.py");
    r.hasExitStatus = true;
    r.exitStatus = 1;
    return r;
}

} // namespace

// The assistant's cards without any widget: what a detected error becomes,
// which request it makes and which answer it gets.
class TestAnalysisModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void errorIsAnsweredOnItsCard();
    void failureThenRetry();
    void answersFindTheirCardsInAnyOrder();
    void sameErrorReusesTheAnswer();
    void sameTextOfAnotherCommandIsAnotherError_data();
    void sameTextOfAnotherCommandIsAnotherError();
    void rerunIsTheCorrectedLine_data();
    void rerunIsTheCorrectedLine();
    void errorOfAFailedRerunStaysOnItsCard_data();
    void errorOfAFailedRerunStaysOnItsCard();
    void clearCanBeUndone();
    void requestsOutAreCounted();
    void repeatedErrorWhileAnalysingCostsOneRequest();
    void keepsFiftyCards();
    void stopEndsTheRequest();
    void waitsWhenAutomaticAnalysisIsOff();
    void fixOutcomeFollowsTheShell();
    void cardNamesTheCommandItWasToldOf_data();
    void cardNamesTheCommandItWasToldOf();
    void everyChangeRaisesTheRevision();
    void askAgainWithWhatWasTried();
    void secretsStayOnTheMachine();
    void promptTellsTheFailure();
    void plainPromptIsTheOriginalTemplate();
    void requestKeepsTheSystemMessage();
    void leavesMachine_data();
    void leavesMachine();
    void streamedAnswerGrowsOnTheCard_data();
    void streamedAnswerGrowsOnTheCard();
    void stopKeepsTheStreamedText_data();
    void stopKeepsTheStreamedText();
    void failureMidStreamKeepsTheText();
    void cutOffAnswerSaysSo_data();
    void cutOffAnswerSaysSo();

private:
    // Listens once for the whole run. Its recorded requests and default reply are reset before
    // each test, but a handler is not.
    HttpFixture server;
    // The model is given a bare pointer to this client, so the client has to outlive the model.
    std::unique_ptr<LMStudioClient> client;
    std::unique_ptr<AnalysisModel> model;
};

void TestAnalysisModel::initTestCase()
{
    // Lets a signal spy keep the State argument of `analysisEnded` in a QVariant, from which
    // `requestsOutAreCounted` reads it back.
    qRegisterMetaType<AnalysisModel::State>();
    QVERIFY(server.listen());
}

void TestAnalysisModel::init()
{
    // The settings are shared by the whole process, so a test may turn these two off and leave
    // them so. The plain prompt is not reset here; the test that turns it on turns it off itself.
    SettingsManager::instance()->setAutoAnalyze(true);
    SettingsManager::instance()->setRedactSecrets(true);
    // The tests compare absolute request counts, so what an earlier test sent has to be forgotten.
    server.clearRequests();
    // The answer holds one command in backticks, so a card that gets this default reply ends with
    // exactly one command.
    server.setDefaultReply(HttpFixture::Reply::json(chatAnswer("Run `npm install`.")));
    client = std::make_unique<LMStudioClient>();
    client->setBaseUrl(server.baseUrl() + "/v1");
    model = std::make_unique<AnalysisModel>();
    model->setService(client.get());
}

void TestAnalysisModel::cleanup()
{
    // The model goes first, while the client it points to still exists.
    model.reset();
    client.reset();
    // The tests with a cloud client store a key in the shared settings; clearing it keeps it out
    // of the next test.
    SettingsManager::instance()->setOpenAIApiKey(QString());
}

void TestAnalysisModel::errorIsAnsweredOnItsCard()
{
    QSignalSpy added(model.get(), &AnalysisModel::cardAdded);
    const int id = model->addError(report("npm ERR! missing script: start"));
    QCOMPARE(added.count(), 1);
    const AnalysisModel::Card *card = model->card(id);
    QVERIFY(card);
    // The request has begun but no event loop has run since `addError`, so the card cannot have
    // its answer yet.
    QCOMPARE(card->answer.state, AnalysisModel::State::Analysing);
    QCOMPARE(card->origin.errorText, QStringLiteral("npm ERR! missing script: start"));
    QCOMPARE(card->request.provider, QStringLiteral("LM Studio"));

    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    card = model->card(id);
    QCOMPARE(card->answer.text, QStringLiteral("Run `npm install`."));
    // The command is taken out of the backticks in the answer's text.
    QCOMPARE(card->answer.commands.size(), 1);
    QCOMPARE(card->answer.commands.first().command, QStringLiteral("npm install"));
    QCOMPARE(server.requestCount(), 1);
    // On loopback the prompt goes as it is, and says so.
    QCOMPARE(promptOf(server.lastRequest()),
             AnalysisPrompt::build("npm ERR! missing script: start", "/srv/app", shellOnly()));
    // The card keeps the prompt as it was sent, so a user can be shown what the model was told.
    QCOMPARE(card->request.prompt, promptOf(server.lastRequest()));
    QVERIFY(!card->request.offMachine);
    QCOMPARE(card->request.address.port(), int(server.port()));
}

void TestAnalysisModel::failureThenRetry()
{
    // A queued reply is used up before the default one. The first request therefore gets status
    // 500, and the retry gets the usual answer.
    server.enqueue(HttpFixture::Reply::json(R"({"error":{"message":"model not loaded"}})", 500));
    const int id = model->addError(report("fatal: not a git repository"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Failed, 10000);
    // The reason goes into `failure` and not into `text`, so an error message cannot pass for an
    // answer.
    QVERIFY2(!model->card(id)->answer.failure.isEmpty(),
             qPrintable(model->card(id)->answer.failure));
    QVERIFY(model->card(id)->answer.text.isEmpty());

    // `analyse` works on the existing card: the id stays, and the state goes back to Analysing
    // before it returns.
    model->analyse(id);
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Analysing);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 2);
    // A plain retry asks exactly the same question, with nothing added about the failed attempt.
    QCOMPARE(promptOf(server.requests().at(0)), promptOf(server.requests().at(1)));
}

void TestAnalysisModel::answersFindTheirCardsInAnyOrder()
{
    // The reply is chosen by the prompt and not by the order of arrival, so each question has one
    // right answer whichever request comes in first.
    server.setHandler([](const HttpFixture::Request &request) {
        const QString prompt = promptOf(request);
        HttpFixture::Reply reply
            = HttpFixture::Reply::json(chatAnswer(prompt.contains("first") ? "one" : "two"));
        // The first question is answered last.
        reply.mode = HttpFixture::Reply::Mode::Slow;
        // Both requests are out together, and "two" comes back about a second and a half before
        // "one". A model that gave an answer to the oldest open card would swap the texts.
        reply.delayMs = prompt.contains("first") ? 1500 : 10;
        return reply;
    });
    const int first = model->addError(report("error: first"));
    const int second = model->addError(report("error: second"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(first)->answer.state, AnalysisModel::State::Answered,
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(second)->answer.state, AnalysisModel::State::Answered,
                              10000);
    QCOMPARE(model->card(first)->answer.text, QStringLiteral("one"));
    QCOMPARE(model->card(second)->answer.text, QStringLiteral("two"));
    // Newest first.
    QCOMPARE(model->cards().first().id, second);
    // `init` does not take a handler away, so it is removed here; otherwise the later tests would
    // get these replies instead of their default one.
    server.setHandler(nullptr);
}

// Follows one error through the ways it can come again. Once it is answered, a repeat gets a new
// card with the same answer; further repeats are counted on that new card. A changed directory or
// an explicit `analyse` sends a request, so the request count goes 1, 2, 3.
void TestAnalysisModel::sameErrorReusesTheAnswer()
{
    const int first = model->addError(report("cat: missing: No such file or directory"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(first)->answer.state, AnalysisModel::State::Answered,
                              10000);

    const int again = model->addError(report("cat: missing: No such file or directory"));
    QVERIFY(again != first);
    const AnalysisModel::Card *card = model->card(again);
    QCOMPARE(card->answer.state, AnalysisModel::State::Reused);
    QCOMPARE(card->answer.text, QStringLiteral("Run `npm install`."));
    // The answer is only moments old, which is less than a whole minute.
    QCOMPARE(card->answer.reusedMinutes, 0);
    QCOMPARE(card->answer.commands.size(), 1);
    // More of the same is counted on that card; nothing is sent.
    QCOMPARE(model->addError(report("cat: missing: No such file or directory")), again);
    // The count starts at 1 with the error that made the card, so the first repeat makes it 2.
    QCOMPARE(model->card(again)->origin.repeats, 2);
    // Two of its lines in one batch are the same error too.
    QCOMPARE(model->addError(report("cat: missing: No such file or directory\n"
                                    "cat: missing: No such file or directory")),
             again);
    // A report counts once, however many times the line stands in it: two equal lines raise the
    // count from 2 to 3, not to 4.
    QCOMPARE(model->card(again)->origin.repeats, 3);
    // A request sent by mistake would take a moment to arrive. Without this wait, the count below
    // could be right just because it was read too early.
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 1);

    // Another directory is another error.
    const int elsewhere
        = model->addError(report("cat: missing: No such file or directory", "/tmp"));
    QCOMPARE(model->card(elsewhere)->answer.state, AnalysisModel::State::Analysing);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);

    // "Ask again" sends.
    model->analyse(again);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(again)->answer.state, AnalysisModel::State::Answered,
                              10000);
}

// `gti log` after `gti status`: the same text in the same folder, but the
// answer for the first names the wrong command.
void TestAnalysisModel::sameTextOfAnotherCommandIsAnotherError_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("fromTheShell"); // else the history's newest command
    QTest::addColumn<bool>("reused");
    QTest::newRow("the same command") << "gti status"
                                      << "gti status" << true << true;
    QTest::newRow("another command") << "gti status"
                                     << "gti log" << true << false;
    QTest::newRow("another command, by the prompt lines") << "gti status"
                                                          << "gti log" << false << false;
    // Two errors without a known command count as having the same one, so the answer is still
    // reused.
    QTest::newRow("no command known") << ""
                                      << "" << false << true;
}

void TestAnalysisModel::sameTextOfAnotherCommandIsAnotherError()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, fromTheShell);
    QFETCH(bool, reused);
    const auto reportOf = [fromTheShell](const QString &command) {
        // The command goes into one of two fields: the one named by the shell, or the newest line
        // of the history. The other field keeps its default.
        AnalysisModel::Report r = report("bash: gti: command not found");
        (fromTheShell ? r.command : r.lastCommand) = command;
        r.hasExitStatus = fromTheShell;
        // 127 is a shell's status for a command it did not find. It is filled in for both ways,
        // and the flag above says whether it is known.
        r.exitStatus = 127;
        return r;
    };
    const int id = model->addError(reportOf(first));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    const int again = model->addError(reportOf(second));
    // Even a reused answer comes on a card of its own, since the first card is already answered.
    QVERIFY(again != id);
    QCOMPARE(model->card(again)->answer.state == AnalysisModel::State::Reused, reused);
    // With a reused answer the count stays at 1. Otherwise the second request may still be on its
    // way, so the test waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), reused ? 1 : 2, 10000);
}

// "Re-run" runs the fix when the fix was the failed line corrected.
void TestAnalysisModel::rerunIsTheCorrectedLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("rerun");
    // The fix holds the whole failed line with `sudo` in front. Running the bare line again would
    // meet the same missing permission, so the fix itself is the line to re-run.
    QTest::newRow("a known fix that puts sudo before it")
        << "apt install htop"
        << "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission "
           "denied)\nE: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), "
           "are you root?\n"
        << "sudo apt install htop"
        << "sudo apt install htop";
    // `mkdir` only makes the failed line possible and does not repeat it, so the re-run is the
    // original `ls build/out`.
    QTest::newRow("a fix that prepares the ground")
        << "ls build/out"
        << "ls: cannot access 'build/out': No such file or directory\n"
        << "mkdir -p build/out"
        << "ls build/out";
}

void TestAnalysisModel::rerunIsTheCorrectedLine()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(QString, fix);
    QFETCH(QString, rerun);
    // No answer is needed here: a fix can be sent from a card that is still waiting for its
    // analysis.
    SettingsManager::instance()->setAutoAnalyze(false);
    QObject pane;
    // The report below names no command, so the card has to learn the failed line from what this
    // pane ran last. That is why the command is played before the error is added.
    model->commandStarted(&pane, command);
    model->commandFinished(&pane, command, 100, output);
    // `trimmed` takes the final line break off the error text, while the raw output is kept beside
    // it.
    AnalysisModel::Report r = report(output.trimmed(), "/srv/app", &pane);
    r.output = output;
    const int id = model->addError(r);
    model->fixSent(id, fix);
    // The line to re-run is settled when the fix is sent, before the fix has started or ended.
    QCOMPARE(model->card(id)->fix.rerun, rerun);
    model->commandStarted(&pane, fix);
    model->commandFinished(&pane, fix, 0, QString());
    // The card shows the re-run as running from here on, even before the shell reports that it
    // started.
    model->rerunSent(id);
    QCOMPARE(model->card(id)->fix.outcome, AnalysisModel::Outcome::RerunRunning);
    model->commandStarted(&pane, rerun);
    model->commandFinished(&pane, rerun, 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, AnalysisModel::Outcome::Fixed);
}

// The error a re-run prints again is counted on the card that re-ran it,
// which keeps its place and its "Ask again with what was tried", instead of
// a new card on top that folds it.
void TestAnalysisModel::errorOfAFailedRerunStaysOnItsCard_data()
{
    QTest::addColumn<bool>("whileRunning"); // reported before the command ended
    QTest::newRow("reported after it ended") << false;
    QTest::newRow("reported while it runs") << true;
}

// Both rows must end alike, because the pane's output and the news that the command ended can come
// in either order.
void TestAnalysisModel::errorOfAFailedRerunStaysOnItsCard()
{
    using Outcome = AnalysisModel::Outcome;
    QFETCH(bool, whileRunning);
    const QString error
        = QStringLiteral("ls: cannot access 'build/out': No such file or directory");
    QObject pane;
    model->commandStarted(&pane, "ls build/out");
    model->commandFinished(&pane, "ls build/out", 2, error);
    const int id = model->addError(report(error, "/srv/app", &pane));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    // Another card came since.
    const int other = model->addError(report("error: elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    // A newer card is open at this point and older ones are folded. Opening this one by hand makes
    // it visible if counting the repeat folded it.
    model->setExpanded(id, true);

    model->fixSent(id, "mkdir -p build/out");
    model->commandStarted(&pane, "mkdir -p build/out");
    model->commandFinished(&pane, "mkdir -p build/out", 0, QString());
    model->rerunSent(id);
    model->commandStarted(&pane, "ls build/out");
    // In the other row the error is reported between the start and the end of the re-run, and the
    // end follows after `addError`.
    if (!whileRunning)
        model->commandFinished(&pane, "ls build/out", 2, error);
    // Made after both cards exist, so it counts only a card that the repeated error would add.
    QSignalSpy added(model.get(), &AnalysisModel::cardAdded);
    // Getting the old id back means that the report was counted on the card that sent the re-run,
    // although that card is answered and is not the newest.
    QCOMPARE(model->addError(report(error, "/srv/app", &pane)), id);
    if (whileRunning)
        model->commandFinished(&pane, "ls build/out", 2, error);
    QCOMPARE(added.count(), 0);
    QCOMPARE(model->cards().size(), 2);
    QCOMPARE(model->cards().first().id, other);
    const AnalysisModel::Card *card = model->card(id);
    QCOMPARE(card->origin.repeats, 2);
    // The non-zero end settles the outcome in both orders; reporting the error early does not lose
    // it.
    QCOMPARE(card->fix.outcome, Outcome::StillFailing);
    QVERIFY(card->view.expanded);
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 2);

    // Once another command ran there, the same text is news again.
    model->commandStarted(&pane, "ls build");
    QVERIFY(model->addError(report(error, "/srv/app", &pane)) != id);
}

// Clears one card whose request is out and one that waits, brings them back below a newer card,
// then clears again and lets the time for undoing run out.
void TestAnalysisModel::clearCanBeUndone()
{
    HttpFixture::Reply never;
    // Keeps the first request open, so its card is still Analysing when the cards are cleared.
    never.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server.setDefaultReply(never);
    const int analysing = model->addError(report("error: one"));
    // Turned off between the two errors, so that the first is sent and the second waits.
    SettingsManager::instance()->setAutoAnalyze(false);
    const int waiting = model->addError(report("error: two"));
    // The request has to have reached the server before Clear, so that what is stopped is really
    // under way.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    QSignalSpy undoable(model.get(), &AnalysisModel::undoableChanged);

    model->clear();
    QVERIFY(model->cards().isEmpty());
    QCOMPARE(model->undoableCount(), 2);
    QVERIFY(undoable.count() >= 1);
    QVERIFY(model->providersInFlight().isEmpty());
    // A card that comes meanwhile stays on top.
    const int newer = model->addError(report("error: three"));
    // Made after the newer card was added, so the two signals counted below are those of the
    // restored cards.
    QSignalSpy added(model.get(), &AnalysisModel::cardAdded);
    model->undoClear();
    QCOMPARE(model->undoableCount(), 0);
    QCOMPARE(added.count(), 2);
    QCOMPARE(model->cards().size(), 3);
    QCOMPARE(model->cards().at(0).id, newer);
    QCOMPARE(model->cards().at(1).id, waiting);
    QCOMPARE(model->cards().at(2).id, analysing);
    // Its request was stopped by Clear: it says so and can be retried.
    QCOMPARE(model->card(analysing)->answer.state, AnalysisModel::State::Stopped);
    QCOMPARE(model->card(waiting)->answer.state, AnalysisModel::State::Waiting);
    // It was the newest and open before Clear, but it comes back folded, since the card that came
    // meanwhile is the open one now.
    QVERIFY(!model->card(waiting)->view.expanded);
    QVERIFY(model->card(newer)->view.expanded);

    // Only for a few seconds.
    model->clear();
    QCOMPARE(model->undoableCount(), 3);
    undoable.clear();
    // The end of the undo time is announced by the signal; the 5000 ms on top leave room for a
    // slow machine.
    QVERIFY(undoable.wait(AnalysisModel::UndoClearMs + 5000));
    QCOMPARE(model->undoableCount(), 0);
    // After that time undoing does nothing, so the list stays empty.
    model->undoClear();
    QVERIFY(model->cards().isEmpty());
}

void TestAnalysisModel::requestsOutAreCounted()
{
    HttpFixture::Reply slow = HttpFixture::Reply::json(chatAnswer("x"));
    slow.mode = HttpFixture::Reply::Mode::Slow;
    // Long enough for both requests to be out when the providers are read.
    slow.delayMs = 300;
    server.setDefaultReply(slow);
    QSignalSpy ended(model.get(), &AnalysisModel::analysisEnded);
    model->addError(report("error: one"));
    model->addError(report("error: two"));
    // There is one entry for each open request and not for each provider, so the same name stands
    // twice.
    QCOMPARE(model->providersInFlight(), (QStringList{"LM Studio", "LM Studio"}));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 10000);
    QVERIFY(model->providersInFlight().isEmpty());
    // The second argument of the signal is the state in which the request ended.
    QCOMPARE(ended.at(0).at(1).value<AnalysisModel::State>(), AnalysisModel::State::Answered);
}

void TestAnalysisModel::repeatedErrorWhileAnalysingCostsOneRequest()
{
    HttpFixture::Reply slow = HttpFixture::Reply::json(chatAnswer("x"));
    slow.mode = HttpFixture::Reply::Mode::Slow;
    // The answer is held back so that the repeats come while the first request is still open.
    slow.delayMs = 800;
    server.setDefaultReply(slow);
    int id = 0;
    // The first call makes the card and the other four are counted on it, so `repeats` ends at 5.
    // The id comes from the last call, which returns the same card.
    for (int i = 0; i < 5; ++i)
        id = model->addError(report("cat: missing: No such file or directory"));
    QCOMPARE(model->cards().size(), 1);
    QCOMPARE(model->card(id)->origin.repeats, 5);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 1);
}

void TestAnalysisModel::keepsFiftyCards()
{
    // Filling the list would otherwise send a request for every error.
    SettingsManager::instance()->setAutoAnalyze(false);
    QSignalSpy removed(model.get(), &AnalysisModel::cardRemoved);
    const int oldest = model->addError(report("error: 0"));
    // The loop includes `MaxCards`, so with "error: 0" one error more than fits is added: 0 to 50
    // for a limit of 50. Exactly one card has to go, and it is the oldest.
    for (int i = 1; i <= AnalysisModel::MaxCards; ++i)
        model->addError(report(QStringLiteral("error: %1").arg(i)));
    QCOMPARE(model->cards().size(), AnalysisModel::MaxCards);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toInt(), oldest);
    // The id of a removed card gives null, so code that keeps an id has to check what `card`
    // returns.
    QVERIFY(!model->card(oldest));
    QCOMPARE(model->cards().first().origin.errorText, QStringLiteral("error: 50"));
    // Only the newest is open.
    QVERIFY(model->cards().first().view.expanded);
    QVERIFY(!model->cards().at(1).view.expanded);

    QSignalSpy cleared(model.get(), &AnalysisModel::cleared);
    model->clear();
    QCOMPARE(cleared.count(), 1);
    QVERIFY(model->cards().isEmpty());
}

void TestAnalysisModel::stopEndsTheRequest()
{
    HttpFixture::Reply never;
    never.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server.setDefaultReply(never);
    const int id = model->addError(report("error: slow"));
    // Stopping has to act on a request that the server has already received, not on one still
    // about to be sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    QSignalSpy changed(model.get(), &AnalysisModel::cardChanged);
    // `stop` takes no id, so it needs no card to be named.
    model->stop();
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Stopped);
    // Stopping is the user's choice and not a failure, so the card gives no reason.
    QVERIFY(model->card(id)->answer.failure.isEmpty());
    // The end of the aborted request may be reported only once the event loop runs. That late news
    // must not turn the card from Stopped to Failed.
    QTest::qWait(300);
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Stopped);
}

void TestAnalysisModel::waitsWhenAutomaticAnalysisIsOff()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    QSignalSpy waiting(model.get(), &AnalysisModel::analysisWaiting);
    const int id = model->addError(report("error: later"));
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Waiting);
    // The signal takes the place of the request: it tells that an error waits for someone to ask.
    QCOMPARE(waiting.count(), 1);
    // Gives a request sent in spite of the setting time to show up.
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 0);
    // The setting holds back the automatic request only; asking by hand still works.
    model->analyse(id);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 1);
}

// Plays a whole repair in one pane: the failure, the fix, a re-run that works and one that fails.
// The answer of the model is not waited for, since the outcome depends on the shell alone.
void TestAnalysisModel::fixOutcomeFollowsTheShell()
{
    using Outcome = AnalysisModel::Outcome;
    QObject pane;
    model->commandStarted(&pane, "ls build/out");
    model->commandFinished(&pane, "ls build/out", 2, "ls: cannot access 'build/out'");
    const int id = model->addError(report("ls: cannot access 'build/out'", "/srv/app", &pane));
    const AnalysisModel::Card *card = model->card(id);
    // The report brought neither command nor status; both come from the last command that ended in
    // this pane.
    QCOMPARE(card->origin.command, QStringLiteral("ls build/out"));
    QVERIFY(card->origin.hasExitStatus);
    QCOMPARE(card->origin.exitStatus, 2);

    model->fixSent(id, "mkdir -p build/out");
    // Sending the fix is enough to mark it as running; the start reported by the shell comes
    // later.
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixRunning);
    // Another pane's command of the same text is not this fix.
    QObject other;
    // A fix is matched by its pane as well as by its text, or the same line typed in another
    // terminal would settle this card.
    model->commandFinished(&other, "mkdir -p build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixRunning);
    model->commandStarted(&pane, "mkdir -p build/out");
    model->commandFinished(&pane, "mkdir -p build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixSucceeded);

    model->rerunSent(id);
    QCOMPARE(model->card(id)->fix.outcome, Outcome::RerunRunning);
    // No start was reported for this re-run: its end alone settles the outcome.
    model->commandFinished(&pane, "ls build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::Fixed);

    // A card marked Fixed can be run again, and the new result replaces the old one.
    model->rerunSent(id);
    model->commandFinished(&pane, "ls build/out", 2, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::StillFailing);
    QCOMPARE(model->card(id)->fix.rerunExitStatus, 2);
}

// Each row says what the report tells of its command and what the card should then hold. While the
// error is added, `sleep 3` runs in the pane, so a card without a line of its own could wrongly
// take that one.
void TestAnalysisModel::cardNamesTheCommandItWasToldOf_data()
{
    QTest::addColumn<int>("source"); // CommandContext::Source
    QTest::addColumn<QString>("told");
    QTest::addColumn<quint64>("number");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<int>("exitStatus"); // once `sleep 3` and an untold line ended; -1: none
    using Source = CommandContext::Source;
    // Without a word from the shell, the pane's running command stands in.
    QTest::newRow("untold") << int(Source::Untold) << QString() << quint64(0) << "sleep 3" << false
                            << 0;
    // The output is known to come from the shell itself, so the running `sleep 3` is not blamed,
    // and no command that ends later gives the card a status.
    QTest::newRow("the shell's own")
        << int(Source::Shell) << QString() << quint64(0) << QString() << false << -1;
    // The report brings its own line and status 2, and the later ends with 0 and 7 leave them as
    // they are.
    QTest::newRow("a command") << int(Source::Command) << "make" << quint64(1) << "make" << false
                               << 2;
    // Its end, found by its number, gives it a status; no other does.
    QTest::newRow("a command whose line is untold")
        << int(Source::Command) << QString() << quint64(3) << QString() << true << 7;
}

void TestAnalysisModel::cardNamesTheCommandItWasToldOf()
{
    QFETCH(int, source);
    QFETCH(QString, told);
    QFETCH(quint64, number);
    QFETCH(QString, command);
    QFETCH(bool, unnamed);
    QFETCH(int, exitStatus);
    SettingsManager::instance()->setAutoAnalyze(false);
    QObject pane;
    model->commandStarted(&pane, "make");
    // The last argument numbers the command in its pane: `make` is 1, `sleep 3` will be 2, and the
    // line without a text will be 3.
    model->commandFinished(&pane, "make", 2, QString(), 1);
    model->commandStarted(&pane, "sleep 3");
    AnalysisModel::Report r = report("make: *** [all] Error 2", "/srv/app", &pane);
    r.commandSource = CommandContext::Source(source);
    r.command = told;
    r.commandNumber = number;
    // Only the row for `make` tells of a command that has already ended, so the other rows start
    // without a status.
    r.hasExitStatus = told == QLatin1String("make");
    r.exitStatus = 2;
    const int id = model->addError(r);
    QCOMPARE(model->card(id)->origin.command, command);
    // A command that is known to exist but whose line is not told is marked as unnamed, which sets
    // it apart from having no command.
    QCOMPARE(model->card(id)->origin.unnamedCommand, unnamed);

    model->commandFinished(&pane, "sleep 3", 0, QString(), 2);
    // An empty line stands for a command whose text the shell did not tell. Its number is then the
    // one thing that links its end to a card.
    model->commandStarted(&pane, QString());
    model->commandFinished(&pane, QString(), 7, QString(), 3);
    const AnalysisModel::Origin &origin = model->card(id)->origin;
    // The untold row gets 0 from `sleep 3`, `make` keeps its 2, the row with number 3 gets 7, and
    // the shell's own error still has none.
    QCOMPARE(origin.hasExitStatus, exitStatus >= 0);
    if (exitStatus >= 0)
        QCOMPARE(origin.exitStatus, exitStatus);
}

// A view redraws on the revision alone, so no change may leave it as it was;
// a repeat counted leaves the rest of the card, and its content revision, as
// they were.
void TestAnalysisModel::everyChangeRaisesTheRevision()
{
    // With no automatic request, nothing but the calls below changes the card.
    SettingsManager::instance()->setAutoAnalyze(false);
    QObject pane;
    const int id = model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QSignalSpy changed(model.get(), &AnalysisModel::cardChanged);
    quint64 revision = model->card(id)->revision;
    QVERIFY(revision > 0);
    QCOMPARE(model->card(id)->contentRevision, revision);
    // Compares with the revision left by the step before and then moves on to the new one, so a
    // step cannot pass on the rise of an earlier one. The text names the step if the check fails.
    const auto expectContentChange = [&](const char *what) {
        const AnalysisModel::Card *card = model->card(id);
        QVERIFY2(card->revision > revision, what);
        QVERIFY2(card->contentRevision == card->revision, what);
        revision = card->revision;
    };

    model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QCOMPARE(model->card(id)->origin.repeats, 2);
    QVERIFY(model->card(id)->revision > revision);
    // The content revision lags behind after a repeat, so a view can tell that it need only redraw
    // the count.
    QVERIFY(model->card(id)->contentRevision < model->card(id)->revision);
    revision = model->card(id)->revision;

    model->setShowWholeError(id, true);
    expectContentChange("whole error");
    // The newest card starts open, so folding it is a real change.
    model->setExpanded(id, false);
    expectContentChange("folded");
    model->analyse(id);
    expectContentChange("request sent");
    model->stop();
    expectContentChange("stopped");
    model->fixSent(id, "make clean");
    expectContentChange("fix typed");
    model->commandFinished(&pane, "make clean", 0, QString());
    expectContentChange("fix ended");
    model->rerunSent(id);
    QCOMPARE(model->card(id)->revision, revision); // no command known to run again
    // One signal each for the repeat, the whole error, the folding, the request, the stop, the fix
    // typed and the fix ended. The re-run that could not be sent adds none.
    QCOMPARE(changed.count(), 7);
}

// The fix is played as failed in the same pane, and its line, status and output then have to turn
// up in the next prompt.
void TestAnalysisModel::askAgainWithWhatWasTried()
{
    QObject pane;
    const int id = model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    model->fixSent(id, "npm install");
    model->commandFinished(&pane, "npm install", 1, "npm ERR! code E404");
    // The second argument asks for the tried fix to be told as well.
    model->analyse(id, true);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    const QString prompt = promptOf(server.lastRequest());
    // What was tried is put after the usual prompt, which stays unchanged at the start.
    QVERIFY2(prompt.startsWith(
                 AnalysisPrompt::build("make: *** [all] Error 2", "/srv/app", shellOnly())),
             qPrintable(prompt));
    QVERIFY2(prompt.contains("`npm install`") && prompt.contains("npm ERR! code E404")
                 && prompt.contains("status 1"),
             qPrintable(prompt));
}

void TestAnalysisModel::secretsStayOnTheMachine()
{
    // A cloud provider leaves the machine whatever its address.
    const QString key = QStringLiteral("sk-test-") + QString(24, QLatin1Char('k'));
    SettingsManager::instance()->setOpenAIApiKey(key);
    // Lives only in this test, so its requests have to be over and the model has to be given
    // another client before the test returns.
    OpenAIClient cloud;
    cloud.setApiKey(key);
    // The cloud client talks to the local server here, so the request counts as leaving the
    // machine because of its provider and not its address.
    cloud.setApiRoot(server.baseUrl());
    model->setService(&cloud);
    const QString error = QStringLiteral("curl: (22) 401 for key ") + key;
    const int id = model->addError(report(error));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    const QString sent = promptOf(server.lastRequest());
    QVERIFY2(!sent.contains(key), qPrintable(sent));
    QVERIFY(model->card(id)->request.offMachine);
    QVERIFY(!model->card(id)->request.withheld.isEmpty());
    // The card shows the redacted prompt that was sent, not the text before the key was taken out.
    QCOMPARE(model->card(id)->request.prompt, sent);

    // With redaction off, it goes as it is.
    SettingsManager::instance()->setRedactSecrets(false);
    // In the same directory this would be a known error; another one makes it new, so a second
    // request is sent.
    const int plain = model->addError(report(error, "/elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    QVERIFY(promptOf(server.lastRequest()).contains(key));
    QVERIFY(model->card(plain)->request.withheld.isEmpty());
    // Any end will do; what matters is that the request is over before its client goes away.
    QTRY_VERIFY_WITH_TIMEOUT(model->card(plain)->answer.state != AnalysisModel::State::Analysing,
                             10000);
    // The model outlives the local client until `cleanup`, so it is handed back the one of the
    // fixture.
    model->setService(client.get());
}

// Checks the prompt of a full report section by section, then which parts of the report decide
// whether its answer is reused.
void TestAnalysisModel::promptTellsTheFailure()
{
    // Off the machine, the output around the error is withheld from like
    // the rest.
    const QString token = QString(36, QLatin1Char('T'));
    const QString key = QStringLiteral("sk-test-") + QString(24, QLatin1Char('k'));
    SettingsManager::instance()->setOpenAIApiKey(key);
    OpenAIClient cloud;
    cloud.setApiKey(key);
    cloud.setApiRoot(server.baseUrl());
    model->setService(&cloud);

    const int id = model->addError(tracebackReport(token));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    const QString sent = promptOf(server.lastRequest());
    // The expected output block shows what was cleaned: the echoed command line is gone, CR LF has
    // become LF, and the token is replaced by a note of its kind.
    QVERIFY2(sent.startsWith(QStringLiteral("Error detected in terminal:\n\n") + TracebackError
                             + QStringLiteral("\n\nCommand: python3 fetch.py\nExit status: 1\n"
                                              "Shell: ")
                             + ShellAndSystem::description()
                             + QStringLiteral("\n\nOutput around the error:\n```\n"
                                              "Traceback (most recent call last):\n"
                                              "  File \"/srv/app/fetch.py\", line 9, in <module>\n"
                                              "    main(token=\"[redacted: GitHub token]\")\n")),
             qPrintable(sent));
    // The block ends with the error line, without colour escapes and without the shell's new `$ `
    // prompt.
    QVERIFY2(sent.contains(QStringLiteral("    with open(path) as f:\n") + TracebackError
                           + QStringLiteral("\n```\n\nWorking directory: /srv/app\n\n")),
             qPrintable(sent));
    QVERIFY(!sent.contains(token));
    // The card lists the kind of what was withheld, not its value.
    QCOMPARE(model->card(id)->request.withheld, QStringList{QStringLiteral("GitHub token")});
    // Only an answered error has an answer to reuse, so the repeat below has to wait for this.
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);

    // The same error of the same command is the same error, whatever the
    // output around it: its answer is reused.
    AnalysisModel::Report again = tracebackReport(QString(36, QLatin1Char('U')));
    // This report differs in its token and has an extra line in front, yet its text, command and
    // directory are the same.
    again.output.prepend(QStringLiteral("Retrying at 10:42\r\n"));
    const int reused = model->addError(again);
    QCOMPARE(model->card(reused)->answer.state, AnalysisModel::State::Reused);
    // Another command's is another error.
    AnalysisModel::Report other = tracebackReport(token);
    // One more option makes it another command, although the error's text and directory are the
    // same.
    other.command = QStringLiteral("python3 fetch.py --retry");
    const int asked = model->addError(other);
    QCOMPARE(model->card(asked)->answer.state, AnalysisModel::State::Analysing);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    // The request goes through the local cloud client, so it has to end before the model gets
    // another one.
    QTRY_COMPARE_WITH_TIMEOUT(model->card(asked)->answer.state, AnalysisModel::State::Answered,
                              10000);
    model->setService(client.get());
}

void TestAnalysisModel::plainPromptIsTheOriginalTemplate()
{
    SettingsManager::instance()->setPlainPrompt(true);
    // The report carries a command, a status and output, so the comparison below shows that the
    // plain prompt leaves them out.
    model->addError(tracebackReport(QStringLiteral("x")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    // Turned off only after the request has arrived, so the setting holds while the prompt is
    // built. `init` does not reset it.
    SettingsManager::instance()->setPlainPrompt(false);
    // Spelled out in full instead of built by `AnalysisPrompt`, so a change to the wording fails
    // here.
    QCOMPARE(promptOf(server.lastRequest()),
             QStringLiteral("Error detected in terminal:\n\n") + TracebackError
                 + QStringLiteral(
                     "\n\nWorking directory: /srv/app\n\n"
                     "Please analyze this error and provide:\n"
                     "1. What the error means in simple terms\n"
                     "2. The likely cause\n"
                     "3. A specific solution with the exact command to fix it\n\n"
                     "IMPORTANT: Wrap any commands in backticks like `command here` so they can "
                     "be executed directly."));
}

void TestAnalysisModel::requestKeepsTheSystemMessage()
{
    const int id = model->addError(report("fatal: not a git repository"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    // Read from the raw body that was sent: in a chat request the system message comes first in
    // the `messages` array.
    const QJsonArray messages = QJsonDocument::fromJson(server.lastRequest().body)
                                    .object()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    const QString sentSystem
        = messages.first().toObject().value(QStringLiteral("content")).toString();
    QVERIFY(!sentSystem.isEmpty());
    // The client's own message and the copy on the card both have to be the one sent.
    QCOMPARE(client->systemMessage(), sentSystem);
    QCOMPARE(model->card(id)->request.systemMessage, sentSystem);
}

// Letter case does not matter, and all of 127.x.x.x and `::1` stay on the machine. A name other
// than localhost counts as leaving, and so does an address without a host, so an unclear case is
// treated as the careful one.
void TestAnalysisModel::leavesMachine_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("localhost") << "http://localhost:1234/v1" << false;
    QTest::newRow("LOCALHOST") << "http://LOCALHOST:1234/v1" << false;
    QTest::newRow("127.0.0.1") << "http://127.0.0.1:11434/api" << false;
    QTest::newRow("127.8.9.10") << "http://127.8.9.10/api" << false;
    QTest::newRow("::1") << "http://[::1]:1234/v1" << false;
    QTest::newRow("lan host") << "http://192.168.1.20:1234/v1" << true;
    QTest::newRow("named host") << "http://gpu-box:11434/api" << true;
    // The host has to match as a whole; one that merely begins with `localhost` is somewhere else.
    QTest::newRow("localhost lookalike") << "http://localhost.example.com/v1" << true;
    QTest::newRow("no host") << "" << true;
}

void TestAnalysisModel::leavesMachine()
{
    QFETCH(QString, url);
    QFETCH(bool, leaves);
    // A static function of the address alone: no model is needed and nothing is sent.
    QCOMPARE(AnalysisModel::leavesMachine(QUrl(url)), leaves);
}

namespace {

// A client of the kind for the loopback server, streaming.
std::unique_ptr<AIService> streamingClient(Kind kind, const HttpFixture &server)
{
    // The client comes back as the common `AIService`, so a test runs the same steps for each
    // kind. The key is passed whichever kind is made.
    auto client = ClientKinds::make(kind, server.baseUrl(), QStringLiteral("fake-key-for-tests"));
    client->setStreaming(true);
    return client;
}

// Adds the column and one row for each kind, for the data functions whose tests need nothing else.
void everyKind()
{
    QTest::addColumn<Kind>("kind");
    for (Kind kind : ClientKinds::all())
        QTest::addRow("%s", ClientKinds::name(kind)) << kind;
}

} // namespace

void TestAnalysisModel::streamedAnswerGrowsOnTheCard_data()
{
    everyKind();
}

void TestAnalysisModel::streamedAnswerGrowsOnTheCard()
{
    QFETCH(Kind, kind);
    // The code fence and the command are split across pieces: "npm " and "install" come apart, so
    // the command can be read only once the text has been put together.
    const QStringList pieces{"The script is missing.\n\n", "Run:\n\n```bash\n", "npm ",
                             "install\n```\n"};
    // The pauses between pieces give the card time to show the text in between.
    server.setDefaultReply(HttpFixture::Reply::streamed(ClientKinds::streamed(kind, pieces), 100,
                                                        ClientKinds::streamType(kind)));
    const auto client = streamingClient(kind, server);
    model->setService(client.get());

    // A copy of the card at one change. The card itself goes on changing, so its steps can be
    // checked later only from copies.
    struct Seen
    {
        AnalysisModel::State state;
        QString text;
        // True if this change also raised the content revision, false if it only added text.
        bool content;
        int commands;
    };
    QList<Seen> seen;
    const int id = model->addError(report("npm ERR! missing script: start"));
    // Connected after the error was added, so the list begins with what the stream does to the
    // card.
    connect(model.get(), &AnalysisModel::cardChanged, this, [&](int changed) {
        const AnalysisModel::Card *card = model->card(changed);
        seen.append({card->answer.state, card->answer.text, card->contentRevision == card->revision,
                     int(card->answer.commands.size())});
    });
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    const QString whole = pieces.join(QString());
    QCOMPARE(model->card(id)->answer.text, whole);
    QCOMPARE(model->card(id)->answer.commands.size(), 1);
    QCOMPARE(model->card(id)->answer.commands.first().command, QStringLiteral("npm install"));
    QVERIFY(!model->card(id)->answer.cutOff);

    // The text grew on the card while the request was out, without
    // commands; the first words changed the card, the rest only added.
    QStringList growing;
    // Goes through the copies made while the request was out and skips the change that ended it.
    for (int i = 0; i < seen.size(); ++i) {
        const Seen &s = seen.at(i);
        if (s.state != AnalysisModel::State::Analysing)
            continue;
        QVERIFY(!s.text.isEmpty() && whole.startsWith(s.text));
        QCOMPARE(s.commands, 0);
        // True for the first copy, when nothing has been collected yet, and false for the later
        // ones.
        QCOMPARE(s.content, growing.isEmpty());
        // Each growing step has to add something; a signal without new text would fail here.
        if (!growing.isEmpty())
            QVERIFY(s.text.size() > growing.last().size());
        growing << s.text;
    }
    // Two steps prove that the text grew. The number is not fixed at the four pieces, since some
    // may arrive together.
    QVERIFY2(growing.size() >= 2, qPrintable(growing.join('|')));
    // The last change brings the commands and the final state, so a view has to redraw the whole
    // card.
    QVERIFY(seen.last().content);
}

void TestAnalysisModel::stopKeepsTheStreamedText_data()
{
    everyKind();
}

void TestAnalysisModel::stopKeepsTheStreamedText()
{
    QFETCH(Kind, kind);
    // Five pieces with pauses leave much of the stream still to come when the first text shows.
    server.setDefaultReply(HttpFixture::Reply::streamed(
        ClientKinds::streamed(kind, {"Run `npm ", "install`", " and ", "then ", "start."}), 150,
        ClientKinds::streamType(kind)));
    const auto client = streamingClient(kind, server);
    model->setService(client.get());

    const int id = model->addError(report("npm ERR! missing script: start"));
    QTRY_VERIFY_WITH_TIMEOUT(!model->card(id)->answer.text.isEmpty(), 10000);
    // A copy taken before stopping, to compare with what is left afterwards.
    const QString shown = model->card(id)->answer.text;
    model->stop();
    const AnalysisModel::Card *card = model->card(id);
    QCOMPARE(card->answer.state, AnalysisModel::State::Stopped);
    QCOMPARE(card->answer.text, shown);
    // Commands are taken from finished answers only, so a half-received line is not offered to be
    // run.
    QVERIFY(card->answer.commands.isEmpty());
    // Nothing of the stream comes after.
    QTest::qWait(450);
    // With 150 ms between pieces, about three more were due during the wait, and none may reach
    // the card.
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Stopped);
    QCOMPARE(model->card(id)->answer.text, shown);
}

void TestAnalysisModel::failureMidStreamKeepsTheText()
{
    QList<QByteArray> pieces = ClientKinds::streamed(Kind::LMStudio, {"Run `npm ", "install`"});
    // The last piece closes the stream and carries no text, so both words still arrive but the
    // answer is not properly ended.
    pieces.removeLast();
    HttpFixture::Reply broken = HttpFixture::Reply::streamed(pieces, 100);
    // The connection breaks off instead of ending, which is what makes this a failure.
    broken.ending = HttpFixture::Reply::Ending::Break;
    server.setDefaultReply(broken);
    client->setStreaming(true);

    const int id = model->addError(report("npm ERR! missing script: start"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Failed, 10000);
    const AnalysisModel::Card *card = model->card(id);
    QCOMPARE(card->answer.text, QStringLiteral("Run `npm install`"));
    QVERIFY(!card->answer.failure.isEmpty());
    // The backticks are complete, yet a failed answer offers no command.
    QVERIFY(card->answer.commands.isEmpty());

    // Retry starts the answer afresh.
    server.setDefaultReply(HttpFixture::Reply::json(chatAnswer("Run `npm ci`.")));
    model->analyse(id);
    // The old text is gone as soon as the retry begins, so it cannot mix with the new answer.
    QVERIFY(model->card(id)->answer.text.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(model->card(id)->answer.text, QStringLiteral("Run `npm ci`."));
}

// Each kind is tried both ways, because a cut-off is told differently in a stream and in a whole
// reply.
void TestAnalysisModel::cutOffAnswerSaysSo_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("streamed");
    for (Kind kind : ClientKinds::all()) {
        QTest::addRow("%s streamed", ClientKinds::name(kind)) << kind << true;
        QTest::addRow("%s whole", ClientKinds::name(kind)) << kind << false;
    }
}

void TestAnalysisModel::cutOffAnswerSaysSo()
{
    QFETCH(Kind, kind);
    QFETCH(bool, streamed);
    // Holds one finished command in backticks and a code block that breaks off at `git pu`, which
    // must not be offered.
    const QString text = QStringLiteral("Check `git status`.\n\n```bash\ngit pu");
    if (streamed)
        server.setDefaultReply(HttpFixture::Reply::streamed(
            ClientKinds::streamed(kind, {text.left(20), text.mid(20)}, true), 0,
            ClientKinds::streamType(kind)));
    else
        server.setDefaultReply(HttpFixture::Reply::json(ClientKinds::whole(kind, text, true)));
    const auto client = streamingClient(kind, server);
    // `streamingClient` turns streaming on, so it is turned off again for the rows with a whole
    // reply.
    client->setStreaming(streamed);
    model->setService(client.get());

    const int id = model->addError(report("error: failed to push some refs"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    const AnalysisModel::Card *card = model->card(id);
    QCOMPARE(card->answer.text, text);
    // Being cut off is not a failure: the card is Answered and carries this mark beside the text.
    QVERIFY(card->answer.cutOff);
    // Nothing from the block the answer was cut off in.
    QCOMPARE(card->answer.commands.size(), 1);
    QCOMPARE(card->answer.commands.first().command, QStringLiteral("git status"));

    // Reused, it is still the answer that was cut off.
    const int again = model->addError(report("error: failed to push some refs", "/srv/app"));
    QVERIFY(again != id);
    QCOMPARE(model->card(again)->answer.state, AnalysisModel::State::Reused);
    QVERIFY(model->card(again)->answer.cutOff);
    QCOMPARE(model->card(again)->answer.commands.size(), 1);

    // Asked again, a complete answer is no longer cut off.
    server.setDefaultReply(HttpFixture::Reply::json(ClientKinds::whole(kind, "Run `git pull`.")));
    // The new reply comes whole, also in the rows that streamed before.
    client->setStreaming(false);
    model->analyse(again);
    // The mark is cleared when the request starts and not only when the full answer arrives.
    QVERIFY(!model->card(again)->answer.cutOff);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(again)->answer.state, AnalysisModel::State::Answered,
                              10000);
    QVERIFY(!model->card(again)->answer.cutOff);
}

// The test class is declared in this source file, so the code that moc makes for it has to be
// included below.
QUILLON_TEST_GUILESS_MAIN(TestAnalysisModel)
#include "tst_analysismodel.moc"
