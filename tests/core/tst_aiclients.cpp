// What all six AI clients promise alike: display names and availability,
// the temperature rule, the not-configured check, one signal per request,
// overlapping requests and their numbers, stopping, the transfer timeout,
// the endpoint, the reading of replies, the system message they say they send,
// and keys kept out of every message and log line.

#include "ai/aiservice.h"
#include "ai/anthropicclient.h"
#include "ai/clientsupport.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"

#include "aitestdata.h"
#include "capturedmessages.h"
#include "clientkinds.h"
#include "httpfixture.h"
#include "replywatcher.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>
#include <memory>

namespace {

using ClientKinds::Kind;

const QList<Kind> &allKinds = ClientKinds::all();
const QList<Kind> cloudKinds{Kind::OpenAI, Kind::OpenRouter, Kind::Anthropic, Kind::Gemini};

const QString fakeKey = QStringLiteral("FAKEkey-for-tests-0xC0FFEE");

const char *kindName(Kind kind)
{
    return ClientKinds::name(kind);
}

std::unique_ptr<AIService> makeClient(Kind kind, const QString &root, const QString &key = fakeKey)
{
    return ClientKinds::make(kind, root, key);
}

void setKey(AIService *client, Kind kind, const QString &key)
{
    switch (kind) {
    case Kind::OpenAI: static_cast<OpenAIClient *>(client)->setApiKey(key); break;
    case Kind::OpenRouter: static_cast<OpenRouterClient *>(client)->setApiKey(key); break;
    case Kind::Anthropic: static_cast<AnthropicClient *>(client)->setApiKey(key); break;
    case Kind::Gemini: static_cast<GeminiClient *>(client)->setApiKey(key); break;
    case Kind::LMStudio:
    case Kind::Ollama: break;
    }
}

void setTemperature(AIService *client, Kind kind, double t)
{
    switch (kind) {
    case Kind::LMStudio: static_cast<LMStudioClient *>(client)->setTemperature(t); break;
    case Kind::OpenAI: static_cast<OpenAIClient *>(client)->setTemperature(t); break;
    case Kind::OpenRouter: static_cast<OpenRouterClient *>(client)->setTemperature(t); break;
    case Kind::Anthropic: static_cast<AnthropicClient *>(client)->setTemperature(t); break;
    case Kind::Gemini: static_cast<GeminiClient *>(client)->setTemperature(t); break;
    case Kind::Ollama: static_cast<OllamaClient *>(client)->setTemperature(t); break;
    }
}

QNetworkAccessManager *managerOf(AIService *client)
{
    return client->findChild<QNetworkAccessManager *>();
}

// The request number each signal of the client answers, in signal order.
QList<quint64> *recordAnsweredIds(AIService *client, QObject *context)
{
    auto *ids = new QList<quint64>;
    QObject::connect(context, &QObject::destroyed, [ids] { delete ids; });
    QObject::connect(client, &AIService::responseReceived, context,
                     [client, ids] { ids->append(client->answeringRequestId()); });
    QObject::connect(client, &AIService::errorOccurred, context,
                     [client, ids] { ids->append(client->answeringRequestId()); });
    return ids;
}

HttpFixture::Reply neverAnswer()
{
    HttpFixture::Reply silent;
    silent.mode = HttpFixture::Reply::Mode::NeverAnswer;
    return silent;
}

// The temperature a request body carries, wherever the kind puts it.
double sentTemperature(Kind kind, const QByteArray &body)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    if (kind == Kind::Gemini)
        return root[QLatin1String("generationConfig")][QLatin1String("temperature")].toDouble(-1);
    if (kind == Kind::Ollama)
        return root[QLatin1String("options")][QLatin1String("temperature")].toDouble(-1);
    return root[QLatin1String("temperature")].toDouble(-1);
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// An answer holding `texts` where the kind reads its answer: the first is
// the one that counts, any others come after it.
QJsonObject answer(Kind kind, const QStringList &texts)
{
    QJsonArray list;
    for (const QString &t : texts) {
        switch (kind) {
        case Kind::LMStudio:
        case Kind::OpenAI:
        case Kind::OpenRouter:
            list.append(
                QJsonObject{{"index", list.size()},
                            {"message", QJsonObject{{"role", "assistant"}, {"content", t}}}});
            break;
        case Kind::Anthropic: list.append(QJsonObject{{"type", "text"}, {"text", t}}); break;
        case Kind::Gemini:
            list.append(QJsonObject{
                {"content",
                 QJsonObject{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", t}}}}}}});
            break;
        case Kind::Ollama:
            return QJsonObject{{"model", "llama3.2"}, {"response", t}, {"done", true}};
        }
    }
    switch (kind) {
    case Kind::Anthropic: return QJsonObject{{"id", "msg_1"}, {"content", list}};
    case Kind::Gemini: return QJsonObject{{"candidates", list}};
    default: return QJsonObject{{"id", "chatcmpl-1"}, {"choices", list}};
    }
}

// An error body as the kind's service writes it: an object with a message,
// and for Ollama a plain text.
QJsonObject serviceError(Kind kind, const QString &message)
{
    if (kind == Kind::Ollama)
        return QJsonObject{{"error", message}};
    return QJsonObject{{"error", QJsonObject{{"message", message}, {"code", 400}}}};
}

struct Texts
{
    QString transport; // %1: the network layer's error string
    QString invalidJson;
    QString bodyError; // %1: the service's error text
    QString noContent;
};

Texts textsOf(Kind kind)
{
    switch (kind) {
    case Kind::LMStudio:
        return {"Network error: %1", "Invalid JSON response from LM Studio",
                "LM Studio API error: %1", "No response content from LM Studio"};
    case Kind::OpenAI:
        return {"OpenAI API error: %1", "Invalid JSON response from OpenAI", "OpenAI error: %1",
                "No response content from OpenAI"};
    case Kind::OpenRouter:
        return {"OpenRouter API error: %1", "Invalid JSON response from OpenRouter",
                "OpenRouter error: %1", "No response content from OpenRouter"};
    case Kind::Anthropic:
        return {"Anthropic API error: %1", "Invalid JSON response from Anthropic",
                "Anthropic error: %1", "No response content from Anthropic"};
    case Kind::Gemini:
        return {"Google Gemini API error: %1", "Invalid JSON response from Google Gemini",
                "Google Gemini error: %1", "No response content from Google Gemini"};
    case Kind::Ollama:
        return {"Ollama API error: %1", "Invalid JSON response from Ollama", "Ollama error: %1",
                "No response content from Ollama"};
    }
    return {};
}

// What the warning log holds after a reply that reports an error.
QStringList transportLog(Kind kind, const QString &message, const QByteArray &body)
{
    switch (kind) {
    case Kind::LMStudio: return {};
    case Kind::Gemini:
        return {message, QStringLiteral("Error response: ") + QString::fromUtf8(body)};
    default: return {message};
    }
}

} // namespace

class TestAIClients : public QObject
{
    Q_OBJECT

private slots:
    void identity_data();
    void identity();
    void availability_data();
    void availability();
    void temperatureRule_data();
    void temperatureRule();
    void notConfigured_data();
    void notConfigured();
    void replies_data();
    void replies();
    void overlappingRequests_data();
    void overlappingRequests();
    void abortRequests_data();
    void abortRequests();
    void transferTimeout_data();
    void transferTimeout();
    void endpoint_data();
    void endpoint();
    void systemMessageIsTheOneSent_data();
    void systemMessageIsTheOneSent();
    void answeringModel_data();
    void answeringModel();
    void keyNeverShown_data();
    void keyNeverShown();
    void serverMessageOfFailure_data();
    void serverMessageOfFailure();
    void streamedAnswer_data();
    void streamedAnswer();
    void lengthLimit_data();
    void lengthLimit();
    void streamDetails_data();
    void streamDetails();
    void brokenStream_data();
    void brokenStream();
    void silenceNotTotalTime_data();
    void silenceNotTotalTime();
};

void TestAIClients::identity_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("availableAtConstruction");

    QTest::newRow("lmstudio") << Kind::LMStudio << "LM Studio" << true;
    QTest::newRow("openai") << Kind::OpenAI << "OpenAI" << false;
    QTest::newRow("openrouter") << Kind::OpenRouter << "OpenRouter" << false;
    QTest::newRow("anthropic") << Kind::Anthropic << "Anthropic" << false;
    QTest::newRow("gemini") << Kind::Gemini << "Google Gemini" << false;
    QTest::newRow("ollama") << Kind::Ollama << "Ollama" << true;
}

void TestAIClients::identity()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(bool, availableAtConstruction);

    std::unique_ptr<AIService> client;
    switch (kind) {
    case Kind::LMStudio: client = std::make_unique<LMStudioClient>(); break;
    case Kind::OpenAI: client = std::make_unique<OpenAIClient>(); break;
    case Kind::OpenRouter: client = std::make_unique<OpenRouterClient>(); break;
    case Kind::Anthropic: client = std::make_unique<AnthropicClient>(); break;
    case Kind::Gemini: client = std::make_unique<GeminiClient>(); break;
    case Kind::Ollama: client = std::make_unique<OllamaClient>(); break;
    }
    QCOMPARE(client->providerName(), name);
    QCOMPARE(client->isAvailable(), availableAtConstruction);

    // Each client owns a manager of its own.
    const auto managers = client->findChildren<QNetworkAccessManager *>();
    QCOMPARE(managers.size(), 1);
    QCOMPARE(managers.first()->parent(), client.get());
}

void TestAIClients::availability_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("available");

    QTest::newRow("lmstudio url") << "lmstudio"
                                  << "http://h/v1"
                                  << "" << true;
    QTest::newRow("lmstudio no url") << "lmstudio"
                                     << ""
                                     << "m" << false;
    QTest::newRow("ollama both") << "ollama"
                                 << "http://h/api"
                                 << "m" << true;
    QTest::newRow("ollama no model") << "ollama"
                                     << "http://h/api"
                                     << "" << false;
    QTest::newRow("ollama no url") << "ollama"
                                   << ""
                                   << "m" << false;
    for (const char *cloud : {"openai", "openrouter", "anthropic", "gemini"}) {
        QTest::addRow("%s key", cloud) << cloud << ""
                                       << "x" << true;
        QTest::addRow("%s no key", cloud) << cloud << ""
                                          << "" << false;
    }
}

void TestAIClients::availability()
{
    QFETCH(QString, client);
    QFETCH(QString, url);
    QFETCH(QString, model);
    QFETCH(bool, available);

    if (client == QLatin1String("lmstudio")) {
        LMStudioClient c;
        c.setBaseUrl(url);
        c.setModelName(model);
        QCOMPARE(c.isAvailable(), available);
    } else if (client == QLatin1String("ollama")) {
        OllamaClient c;
        c.setBaseUrl(url);
        c.setModelName(model);
        QCOMPARE(c.isAvailable(), available);
    } else {
        // For the cloud clients the model column holds the key.
        const Kind kind = client == QLatin1String("openai")       ? Kind::OpenAI
                          : client == QLatin1String("openrouter") ? Kind::OpenRouter
                          : client == QLatin1String("anthropic")  ? Kind::Anthropic
                                                                  : Kind::Gemini;
        auto c = makeClient(kind, QStringLiteral("http://127.0.0.1:1"), QStringLiteral("first"));
        setKey(c.get(), kind, model);
        QCOMPARE(c->isAvailable(), available);
    }
}

void TestAIClients::temperatureRule_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("set");
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("sent");

