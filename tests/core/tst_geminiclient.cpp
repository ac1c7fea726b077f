// The Gemini client on the wire: its request, its reading of failed replies,
// its answer path, the model listing and how the two kinds of reply are kept
// apart. Its common reply handling is covered in tst_aiclients.

#include "ai/clientsupport.h"
#include "ai/geminiclient.h"

#include "aitestdata.h"
#include "capturedmessages.h"
#include "httpfixture.h"
#include "replywatcher.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Letters, digits and hyphens need no percent-encoding in a URL, so the expected query can be
// built from the raw bytes of this key.
const QString fakeKey = QStringLiteral("FAKEkey-gemini-0123");
// The text is read from candidates[0].content.parts[0].text, so a client that gets this reply
// raises "response: ok".
const QByteArray okAnswer
    = R"({"candidates":[{"content":{"role":"model","parts":[{"text":"ok"}]}}]})";
// The three entries differ in what they say about generating content: the first names
// generateContent among two methods, the second names only another method, and the third spells it
// with a capital G. Method names are matched with regard to case, so the third counts as not
// supported. Its empty description covers a blank field as well.
const QByteArray modelList = R"({"models":[
    {"name":"models/gemini-2.5-flash","displayName":"Gemini 2.5 Flash",
     "description":"Fast.","supportedGenerationMethods":["generateContent","countTokens"]},
    {"name":"models/embedding-001","displayName":"Embedding 001",
     "description":"Vectors.","supportedGenerationMethods":["embedContent"]},
    {"name":"models/odd","displayName":"Odd","description":"",
     "supportedGenerationMethods":["GenerateContent"]}]})";
// One log line per entry of modelList, in the order of the reply. The empty description of the
// last model still gets its label, which leaves two spaces before the bar.
const QStringList modelEntries{
    "Model: models/gemini-2.5-flash | Display name: Gemini 2.5 Flash | Description: Fast. | "
    "Supports generateContent: yes",
    "Model: models/embedding-001 | Display name: Embedding 001 | Description: Vectors. | "
    "Supports generateContent: no",
    "Model: models/odd | Display name: Odd | Description:  | Supports generateContent: no"};

// Gives the exact bytes a request must have, so layout and member order count too: four spaces per
// level, members sorted by key as QJsonObject keeps them, a line break at the end. promptJson is
// pasted between quotes as it is and must already be escaped for JSON. System prompt and user
// prompt share one text, parted by two escaped line breaks.
QByteArray generateBody(const QByteArray &promptJson)
{
    QByteArray safety;
    // A JSON array keeps its order and the body is compared byte by byte, so these must stand in
    // the order in which the client writes them.
    const char *categories[]
        = {"HARM_CATEGORY_HARASSMENT", "HARM_CATEGORY_HATE_SPEECH",
           "HARM_CATEGORY_SEXUALLY_EXPLICIT", "HARM_CATEGORY_DANGEROUS_CONTENT"};
    for (const char *category : categories) {
        // The comma goes in front of each object except the first, so that none is left behind the
        // last one.
        if (!safety.isEmpty())
            safety += ",\n";
        safety += QByteArray("        {\n"
                             "            \"category\": \"")
                  + category
                  + "\",\n"
                    "            \"threshold\": \"BLOCK_NONE\"\n"
                    "        }";
    }
    return "{\n"
           "    \"contents\": [\n"
           "        {\n"
           "            \"parts\": [\n"
           "                {\n"
           "                    \"text\": \""
           + AiTestData::systemPromptJson() + "\\n\\n" + promptJson
           + "\"\n"
             "                }\n"
             "            ],\n"
             "            \"role\": \"user\"\n"
             "        }\n"
             "    ],\n"
             "    \"generationConfig\": {\n"
             "        \"maxOutputTokens\": 2000,\n"
             "        \"temperature\": 0.7\n"
             "    },\n"
             "    \"safetySettings\": [\n"
           + safety
           + "\n"
             "    ]\n"
             "}\n";
}

// Points a client at the test server and leaves the model at its construction value. The root is
// the bare server address; the client adds version and path itself, such as /v1beta/models. An
// empty key gives the unconfigured client that listingWithoutKey() needs. The caller owns the
// client and can destroy it early, as listingOutlivedByNothing() does.
std::unique_ptr<GeminiClient> makeClient(const QString &root, const QString &key = fakeKey)
{
    auto client = std::make_unique<GeminiClient>();
    client->setApiRoot(root);
    client->setApiKey(key);
    return client;
}

