/*
 * Holds one constant row per setting and answers questions about it by id: its name in the file,
 * its default as text or in the setting's own type, and how a stored text reads. Every lookup goes
 * through key(), which uses the id directly as an index into the table. That works only while rows
 * and ids stay in the same order, which is checked at compile time.
 */
#include "settingkeys.h"

namespace {

using Type = SettingKeys::Type;
using Form = SettingKeys::Form;

// A new setting needs its row at the same position as its id in the enum. Defaults are plain C
// strings whatever the type, which keeps the table constexpr; defaultValue() converts them on
// request.
constexpr SettingKeys::Key table[] = {
    {SettingKeys::Theme, "ui/theme", Type::Text, "dark", Form::AsTyped},
    {SettingKeys::FontFamily, "ui/fontFamily", Type::Text, "Monospace", Form::AsTyped},
    {SettingKeys::FontSize, "ui/fontSize", Type::Number, "10", Form::AsTyped},
    {SettingKeys::ColorScheme, "ui/colorScheme", Type::Text, "Linux", Form::AsTyped},
    {SettingKeys::AIProvider, "ai/provider", Type::Text, "lmstudio", Form::AsTyped},
    {SettingKeys::LMStudioUrl, "ai/lmStudioUrl", Type::Text, "http://localhost:1234/v1",
     Form::AsTyped},
    {SettingKeys::LMStudioModel, "ai/lmStudioModel", Type::Text, "default", Form::AsTyped},
    {SettingKeys::OllamaUrl, "ai/ollamaUrl", Type::Text, "http://localhost:11434/api",
     Form::AsTyped},
    {SettingKeys::OllamaModel, "ai/ollamaModel", Type::Text, "llama3.2", Form::AsTyped},
    // A pasted key often ends in a line break; keys live in the keyring.
    {SettingKeys::OpenAIApiKey, "ai/openaiApiKey", Type::Text, "", Form::Secret},
    {SettingKeys::AnthropicApiKey, "ai/anthropicApiKey", Type::Text, "", Form::Secret},
    {SettingKeys::OpenRouterApiKey, "ai/openrouterApiKey", Type::Text, "", Form::Secret},
    {SettingKeys::GeminiApiKey, "ai/geminiApiKey", Type::Text, "", Form::Secret},
    {SettingKeys::DebugMode, "advanced/debugMode", Type::Flag, "false", Form::AsTyped},
    {SettingKeys::DebounceInterval, "advanced/debounceInterval", Type::Number, "500",
     Form::AsTyped},
    {SettingKeys::OpenAIModel, "ai/openaiModel", Type::Text, "gpt-4", Form::Trimmed},
    {SettingKeys::AnthropicModel, "ai/anthropicModel", Type::Text, "claude-3-5-sonnet-20241022",
     Form::Trimmed},
    {SettingKeys::OpenRouterModel, "ai/openrouterModel", Type::Text, "anthropic/claude-3.5-sonnet",
     Form::Trimmed},
    // With or without the "models/" prefix; the client accepts both.
    {SettingKeys::GeminiModel, "ai/geminiModel", Type::Text, "gemini-2.5-flash", Form::Trimmed},
    {SettingKeys::AutoAnalyze, "ai/autoAnalyze", Type::Flag, "true", Form::AsTyped},
    {SettingKeys::KnownFixes, "assist/knownFixes", Type::Flag, "true", Form::AsTyped},
    {SettingKeys::ShellIntegration, "terminal/shellIntegration", Type::Flag, "true", Form::AsTyped},
    {SettingKeys::RedactSecrets, "privacy/redactSecrets", Type::Flag, "true", Form::AsTyped},
    {SettingKeys::AnalyzeFailedOnly, "advanced/analyzeFailedOnly", Type::Flag, "false",
     Form::AsTyped},
    {SettingKeys::PlainPrompt, "advanced/plainPrompt", Type::Flag, "false", Form::AsTyped},
    {SettingKeys::StreamAnswers, "ai/streamAnswers", Type::Flag, "true", Form::AsTyped},
};

// Swapping the FontSize and ColorScheme rows, for example, fails at i = 2, where the row's id is
// 3.
constexpr bool rowsFollowTheIds()
{
    int i = 0;
    for (const SettingKeys::Key &key : table) {
        if (key.id != i++)
            return false;
    }
    // Catches rows missing at the end, which the loop alone would let through.
    return i == SettingKeys::Count;
}
static_assert(rowsFollowTheIds(), "one row per key, in the order of SettingKeys::Id");

} // namespace

const SettingKeys::Key &SettingKeys::key(Id id)
{
    // Count is the number of rows, not a setting, so it is refused too. Release builds usually
    // compile this check out, so callers must pass a real id.
    Q_ASSERT(id >= 0 && id < Count);
    return table[id];
}

QString SettingKeys::name(Id id)
{
    return QString::fromLatin1(key(id).name);
}

QString SettingKeys::defaultText(Id id)
{
    return QString::fromUtf8(key(id).defaultText);
}

QVariant SettingKeys::defaultValue(Id id)
{
    const QString text = defaultText(id);
    switch (key(id).type) {
    // toInt() gives 0 for a text that is not a number, so a Number row needs a plain integer as
    // its default.
    case Type::Number: return text.toInt();
    // Only the exact lowercase "true" counts; any other text gives false.
    case Type::Flag: return text == QLatin1String("true");
    case Type::Text: break;
    }
    return text;
}

QString SettingKeys::textAsRead(Id id, const QString &text)
{
    // An empty text stays empty here and does not fall back to the default.
    if (key(id).form == Form::AsTyped)
        return text;
    const QString trimmed = text.trimmed();
    // For OpenAIModel, " gpt-4o\n" reads as "gpt-4o" and a blank text as "gpt-4"; a blank secret
    // stays empty, since its default is empty.
    return trimmed.isEmpty() ? defaultText(id) : trimmed;
}
