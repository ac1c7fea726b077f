// The three chat-completions clients on the wire: LM Studio, OpenAI and
// OpenRouter. Their common reply handling is covered in tst_aiclients.

#include "ai/lmstudioclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"

#include "aitestdata.h"
#include "capturedmessages.h"
#include "httpfixture.h"
#include "replywatcher.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <memory>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QString fakeKey = QStringLiteral("FAKEkey-chat-0123");
// The content "ok" is what request() expects back as "response: ok". defaultHosts() sends the same
// body with status 502, where it must end in an error.
const QByteArray okAnswer = R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})";

// The body as the JSON writer lays it out: indented by four, members in key
// order, ending in a line break.
QByteArray chatBody(const QByteArray &model, const QByteArray &systemJson,
                    const QByteArray &promptJson)
{
    // Both texts are pasted between quotes as they are, so the caller passes them already escaped
    // for JSON: a line break must arrive as a backslash and an n. The comparison is byte for byte,
    // so a change in indentation or member order in the client's output fails the test too.
    return "{\n"
           "    \"max_tokens\": 2000,\n"
           "    \"messages\": [\n"
           "        {\n"
           "            \"content\": \""
           + systemJson
           + "\",\n"
             "            \"role\": \"system\"\n"
             "        },\n"
             "        {\n"
             "            \"content\": \""
           + promptJson
           + "\",\n"
             "            \"role\": \"user\"\n"
             "        }\n"
             "    ],\n"
             "    \"model\": \""
           + model
           + "\",\n"
             "    \"temperature\": 0.7\n"
             "}\n";
}

// A reply that says what the test wants it to say, handed to the client as
// if its manager had finished it. The network layer reports a timeout only
// after a connection attempt hangs for half a minute, too slow for a test.
class CannedReply final : public QNetworkReply
{
public:
    CannedReply(NetworkError code, const QString &text, QObject *parent)
        : QNetworkReply(parent)
    {
        setError(code, text);
        // The client under test keeps its built-in address, which differs from this one. The host
        // and port in the expected message can therefore come only from the reply, not from the
        // client's settings.
        setUrl(QUrl(QStringLiteral("http://192.0.2.7:5678/v1/chat/completions")));
        // Marks the reply as done without emitting anything, just as setError() only stores its
        // code and text. The test has to emit the manager's finished signal itself.
        setFinished(true);
        open(ReadOnly);
    }
    void abort() override {}

protected:
    // Reports the end of the data at once, so a handler that reads the body gets nothing and must
    // build its message from the error.
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

// Drives the real clients against a local HTTP server and checks both directions: the bytes they
// send and the one signal that comes back. The hosted services are never contacted, since their
// clients are pointed at the local server either as API root or as proxy. Failures the server
// can't produce come from a closed port, malformed addresses or a canned reply. The tests observe
// through recorders that must be attached before the request goes out.
class TestOpenAICompatibleClients : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void defaultHosts_data();
    void defaultHosts();
    void lmStudioTransportErrors_data();
    void lmStudioTransportErrors();
    void lmStudioTimeoutText();
    void lmStudioTransferTimeout();
};

void TestOpenAICompatibleClients::request_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("urlTail"); // LM Studio: after the server root
    QTest::addColumn<QString>("model");   // empty: keep the construction value
    // Plain text, applied to LM Studio alone; the body column holds the same text in its escaped
    // form. Empty means the client's own default prompt is expected.
    QTest::addColumn<QString>("systemPrompt");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");

    const QByteArray sys = AiTestData::systemPromptJson();
    // The escaped form of the prompt that request() sends, so the body shows whether quotes and
    // the like survive the JSON writer.
    const QByteArray prompt = AiTestData::trickyPromptJson();
    const Headers json{{"Content-Type", "application/json"}};
    // The headers are compared as an ordered list, so the order here counts: content type, then
    // authorization, then what a client adds of its own. The LM Studio rows expect no
    // authorization at all.
    const Headers bearer = json + Headers{{"Authorization", "Bearer " + fakeKey.toUtf8()}};

    QTest::newRow("lmstudio") << "lmstudio"
                              << "/v1"
                              << ""
                              << "" << QByteArray("/v1/chat/completions") << json
                              << chatBody("default", sys, prompt);
    // The path is appended without tidying the base URL: "/v1/" plus "/chat/completions" gives a
    // double slash, and the test pins that down.
    QTest::newRow("lmstudio trailing slash")
        << "lmstudio"
        << "/v1/"
        << ""
        << "" << QByteArray("/v1//chat/completions") << json << chatBody("default", sys, prompt);
    QTest::newRow("lmstudio model and system prompt")
        << "lmstudio"
        << "/api/v0"
        << "qwen2.5-coder-7b"
        << "Be \"brief\".\nVery." << QByteArray("/api/v0/chat/completions") << json
        << chatBody("qwen2.5-coder-7b", R"(Be \"brief\".\nVery.)", prompt);
    // The hosted clients are given only the server root and add their version path themselves,
    // "/v1" here and "/api/v1" for OpenRouter. For LM Studio that part belongs to the base URL,
    // hence urlTail.
    QTest::newRow("openai") << "openai"
                            << ""
                            << ""
                            << "" << QByteArray("/v1/chat/completions") << bearer
                            << chatBody("gpt-4", sys, prompt);
    QTest::newRow("openai other model") << "openai"
                                        << ""
                                        << "gpt-4o-mini"
                                        << "" << QByteArray("/v1/chat/completions") << bearer
                                        << chatBody("gpt-4o-mini", sys, prompt);
    QTest::newRow("openrouter") << "openrouter"
                                << ""
                                << ""
                                << "" << QByteArray("/api/v1/chat/completions")
                                << bearer
                                       + Headers{{"HTTP-Referer", "https://vellicor.com/quillon"},
                                                 {"X-Title", "Quillon"}}
                                << chatBody("anthropic/claude-3.5-sonnet", sys, prompt);
}