// Relies on the client keeping its manager as a child object. The manager still belongs to the
// client, so the pointer must not be used after the client is gone.
QNetworkAccessManager *managerOf(GeminiClient *client)
{
    return client->findChild<QNetworkAccessManager *>();
}

// Turns the network layer's raw text into the form expected in the log. The argument is a copy, so
// the caller's text keeps its key.
QString masked(QString text)
{
    return text.replace(fakeKey, ClientSupport::secretMask());
}

} // namespace

// Each test makes its own server and client, so no state passes from one test or data row to the
// next. A function ending in _data supplies the rows for the test of the same name.
class TestGeminiClient : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void storedModelUnchanged();
    void defaultHost_data();
    void defaultHost();
    void failedReplyWithServiceError();
    void answerPath_data();
    void answerPath();
    void listingRequest();
    void listingWithoutKey();
    void listingReplies_data();
    void listingReplies();
    void listingAndChatTogether_data();
    void listingAndChatTogether();
    void listingOutlivedByNothing();
    void listingStopped();
};

// The rows differ only in the model name; the expected path shows whether "models/" was put in
// front of it.
void TestGeminiClient::request_data()
{
    QTest::addColumn<QString>("model"); // empty: keep the construction value
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("default") << "" << QByteArray("/v1beta/models/gemini-2.5-flash:generateContent");
    QTest::newRow("without prefix")
        << "gemini-1.5-pro" << QByteArray("/v1beta/models/gemini-1.5-pro:generateContent");
    QTest::newRow("with prefix") << "models/gemini-2.0-flash"
                                 << QByteArray("/v1beta/models/gemini-2.0-flash:generateContent");
    // The prefix is looked for with regard to case. "Models/gemini-pro" therefore counts as a bare
    // name and gets "models/" in front, which gives models/Models/gemini-pro in the path.
    QTest::newRow("capital prefix is no prefix")
        << "Models/gemini-pro" << QByteArray("/v1beta/models/Models/gemini-pro:generateContent");
}

void TestGeminiClient::request()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, path);

    // Declared before the client, so it is destroyed after it and outlives the client's
    // connections.
    HttpFixture server;
    QVERIFY(server.listen());
    // A good answer lets the request end in one known signal, which is what the wait below depends
    // on.
    server.setDefaultReply(HttpFixture::Reply::json(okAnswer));

    auto client = makeClient(server.baseUrl());
    if (!model.isEmpty())
        client->setModel(model);
    // Set up before the request is sent, so that no signal can come too early to be recorded.
    ServiceSignals signalLog(client.get());
    client->sendRequest(AiTestData::trickyPrompt());
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});

    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path(), path);
    // The key only in the query, and the content type the only own header.
    QCOMPARE(sent.query(), "key=" + fakeKey.toUtf8());
    // The parentheses around the braced list keep the macro from taking its commas as argument
    // separators.
    QCOMPARE(AiTestData::ownHeaders(sent), (Headers{{"Content-Type", "application/json"}}));
    // The client was given the plain prompt; here its JSON form is expected, so this also checks
    // the escaping of special characters.
    QCOMPARE(sent.body, generateBody(AiTestData::trickyPromptJson()));
}

void TestGeminiClient::storedModelUnchanged()
{
    // The prefix is added to each request's copy; a second request does not
    // get a second prefix.
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(okAnswer));
    auto client = makeClient(server.baseUrl());
    // The name must come without the prefix here. With a prefixed name there would be nothing to
    // add, and the test would not show whether the stored value changes.
    client->setModel(QStringLiteral("gemini-1.5-pro"));
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("one"));
    QVERIFY(signalLog.waitFor(1));
    client->sendRequest(QStringLiteral("two"));
    // The count runs from the start of the log: the first answer is still in it, so two means one
    // more has arrived.
    QVERIFY(signalLog.waitFor(2));
    // Checked before the loop, which would otherwise pass without comparing anything if no request
    // had been recorded.
    QCOMPARE(server.requestCount(), 2);
    for (const HttpFixture::Request &sent : server.requests())
        QCOMPARE(sent.path(), QByteArray("/v1beta/models/gemini-1.5-pro:generateContent"));
}

