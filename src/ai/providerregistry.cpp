#include "providerregistry.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "core/endpoints.h"
#include "core/settingsmanager.h"

namespace {

using Settings = ProviderRegistry::Settings;

template<typename Client> AIService *make(const ProviderRegistry::Provider &, QObject *parent)
{
    return new Client(parent);
}

// Ollama: a server at the address the settings give.
void configureOllama(AIService *service, const Settings &settings)
{
    if (auto *client = qobject_cast<OllamaClient *>(service)) {
        client->setBaseUrl(settings.address);
        client->setModelName(settings.model);
    }
}

// A cloud service: its key and model, at its own host unless told otherwise.
template<typename Client> void configureCloud(AIService *service, const Settings &settings)
{
    if (auto *client = qobject_cast<Client *>(service)) {
        client->setApiKey(settings.apiKey);
        client->setModel(settings.model);
        if (!settings.address.isEmpty())
            client->setApiRoot(settings.address);
    }
}

constexpr SettingKeys::Id None = ProviderRegistry::NoSetting;

} // namespace

const QVector<ProviderRegistry::Provider> &ProviderRegistry::providers()
{
    using Chat = Provider::Chat;
    // id, name, local; address, key and model settings; key hint;
    // chat completions (path, API root, headers); factory, set-up
    static const QVector<Provider> table = {
        {QStringLiteral("lmstudio"), QStringLiteral("LM Studio"), true, SettingKeys::LMStudioUrl,
         None, SettingKeys::LMStudioModel, QString(),
         Chat{QStringLiteral("/chat/completions"), QString(), {}}, make<LMStudioClient>,
         configureChatClient},
        {QStringLiteral("ollama"), QStringLiteral("Ollama"), true, SettingKeys::OllamaUrl, None,
         SettingKeys::OllamaModel, QString(), Chat{}, make<OllamaClient>, configureOllama},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), false, None, SettingKeys::OpenAIApiKey,
         SettingKeys::OpenAIModel, QStringLiteral("sk-..."),
         Chat{QStringLiteral("/v1/chat/completions"), QLatin1String(Endpoints::OpenAIApiRoot), {}},
         make<OpenAIClient>, configureChatClient},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic"), false, None,
         SettingKeys::AnthropicApiKey, SettingKeys::AnthropicModel, QStringLiteral("sk-ant-..."),
         Chat{}, make<AnthropicClient>, configureCloud<AnthropicClient>},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), false, None,
         SettingKeys::OpenRouterApiKey, SettingKeys::OpenRouterModel, QStringLiteral("sk-or-..."),
         Chat{QStringLiteral("/api/v1/chat/completions"),
              QLatin1String(Endpoints::OpenRouterApiRoot),
              {{"HTTP-Referer", Endpoints::ProjectHomePage}, {"X-Title", "Quillon"}}},
         make<OpenRouterClient>, configureChatClient},
        {QStringLiteral("gemini"), QStringLiteral("Google Gemini"), false, None,
         SettingKeys::GeminiApiKey, SettingKeys::GeminiModel, QStringLiteral("AIza..."), Chat{},
         make<GeminiClient>, configureCloud<GeminiClient>},
    };
    return table;
}

const ProviderRegistry::Provider *ProviderRegistry::find(const QString &id)
{
    for (const Provider &provider : providers()) {
        if (provider.id == id)
            return &provider;
    }
    return nullptr;
}

const ProviderRegistry::Provider &ProviderRegistry::fallback()
{
    return providers().constFirst();
}

QString ProviderRegistry::displayName(const Provider &provider)
{
    return provider.local ? provider.name + QStringLiteral(" (Local)") : provider.name;
}

ChatCompletionsClient::Service ProviderRegistry::chatService(const Provider &provider)
{
    // A local server's address until the settings give one is the
    // setting's default.
    const QString root
        = provider.local ? SettingKeys::defaultText(provider.address) : provider.chat.apiRoot;
    return {provider.name,      root,
            provider.chat.path, SettingKeys::defaultText(provider.model),
            provider.local,     provider.chat.headers};
}

ChatCompletionsClient::Service ProviderRegistry::chatService(const QString &id)
{
    const Provider *provider = find(id);
    Q_ASSERT(provider && !provider->chat.path.isEmpty());
    return provider ? chatService(*provider) : ChatCompletionsClient::Service();
}

AIService *ProviderRegistry::makeChatClient(const Provider &provider, QObject *parent)
{
    return new ChatCompletionsClient(chatService(provider), parent);
}

void ProviderRegistry::configureChatClient(AIService *service, const Settings &settings)
{
    // A local server at the address the settings give, or a cloud service
    // with its key, at its own host unless told otherwise.
    if (auto *client = qobject_cast<ChatCompletionsClient *>(service)) {
        if (client->isLocalServer() || !settings.address.isEmpty())
            client->setApiRoot(settings.address);
        client->setApiKey(settings.apiKey);
        client->setModel(settings.model);
    }
}

ProviderRegistry::Settings ProviderRegistry::savedSettings(const Provider &provider)
{
    const SettingsManager *store = SettingsManager::instance();
    const auto text = [store](SettingKeys::Id id) {
        return id == NoSetting ? QString() : store->text(id);
    };
    return {text(provider.address), text(provider.apiKey), text(provider.model),
            store->flag(SettingKeys::StreamAnswers)};
}

AIService *ProviderRegistry::createClient(const Provider &provider, QObject *parent)
{
    return createClient(provider, savedSettings(provider), parent);
}

AIService *ProviderRegistry::createClient(const Provider &provider, const Settings &settings,
                                          QObject *parent)
{
    AIService *client = provider.create(provider, parent);
    configure(client, provider, settings);
    return client;
}

void ProviderRegistry::configure(AIService *client, const Provider &provider,
                                 const Settings &settings)
{
    provider.configure(client, settings);
    client->setStreaming(settings.streaming);
}

void ProviderRegistry::applySavedSettings(const QMap<QString, AIService *> &clients)
{
    for (auto it = clients.cbegin(); it != clients.cend(); ++it) {
        if (const Provider *provider = find(it.key()))
            configure(it.value(), *provider, savedSettings(*provider));
    }
}

AIService *ProviderRegistry::choose(const QMap<QString, AIService *> &clients, const QString &id)
{
    AIService *asked = clients.value(id);
    if (asked && asked->isAvailable())
        return asked;
    return clients.value(fallback().id);
}

QStringList ProviderRegistry::configuredKeys()
{
    const SettingsManager *store = SettingsManager::instance();
    QStringList keys;
    for (const Provider &provider : providers()) {
        if (provider.apiKey != NoSetting)
            keys << store->text(provider.apiKey);
    }
    return keys;
}