    const struct
    {
        const char *name;
        bool set;
        double given;
        double sent;
    } cases[] = {
        {"untouched", false, 0, 0.7},      {"3.5", true, 3.5, 2.0},
        {"2.0", true, 2.0, 2.0},           {"infinity", true, qInf(), 2.0},
        {"1.999", true, 1.999, 1.999},     {"0.3", true, 0.3, 0.3},
        {"0.0", true, 0.0, 0.0},           {"-1.0", true, -1.0, 0.0},
        {"-infinity", true, -qInf(), 0.0}, {"nan", true, qQNaN(), 0.0},
    };
    for (Kind kind : allKinds) {
        for (const auto &c : cases)
            QTest::addRow("%s %s", kindName(kind), c.name) << kind << c.set << c.given << c.sent;
    }
}

void TestAIClients::temperatureRule()
{
    QFETCH(Kind, kind);
    QFETCH(bool, set);
    QFETCH(double, given);
    QFETCH(double, sent);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(json(answer(kind, {"ok"}))));

    auto client = makeClient(kind, server.baseUrl());
    if (set)
        setTemperature(client.get(), kind, given);
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));

    QCOMPARE(server.requestCount(), 1);
    const double carried = sentTemperature(kind, server.lastRequest().body);
    QVERIFY2(carried == sent, qPrintable(QString::number(carried)));
    QVERIFY(!std::isnan(carried));
}