// Chat and listing use different API versions in their paths, v1beta and v1, so the default host
// is checked for both.
void TestGeminiClient::defaultHost_data()
{
    QTest::addColumn<bool>("listing");
    QTest::newRow("chat") << false;
    QTest::newRow("listing") << true;
}

void TestGeminiClient::defaultHost()
{
    QFETCH(bool, listing);

    // Through a local proxy: the HTTPS request shows its host (the path and
    // key stay inside the tunnel) and nothing goes beyond this machine.
    HttpFixture proxy;
    QVERIFY(proxy.listen());
    // Refusing the tunnel ends the request before any TLS handshake, so the test needs neither a
    // certificate nor the real host.
    proxy.setDefaultReply(HttpFixture::Reply::json("", 502));

    // Made directly instead of with makeClient(), which would replace the default address that is
    // under test here.
    GeminiClient client;
    client.setApiKey(fakeKey);
    auto *manager = managerOf(&client);
    // Must be in place before the request goes out, or the request would head for the real
    // service.
    manager->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    // The test waits for the network reply rather than for a client signal, because a listing
    // raises neither answer nor error.
    ReplyWatcher watcher(manager);
    CapturedMessages log;
    if (listing)
        client.listAvailableModels();
    else
        client.sendRequest(QStringLiteral("prompt"));
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 1, 30000);
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(proxy.lastRequest().method, QByteArray("CONNECT"));
    // A CONNECT request names just host and port. Port 443 shows that the default address uses
    // HTTPS.
    QCOMPARE(proxy.lastRequest().target, QByteArray("generativelanguage.googleapis.com:443"));
}

void TestGeminiClient::failedReplyWithServiceError()
{
    // The service explains a refusal in the body of a failed reply: that is
    // what the user sees, while the log has the network text (with the
    // request URL, key masked) and then the body.
    HttpFixture server;
    QVERIFY(server.listen());
    // The message field is what reaches the user, after "Google Gemini error: ". A failed reply
    // without such an object is reported with "Google Gemini API error: " instead, as
    // listingAndChatTogether() shows.
    const QByteArray body
        = R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})";
    server.setDefaultReply(HttpFixture::Reply::json(body, 400));

    auto client = makeClient(server.baseUrl());
    // Keeps the network layer's own error text. The expected log is built from it, so the test
    // does not depend on how Qt words the error.
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages log;
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));

    QCOMPARE(
        signalLog.all(),
        QStringList{"error: Google Gemini error: API key not valid. Please pass a valid API key."});
    const QString networkText = watcher.lastErrorString();
    // A precondition for the checks below: the raw text must really contain the key, or finding it
    // masked in the log would prove nothing.
    QVERIFY2(networkText.contains(QStringLiteral("key=") + fakeKey), qPrintable(networkText));
    const QStringList expectedLog{QStringLiteral("Google Gemini API error: ") + masked(networkText),
                                  QStringLiteral("Error response: ") + QString::fromUtf8(body)};
    QCOMPARE(log.warnings(), expectedLog);
    QVERIFY(log.warnings().first().contains(QStringLiteral("key=") + ClientSupport::secretMask()));
}

// The rows break the path to the answer at one step after another: candidates, content, parts,
// text. A break at any of them gives the same error, and later candidates or parts are not tried
// instead.
void TestGeminiClient::answerPath_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("signal");

    const QString none = QStringLiteral("error: No response content from Google Gemini");
    QTest::newRow("text") << okAnswer << "response: ok";
    QTest::newRow("first of two candidates")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},)"
                      R"({"content":{"parts":[{"text":"two"}]}}]})")
        << "response: one";
    QTest::newRow("first of two parts")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}}]})")
        << "response: one";
    QTest::newRow("no candidates") << QByteArray(R"({"candidates":[]})") << none;
    QTest::newRow("candidate without content")
        << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})") << none;
    QTest::newRow("empty parts") << QByteArray(R"({"candidates":[{"content":{"parts":[]}}]})")
                                 << none;
    // Just parts[0] is looked at. The text in the second part does not count, although it is
    // there.
    QTest::newRow("first part without text")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"inlineData":{}},{"text":"x"}]}}]})")
        << none;
    // An empty text is treated like a missing one: the user gets the error, not an empty answer
    // and not the "two" of the next candidate.
    QTest::newRow("first candidate empty, second not")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":""}]}},)"
                      R"({"content":{"parts":[{"text":"two"}]}}]})")
        << none;
    // An error object is also recognised in a reply that succeeded at the HTTP level, and its
    // message is shown instead of the general "No response content".
    QTest::newRow("service error")
        << QByteArray(R"({"error":{"code":429,"message":"Resource has been exhausted"}})")
        << "error: Google Gemini error: Resource has been exhausted";
}

