// Every row of the provider registry: the client it makes, where that client
// stands, and its settings with the settings table's defaults.

#include "ai/aiservice.h"
#include "ai/providerregistry.h"
#include "core/settingsmanager.h"

#include "httpfixture.h"
#include "servicesignals.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// Holds the provider registry to a table written out here, then uses its rows as the program
// would: clients are made from them, one is chosen, and saved settings are applied again. The
// slots share one settings store through SettingsManager::instance(), so a slot that writes keys
// or models there puts them back before it ends. The last slot builds a row of its own and sends a
// request to a test server, which shows that a row alone yields a working client.
class TestProviderRegistry : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void everyProviderIsARow();
    void choice_data();
    void choice();
    void configuredKeys();
    void aRowIsEnoughForAnOpenAICompatibleService();
};

// The literals are char pointers, but QTestData's stream operator stores them as QString, so they
// fit the QString columns. Values must follow the order of the addColumn() calls.
void TestProviderRegistry::rows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("endpoint"); // with the store's defaults
    QTest::addColumn<QString>("defaultModel");

    QTest::newRow("lmstudio") << "lmstudio"
                              << "LMStudioClient"
                              << "LM Studio"
                              << "LM Studio (Local)" << true
                              << "http://localhost:1234/v1/chat/completions"
                              << "default";
    QTest::newRow("ollama") << "ollama"
                            << "OllamaClient"
                            << "Ollama"
                            << "Ollama (Local)" << true << "http://localhost:11434/api/generate"
                            << "llama3.2";
    QTest::newRow("openai") << "openai"
                            << "OpenAIClient"
                            << "OpenAI"
                            << "OpenAI" << false << "https://api.openai.com/v1/chat/completions"
                            << "gpt-4";
    QTest::newRow("anthropic") << "anthropic"
                               << "AnthropicClient"
                               << "Anthropic"
                               << "Anthropic" << false << "https://api.anthropic.com/v1/messages"
                               << "claude-3-5-sonnet-20241022";
    QTest::newRow("openrouter") << "openrouter"
                                << "OpenRouterClient"
                                << "OpenRouter"
                                << "OpenRouter" << false
                                << "https://openrouter.ai/api/v1/chat/completions"
                                << "anthropic/claude-3.5-sonnet";
    // Gemini carries the model in its path, so the default model stands twice in this row: a new
    // default has to be changed in the address as well.
    QTest::newRow("gemini") << "gemini"
                            << "GeminiClient"
                            << "Google Gemini"
                            << "Google Gemini" << false
                            << "https://generativelanguage.googleapis.com/v1beta/models/"
                               "gemini-2.5-flash:streamGenerateContent"
                            << "gemini-2.5-flash";
}

// Compares one row with the client made from it and the settings saved for it. The store must hold
// no API key when this runs, since a cloud client is expected to be unavailable.
void TestProviderRegistry::rows()
{
    QFETCH(QString, id);
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QString, displayName);
    QFETCH(bool, local);
    QFETCH(QString, endpoint);
    QFETCH(QString, defaultModel);

    const ProviderRegistry::Provider *provider = ProviderRegistry::find(id);
    // find() gives a null pointer for an unknown id, and the lines below dereference it, so the
    // test has to stop here.
    QVERIFY(provider);
    QCOMPARE(provider->name, name);
    QCOMPARE(ProviderRegistry::displayName(*provider), displayName);
    QCOMPARE(provider->local, local);

    // No parent is passed, so the unique_ptr is the one owner and deletes the client even when a
    // comparison returns early.
    const std::unique_ptr<AIService> client(ProviderRegistry::createClient(*provider, nullptr));
    // className() names the nearest class with its own Q_OBJECT macro; a client class without one
    // would report its base class here.
    QCOMPARE(QString::fromLatin1(client->metaObject()->className()), className);
    QCOMPARE(client->providerName(), name);
    QCOMPARE(client->isLocalServer(), local);
    QCOMPARE(client->endpoint(), QUrl(endpoint));
    // Answers come streamed unless the setting says otherwise.
    QVERIFY(client->streaming());
    // A local server sends without a key; a cloud service waits for one.
    QCOMPARE(client->isAvailable(), local);

    // A local server has an address and no key, a cloud service the reverse.
    QCOMPARE(provider->address != ProviderRegistry::NoSetting, local);
    QCOMPARE(provider->apiKey != ProviderRegistry::NoSetting, !local);
    QCOMPARE(provider->keyHint.isEmpty(), local);
    QVERIFY(provider->model != ProviderRegistry::NoSetting);
    // The default is read from the settings table and again through savedSettings(), so an
    // untouched store must give the same model both ways.
    QCOMPARE(SettingKeys::defaultText(provider->model), defaultModel);
    const ProviderRegistry::Settings saved = ProviderRegistry::savedSettings(*provider);
    QCOMPARE(saved.model, defaultModel);
    QCOMPARE(saved.apiKey, QString());
    if (local)
        QCOMPARE(saved.address, SettingKeys::defaultText(provider->address));
    else
        QCOMPARE(saved.address, QString());
}