void TestAIClients::notConfigured_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");

    QTest::newRow("openai no key") << Kind::OpenAI << "key"
                                   << "OpenAI API key not configured";
    QTest::newRow("openrouter no key") << Kind::OpenRouter << "key"
                                       << "OpenRouter API key not configured";
    QTest::newRow("anthropic no key") << Kind::Anthropic << "key"
                                      << "Anthropic API key not configured";
    QTest::newRow("gemini no key") << Kind::Gemini << "key"
                                   << "Google Gemini API key not configured";
    QTest::newRow("ollama no model") << Kind::Ollama << "model"
                                     << "Ollama not configured";
    QTest::newRow("ollama no url") << Kind::Ollama << "url"
                                   << "Ollama not configured";
}

void TestAIClients::notConfigured()
{
    QFETCH(Kind, kind);
    QFETCH(QString, what);
    QFETCH(QString, message);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(json(answer(kind, {"ok"}))));
    CapturedMessages log;

    auto client = makeClient(kind, server.baseUrl(), QString());
    if (what == QLatin1String("model"))
        static_cast<OllamaClient *>(client.get())->setModelName(QString());
    else if (what == QLatin1String("url"))
        static_cast<OllamaClient *>(client.get())->setBaseUrl(QString());
    QVERIFY(!client->isAvailable());

    ServiceSignals signalLog(client.get());
    QObject context;
    const QList<quint64> *ids = recordAnsweredIds(client.get(), &context);
    for (int call = 1; call <= 3; ++call) {
        client->sendRequest(QStringLiteral("prompt"));
        // A refused request has its number too, and its signal names it.
        QCOMPARE(client->lastRequestId(), quint64(call));
        QCOMPARE(ids->value(call - 1), quint64(call));
        QCOMPARE(client->answeringRequestId(), quint64(0));
        // Before sendRequest returned, and without a request: posting would
        // have made a reply under the manager at once.
        QCOMPARE(signalLog.count(), call);
        QCOMPARE(signalLog.entries.last().error, true);
        QCOMPARE(signalLog.entries.last().text, message);
        QVERIFY(managerOf(client.get())->findChildren<QNetworkReply *>().isEmpty());
    }
    QTest::qWait(100);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(signalLog.count(), 3);
    QCOMPARE(log.warnings(), QStringList());
}

void TestAIClients::replies_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::addColumn<QByteArray>("body");
    // "response: ..." or "error: ..."; %1 the network text, %2 the server's host and port
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("log"); // %1, %2 as above
    // A streamed request that a server answers in one body, as before.
    QTest::addColumn<bool>("streamed");

    const QString answerText = QStringLiteral("  The file is missing.\nRun `touch x`.\n");
    for (Kind kind : allKinds) {
        for (bool streamed : {false, true}) {
            const Texts t = textsOf(kind);
            const char *k = kindName(kind);
            auto row = [&](const char *name, int status, const QByteArray &body,
                           const QString &signal, const QStringList &log = {}) {
                QTest::addRow("%s%s %s", k, streamed ? " streamed" : "", name)
                    << kind << status << body << signal << log << streamed;
            };
            const QString err = QStringLiteral("error: ");

            row("success", 200, json(answer(kind, {answerText})), "response: " + answerText);
            row("two answers", 200, json(answer(kind, {"first", "second"})), "response: first");
            row("{}", 200, "{}", err + t.noContent);
            row("[]", 200, "[]", err + t.invalidJson);
            row("not JSON", 200, "Segmentation fault (core dumped)", err + t.invalidJson);
            row("empty body", 200, "", err + t.invalidJson);
            row("JSON text", 200, "\"just text\"", err + t.invalidJson);
            row("empty answer", 200, json(answer(kind, {""})), err + t.noContent);
            row("answer not text", 200,
                QByteArray(json(answer(kind, {"x"}))).replace("\"x\"", "42"), err + t.noContent);
            if (kind != Kind::Ollama)
                row("no answers", 200, json(answer(kind, {})), err + t.noContent);

            // The "error" member: an object with a message for five of them, a
            // text for Ollama. The other shape gives an empty %1.
            row("error object", 200,
                json(QJsonObject{{"error", QJsonObject{{"message", "quota exceeded"}}}}),
                err
                    + t.bodyError.arg(kind == Kind::Ollama ? QString()
                                                           : QStringLiteral("quota exceeded")));
            row("error text", 200, json(QJsonObject{{"error", "model not found"}}),
                err
                    + t.bodyError.arg(kind == Kind::Ollama ? QStringLiteral("model not found")
                                                           : QString()));
            row("error null", 200, "{\"error\": null}", err + t.bodyError.arg(QString()));
            QJsonObject both = answer(kind, {"an answer"});
            both.insert("error", serviceError(kind, "overloaded").value("error"));
            row("error and answer", 200, json(both), err + t.bodyError.arg("overloaded"));

            // Failed replies add the service's own explanation to the network
            // text; Gemini's takes its place (see serverMessageOfFailure).
            const QByteArray errorBody = json(serviceError(kind, "bad request body"));
            for (int status : {400, 500}) {
                const QString withBody
                    = kind == Kind::Gemini ? QStringLiteral("Google Gemini error: bad request body")
                                           : t.transport + QStringLiteral(" — bad request body");
                row(qPrintable(QStringLiteral("HTTP %1 error body").arg(status)), status, errorBody,
                    err + withBody,
                    kind == Kind::Gemini ? transportLog(kind, t.transport, errorBody)
                                         : transportLog(kind, withBody, errorBody));
            }
            row("HTTP 500 empty", 500, "", err + t.transport, transportLog(kind, t.transport, ""));
            row("HTTP 500 not JSON", 500, "<html>oops</html>", err + t.transport,
                transportLog(kind, t.transport, "<html>oops</html>"));
            row("HTTP 404 JSON without error", 404, "{\"detail\":\"x\"}", err + t.transport,
                transportLog(kind, t.transport, "{\"detail\":\"x\"}"));
            // A connection refused names the address the settings give (%2).
            if (kind == Kind::LMStudio)
                row("refused", 0, "",
                    err + QStringLiteral("Cannot connect to LM Studio. Is it running on %2?"));
            else
                row("refused", 0, "", err + t.transport + " (%2)",
                    transportLog(kind, t.transport + " (%2)", ""));
        }
    }
}