void TestGeminiClient::answerPath()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, signal);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(body));
    auto client = makeClient(server.baseUrl());
    ServiceSignals signalLog(client.get());
    CapturedMessages log;
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{signal});
    // These replies arrived intact and were valid JSON, so what is wrong with them is told by the
    // signal alone and the log stays empty.
    QCOMPARE(log.warnings(), QStringList());
}

void TestGeminiClient::listingRequest()
{
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(modelList));
    auto client = makeClient(server.baseUrl());
    ReplyWatcher watcher(managerOf(client.get()));
    CapturedMessages log;

    client->listAvailableModels();
    // There is no answer signal to wait for with a listing, so the finished reply marks the end.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 1, 30000);
    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.method, QByteArray("GET"));
    QCOMPARE(sent.path(), QByteArray("/v1/models"));
    QCOMPARE(sent.query(), "key=" + fakeKey.toUtf8());
    // A GET without a body has no content to describe, so unlike a chat request it carries no
    // Content-Type.
    QCOMPARE(AiTestData::ownHeaders(sent), Headers());
    QCOMPARE(sent.body, QByteArray());
}

void TestGeminiClient::listingWithoutKey()
{
    HttpFixture server;
    QVERIFY(server.listen());
    auto client = makeClient(server.baseUrl(), QString());
    ServiceSignals signalLog(client.get());
    CapturedMessages log;

    // The spy must exist before the call. Without a key the client emits modelsListed() during the
    // call itself, and the checks follow without running the event loop.
    QSignalSpy listed(client.get(), &GeminiClient::modelsListed);
    client->listAvailableModels();
    QCOMPARE(log.warnings(),
             QStringList{QStringLiteral("Cannot list models: API key not configured")});
    QCOMPARE(listed.count(), 1);
    // The signal still comes, with an empty list, so a receiver waiting for the listing to end is
    // not left waiting.
    QCOMPARE(listed.first().first().toStringList(), QStringList());
    // A network manager is the parent of the replies it creates. No reply among its children means
    // that no request was started.
    QVERIFY(managerOf(client.get())->findChildren<QNetworkReply *>().isEmpty());
    // Gives a stray request time to reach the server; without the wait a count of zero would say
    // little.
    QTest::qWait(100);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(signalLog.count(), 0);
}

