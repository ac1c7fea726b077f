#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include "core/keyring.h"
#include "core/settingkeys.h"

class QSettings;

// The program's persistent preferences. One instance per process; every
// setter writes the store first and then emits its signals synchronously, so
// a listener reading the store from its slot sees the new value.
//
// Its keys, their types, defaults and forms are the settings table
// (SettingKeys): API keys are stored and read trimmed, a cloud provider's
// model is stored trimmed and an empty one reads as the provider's default.
//
// API keys live in the desktop keyring, one entry per key under the
// application's name, named after its setting ("ai/openaiApiKey"); the
// keyring answers later (it may first ask to be unlocked), and nothing
// waits for it. Until it has answered, keys are read from the file and keys
// set go there. Once it answers, its keys are used (a key that arrives
// raises keysArrived and settingsChanged), a key set goes to it, and each
// key found in the file moves to it and leaves the file only once the
// keyring has confirmed that it holds it. Where no keyring answers, or it
// refuses, keys stay in the file for the session. A key the keyring has not
// yet confirmed is read as set, and goes to the file should the keyring
// refuse it or the program end first. No key is ever logged.
//
// The file may hold API keys, so it is kept readable and writable by its
// owner alone: created that way before the first write, and checked again
// after every write. Where a symbolic link, a folder or anything else but a
// regular file lies at the file's path, at start or later, the store warns
// and leaves it alone: nothing is read from it or written to it, and the
// values of that session (the defaults, then what is set) live in memory.
class SettingsManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsManager)

public:
    static SettingsManager *instance();

    // Every key of the settings table, read and written through it: a text
    // as its form reads it, a value stored in the key's type and form, and
    // then the key's signals.
    QString text(SettingKeys::Id id) const;
    int number(SettingKeys::Id id) const;
    bool flag(SettingKeys::Id id) const;
    // In the key's type.
    QVariant get(SettingKeys::Id id) const;
    void set(SettingKeys::Id id, const QVariant &value);

    // The same, one key at a time.
    QString theme() const { return text(SettingKeys::Theme); }
    int fontSize() const { return number(SettingKeys::FontSize); }
    QString fontFamily() const { return text(SettingKeys::FontFamily); }
    QString colorScheme() const { return text(SettingKeys::ColorScheme); }
    QString aiProvider() const { return text(SettingKeys::AIProvider); }
    QString lmStudioUrl() const { return text(SettingKeys::LMStudioUrl); }
    QString lmStudioModel() const { return text(SettingKeys::LMStudioModel); }
    QString openaiApiKey() const { return text(SettingKeys::OpenAIApiKey); }
    QString anthropicApiKey() const { return text(SettingKeys::AnthropicApiKey); }
    QString openrouterApiKey() const { return text(SettingKeys::OpenRouterApiKey); }
    QString geminiApiKey() const { return text(SettingKeys::GeminiApiKey); }
    QString openaiModel() const { return text(SettingKeys::OpenAIModel); }
    QString anthropicModel() const { return text(SettingKeys::AnthropicModel); }
    QString openrouterModel() const { return text(SettingKeys::OpenRouterModel); }
    QString geminiModel() const { return text(SettingKeys::GeminiModel); }
    QString ollamaUrl() const { return text(SettingKeys::OllamaUrl); }
    QString ollamaModel() const { return text(SettingKeys::OllamaModel); }
    bool debugMode() const { return flag(SettingKeys::DebugMode); }
    int debounceInterval() const { return number(SettingKeys::DebounceInterval); }
    bool redactSecrets() const { return flag(SettingKeys::RedactSecrets); }
    bool shellIntegration() const { return flag(SettingKeys::ShellIntegration); }
    bool analyzeFailedOnly() const { return flag(SettingKeys::AnalyzeFailedOnly); }
    bool plainPrompt() const { return flag(SettingKeys::PlainPrompt); }
    bool autoAnalyze() const { return flag(SettingKeys::AutoAnalyze); }
    bool knownFixes() const { return flag(SettingKeys::KnownFixes); }
    bool streamAnswers() const { return flag(SettingKeys::StreamAnswers); }

    void setTheme(const QString &theme) { set(SettingKeys::Theme, theme); }
    void setFontSize(int size) { set(SettingKeys::FontSize, size); }
    void setFontFamily(const QString &family) { set(SettingKeys::FontFamily, family); }
    void setColorScheme(const QString &scheme) { set(SettingKeys::ColorScheme, scheme); }
    void setAIProvider(const QString &provider) { set(SettingKeys::AIProvider, provider); }
    void setLMStudioUrl(const QString &url) { set(SettingKeys::LMStudioUrl, url); }
    void setLMStudioModel(const QString &model) { set(SettingKeys::LMStudioModel, model); }
    void setOpenAIApiKey(const QString &key) { set(SettingKeys::OpenAIApiKey, key); }
    void setAnthropicApiKey(const QString &key) { set(SettingKeys::AnthropicApiKey, key); }
    void setOpenRouterApiKey(const QString &key) { set(SettingKeys::OpenRouterApiKey, key); }
    void setGeminiApiKey(const QString &key) { set(SettingKeys::GeminiApiKey, key); }
    void setOpenAIModel(const QString &model) { set(SettingKeys::OpenAIModel, model); }
    void setAnthropicModel(const QString &model) { set(SettingKeys::AnthropicModel, model); }
    void setOpenRouterModel(const QString &model) { set(SettingKeys::OpenRouterModel, model); }
    void setGeminiModel(const QString &model) { set(SettingKeys::GeminiModel, model); }
    void setOllamaUrl(const QString &url) { set(SettingKeys::OllamaUrl, url); }
    void setOllamaModel(const QString &model) { set(SettingKeys::OllamaModel, model); }
    void setDebugMode(bool enabled) { set(SettingKeys::DebugMode, enabled); }
    void setDebounceInterval(int ms) { set(SettingKeys::DebounceInterval, ms); }
    void setRedactSecrets(bool enabled) { set(SettingKeys::RedactSecrets, enabled); }
    void setShellIntegration(bool enabled) { set(SettingKeys::ShellIntegration, enabled); }
    void setAnalyzeFailedOnly(bool enabled) { set(SettingKeys::AnalyzeFailedOnly, enabled); }
    void setPlainPrompt(bool enabled) { set(SettingKeys::PlainPrompt, enabled); }
    void setAutoAnalyze(bool enabled) { set(SettingKeys::AutoAnalyze, enabled); }
    void setKnownFixes(bool enabled) { set(SettingKeys::KnownFixes, enabled); }
    void setStreamAnswers(bool enabled) { set(SettingKeys::StreamAnswers, enabled); }

    // Keys outside the table (the program's own state, such as whether it
    // has started before), and any key as the file holds it.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);

    // Path of the file behind the store.
    QString fileName() const;

    // Where API keys are kept: the keyring has not answered yet (keys are
    // read from the file meanwhile), it holds them, or no keyring answered
    // and they are in the file.
    enum class KeyStorage { Waiting, Keyring, File };
    KeyStorage keyStorage() const { return storage; }
    // Why keys are kept in the file, in words; empty otherwise.
    QString keyringProblem() const { return problem; }
    // The name the keyring keeps the entries under: the application's.
    QString keyringService() const;