void TestAIClients::replies()
{
    QFETCH(Kind, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, signal);
    QFETCH(QStringList, log);
    QFETCH(bool, streamed);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(body, status));
    const QString root = status == 0
                             ? QStringLiteral("http://127.0.0.1:%1").arg(HttpFixture::closedPort())
                             : server.baseUrl();

    auto client = makeClient(kind, root);
    client->setStreaming(streamed);
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages captured;

    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.progress.size(), 0);
    // Replies are released once their handler is done.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(signalLog.count(), 1);

    // The network layer's text is the %1 of the transport messages; the
    // Gemini request URL carries the key, which must come out masked.
    QString networkText = watcher.lastErrorString();
    if (status != 200) {
        QVERIFY(!networkText.isEmpty());
        if (status != 0)
            QVERIFY2(networkText.contains(QStringLiteral("server replied")),
                     qPrintable(networkText));
    }
    networkText.replace(fakeKey, ClientSupport::secretMask());
    const QString address = QUrl(root).authority();
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%1"), networkText)
            .replace(QStringLiteral("%2"), address);
    };

    QCOMPARE(signalLog.all().value(0), fill(signal));
    QStringList expectedLog;
    for (const QString &line : qAsConst(log))
        expectedLog << fill(line);
    QCOMPARE(captured.warnings(), expectedLog);
    for (const QString &text : captured.all() + signalLog.all())
        QVERIFY2(!text.contains(fakeKey), qPrintable(text));
}

void TestAIClients::systemMessageIsTheOneSent_data()
{
    QTest::addColumn<Kind>("kind");
    for (Kind kind : allKinds)
        QTest::newRow(kindName(kind)) << kind;
}

void TestAIClients::systemMessageIsTheOneSent()
{
    QFETCH(Kind, kind);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(json(answer(kind, {"ok"}))));
    auto client = makeClient(kind, server.baseUrl());
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));

    // What "What was sent" shows is in the body, as a JSON string's text.
    const QString message = client->systemMessage();
    QVERIFY(!message.isEmpty());
    QByteArray quoted = QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact);
    quoted = quoted.mid(2, quoted.size() - 4);
    QVERIFY2(server.lastRequest().body.contains(quoted), server.lastRequest().body.constData());
}

void TestAIClients::overlappingRequests_data()
{
    QTest::addColumn<Kind>("kind");
    for (Kind kind : allKinds)
        QTest::newRow(kindName(kind)) << kind;
}

void TestAIClients::overlappingRequests()
{
    QFETCH(Kind, kind);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setHandler([kind](const HttpFixture::Request &request) {
        // The earlier request is answered last.
        if (request.body.contains("earlier")) {
            HttpFixture::Reply slow = HttpFixture::Reply::json(json(answer(kind, {"slow answer"})));
            slow.mode = HttpFixture::Reply::Mode::Slow;
            slow.delayMs = 300;
            return slow;
        }
        return HttpFixture::Reply::json(json(answer(kind, {"fast answer"})));
    });

    auto client = makeClient(kind, server.baseUrl());
    ServiceSignals signalLog(client.get());
    QObject context;
    const QList<quint64> *ids = recordAnsweredIds(client.get(), &context);
    QCOMPARE(client->lastRequestId(), quint64(0));
    client->sendRequest(QStringLiteral("earlier"));
    QCOMPARE(client->lastRequestId(), quint64(1));
    client->sendRequest(QStringLiteral("later"));
    QCOMPARE(client->lastRequestId(), quint64(2));
    QVERIFY(signalLog.waitFor(2));

    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(signalLog.all(), QStringList({QStringLiteral("response: fast answer"),
                                           QStringLiteral("response: slow answer")}));
    // Each answer names its own request, though they came in reverse order.
    QCOMPARE(*ids, (QList<quint64>{2, 1}));
    QCOMPARE(client->answeringRequestId(), quint64(0));
    QTest::qWait(100);
    QCOMPARE(signalLog.count(), 2);
}

void TestAIClients::abortRequests_data()
{
    QTest::addColumn<Kind>("kind");
    for (Kind kind : allKinds)
        QTest::newRow(kindName(kind)) << kind;
}

void TestAIClients::abortRequests()
{
    QFETCH(Kind, kind);

    HttpFixture server;
    QVERIFY(server.listen());
    server.enqueue(neverAnswer());
    server.enqueue(neverAnswer());
    server.setDefaultReply(HttpFixture::Reply::json(json(answer(kind, {"after the stop"}))));

    auto client = makeClient(kind, server.baseUrl());
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    QObject context;
    const QList<quint64> *ids = recordAnsweredIds(client.get(), &context);
    CapturedMessages log;
    client->sendRequest(QStringLiteral("one"));
    client->sendRequest(QStringLiteral("two"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 30000);

    client->abortRequests();
    // The server sees both connections go, and nothing is raised for them,
    // neither inside the call nor later.
    QTRY_COMPARE_WITH_TIMEOUT(server.closedConnections(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);
    QTest::qWait(200);
    QCOMPARE(signalLog.count(), 0);
    QCOMPARE(log.warnings(), QStringList());

    // Stopping twice, or with nothing outstanding, is harmless; the client
    // goes on working and numbering.
    client->abortRequests();
    client->sendRequest(QStringLiteral("three"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: after the stop")});
    QCOMPARE(*ids, QList<quint64>{3});
}

void TestAIClients::transferTimeout_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message"); // %1: the server's host and port

    QTest::newRow("lmstudio") << Kind::LMStudio
                              << "LM Studio at %1 did not answer within 0.3 seconds";
    QTest::newRow("openai") << Kind::OpenAI << "OpenAI at %1 did not answer within 0.3 seconds";
    QTest::newRow("openrouter") << Kind::OpenRouter
                                << "OpenRouter at %1 did not answer within 0.3 seconds";
    QTest::newRow("anthropic") << Kind::Anthropic
                               << "Anthropic at %1 did not answer within 0.3 seconds";
    QTest::newRow("gemini") << Kind::Gemini
                            << "Google Gemini at %1 did not answer within 0.3 seconds";
    QTest::newRow("ollama") << Kind::Ollama << "Ollama at %1 did not answer within 0.3 seconds";
}

void TestAIClients::transferTimeout()
{
    QFETCH(Kind, kind);
    QFETCH(QString, message);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(neverAnswer());

    // The program's timeout is on every request it sends.
    auto client = makeClient(kind, server.baseUrl());
    QCOMPARE(client->transferTimeoutMs(), 120000);
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("prompt"));
    const auto pending = managerOf(client.get())->findChildren<QNetworkReply *>();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first()->request().transferTimeout(), 120000);
    client->abortRequests();

    // Shortened for the test, a silent server makes the request give up.
    client->setTransferTimeoutMs(300);
    QObject context;
    const QList<quint64> *ids = recordAnsweredIds(client.get(), &context);
    CapturedMessages log;
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("error: ")
                                          + message.arg(QUrl(server.baseUrl()).authority())});
    QCOMPARE(*ids, QList<quint64>{2});
    for (const QString &text : log.all())
        QVERIFY2(!text.contains(fakeKey), qPrintable(text));
    QTest::qWait(100);
    QCOMPARE(signalLog.count(), 1);
}

