#include "assist/analysismodel.h"

#include "ai/lmstudioclient.h"
#include "ai/openaiclient.h"
#include "assist/analysisprompt.h"
#include "core/settingsmanager.h"
#include "aitestdata.h"
#include "httpfixture.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

using AiTestData::chatAnswer;
using AiTestData::promptOf;

namespace {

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
    void leavesMachine_data();
    void leavesMachine();

private:
    HttpFixture server;
    std::unique_ptr<LMStudioClient> client;
    std::unique_ptr<AnalysisModel> model;
};

void TestAnalysisModel::initTestCase()
{
    QVERIFY(server.listen());
}

void TestAnalysisModel::init()
{
    SettingsManager::instance()->setAutoAnalyze(true);
    SettingsManager::instance()->setRedactSecrets(true);
    server.clearRequests();
    server.setDefaultReply(HttpFixture::Reply::json(chatAnswer("Run `npm install`.")));
    client = std::make_unique<LMStudioClient>();
    client->setBaseUrl(server.baseUrl() + "/v1");
    model = std::make_unique<AnalysisModel>();
    model->setService(client.get());
}

void TestAnalysisModel::cleanup()
{
    model.reset();
    client.reset();
    SettingsManager::instance()->setOpenAIApiKey(QString());
}

void TestAnalysisModel::errorIsAnsweredOnItsCard()
{
    QSignalSpy added(model.get(), &AnalysisModel::cardAdded);
    const int id = model->addError(report("npm ERR! missing script: start"));
    QCOMPARE(added.count(), 1);
    const AnalysisModel::Card *card = model->card(id);
    QVERIFY(card);
    QCOMPARE(card->answer.state, AnalysisModel::State::Analysing);
    QCOMPARE(card->origin.errorText, QStringLiteral("npm ERR! missing script: start"));
    QCOMPARE(card->request.provider, QStringLiteral("LM Studio"));

    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    card = model->card(id);
    QCOMPARE(card->answer.text, QStringLiteral("Run `npm install`."));
    QCOMPARE(card->answer.commands.size(), 1);
    QCOMPARE(card->answer.commands.first().command, QStringLiteral("npm install"));
    QCOMPARE(server.requestCount(), 1);
    // On loopback the prompt goes as it is, and says so.
    QCOMPARE(promptOf(server.lastRequest()),
             AnalysisPrompt::build("npm ERR! missing script: start", "/srv/app"));
    QCOMPARE(card->request.prompt, promptOf(server.lastRequest()));
    QVERIFY(!card->request.offMachine);
    QCOMPARE(card->request.address.port(), int(server.port()));
}

void TestAnalysisModel::failureThenRetry()
{
    server.enqueue(HttpFixture::Reply::json(R"({"error":{"message":"model not loaded"}})", 500));
    const int id = model->addError(report("fatal: not a git repository"));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Failed, 10000);
    QVERIFY2(!model->card(id)->answer.failure.isEmpty(),
             qPrintable(model->card(id)->answer.failure));
    QVERIFY(model->card(id)->answer.text.isEmpty());

    model->analyse(id);
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Analysing);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(promptOf(server.requests().at(0)), promptOf(server.requests().at(1)));
}

