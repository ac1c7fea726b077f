#include "providerregistry.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "core/settingsmanager.h"

namespace {

using Settings = ProviderRegistry::Settings;

template<typename Client> AIService *make(QObject *parent)
{
    return new Client(parent);
}

// LM Studio and Ollama: a server at the address the settings give.
template<typename Client> void configureLocal(AIService *service, const Settings &settings)
{
    if (auto *client = qobject_cast<Client *>(service)) {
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
    // id, name, local, address, key, model, key hint, factory, set-up
    static const QVector<Provider> table = {
        {QStringLiteral("lmstudio"), QStringLiteral("LM Studio"), true, SettingKeys::LMStudioUrl,
         None, SettingKeys::LMStudioModel, QString(), make<LMStudioClient>,
         configureLocal<LMStudioClient>},
        {QStringLiteral("ollama"), QStringLiteral("Ollama"), true, SettingKeys::OllamaUrl, None,
         SettingKeys::OllamaModel, QString(), make<OllamaClient>, configureLocal<OllamaClient>},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), false, None, SettingKeys::OpenAIApiKey,
         SettingKeys::OpenAIModel, QStringLiteral("sk-..."), make<OpenAIClient>,
         configureCloud<OpenAIClient>},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic"), false, None,
         SettingKeys::AnthropicApiKey, SettingKeys::AnthropicModel, QStringLiteral("sk-ant-..."),
         make<AnthropicClient>, configureCloud<AnthropicClient>},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), false, None,
         SettingKeys::OpenRouterApiKey, SettingKeys::OpenRouterModel, QStringLiteral("sk-or-..."),
         make<OpenRouterClient>, configureCloud<OpenRouterClient>},
        {QStringLiteral("gemini"), QStringLiteral("Google Gemini"), false, None,
         SettingKeys::GeminiApiKey, SettingKeys::GeminiModel, QStringLiteral("AIza..."),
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

ProviderRegistry::Settings ProviderRegistry::savedSettings(const Provider &provider)
{
    const SettingsManager *store = SettingsManager::instance();
    const auto text = [store](SettingKeys::Id id) {
        return id == NoSetting ? QString() : store->text(id);
    };
    return {text(provider.address), text(provider.apiKey), text(provider.model)};
}

AIService *ProviderRegistry::createClient(const Provider &provider, QObject *parent)
{
    AIService *client = provider.create(parent);
    configure(client, provider, savedSettings(provider));
    return client;
}

void ProviderRegistry::configure(AIService *client, const Provider &provider,
                                 const Settings &settings)
{
    provider.configure(client, settings);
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