void TestAIClients::answeringModel_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("named"); // as the reply writes it
    QTest::addColumn<QString>("shown");

    for (Kind kind : allKinds) {
        QTest::addRow("%s named", kindName(kind)) << kind << "model-7b:latest"
                                                  << "model-7b:latest";
        QTest::addRow("%s not named", kindName(kind)) << kind << ""
                                                      << "";
        QTest::addRow("%s with controls", kindName(kind)) << kind << "evil\nname\u001b[2J"
                                                          << "evil name[2J";
    }
}

void TestAIClients::answeringModel()
{
    QFETCH(Kind, kind);
    QFETCH(QString, named);
    QFETCH(QString, shown);

    QJsonObject reply = answer(kind, {"ok"});
    if (!named.isEmpty())
        reply.insert(kind == Kind::Gemini ? "modelVersion" : "model", named);
    else
        reply.remove("model");
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(json(reply)));

    auto client = makeClient(kind, server.baseUrl());
    QStringList seen;
    QObject context;
    connect(client.get(), &AIService::responseReceived, &context,
            [&] { seen << client->answeringModel(); });
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});
    QCOMPARE(seen, QStringList{shown});
    QCOMPARE(client->answeringModel(), QString());
}

void TestAIClients::endpoint_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("root"); // empty: the program's own address
    QTest::addColumn<QString>("endpoint");

    const QString loop = QStringLiteral("http://127.0.0.1:9");
    QTest::newRow("lmstudio default") << Kind::LMStudio << ""
                                      << "http://localhost:1234/v1/chat/completions";
    QTest::newRow("ollama default") << Kind::Ollama << ""
                                    << "http://localhost:11434/api/generate";
    QTest::newRow("openai default") << Kind::OpenAI << ""
                                    << "https://api.openai.com/v1/chat/completions";
    QTest::newRow("openrouter default") << Kind::OpenRouter << ""
                                        << "https://openrouter.ai/api/v1/chat/completions";
    QTest::newRow("anthropic default") << Kind::Anthropic << ""
                                       << "https://api.anthropic.com/v1/messages";
    QTest::newRow("gemini default") << Kind::Gemini << ""
                                    << "https://generativelanguage.googleapis.com/v1beta/models/"
                                       "gemini-2.5-flash:generateContent";
    QTest::newRow("gemini loopback")
        << Kind::Gemini << loop << loop + "/v1beta/models/gemini-2.5-flash:generateContent";
    QTest::newRow("openai loopback") << Kind::OpenAI << loop << loop + "/v1/chat/completions";
    // A password in a local server's address is not part of where it goes.
    QTest::newRow("lmstudio with password")
        << Kind::LMStudio << "http://user:FAKEkey-for-tests-0xC0FFEE@127.0.0.1:9"
        << loop + "/v1/chat/completions";
}

void TestAIClients::endpoint()
{
    QFETCH(Kind, kind);
    QFETCH(QString, root);
    QFETCH(QString, endpoint);

    std::unique_ptr<AIService> client;
    if (root.isEmpty()) {
        switch (kind) {
        case Kind::LMStudio: client = std::make_unique<LMStudioClient>(); break;
        case Kind::Ollama: client = std::make_unique<OllamaClient>(); break;
        case Kind::OpenAI: client = std::make_unique<OpenAIClient>(); break;
        case Kind::OpenRouter: client = std::make_unique<OpenRouterClient>(); break;
        case Kind::Anthropic: client = std::make_unique<AnthropicClient>(); break;
        case Kind::Gemini: client = std::make_unique<GeminiClient>(); break;
        }
        setKey(client.get(), kind, fakeKey);
    } else {
        client = makeClient(kind, root);
    }
    const QUrl url = client->endpoint();
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(), endpoint);
    QVERIFY2(!url.toString(QUrl::FullyEncoded).contains(QStringLiteral("FAKEkey")),
             qPrintable(url.toString()));
    QCOMPARE(url.userInfo(), QString());
}

void TestAIClients::keyNeverShown_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("scenario");

    // Keys with characters a URL has to encode: the Gemini key travels in
    // the query, where the network layer's error text quotes it encoded.
    const QString oddKey = QStringLiteral("FAKEkey-for-tests-0xC0FFEE with space+%25\u00e9");
    for (Kind kind : cloudKinds) {
        for (const char *scenario :
             {"service error", "HTTP 401", "HTTP 500 not JSON", "refused", "key changed"}) {
            QTest::addRow("%s %s", kindName(kind), scenario) << kind << fakeKey << scenario;
            if (kind == Kind::Gemini)
                QTest::addRow("gemini odd key %s", scenario) << kind << oddKey << scenario;
        }
    }
}

