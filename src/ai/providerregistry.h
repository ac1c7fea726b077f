#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "ai/chatcompletionsclient.h"
#include "core/settingkeys.h"

class QObject;

// Every AI provider the program knows, one row each: its identifier, its
// name, whether it is a server the user runs or a service off the machine,
// its settings, and how its client is made and set up. The window, the
// settings dialog and the assistant's model ask here rather than knowing
// providers themselves.
class ProviderRegistry final
{
public:
    // What a provider's client is set up with: the settings as the store
    // reads them, or the settings dialog's fields as they stand.
    struct Settings
    {
        // A local server's address as typed; for a cloud service, where its
        // requests go instead of its own host (tests), empty for its own.
        QString address;
        QString apiKey;
        QString model;
        // Whether the answer is asked for in pieces (ai/streamAnswers).
        bool streaming = false;
    };

    struct Provider
    {
        // The value of ai/provider: "openai".
        QString id;
        // The client's providerName(), in the status texts and the labels of
        // the settings dialog: "LM Studio".
        QString name;
        // A server the user runs, usually on this machine (its address tells
        // where prompts go), or a cloud service (prompts always leave).
        bool local = false;
        // Its settings; NoSetting where it has none (a cloud service has no
        // address setting, a local server no key).
        SettingKeys::Id address;
        SettingKeys::Id apiKey;
        SettingKeys::Id model;
        // What a key looks like, shown in the empty key field: "sk-...".
        QString keyHint;
        // An OpenAI-compatible service: where its chat completions are
        // (after the address or the API root), a cloud service's own scheme
        // and host, and any further headers. No path: another protocol.
        struct Chat
        {
            QString path;
            QString apiRoot;
            ChatCompletionsClient::Headers headers;
        } chat;
        AIService *(*create)(const Provider &provider, QObject *parent);
        // Sets up a client this row's create() made.
        void (*configure)(AIService *client, const Settings &settings);
    };

    static constexpr SettingKeys::Id NoSetting = SettingKeys::Count;

    ProviderRegistry() = delete;

    // In the order the settings dialog offers them.
    static const QVector<Provider> &providers();
    // Null for an identifier the program does not know.
    static const Provider *find(const QString &id);
    // The provider used when the chosen one cannot send: LM Studio.
    static const Provider &fallback();
    // As the settings dialog's provider box shows it: "LM Studio (Local)".
    static QString displayName(const Provider &provider);

    // What a chat-completions client of an OpenAI-compatible provider is,
    // its defaults from the settings table.
    static ChatCompletionsClient::Service chatService(const Provider &provider);
    static ChatCompletionsClient::Service chatService(const QString &id);
    // The factory and set-up of an OpenAI-compatible provider: the row
    // alone makes its client, no class of its own is needed.
    static AIService *makeChatClient(const Provider &provider, QObject *parent);
    static void configureChatClient(AIService *client, const Settings &settings);

    // What the store says now for the provider.
    static Settings savedSettings(const Provider &provider);
    // A client for the provider, set up from the store or as given.
    static AIService *createClient(const Provider &provider, QObject *parent);
    static AIService *createClient(const Provider &provider, const Settings &settings,
                                   QObject *parent);
    static void configure(AIService *client, const Provider &provider, const Settings &settings);
    // Sets up each client (by provider identifier) again from the store.
    static void applySavedSettings(const QMap<QString, AIService *> &clients);

    // Of the clients by provider identifier: the one asked for when it can
    // send, otherwise the fallback's (a cloud provider without a key falls
    // back to LM Studio).
    static AIService *choose(const QMap<QString, AIService *> &clients, const QString &id);

    // Every API key in the store, so that none is sent off the machine.
    static QStringList configuredKeys();
};