// Every row expects one modelsListed(), with an empty list wherever the listing fails. The log
// column tells the failures apart, and its placeholders are filled in by the test, because their
// text comes from Qt.
void TestGeminiClient::listingReplies_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("log");   // %1: the network layer's text, key masked
    QTest::addColumn<QStringList>("names"); // what modelsListed() hands on

    QTest::newRow("models") << 200 << modelList << modelEntries
                            << QStringList{"models/gemini-2.5-flash"};
    QTest::newRow("no models") << 200 << QByteArray(R"({"models":[]})") << QStringList()
                               << QStringList();
    // The field is there but holds a string. That counts as a list without models and is not
    // logged; the message about the missing field is for replies that lack it.
    QTest::newRow("models not an array")
        << 200 << QByteArray(R"({"models":"many"})") << QStringList() << QStringList();
    // The keys are logged in sorted order, so error comes before nextPageToken although the body
    // has them the other way round. The error object gets no special treatment here, unlike in a
    // chat reply.
    QTest::newRow("without models field")
        << 200 << QByteArray(R"({"nextPageToken":"abc","error":{"message":"x"}})")
        << QStringList{"No 'models' field in response", "Available keys: error, nextPageToken"}
        << QStringList();
    // With no keys to join, the second line ends right after the label, with its trailing space.
    QTest::newRow("empty object") << 200 << QByteArray("{}")
                                  << QStringList{"No 'models' field in response",
                                                 "Available keys: "}
                                  << QStringList();
    QTest::newRow("array") << 200 << QByteArray("[]")
                           << QStringList{"Response is not a JSON object"} << QStringList();
    // An empty body is caught before parsing, so it gets a message of its own and no parse error.
    QTest::newRow("empty") << 200 << QByteArray()
                           << QStringList{"Empty response from Gemini models API"} << QStringList();
    QTest::newRow("not JSON") << 200 << QByteArray("<html>nope</html>")
                              << QStringList{"JSON Parse error: %parse",
                                             "Raw data: <html>nope</html>"}
                              << QStringList();
    // A reply may repeat the key, and the raw data is logged when parsing fails. The key must be
    // masked there too: "bad key FAKEkey-gemini-0123 {" becomes "bad key *** {".
    QTest::newRow("not JSON quoting the key")
        << 200 << "bad key " + fakeKey.toUtf8() + " {"
        << QStringList{"JSON Parse error: %parse", "Raw data: bad key *** {"} << QStringList();
    // For a failed listing just the network text is logged. The "denied" in the body does not
    // appear, whereas a failed chat request logs its body as a second entry.
    QTest::newRow("HTTP 403") << 403 << QByteArray(R"({"error":{"message":"denied"}})")
                              << QStringList{"Error fetching models: %1"} << QStringList();
    QTest::newRow("HTTP 500") << 500 << QByteArray() << QStringList{"Error fetching models: %1"}
                              << QStringList();
    QTest::newRow("refused") << 0 << QByteArray() << QStringList{"Error fetching models: %1"}
                             << QStringList();
}

void TestGeminiClient::listingReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, log);
    QFETCH(QStringList, names);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(body, status));
    // For status 0 the client is sent to a port without a listener, so the connection is refused
    // and the prepared server is never asked.
    const QString root = status == 0
                             ? QStringLiteral("http://127.0.0.1:%1").arg(HttpFixture::closedPort())
                             : server.baseUrl();
    auto client = makeClient(root);
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages captured;
    QSignalSpy listed(client.get(), &GeminiClient::modelsListed);

    client->listAvailableModels();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 1, 30000);
    // Waits until the reply object is gone. This checks that the client releases it, and that the
    // handler has finished before the log is compared.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);

    QJsonParseError parseError;
    // Parses the same body as the client to get the wording and offset it must log. For rows with
    // valid JSON the result goes unused, since their lines have no %parse.
    QJsonDocument::fromJson(body, &parseError);
    const QString parseText
        = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
    QStringList expected;
    // Each line is copied so that its placeholders can be filled in. Plain replacement leaves
    // lines without a placeholder alone, where QString::arg() would print a warning of its own.
    for (QString line : qAsConst(log)) {
        line.replace(QStringLiteral("%parse"), parseText);
        line.replace(QStringLiteral("%1"), masked(watcher.lastErrorString()));
        expected << line;
    }
    QCOMPARE(captured.warnings(), expected);
    // Looks at the captured messages of every kind, not just the warnings, since the key must not
    // show up in any of them.
    for (const QString &text : captured.all())
        QVERIFY2(!text.contains(fakeKey), qPrintable(text));
    // The listing raises neither answer nor error, and hands on once the
    // names of the models that generate content.
    QCOMPARE(signalLog.count(), 0);
    QCOMPARE(listed.count(), 1);
    QCOMPARE(listed.first().first().toStringList(), names);
}

void TestGeminiClient::listingAndChatTogether_data()
{
    QTest::addColumn<bool>("listingFirst");
    QTest::addColumn<bool>("chatFails");

    QTest::newRow("listing done first") << true << false;
    QTest::newRow("chat done first") << false << false;
    QTest::newRow("listing done first, chat fails") << true << true;
    QTest::newRow("chat done first and fails") << false << true;
}