void TestAIClients::keyNeverShown()
{
    QFETCH(Kind, kind);
    QFETCH(QString, key);
    QFETCH(QString, scenario);

    // A careless service or proxy that repeats the whole request back: the
    // target (with a query key) and every header value (with a header key).
    HttpFixture server;
    QVERIFY(server.listen());
    server.setHandler([scenario](const HttpFixture::Request &request) {
        QByteArray echo = request.target;
        for (const auto &h : request.headers)
            echo += ' ' + h.second;
        const QByteArray errorBody
            = json(QJsonObject{{"error", QJsonObject{{"message", QString::fromUtf8(echo)}}}});
        HttpFixture::Reply reply = HttpFixture::Reply::json(errorBody);
        if (scenario == QLatin1String("HTTP 401")) {
            reply.status = 401;
            reply.reason = "Unauthorized " + echo;
        } else if (scenario == QLatin1String("HTTP 500 not JSON")) {
            reply.status = 500;
            reply.reason = echo;
            reply.body = "no such key: " + echo;
        } else if (scenario == QLatin1String("key changed")) {
            reply.status = 403;
            reply.reason = echo;
            reply.mode = HttpFixture::Reply::Mode::Slow;
            reply.delayMs = 200;
        }
        return reply;
    });
    const QString root = scenario == QLatin1String("refused")
                             ? QStringLiteral("http://127.0.0.1:%1").arg(HttpFixture::closedPort())
                             : server.baseUrl();

    const QString otherKey = QStringLiteral("FAKEother-key-0xBEEF");
    auto client = makeClient(kind, root, key);
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages captured;
    client->sendRequest(QStringLiteral("prompt"));
    if (scenario == QLatin1String("key changed"))
        setKey(client.get(), kind, otherKey);
    if (kind == Kind::Gemini)
        static_cast<GeminiClient *>(client.get())->listAvailableModels();
    QVERIFY(signalLog.waitFor(1));
    // The model listing, too, has to be done before the texts are read.
    const int replies = kind == Kind::Gemini ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seen.size(), replies, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.allReleased(), 10000);

    if (scenario != QLatin1String("refused")) {
        // The echo did carry the key, so masking had something to do.
        QCOMPARE(server.requestCount(), replies);
        bool carried = false;
        for (const HttpFixture::Request &sent : server.requests()) {
            QByteArray everything = sent.target;
            for (const auto &h : sent.headers)
                everything += h.second;
            carried = carried || everything.contains("FAKEkey-for-tests-0xC0FFEE");
        }
        QVERIFY(carried);
    }

    QStringList texts = captured.all() + signalLog.all();
    QVERIFY(!texts.isEmpty());
    for (const QString &text : qAsConst(texts)) {
        QVERIFY2(!text.contains(QStringLiteral("FAKEkey-for-tests-0xC0FFEE")), qPrintable(text));
        QVERIFY2(!text.contains(otherKey), qPrintable(text));
    }
    QCOMPARE(signalLog.count(), 1);
}

void TestAIClients::serverMessageOfFailure_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown"); // the service's part of the error text

    // Each service's own shape of a refusal.
    const struct
    {
        Kind kind;
        const char *body;
        const char *shown;
    } shapes[] = {
        {Kind::OpenAI,
         R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})",
         "Incorrect API key provided."},
        {Kind::OpenRouter, R"({"error":{"message":"No auth credentials found","code":401}})",
         "No auth credentials found"},
        {Kind::LMStudio, R"({"error":{"message":"Model not loaded","type":"invalid_request"}})",
         "Model not loaded"},
        {Kind::LMStudio, R"({"error":"Unexpected endpoint or method."})",
         "Unexpected endpoint or method."},
        {Kind::Anthropic,
         R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         "invalid x-api-key"},
        {Kind::Ollama, R"({"error":"model \"llama9\" not found, try pulling it first"})",
         R"(model "llama9" not found, try pulling it first)"},
        {Kind::Gemini,
         R"({"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}})",
         "API key not valid."},
    };
    for (const auto &shape : shapes)
        QTest::addRow("%s own shape", kindName(shape.kind))
            << shape.kind << QByteArray(shape.body) << QString::fromUtf8(shape.shown);

    const QString longText(1000, QLatin1Char('x'));
    // A key straddling the cut: masked first, so no piece of it is left.
    const QString keyAtCut = QString(290, QLatin1Char('a')) + fakeKey + QString(20, 'b');
    for (Kind kind : allKinds) {
        auto row = [&](const char *name, const QString &message, const QString &shown) {
            QTest::addRow("%s %s", kindName(kind), name)
                << kind << json(serviceError(kind, message)) << shown;
        };
        row("controls removed", QStringLiteral("line one\nline\ttwo \x1b[31mred\u202e\x07 end"),
            QStringLiteral("line one line two [31mred end"));
        row("bounded", longText, QString(300, QLatin1Char('x')) + QStringLiteral("…"));
        row("empty message", QString(), QString());
        if (cloudKinds.contains(kind)) {
            row("key masked", QStringLiteral("bad key ") + fakeKey, QStringLiteral("bad key ***"));
            row("key at the cut", keyAtCut,
                QString(290, QLatin1Char('a')) + QStringLiteral("***") + QString(7, 'b')
                    + QStringLiteral("…"));
        }
    }
}

void TestAIClients::serverMessageOfFailure()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(body, 401));

    auto client = makeClient(kind, server.baseUrl());
    ReplyWatcher watcher(managerOf(client.get()));
    ServiceSignals signalLog(client.get());
    CapturedMessages log;
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));

    QString networkText = watcher.lastErrorString();
    networkText.replace(fakeKey, ClientSupport::secretMask());
    const QString transport = textsOf(kind).transport.arg(networkText);
    QString expected;
    if (shown.isEmpty())
        expected = transport;
    else if (kind == Kind::Gemini)
        expected = QStringLiteral("Google Gemini error: ") + shown;
    else
        expected = transport + QStringLiteral(" — ") + shown;
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("error: ") + expected});
    for (const QString &text : log.all() + signalLog.all())
        QVERIFY2(!text.contains(fakeKey.left(12)), qPrintable(text));
}

void TestAIClients::streamedAnswer_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("chunked"); // else without a length, to the closed connection

    for (Kind kind : allKinds)
        QTest::addRow("%s chunked", kindName(kind)) << kind << true;
    for (Kind kind : {Kind::OpenAI, Kind::Ollama})
        QTest::addRow("%s until closed", kindName(kind)) << kind << false;
}

