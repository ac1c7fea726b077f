// The Ollama client on the wire. Its common reply handling is covered in
// tst_aiclients.

#include "ai/ollamaclient.h"

#include "aitestdata.h"
#include "httpfixture.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The client takes the answer from the "response" member, so this reply gives "response: ok".
const QByteArray okAnswer = R"({"model":"llama3.2","response":"ok","done":true})";

// The exact bytes expected, members in key order. Both arguments are pasted between quotes, so
// they must already be in JSON form. The temperature belongs under "options", and "stream" set to
// false asks Ollama for one complete reply instead of a series of pieces.
QByteArray generateBody(const QByteArray &model, const QByteArray &promptJson)
{
    return "{\n"
           "    \"model\": \""
           + model
           + "\",\n"
             "    \"options\": {\n"
             "        \"temperature\": 0.7\n"
             "    },\n"
             "    \"prompt\": \""
           + AiTestData::systemPromptJson() + "\\n\\n" + promptJson
           + "\",\n"
             "    \"stream\": false\n"
             "}\n";
}

} // namespace

class TestOllamaClient : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void defaultAddress();
};

void TestOllamaClient::request_data()
{
    QTest::addColumn<QString>("urlTail");
    QTest::addColumn<QString>("model"); // empty: keep the construction value
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    const QByteArray prompt = AiTestData::trickyPromptJson();
    QTest::newRow("default model")
        << "/api"
        << "" << QByteArray("/api/generate") << generateBody("llama3.2", prompt);
    // The endpoint is appended to the base URL as plain text: "/api/" plus "/generate" keeps both
    // slashes, and this row pins that down.
    QTest::newRow("trailing slash")
        << "/api/"
        << "" << QByteArray("/api//generate") << generateBody("llama3.2", prompt);
    // The colon in the model name needs no escaping in the body, and a longer base path is kept in
    // front of the endpoint.
    QTest::newRow("other model") << "/ollama/api"
                                 << "qwen2.5-coder:7b" << QByteArray("/ollama/api/generate")
                                 << generateBody("qwen2.5-coder:7b", prompt);
}

void TestOllamaClient::request()
{
    QFETCH(QString, urlTail);
    QFETCH(QString, model);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(okAnswer));

    OllamaClient client;
    client.setBaseUrl(server.baseUrl() + urlTail);
    if (!model.isEmpty())
        client.setModelName(model);
    ServiceSignals signalLog(&client);
    client.sendRequest(AiTestData::trickyPrompt());
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});

    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.method, QByteArray("POST"));
    // The whole target is compared, so an unexpected query would show up as well.
    QCOMPARE(sent.target, target);
    QCOMPARE(AiTestData::ownHeaders(sent), (Headers{{"Content-Type", "application/json"}}));
    QCOMPARE(sent.body, body);
}

void TestOllamaClient::defaultAddress()
{
    // Through a local proxy the request names its destination without
    // anything being looked up or reaching the default address.
    HttpFixture proxy;
    QVERIFY(proxy.listen());
    // The proxy answers in place of the destination, so the request ends like a successful one.
    proxy.setDefaultReply(HttpFixture::Reply::json(okAnswer));

    OllamaClient client;
    client.findChild<QNetworkAccessManager *>()->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    ServiceSignals signalLog(&client);
    client.sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(proxy.lastRequest().method, QByteArray("POST"));
    // For plain HTTP a proxy gets the full URL in the request line, with no CONNECT first. That is
    // why host, port, path and even the body can be checked here.
    QCOMPARE(proxy.lastRequest().target, QByteArray("http://localhost:11434/api/generate"));
    // The word "prompt" has nothing to escape, so it serves as its own JSON form.
    QCOMPARE(proxy.lastRequest().body, generateBody("llama3.2", "prompt"));
}

QUILLON_TEST_GUILESS_MAIN(TestOllamaClient)

#include "tst_ollamaclient.moc"