void TestAnalysisModel::answersFindTheirCardsInAnyOrder()
{
    server.setHandler([](const HttpFixture::Request &request) {
        const QString prompt = promptOf(request);
        HttpFixture::Reply reply
            = HttpFixture::Reply::json(chatAnswer(prompt.contains("first") ? "one" : "two"));
        // The first question is answered last.
        reply.mode = HttpFixture::Reply::Mode::Slow;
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
    server.setHandler(nullptr);
}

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
    QCOMPARE(card->answer.reusedMinutes, 0);
    QCOMPARE(card->answer.commands.size(), 1);
    // More of the same is counted on that card; nothing is sent.
    QCOMPARE(model->addError(report("cat: missing: No such file or directory")), again);
    QCOMPARE(model->card(again)->origin.repeats, 2);
    // Two of its lines in one batch are the same error too.
    QCOMPARE(model->addError(report("cat: missing: No such file or directory\n"
                                    "cat: missing: No such file or directory")),
             again);
    QCOMPARE(model->card(again)->origin.repeats, 3);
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

void TestAnalysisModel::repeatedErrorWhileAnalysingCostsOneRequest()
{
    HttpFixture::Reply slow = HttpFixture::Reply::json(chatAnswer("x"));
    slow.mode = HttpFixture::Reply::Mode::Slow;
    slow.delayMs = 800;
    server.setDefaultReply(slow);
    int id = 0;
    for (int i = 0; i < 5; ++i)
        id = model->addError(report("cat: missing: No such file or directory"));
    QCOMPARE(model->cards().size(), 1);
    QCOMPARE(model->card(id)->origin.repeats, 5);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 1);
}

void TestAnalysisModel::keepsFiftyCards()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    QSignalSpy removed(model.get(), &AnalysisModel::cardRemoved);
    const int oldest = model->addError(report("error: 0"));
    for (int i = 1; i <= AnalysisModel::MaxCards; ++i)
        model->addError(report(QStringLiteral("error: %1").arg(i)));
    QCOMPARE(model->cards().size(), AnalysisModel::MaxCards);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toInt(), oldest);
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
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    QSignalSpy changed(model.get(), &AnalysisModel::cardChanged);
    model->stop();
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Stopped);
    QVERIFY(model->card(id)->answer.failure.isEmpty());
    QTest::qWait(300);
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Stopped);
}

void TestAnalysisModel::waitsWhenAutomaticAnalysisIsOff()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    QSignalSpy waiting(model.get(), &AnalysisModel::analysisWaiting);
    const int id = model->addError(report("error: later"));
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Waiting);
    QCOMPARE(waiting.count(), 1);
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 0);
    model->analyse(id);
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    QCOMPARE(server.requestCount(), 1);
}

void TestAnalysisModel::fixOutcomeFollowsTheShell()
{
    using Outcome = AnalysisModel::Outcome;
    QObject pane;
    model->commandStarted(&pane, "ls build/out");
    model->commandFinished(&pane, "ls build/out", 2, "ls: cannot access 'build/out'");
    const int id = model->addError(report("ls: cannot access 'build/out'", "/srv/app", &pane));
    const AnalysisModel::Card *card = model->card(id);
    QCOMPARE(card->origin.command, QStringLiteral("ls build/out"));
    QVERIFY(card->origin.hasExitStatus);
    QCOMPARE(card->origin.exitStatus, 2);

    model->fixSent(id, "mkdir -p build/out");
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixRunning);
    // Another pane's command of the same text is not this fix.
    QObject other;
    model->commandFinished(&other, "mkdir -p build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixRunning);
    model->commandStarted(&pane, "mkdir -p build/out");
    model->commandFinished(&pane, "mkdir -p build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::FixSucceeded);

    model->rerunSent(id);
    QCOMPARE(model->card(id)->fix.outcome, Outcome::RerunRunning);
    model->commandFinished(&pane, "ls build/out", 0, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::Fixed);

    model->rerunSent(id);
    model->commandFinished(&pane, "ls build/out", 2, QString());
    QCOMPARE(model->card(id)->fix.outcome, Outcome::StillFailing);
    QCOMPARE(model->card(id)->fix.rerunExitStatus, 2);
}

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
    QTest::newRow("the shell's own")
        << int(Source::Shell) << QString() << quint64(0) << QString() << false << -1;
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
    model->commandFinished(&pane, "make", 2, QString(), 1);
    model->commandStarted(&pane, "sleep 3");
    AnalysisModel::Report r = report("make: *** [all] Error 2", "/srv/app", &pane);
    r.commandSource = CommandContext::Source(source);
    r.command = told;
    r.commandNumber = number;
    r.hasExitStatus = told == QLatin1String("make");
    r.exitStatus = 2;
    const int id = model->addError(r);
    QCOMPARE(model->card(id)->origin.command, command);
    QCOMPARE(model->card(id)->origin.unnamedCommand, unnamed);

    model->commandFinished(&pane, "sleep 3", 0, QString(), 2);
    model->commandStarted(&pane, QString());
    model->commandFinished(&pane, QString(), 7, QString(), 3);
    const AnalysisModel::Origin &origin = model->card(id)->origin;
    QCOMPARE(origin.hasExitStatus, exitStatus >= 0);
    if (exitStatus >= 0)
        QCOMPARE(origin.exitStatus, exitStatus);
}