void TestAIClients::streamedAnswer()
{
    QFETCH(Kind, kind);
    QFETCH(bool, chunked);

    const QStringList texts{"The script ", "is missing.\n\nRun ", "`npm ", "install`", "."};
    HttpFixture server;
    QVERIFY(server.listen());
    HttpFixture::Reply reply = HttpFixture::Reply::streamed(ClientKinds::streamed(kind, texts), 100,
                                                            ClientKinds::streamType(kind));
    reply.chunked = chunked;
    server.setDefaultReply(reply);

    auto client = makeClient(kind, server.baseUrl());
    QVERIFY(!client->streaming());
    client->setStreaming(true);
    ServiceSignals signalLog(client.get());
    QStringList models;
    QList<bool> cut;
    QObject context;
    connect(client.get(), &AIService::responseReceived, &context, [&] {
        models << client->answeringModel();
        cut << client->answeringCutOff();
    });
    client->sendRequest(QStringLiteral("prompt"));
    // The first words come long before the last.
    QTRY_VERIFY_WITH_TIMEOUT(!signalLog.progress.isEmpty(), 10000);
    QCOMPARE(signalLog.count(), 0);
    QVERIFY(signalLog.waitFor(1));

    const QString whole = texts.join(QString());
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ") + whole});
    QCOMPARE(models, QStringList{QStringLiteral("stream-model")});
    QCOMPARE(cut, QList<bool>{false});
    // Every piece showed as it came, each text the one before and more.
    QVERIFY2(signalLog.progress.size() >= 3, qPrintable(signalLog.progressTexts().join('|')));
    QString before;
    for (const ServiceSignals::Progress &p : qAsConst(signalLog.progress)) {
        QCOMPARE(p.request, quint64(1));
        QCOMPARE(p.finalsBefore, 0);
        QVERIFY(p.text.size() > before.size() && p.text.startsWith(before));
        before = p.text;
    }
    QVERIFY(whole.startsWith(before));
    QCOMPARE(client->answeringRequestId(), quint64(0));

    // The request asked for the stream.
    const HttpFixture::Request sent = server.lastRequest();
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    if (kind == Kind::Gemini) {
        QCOMPARE(sent.path(), QByteArray("/v1beta/models/gemini-2.5-flash:streamGenerateContent"));
        QCOMPARE(sent.query(), "alt=sse&key=" + fakeKey.toUtf8());
        QVERIFY(!body.contains("stream"));
        QCOMPARE(client->endpoint().path(),
                 QStringLiteral("/v1beta/models/gemini-2.5-flash:streamGenerateContent"));
    } else {
        QCOMPARE(body.value("stream"), QJsonValue(true));
    }
    QTest::qWait(200);
    QCOMPARE(signalLog.count(), 1);
    QCOMPARE(signalLog.progress.last().finalsBefore, 0);
}

void TestAIClients::lengthLimit_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("cutOff");

    for (Kind kind : allKinds) {
        for (bool streamed : {false, true}) {
            for (bool cutOff : {false, true}) {
                QTest::addRow("%s %s %s", kindName(kind), streamed ? "streamed" : "whole",
                              cutOff ? "cut off" : "complete")
                    << kind << streamed << cutOff;
            }
        }
    }
}

void TestAIClients::lengthLimit()
{
    QFETCH(Kind, kind);
    QFETCH(bool, streamed);
    QFETCH(bool, cutOff);

    HttpFixture server;
    QVERIFY(server.listen());
    if (streamed)
        server.setDefaultReply(
            HttpFixture::Reply::streamed(ClientKinds::streamed(kind, {"Run `npm ", "inst"}, cutOff),
                                         0, ClientKinds::streamType(kind)));
    else
        server.setDefaultReply(
            HttpFixture::Reply::json(ClientKinds::whole(kind, "Run `npm inst", cutOff)));

    auto client = makeClient(kind, server.baseUrl());
    client->setStreaming(streamed);
    ServiceSignals signalLog(client.get());
    QList<bool> cut;
    QObject context;
    connect(client.get(), &AIService::responseReceived, &context,
            [&] { cut << client->answeringCutOff(); });
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: Run `npm inst")});
    QCOMPARE(cut, QList<bool>{cutOff});
    QVERIFY(!client->answeringCutOff());
}

void TestAIClients::streamDetails_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("signal");

    const auto chunk = [](const QByteArray &content) -> QByteArray {
        return "{\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}";
    };
    const QByteArray stop = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";
    const QByteArray cafe
        = QString(QStringLiteral("caf\u00e9 \u2713")).toUtf8(); // é and ✓: 2 and 3 bytes
    const QByteArray chat = "data: " + chunk(cafe) + "\n\n";

    QTest::newRow("data line split across pieces")
        << Kind::OpenAI
        << QList<QByteArray>{"da",
                             "ta: " + chunk("Run "),
                             "\n",
                             "\ndata: " + chunk("it"),
                             "\n\ndata: " + stop + "\n\ndata: [DO",
                             "NE]\n\n"}
        << "response: Run it";
    const int split = chat.indexOf(cafe) + 4; // inside é
    QTest::newRow("UTF-8 split across pieces")
        << Kind::OpenAI
        << QList<QByteArray>{chat.left(split), chat.mid(split, 3), chat.mid(split + 3),
                             "data: " + stop + "\n\ndata: [DONE]\n\n"}
        << QStringLiteral("response: caf\u00e9 \u2713");
    QTest::newRow("CR LF split between pieces")
        << Kind::LMStudio
        << QList<QByteArray>{"data: " + chunk("one") + "\r", "\n\r", "\ndata: " + chunk(" two"),
                             "\r\n\r\ndata: " + stop + "\r\n\r\ndata: [DONE]\r\n\r\n"}
        << "response: one two";
    QTest::newRow("lone CR line ends")
        << Kind::LMStudio
        << QList<QByteArray>{"data: " + chunk("one") + "\r\r", "data: " + stop + "\r\r"}
        << "response: one";
    QTest::newRow("comments, keep-alives, ids and events")
        << Kind::OpenRouter
        << QList<QByteArray>{": OPENROUTER PROCESSING\n\n", "retry: 3000\n\n",
                             "id: 7\nevent: message\ndata: " + chunk("ok") + "\n\n",
                             ": keep-alive\n\n", "data: " + stop + "\n\ndata: [DONE]\n\n"}
        << "response: ok";
    QTest::newRow("data over several lines")
        << Kind::OpenAI
        << QList<
               QByteArray>{"data: {\"choices\":\ndata: [{\"delta\":{\"content\":\"joined\"}}]}\n\n",
                           "data: " + stop + "\n\n"}
        << "response: joined";
    QTest::newRow("no line break after [DONE]")
        << Kind::OpenAI
        << QList<QByteArray>{"data: " + chunk("end") + "\n\n", "data: " + stop + "\n\n",
                             "data: [DONE]"}
        << "response: end";
    QTest::newRow("[DONE] without a finish reason")
        << Kind::OpenAI << QList<QByteArray>{"data: " + chunk("end") + "\n\n", "data: [DONE]\n\n"}
        << "response: end";
    QTest::newRow("nothing after the end counts")
        << Kind::OpenAI
        << QList<QByteArray>{"data: " + chunk("end") + "\n\ndata: [DONE]\n\n",
                             "data: " + chunk(" more") + "\n\n"}
        << "response: end";
    QTest::newRow("stream without its end")
        << Kind::LMStudio << QList<QByteArray>{"data: " + chunk("Run `npm") + "\n\n"}
        << "error: LM Studio stopped sending before the answer was complete";
    QTest::newRow("stream without any text")
        << Kind::OpenAI << QList<QByteArray>{"data: " + stop + "\n\n", "data: [DONE]\n\n"}
        << "error: No response content from OpenAI";
    QTest::newRow("chat error after text")
        << Kind::OpenAI
        << QList<QByteArray>{"data: " + chunk("Run") + "\n\n",
                             R"(data: {"error":{"message":"upstream died","code":502}})"
                             "\n\n"}
        << "error: OpenAI error: upstream died";
    QTest::newRow("anthropic error event")
        << Kind::Anthropic
        << QList<QByteArray>{ClientKinds::streamed(Kind::Anthropic, {"Run"}).first(),
                             ClientKinds::streamed(Kind::Anthropic, {"Run"}).at(1),
                             "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":"
                             "\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n"}
        << "error: Anthropic error: Overloaded";
    QTest::newRow("anthropic thinking is not the answer")
        << Kind::Anthropic
        << (QList<QByteArray>{"event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                              "\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hmm\"}}\n\n"}
            + ClientKinds::streamed(Kind::Anthropic, {"Sure"}))
        << "response: Sure";
    QTest::newRow("gemini error after text")
        << Kind::Gemini
        << QList<QByteArray>{ClientKinds::streamed(Kind::Gemini, {"Run", "x"}).first(),
                             "data: {\"error\":{\"code\":503,\"message\":\"The model is "
                             "overloaded.\"}}\r\n\r\n"}
        << "error: Google Gemini error: The model is overloaded.";
    QTest::newRow("gemini pieces as a JSON array")
        << Kind::Gemini
        << QList<QByteArray>{R"([{"candidates":[{"content":{"parts":[{"text":"Run "}]}}]},)",
                             R"({"candidates":[{"content":{"parts":[{"text":"it"}]},)"
                             R"("finishReason":"STOP"}]}])"}
        << "response: Run it";
    QTest::newRow("ollama line split across pieces")
        << Kind::Ollama
        << QList<QByteArray>{R"({"response":"Run ","do)", "ne\":false}\n{\"response\":\"it\",",
                             "\"done\":true,\"done_reason\":\"stop\"}"}
        << "response: Run it";
    QTest::newRow("ollama error after text")
        << Kind::Ollama
        << QList<QByteArray>{ClientKinds::streamed(Kind::Ollama, {"Run"}).first(),
                             "{\"error\":\"model runner has unexpectedly stopped\"}\n"}
        << "error: Ollama error: model runner has unexpectedly stopped";
}

