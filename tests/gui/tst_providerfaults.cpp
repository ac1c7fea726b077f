#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "aitestdata.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "ui/commandbutton.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <memory>

using namespace WindowFixture;
using AiTestData::chatAnswer;
using AiTestData::promptOf;

namespace {

// The longest time the event loop went without running a 20 ms timer while
// it was watched.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, &timer,
                         [this] { longest = std::max(longest, clock.restart()); });
        clock.start();
        timer.start();
    }

    qint64 longestMs() const { return std::max(longest, clock.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

} // namespace

// How the window copes with providers that misbehave: a server that never
// answers, one that drops the connection mid-answer, one that sends a huge
// answer, and a slow one that is left for another provider while it works.
// Each provider is a loopback server behind the provider's URL setting.
class TestProviderFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void silentServerKeepsAnimationAndLaterErrorsGetAnswers();
    void connectionClosedMidBodyIsShownAsError();
    void hugeAnswerIsShownShortenedAndWindowStaysResponsive();
    void slowAnswerOfOldProviderIsShownAfterSwitch();

private:
    MainWindow *makeWindow();
    void feed(const QString &text);

    HttpFixture lmStudio;
    HttpFixture ollama;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

void TestProviderFaults::initTestCase()
{
    QVERIFY(lmStudio.listen());
    QVERIFY(ollama.listen());
}

void TestProviderFaults::init()
{
    auto *s = SettingsManager::instance();
    s->setValue(QStringLiteral("app/firstLaunch"), false);
    s->setAIProvider(QStringLiteral("lmstudio"));
    s->setLMStudioUrl(lmStudio.baseUrl() + QStringLiteral("/v1"));
    s->setOllamaUrl(ollama.baseUrl() + QStringLiteral("/api"));
    lmStudio.clearRequests();
    ollama.clearRequests();
    lmStudio.setDefaultReply(HttpFixture::Reply::json(chatAnswer(QStringLiteral("Default."))));
    modals = std::make_unique<ModalWatcher>();
}

void TestProviderFaults::cleanup()
{
    // Closing the window with a request still out must not crash either.
    window.reset();
    QCOMPARE(modals->unexpected(), 0);
    modals.reset();
}

MainWindow *TestProviderFaults::makeWindow()
{
    window = showIsolatedWindow();
    return window.get();
}

void TestProviderFaults::feed(const QString &text)
{
    feedOutput(window.get(), text);
}

void TestProviderFaults::silentServerKeepsAnimationAndLaterErrorsGetAnswers()
{
    HttpFixture::Reply silent;
    silent.mode = HttpFixture::Reply::Mode::NeverAnswer;
    lmStudio.enqueue(silent);
    lmStudio.enqueue(HttpFixture::Reply::json(chatAnswer(QStringLiteral("Second answer."))));

    MainWindow *w = makeWindow();
    feed(QStringLiteral("npm ERR! first failure\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lmStudio.requestCount(), 1, 10000);

    // The notice goes on animating while nothing comes back.
    QSet<QString> frames;
    QElapsedTimer clock;
    clock.start();
    while (frames.size() < 3 && clock.elapsed() < 10000) {
        QTest::qWait(50);
        if (panelText(w).contains(QStringLiteral("AI is thinking")))
            frames.insert(panelText(w));
    }
    QVERIFY2(frames.size() >= 3, qPrintable(QString::number(frames.size())));
    QVERIFY(statusLabel(w)->text().startsWith(QStringLiteral("🔍 Analyzing with LM Studio")));

    // The next error is not held back by the one still out.
    feed(QStringLiteral("fatal: second failure\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lmStudio.requestCount(), 2, 10000);
    QVERIFY(promptOf(lmStudio.lastRequest()).contains(QStringLiteral("fatal: second failure")));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Second answer.")), 10000);
    // The first is still out: the status bar says so, not that all is done.
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("🔍 Analyzing with LM Studio..."));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("⏳ LM Studio"));
}

void TestProviderFaults::connectionClosedMidBodyIsShownAsError()
{
    HttpFixture::Reply cut
        = HttpFixture::Reply::json(chatAnswer(QStringLiteral("This answer is cut short.")));
    cut.mode = HttpFixture::Reply::Mode::CloseMidBody;
    lmStudio.enqueue(cut);

    MainWindow *w = makeWindow();
    feed(QStringLiteral("Segmentation fault (core dumped)\n"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("❌ AI Error")), 15000);
    // Depending on how the end of the stream meets the reader, Qt either
    // reports the broken connection or ends the reply with the half body it
    // has (even short of its Content-Length); either way it is an error.
    QVERIFY2(panelText(w).contains(QStringLiteral("Network error: "))
                 || panelText(w).contains(QStringLiteral("Invalid JSON response from LM Studio")),
             qPrintable(panelText(w)));
    QVERIFY(!panelText(w).contains(QStringLiteral("cut short")));
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("❌ AI Error"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("⚠️ Connection Issue"));

    // The client is none the worse for it.
    feed(QStringLiteral("error: again\n"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Default.")), 15000);
}

void TestProviderFaults::hugeAnswerIsShownShortenedAndWindowStaysResponsive()
{
    // About 20 MB of answer text, with a command near the start and one far
    // past what the panel shows.
    const QString paragraph
        = QStringLiteral("The build failed because a header is missing; <include> it & rebuild.\n");
    QString content = QStringLiteral("Start with `make clean`.\n");
    content.reserve(20 * 1000 * 1000 + 100);
    while (content.size() < 20 * 1000 * 1000)
        content += paragraph;
    content += QStringLiteral("Finally `make install`.");
    lmStudio.enqueue(HttpFixture::Reply::json(chatAnswer(content)));

    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));

    feed(QStringLiteral("make: *** [all] Error 2\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lmStudio.requestCount(), 1, 10000);
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Start with make clean.")),
                             60000);
    qInfo("a 20 MB answer was shown %lld ms after the request; longest stall %lld ms",
          clock.elapsed(), stalls.longestMs());

    const QString shown = panelText(w);
    QVERIFY(shown.size() < AIPanel::MaxShownCharacters + 1000);
    QVERIFY(shown.contains(QStringLiteral("<include> it & rebuild.")));
    QVERIFY(shown.contains(QStringLiteral("more characters not shown]")));
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("✅ Analysis complete"));
    QStringList commands;
    for (CommandButton *b : commandButtons(w))
        commands << b->label();
    QCOMPARE(commands, QStringList{"▶ make clean"});

    // The window goes on working: its shell still answers.
    QVERIFY(waitForShell(terminal));
}

void TestProviderFaults::slowAnswerOfOldProviderIsShownAfterSwitch()
{
    HttpFixture::Reply slow
        = HttpFixture::Reply::json(chatAnswer(QStringLiteral("Late answer from LM Studio.")));
    slow.mode = HttpFixture::Reply::Mode::Slow;
    slow.delayMs = 1500;
    lmStudio.enqueue(slow);
    ollama.setDefaultReply(HttpFixture::Reply::json(
        QJsonDocument(QJsonObject{{"response", "Answer from Ollama."}, {"done", true}}).toJson()));

    MainWindow *w = makeWindow();
    feed(QStringLiteral("Permission denied\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lmStudio.requestCount(), 1, 10000);

    // The user picks another provider while LM Studio is still working.
    SettingsManager::instance()->setAIProvider(QStringLiteral("ollama"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● Ollama"));

    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Late answer from LM Studio.")),
                             15000);
    QCOMPARE(ollama.requestCount(), 0);

    feed(QStringLiteral("ModuleNotFoundError: No module named 'yaml'\n"));
    QTRY_COMPARE_WITH_TIMEOUT(ollama.requestCount(), 1, 10000);
    const HttpFixture::Request request = ollama.lastRequest();
    QCOMPARE(request.path(), QByteArray("/api/generate"));
    QVERIFY(QJsonDocument::fromJson(request.body)
                .object()
                .value("prompt")
                .toString()
                .contains(QStringLiteral("No module named 'yaml'")));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Answer from Ollama.")), 10000);
    QCOMPARE(lmStudio.requestCount(), 1);
}

QUILLON_TEST_MAIN(TestProviderFaults)
#include "tst_providerfaults.moc"
