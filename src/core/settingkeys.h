#pragma once

#include <QString>
#include <QVariant>

// The settings table: every key the store keeps, with its type, its default
// and how a text is kept. The store reads and writes through it, the settings
// dialog and the provider registry take their defaults from it, and README's
// settings table says the same (a test holds the two together).
//
// A text is kept either as typed, or trimmed: then it is stored trimmed, read
// trimmed, and an empty one reads as the default (the cloud providers'
// models). A secret (an API key, whose default is empty) is trimmed too, and
// kept in the desktop keyring rather than the file where one answers.
class SettingKeys final
{
public:
    // In the order the settings dialog writes them.
    enum Id {
        Theme,
        FontFamily,
        FontSize,
        ColorScheme,
        AIProvider,
        LMStudioUrl,
        LMStudioModel,
        OllamaUrl,
        OllamaModel,
        OpenAIApiKey,
        AnthropicApiKey,
        OpenRouterApiKey,
        GeminiApiKey,
        DebugMode,
        DebounceInterval,
        OpenAIModel,
        AnthropicModel,
        OpenRouterModel,
        GeminiModel,
        AutoAnalyze,
        KnownFixes,
        ShellIntegration,
        RedactSecrets,
        AnalyzeFailedOnly,
        PlainPrompt,
        StreamAnswers,
        Count
    };

    enum class Type { Text, Number, Flag };
    enum class Form { AsTyped, Trimmed, Secret };

    struct Key
    {
        Id id;
        const char *name; // in the file: "ai/openaiModel"
        Type type;
        // As README and the file write it: "gpt-4", "10", "true".
        const char *defaultText;
        Form form;
    };

    SettingKeys() = delete;

    static const Key &key(Id id);
    static QString name(Id id);
    // The default in the key's type: a QString, an int or a bool.
    static QVariant defaultValue(Id id);
    static QString defaultText(Id id);
    // What a text the store or a field holds reads as under the key's form.
    static QString textAsRead(Id id, const QString &text);
    static bool isSecret(Id id) { return key(id).form == Form::Secret; }
};