void TestGeminiClient::listingAndChatTogether()
{
    QFETCH(bool, listingFirst);
    QFETCH(bool, chatFails);

    // Each reply must reach its own handler only: a model list taken for a
    // chat answer would give "No response content", a chat answer taken for
    // a model list would log "No 'models' field".
    HttpFixture server;
    QVERIFY(server.listen());
    // The flags are captured by copy. The handler runs later, from the event loop, once for each
    // incoming request.
    server.setHandler([=](const HttpFixture::Request &request) {
        const bool listing = request.path() == "/v1/models";
        HttpFixture::Reply reply = listing     ? HttpFixture::Reply::json(modelList)
                                   : chatFails ? HttpFixture::Reply::json("", 503)
                                               : HttpFixture::Reply::json(okAnswer);
        // Delays the reply that is meant to come second. With listingFirst true, the chat request
        // has listing false, the two differ, and the chat reply waits 300 ms while the model list
        // goes out at once.
        if (listing != listingFirst) {
            reply.mode = HttpFixture::Reply::Mode::Slow;
            reply.delayMs = 300;
        }
        return reply;
    });

    auto client = makeClient(server.baseUrl());
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages captured;
    // Both calls are made before the event loop runs again, so the two requests are under way at
    // the same time on one manager.
    client->listAvailableModels();
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    // The signal above belongs to the chat. When the chat is done first the listing is still open,
    // so both replies have to be awaited before the log is complete.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);
    // Leaves a moment for a second, unwanted signal to arrive before the signals are counted.
    QTest::qWait(50);

    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(signalLog.count(), 1);
    QStringList logged = captured.warnings();
    if (chatFails) {
        QVERIFY2(signalLog.all().first().startsWith("error: Google Gemini API error: "),
                 qPrintable(signalLog.all().first()));
        // The chat failure writes its two entries; the rest is the listing.
        const int at = logged.indexOf(QRegularExpression("^Google Gemini API error: .*"));
        QVERIFY(at >= 0);
        // The 503 reply has an empty body, so nothing follows the label. value() gives an empty
        // string past the end of the list, so a missing entry fails the comparison instead of
        // stopping the program.
        QCOMPARE(logged.value(at + 1), QStringLiteral("Error response: "));
        // The later entry goes first; removing the earlier one first would shift the index of the
        // other.
        logged.removeAt(at + 1);
        logged.removeAt(at);
    } else {
        QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});
    }
    // What remains must be the complete model list in its order, whichever reply came first.
    QCOMPARE(logged, modelEntries);
}

void TestGeminiClient::listingOutlivedByNothing()
{
    // A client that goes away before the model list arrives (the settings
    // dialog's own client, say) ends the listing silently.
    HttpFixture server;
    QVERIFY(server.listen());
    HttpFixture::Reply slow = HttpFixture::Reply::json(modelList);
    slow.mode = HttpFixture::Reply::Mode::Slow;
    // Leaves time to destroy the client after its request has arrived but before the answer goes
    // out.
    slow.delayMs = 200;
    server.setDefaultReply(slow);

    CapturedMessages captured;
    auto client = makeClient(server.baseUrl());
    client->listAvailableModels();
    // Without this wait the client might be gone before it has sent anything, and no listing would
    // have been interrupted.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 30000);
    client.reset();
    // Waits well past the 200 ms delay, so that a handler still running for the dead client would
    // have left its trace in the log.
    QTest::qWait(400);
    QCOMPARE(captured.warnings(), QStringList());
}

void TestGeminiClient::listingStopped()
{
    // abortRequests() stops a listing too: the connection goes, and neither
    // the log nor modelsListed() hears of it.
    HttpFixture server;
    QVERIFY(server.listen());
    HttpFixture::Reply silent;
    // The server stays silent, so the listing cannot end by itself and the closed connection below
    // must come from the abort.
    silent.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server.setDefaultReply(silent);

    auto client = makeClient(server.baseUrl());
    QSignalSpy listed(client.get(), &GeminiClient::modelsListed);
    CapturedMessages captured;
    client->listAvailableModels();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 30000);
    client->abortRequests();
    // The closing is seen from the server's side, which shows that the abort reaches the network
    // and does not merely mute the handler.
    QTRY_COMPARE_WITH_TIMEOUT(server.closedConnections(), 1, 30000);
    QTest::qWait(100);
    QCOMPARE(listed.count(), 0);
    QCOMPARE(captured.warnings(), QStringList());
}

// A Q_OBJECT class defined in a source file needs its moc output included in that same file, after
// the class, or its meta-object code is missing when linking.
QUILLON_TEST_GUILESS_MAIN(TestGeminiClient)

#include "tst_geminiclient.moc"