void TestProviderRegistry::everyProviderIsARow()
{
    QStringList ids;
    for (const ProviderRegistry::Provider &provider : ProviderRegistry::providers())
        ids << provider.id;
    // The settings dialog offers them in this order.
    QCOMPARE(ids,
             QStringList({"lmstudio", "ollama", "openai", "anthropic", "openrouter", "gemini"}));
    QCOMPARE(ProviderRegistry::fallback().id, QStringLiteral("lmstudio"));
    // Ids are matched by case, so this spelling finds no row.
    QVERIFY(!ProviderRegistry::find(QStringLiteral("LMStudio")));
    // With untouched settings the provider asked for is the same one that choose() falls back to.
    QCOMPARE(SettingKeys::defaultText(SettingKeys::AIProvider), ProviderRegistry::fallback().id);
}

void TestProviderRegistry::choice_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("openaiKey");
    QTest::addColumn<QString>("ollamaModel");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("local server") << "ollama"
                                  << ""
                                  << "llama3.2"
                                  << "Ollama";
    // An empty model leaves the Ollama client unable to send, so the choice falls to LM Studio.
    QTest::newRow("local server that cannot send") << "ollama"
                                                   << ""
                                                   << ""
                                                   << "LM Studio";
    QTest::newRow("cloud with a key") << "openai"
                                      << "fake-key-1"
                                      << "llama3.2"
                                      << "OpenAI";
    QTest::newRow("cloud without a key") << "openai"
                                         << ""
                                         << "llama3.2"
                                         << "LM Studio";
    // The OpenAI key is set to show that a usable cloud service does not step in for an unknown
    // id.
    QTest::newRow("unknown") << "mistral"
                             << "fake-key-1"
                             << "llama3.2"
                             << "LM Studio";
    QTest::newRow("lm studio") << "lmstudio"
                               << "fake-key-1"
                               << "llama3.2"
                               << "LM Studio";
}

void TestProviderRegistry::choice()
{
    QFETCH(QString, asked);
    QFETCH(QString, openaiKey);
    QFETCH(QString, ollamaModel);
    QFETCH(QString, chosen);

    SettingsManager *store = SettingsManager::instance();
    // Written before the clients are made, because createClient() gives them the settings saved at
    // that moment.
    store->setOpenAIApiKey(openaiKey);
    store->setOllamaModel(ollamaModel);
    QObject owner;
    QMap<QString, AIService *> clients;
    for (const ProviderRegistry::Provider &provider : ProviderRegistry::providers())
        clients.insert(provider.id, ProviderRegistry::createClient(provider, &owner));

    AIService *client = ProviderRegistry::choose(clients, asked);
    QVERIFY(client);
    QCOMPARE(client->providerName(), chosen);

    // The store changes; the clients follow when asked to.
    store->setOpenAIApiKey(QString());
    // In the row that began with an empty model this makes the Ollama client usable again; in a
    // row with an OpenAI key, clearing the key does the reverse.
    store->setOllamaModel(SettingKeys::defaultText(SettingKeys::OllamaModel));
    store->setStreamAnswers(false);
    ProviderRegistry::applySavedSettings(clients);
    QCOMPARE(clients.value(QStringLiteral("openai"))->isAvailable(), false);
    QCOMPARE(clients.value(QStringLiteral("ollama"))->isAvailable(), true);
    for (const AIService *each : qAsConst(clients))
        QVERIFY(!each->streaming());
    // The store outlives this slot, and rows() expects new clients to stream.
    store->setStreamAnswers(true);
}