void TestAIClients::streamDetails()
{
    QFETCH(Kind, kind);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, signal);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::streamed(pieces, 30, ClientKinds::streamType(kind)));
    auto client = makeClient(kind, server.baseUrl());
    client->setStreaming(true);
    ServiceSignals signalLog(client.get());
    CapturedMessages log;
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{signal});
    QTest::qWait(100);
    QCOMPARE(signalLog.count(), 1);
    for (const QString &text : log.all() + signalLog.all())
        QVERIFY2(!text.contains(fakeKey), qPrintable(text));
}

void TestAIClients::brokenStream_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("chunked");
    for (Kind kind : allKinds) {
        QTest::addRow("%s chunked", kindName(kind)) << kind << true;
        QTest::addRow("%s until closed", kindName(kind)) << kind << false;
    }
}

void TestAIClients::brokenStream()
{
    QFETCH(Kind, kind);
    QFETCH(bool, chunked);

    // Two pieces of text, then the connection drops.
    HttpFixture server;
    QVERIFY(server.listen());
    QList<QByteArray> pieces = ClientKinds::streamed(kind, {"Run ", "`npm", " install`"});
    while (!pieces.last().contains("`npm"))
        pieces.removeLast();
    HttpFixture::Reply reply
        = HttpFixture::Reply::streamed(pieces, 50, ClientKinds::streamType(kind));
    reply.chunked = chunked;
    reply.ending = HttpFixture::Reply::Ending::Break;
    server.setDefaultReply(reply);

    auto client = makeClient(kind, server.baseUrl());
    client->setStreaming(true);
    ServiceSignals signalLog(client.get());
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    // What came showed; the end is a failure, once.
    QVERIFY(!signalLog.progress.isEmpty());
    QCOMPARE(signalLog.progress.last().text, QStringLiteral("Run `npm"));
    QCOMPARE(signalLog.errors().size(), 1);
    QVERIFY(!signalLog.errors().first().isEmpty());
    QTest::qWait(100);
    QCOMPARE(signalLog.count(), 1);
}

void TestAIClients::silenceNotTotalTime_data()
{
    QTest::addColumn<Kind>("kind");
    // The network layer's timer, under server-sent events and JSON lines.
    for (Kind kind : {Kind::LMStudio, Kind::Ollama})
        QTest::addRow("%s", kindName(kind)) << kind;
}

void TestAIClients::silenceNotTotalTime()
{
    QFETCH(Kind, kind);

    // Six pieces 250 ms apart take 1.5 seconds, more than the timeout: the
    // answer still arrives, since no silence lasts a second.
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << QStringLiteral("piece %1 ").arg(i);
    HttpFixture server;
    QVERIFY(server.listen());
    server.enqueue(HttpFixture::Reply::streamed(ClientKinds::streamed(kind, texts), 250,
                                                ClientKinds::streamType(kind)));
    // Then one that goes silent after its first piece.
    QList<QByteArray> first = ClientKinds::streamed(kind, {"only this", " and never this"});
    while (!first.last().contains("only this"))
        first.removeLast();
    HttpFixture::Reply silent
        = HttpFixture::Reply::streamed(first, 0, ClientKinds::streamType(kind));
    silent.ending = HttpFixture::Reply::Ending::Hang;
    server.enqueue(silent);

    auto client = makeClient(kind, server.baseUrl());
    client->setStreaming(true);
    client->setTransferTimeoutMs(1000);
    ServiceSignals signalLog(client.get());
    QElapsedTimer clock;
    clock.start();
    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(1));
    QVERIFY2(clock.elapsed() >= 1250, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ") + texts.join(QString())});

    client->sendRequest(QStringLiteral("prompt"));
    QVERIFY(signalLog.waitFor(2));
    QCOMPARE(signalLog.errors(),
             QStringList{QStringLiteral("%1 at %2 did not answer within 1 seconds")
                             .arg(client->providerName(), QUrl(server.baseUrl()).authority())});
    QCOMPARE(signalLog.progress.last().request, quint64(2));
    QCOMPARE(signalLog.progress.last().text, QStringLiteral("only this"));
}

QUILLON_TEST_GUILESS_MAIN(TestAIClients)

#include "tst_aiclients.moc"