// A view redraws on the revision alone, so no change may leave it as it was;
// a repeat counted leaves the rest of the card, and its content revision, as
// they were.
void TestAnalysisModel::everyChangeRaisesTheRevision()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    QObject pane;
    const int id = model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QSignalSpy changed(model.get(), &AnalysisModel::cardChanged);
    quint64 revision = model->card(id)->revision;
    QVERIFY(revision > 0);
    QCOMPARE(model->card(id)->contentRevision, revision);
    const auto expectContentChange = [&](const char *what) {
        const AnalysisModel::Card *card = model->card(id);
        QVERIFY2(card->revision > revision, what);
        QVERIFY2(card->contentRevision == card->revision, what);
        revision = card->revision;
    };

    model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QCOMPARE(model->card(id)->origin.repeats, 2);
    QVERIFY(model->card(id)->revision > revision);
    QVERIFY(model->card(id)->contentRevision < model->card(id)->revision);
    revision = model->card(id)->revision;

    model->setShowWholeError(id, true);
    expectContentChange("whole error");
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
    QCOMPARE(changed.count(), 7);
}

void TestAnalysisModel::askAgainWithWhatWasTried()
{
    QObject pane;
    const int id = model->addError(report("make: *** [all] Error 2", "/srv/app", &pane));
    QTRY_COMPARE_WITH_TIMEOUT(model->card(id)->answer.state, AnalysisModel::State::Answered, 10000);
    model->fixSent(id, "npm install");
    model->commandFinished(&pane, "npm install", 1, "npm ERR! code E404");
    model->analyse(id, true);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    const QString prompt = promptOf(server.lastRequest());
    QVERIFY2(prompt.startsWith(AnalysisPrompt::build("make: *** [all] Error 2", "/srv/app")),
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
    OpenAIClient cloud;
    cloud.setApiKey(key);
    cloud.setApiRoot(server.baseUrl());
    model->setService(&cloud);
    const QString error = QStringLiteral("curl: (22) 401 for key ") + key;
    const int id = model->addError(report(error));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    const QString sent = promptOf(server.lastRequest());
    QVERIFY2(!sent.contains(key), qPrintable(sent));
    QVERIFY(model->card(id)->request.offMachine);
    QVERIFY(!model->card(id)->request.withheld.isEmpty());
    QCOMPARE(model->card(id)->request.prompt, sent);

    // With redaction off, it goes as it is.
    SettingsManager::instance()->setRedactSecrets(false);
    const int plain = model->addError(report(error, "/elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 10000);
    QVERIFY(promptOf(server.lastRequest()).contains(key));
    QVERIFY(model->card(plain)->request.withheld.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(model->card(plain)->answer.state != AnalysisModel::State::Analysing,
                             10000);
    model->setService(client.get());
}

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
    QTest::newRow("localhost lookalike") << "http://localhost.example.com/v1" << true;
    QTest::newRow("no host") << "" << true;
}

void TestAnalysisModel::leavesMachine()
{
    QFETCH(QString, url);
    QFETCH(bool, leaves);
    QCOMPARE(AnalysisModel::leavesMachine(QUrl(url)), leaves);
}

QUILLON_TEST_GUILESS_MAIN(TestAnalysisModel)
#include "tst_analysismodel.moc"