void TestOpenAICompatibleClients::request()
{
    QFETCH(QString, client);
    QFETCH(QString, urlTail);
    QFETCH(QString, model);
    QFETCH(QString, systemPrompt);
    QFETCH(QByteArray, target);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(okAnswer));

    // The setters belong to the concrete classes, so each client is configured through its own
    // pointer and only then moved into the common one, from which the rest of the test runs alike
    // for the three.
    std::unique_ptr<AIService> service;
    if (client == QLatin1String("lmstudio")) {
        auto c = std::make_unique<LMStudioClient>();
        c->setBaseUrl(server.baseUrl() + urlTail);
        if (!model.isEmpty())
            c->setModelName(model);
        if (!systemPrompt.isEmpty())
            c->setSystemPrompt(systemPrompt);
        service = std::move(c);
    } else if (client == QLatin1String("openai")) {
        auto c = std::make_unique<OpenAIClient>();
        c->setApiRoot(server.baseUrl());
        c->setApiKey(fakeKey);
        if (!model.isEmpty())
            c->setModel(model);
        service = std::move(c);
    } else {
        auto c = std::make_unique<OpenRouterClient>();
        c->setApiRoot(server.baseUrl());
        c->setApiKey(fakeKey);
        service = std::move(c);
    }

    // Attached before sending, so that no signal can be missed.
    ServiceSignals signalLog(service.get());
    service->sendRequest(AiTestData::trickyPrompt());
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});

    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.target, target);
    QCOMPARE(AiTestData::ownHeaders(sent), headers);
    QCOMPARE(sent.body, body);
}

void TestOpenAICompatibleClients::defaultHosts_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");

    // Through a proxy the request names its destination without anything
    // being looked up or sent beyond this machine; HTTPS shows only the host.
    QTest::newRow("lmstudio") << "lmstudio" << QByteArray("POST")
                              << QByteArray("http://localhost:1234/v1/chat/completions");
    QTest::newRow("openai") << "openai" << QByteArray("CONNECT")
                            << QByteArray("api.openai.com:443");
    QTest::newRow("openrouter") << "openrouter" << QByteArray("CONNECT")
                                << QByteArray("openrouter.ai:443");
}

void TestOpenAICompatibleClients::defaultHosts()
{
    QFETCH(QString, client);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);

    HttpFixture proxy;
    QVERIFY(proxy.listen());
    // The refusal ends the exchange at the proxy. For the two HTTPS clients the tunnel is never
    // opened, so neither the key nor the prompt leaves in clear or otherwise; for LM Studio the
    // 502 is itself the answer. Either way one error follows.
    proxy.setDefaultReply(HttpFixture::Reply::json(okAnswer, 502));

    std::unique_ptr<AIService> service;
    if (client == QLatin1String("lmstudio")) {
        service = std::make_unique<LMStudioClient>();
    } else if (client == QLatin1String("openai")) {
        auto c = std::make_unique<OpenAIClient>();
        c->setApiKey(fakeKey);
        service = std::move(c);
    } else {
        auto c = std::make_unique<OpenRouterClient>();
        c->setApiKey(fakeKey);
        service = std::move(c);
    }
    // Relies on the network manager being a child object of the service. It has to happen before
    // sendRequest(), or the request would go straight to the real host.
    service->findChild<QNetworkAccessManager *>()->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    ServiceSignals signalLog(service.get());
    CapturedMessages log;
    service->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(proxy.lastRequest().method, method);
    QCOMPARE(proxy.lastRequest().target, target);
    QCOMPARE(signalLog.errors().size(), 1);
}