void TestProviderRegistry::configuredKeys()
{
    SettingsManager *store = SettingsManager::instance();
    store->setOpenAIApiKey(QStringLiteral("fake-openai-2"));
    store->setGeminiApiKey(QStringLiteral(" fake-gemini-3\n"));
    // One entry per cloud row in registry order, with an empty string where no key is set; the two
    // local servers have none. The blank and the line feed around the Gemini key are gone.
    QCOMPARE(ProviderRegistry::configuredKeys(),
             QStringList({"fake-openai-2", "", "", "fake-gemini-3"}));
    store->setOpenAIApiKey(QString());
    store->setGeminiApiKey(QString());
}

void TestProviderRegistry::aRowIsEnoughForAnOpenAICompatibleService()
{
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(
        R"({"model":"example-1","choices":[{"message":{"content":"ok"}}]})"));
    SettingsManager *store = SettingsManager::instance();
    store->setOpenAIApiKey(QStringLiteral("fake-example-key"));

    // A provider the program does not have, with settings it borrows.
    const ProviderRegistry::Provider example{
        QStringLiteral("example"),
        QStringLiteral("Example"),
        false,
        ProviderRegistry::NoSetting,
        SettingKeys::OpenAIApiKey,
        SettingKeys::OpenAIModel,
        QStringLiteral("ex-..."),
        {QStringLiteral("/v2/chat/completions"), server.baseUrl(), {{"X-Example", "yes"}}},
        ProviderRegistry::makeChatClient,
        ProviderRegistry::configureChatClient};
    QObject owner;
    AIService *client = ProviderRegistry::createClient(example, &owner);
    QCOMPARE(client->providerName(), QStringLiteral("Example"));
    QVERIFY(!client->isLocalServer());
    QCOMPARE(client->endpoint(), QUrl(server.baseUrl() + "/v2/chat/completions"));

    ServiceSignals signalLog(client);
    client->sendRequest(QStringLiteral("Why?"));
    QVERIFY(signalLog.waitFor(1));
    QCOMPARE(signalLog.all(), QStringList{QStringLiteral("response: ok")});
    QCOMPARE(client->lastRequestId(), quint64(1));
    const HttpFixture::Request sent = server.lastRequest();
    QCOMPARE(sent.target, QByteArray("/v2/chat/completions"));
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer fake-example-key"));
    QCOMPARE(sent.header("X-Example"), QByteArray("yes"));
    // No model was saved, so the default of the borrowed OpenAIModel setting is sent.
    QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("model").toString(),
             QStringLiteral("gpt-4"));
    store->setOpenAIApiKey(QString());

    // Without a key it says so in its own name.
    ProviderRegistry::configure(client, example, ProviderRegistry::savedSettings(example));
    // Nothing is waited for after this call, so the error has to be reported before sendRequest()
    // returns.
    client->sendRequest(QStringLiteral("Why?"));
    QCOMPARE(signalLog.errors(), QStringList{QStringLiteral("Example API key not configured")});
}

QUILLON_TEST_GUILESS_MAIN(TestProviderRegistry)

#include "tst_providerregistry.moc"