signals:
    void settingsChanged();
    // keyStorage() or keyringProblem() changed.
    void keyStorageChanged();
    // A key the keyring handed over changed what the store reads;
    // settingsChanged follows.
    void keysArrived();
    void themeChanged(const QString &theme);
    void fontChanged(const QString &family, int size);
    void aiProviderChanged(const QString &provider);

private:
    explicit SettingsManager(QObject *parent = nullptr);
    ~SettingsManager() override;

    void store(const QString &key, const QVariant &value);
    // Reading and syncing survive a file QSettings cannot decode: its
    // unreadable sections are removed (the file as it was is kept beside
    // it) and the file is read again.
    QVariant read(const QString &key, const QVariant &defaultValue) const;
    bool syncFile() const;
    bool recoverFromUnreadableFile() const;
    void restrictFileToOwner() const;
    // False, and the store keeps to memory from then on, once something else
    // than a regular file took the file's place.
    bool fileStillUsable();
    bool fileHolds(const QString &key) const;
    void erase(const QString &key);

    QString secretText(SettingKeys::Id id) const;
    void setSecret(SettingKeys::Id id, const QString &text);
    void keyRead(SettingKeys::Id id, const Keyring::Answer &answer);
    // Writes a key found in the file to the keyring.
    void moveToKeyring(SettingKeys::Id id);
    void writeToKeyring(SettingKeys::Id id, const QString &text);
    void keepKeysInFile(const QString &reason);
    // The text with every API key the store knows withheld.
    QString withoutKeys(QString text) const;

    QString path;
    // Null while the store keeps to memory.
    QSettings *settings = nullptr;
    QVariantHash unsaved;

    Keyring *keyring = nullptr;
    KeyStorage storage = KeyStorage::Waiting;
    QString problem;
    // By setting: what the keyring holds, as read or confirmed, and what was
    // sent to it and is not yet confirmed.
    QHash<int, QString> keyringKeys;
    QHash<int, QString> unconfirmedKeys;
};