void TestOpenAICompatibleClients::lmStudioTransportErrors_data()
{
    QTest::addColumn<QString>("baseUrl"); // %1: a port nothing listens on
    // %1: the network layer's text; %2: the port nothing listens on
    QTest::addColumn<QString>("message");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    // The address the settings give, not LM Studio's own.
    QTest::newRow("refused") << "http://127.0.0.1:%1/v1"
                             << "Cannot connect to LM Studio. Is it running on 127.0.0.1:%2?"
                             << QNetworkReply::ConnectionRefusedError;
    QTest::newRow("refused, other path")
        << "http://127.0.0.1:%1/lm/v1"
        << "Cannot connect to LM Studio. Is it running on 127.0.0.1:%2?"
        << QNetworkReply::ConnectionRefusedError;
    // An empty host name is turned down by the network layer itself, before
    // any name lookup, so nothing leaves the machine.
    QTest::newRow("host not found")
        << "http://:1234/v1"
        << "Cannot find LM Studio server." << QNetworkReply::HostNotFoundError;
    // Sent anyway, to the bare path: the network layer rejects it.
    QTest::newRow("empty base URL") << ""
                                    << "Network error: %1" << QNetworkReply::ProtocolUnknownError;
    QTest::newRow("unknown scheme") << "ftp2://127.0.0.1:%1/v1"
                                    << "Network error: %1" << QNetworkReply::ProtocolUnknownError;
}

void TestOpenAICompatibleClients::lmStudioTransportErrors()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, message);
    QFETCH(QNetworkReply::NetworkError, error);

    LMStudioClient client;
    const quint16 port = HttpFixture::closedPort();
    // Some rows have no place for the port, and QString::arg() prints a warning when it finds no
    // marker to fill.
    client.setBaseUrl(baseUrl.contains(QLatin1String("%1")) ? baseUrl.arg(port) : baseUrl);
    ReplyWatcher watcher(client.findChild<QNetworkAccessManager *>());
    ServiceSignals signalLog(&client);
    CapturedMessages log;

    client.sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().error, error);
    message.replace(QStringLiteral("%1"), watcher.lastErrorString());
    message.replace(QStringLiteral("%2"), QString::number(port));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("error: ") + message});
    QCOMPARE(log.warnings(), QStringList());
}

void TestOpenAICompatibleClients::lmStudioTimeoutText()
{
    LMStudioClient client;
    auto *manager = client.findChild<QNetworkAccessManager *>();
    ServiceSignals signalLog(&client);
    CapturedMessages log;

    // The manager is the parent and would delete the reply only at its own end, so the pointer
    // turning null earlier shows that the client's handler released it.
    QPointer<QNetworkReply> reply = new CannedReply(
        QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out"), manager);
    // The handler runs inside this emit, which is why the messages can be compared right after it
    // without waiting.
    emit manager->finished(reply);

    QCOMPARE(signalLog.all(),
             QStringList{QStringLiteral(
                 "error: Request to 192.0.2.7:5678 timed out. LM Studio might be busy.")});
    QCOMPARE(log.warnings(), QStringList());
    // Released by the handler.
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), 10000);
}

void TestOpenAICompatibleClients::lmStudioTransferTimeout()
{
    // A server that takes the request and never answers. The client's own
    // transfer timeout is on the request and wins over one put on its
    // manager from outside: the request gives up after the client's time,
    // with exactly one message that says so.
    HttpFixture server;
    QVERIFY(server.listen());
    HttpFixture::Reply silent;
    silent.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server.setDefaultReply(silent);

    LMStudioClient client;
    client.setBaseUrl(server.baseUrl() + QStringLiteral("/v1"));
    // 500 ms must appear in the message as "0.5 seconds".
    client.setTransferTimeoutMs(500);
    auto *manager = client.findChild<QNetworkAccessManager *>();
    // Far longer than the 20 seconds allowed for the signal below. If this value won over the
    // client's 500 ms, the wait would run out and the test would fail.
    manager->setTransferTimeout(100000);
    ReplyWatcher watcher(manager);
    ServiceSignals signalLog(&client);

    client.sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1, 20000));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(signalLog.all(),
             QStringList{QStringLiteral("error: LM Studio at 127.0.0.1:%1 did not answer within "
                                        "0.5 seconds")
                             .arg(server.port())});
    // Leaves time for a late second signal, which the count would then reveal.
    QTest::qWait(100);
    QCOMPARE(signalLog.count(), 1);
}

QUILLON_TEST_GUILESS_MAIN(TestOpenAICompatibleClients)

#include "tst_openaicompatibleclients.moc"
