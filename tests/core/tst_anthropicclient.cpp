// The Anthropic client on the wire. Its common reply handling is covered in
// tst_aiclients.

#include "ai/anthropicclient.h"

#include "aitestdata.h"
#include "capturedmessages.h"
#include "httpfixture.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QString fakeKey = QStringLiteral("FAKEkey-anthropic-0123");

// Builds the expected body byte for byte, so comparing with it also pins the four-space indent,
// the order of the keys and the final newline. Both arguments are inserted as they are: promptJson
// must already be escaped for a JSON string and come without its outer quotes.
QByteArray messagesBody(const QByteArray &model, const QByteArray &promptJson)
{
    return "{\n"
           "    \"max_tokens\": 2000,\n"
           "    \"messages\": [\n"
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
             "    \"system\": \""
           + AiTestData::systemPromptJson()
           + "\",\n"
             "    \"temperature\": 0.7\n"
             "}\n";
}

} // namespace

class TestAnthropicClient : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void defaultHost();
    void answerPath_data();
    void answerPath();
};

void TestAnthropicClient::request_data()
{
    QTest::addColumn<QString>("model"); // empty: keep the construction value
    QTest::addColumn<QByteArray>("body");

    // An empty model makes request() skip setModel, so this row fails when the client's built-in
    // model name changes; the next row shows that a name set later replaces it.
    QTest::newRow("default model")
        << "" << messagesBody("claude-3-5-sonnet-20241022", AiTestData::trickyPromptJson());
    QTest::newRow("other model") << "claude-3-haiku-20240307"
                                 << messagesBody("claude-3-haiku-20240307",
                                                 AiTestData::trickyPromptJson());
}

void TestAnthropicClient::request()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, body);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(
        HttpFixture::Reply::json(R"({"content":[{"type":"text","text":"ok"}]})"));

    AnthropicClient client;
    client.setApiRoot(server.baseUrl());
    client.setApiKey(fakeKey);
    if (!model.isEmpty())
        client.setModel(model);
    ServiceSignals signalLog(&client);
    client.sendRequest(AiTestData::trickyPrompt());
    QVERIFY(signalLog.waitFor(1));
    // Comparing the whole list, not just its first entry, also fails on a second signal recorded
    // by then.
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});

    // One prompt must cost one request; this also makes lastRequest() below the request that
    // sendRequest caused.
    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.target, QByteArray("/v1/messages"));
    // Exactly three headers of its own, in this order; no Authorization.
    const Headers expected{{"Content-Type", "application/json"},
                           {"x-api-key", fakeKey.toUtf8()},
                           {"anthropic-version", "2023-06-01"}};
    QCOMPARE(AiTestData::ownHeaders(sent), expected);
    QCOMPARE(sent.body, body);
}

void TestAnthropicClient::defaultHost()
{
    // Through a local proxy: the HTTPS request shows its host and nothing
    // goes beyond this machine.
    HttpFixture proxy;
    QVERIFY(proxy.listen());
    // The 502 refuses the tunnel, so the exchange ends before any TLS handshake and the client
    // still has an outcome to report to waitFor.
    proxy.setDefaultReply(HttpFixture::Reply::json("", 502));

    AnthropicClient client;
    client.setApiKey(fakeKey);
    // The network manager must sit in the client's object tree, since findChild looks only there
    // and its result is used directly. The proxy has to be set before sendRequest, as it governs
    // only requests started afterwards.
    client.findChild<QNetworkAccessManager *>()->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    ServiceSignals signalLog(&client);
    CapturedMessages log;
    client.sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(proxy.requestCount(), 1);
    // An HTTP proxy is asked for a tunnel with CONNECT when the URL is HTTPS, and the target is
    // then host and port alone; 443 is the HTTPS default port.
    QCOMPARE(proxy.lastRequest().method, QByteArray("CONNECT"));
    QCOMPARE(proxy.lastRequest().target, QByteArray("api.anthropic.com:443"));
}

void TestAnthropicClient::answerPath_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("signal");

    const QString none = QStringLiteral("error: No response content from Anthropic");
    QTest::newRow("text") << QByteArray(R"({"content":[{"type":"text","text":"Use sudo."}]})")
                          << "response: Use sudo.";
    // The tool_use block comes first and has no text, so the client must report an error although
    // the second block holds some: later blocks are not searched.
    QTest::newRow("first block without text, later with")
        << QByteArray(R"({"content":[{"type":"tool_use","id":"t"},{"type":"text","text":"x"}]})")
        << none;
    QTest::newRow("content not an array") << QByteArray(R"({"content":"Use sudo."})") << none;
    QTest::newRow("first block not an object")
        << QByteArray(R"({"content":["Use sudo."]})") << none;
    // The message inside the error object must come through, not the no-content text that the rows
    // above expect for replies without usable content.
    QTest::newRow("service error") << QByteArray(
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
                                   << "error: Anthropic error: Overloaded";
}

void TestAnthropicClient::answerPath()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, signal);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(body));
    AnthropicClient client;
    client.setApiRoot(server.baseUrl());
    client.setApiKey(fakeKey);
    ServiceSignals signalLog(&client);
    client.sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{signal});
}

QUILLON_TEST_GUILESS_MAIN(TestAnthropicClient)

#include "tst_anthropicclient.moc"
