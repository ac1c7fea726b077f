#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The program's persistent preferences. One instance per process; every
// setter writes the store first and then emits its signals synchronously, so
// a listener reading the store from its slot sees the new value.
//
// API keys are stored and read trimmed: a pasted key often ends in a line
// break. A cloud provider's model is stored trimmed, and an empty one reads
// as the provider's default.
//
// The store holds API keys, so its file is kept readable and writable by its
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

    QString theme() const;
    int fontSize() const;
    QString fontFamily() const;
    QString colorScheme() const;
    QString aiProvider() const;
    QString lmStudioUrl() const;
    QString lmStudioModel() const;
    QString openaiApiKey() const;
    QString anthropicApiKey() const;
    QString openrouterApiKey() const;
    QString geminiApiKey() const;
    QString openaiModel() const;
    QString anthropicModel() const;
    QString openrouterModel() const;
    QString geminiModel() const;
    QString ollamaUrl() const;
    QString ollamaModel() const;
    bool debugMode() const;
    int debounceInterval() const;
    bool redactSecrets() const;
    bool shellIntegration() const;
    bool analyzeFailedOnly() const;
    bool autoAnalyze() const;
    bool knownFixes() const;

    void setTheme(const QString &theme);
    void setFontSize(int size);
    void setFontFamily(const QString &family);
    void setColorScheme(const QString &scheme);
    void setAIProvider(const QString &provider);
    void setLMStudioUrl(const QString &url);
    void setLMStudioModel(const QString &model);
    void setOpenAIApiKey(const QString &key);
    void setAnthropicApiKey(const QString &key);
    void setOpenRouterApiKey(const QString &key);
    void setGeminiApiKey(const QString &key);
    void setOpenAIModel(const QString &model);
    void setAnthropicModel(const QString &model);
    void setOpenRouterModel(const QString &model);
    void setGeminiModel(const QString &model);
    void setOllamaUrl(const QString &url);
    void setOllamaModel(const QString &model);
    void setDebugMode(bool enabled);
    void setDebounceInterval(int ms);
    void setRedactSecrets(bool enabled);
    void setShellIntegration(bool enabled);
    void setAnalyzeFailedOnly(bool enabled);
    void setAutoAnalyze(bool enabled);
    void setKnownFixes(bool enabled);

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);

    // Path of the file behind the store.
    QString fileName() const;

signals:
    void settingsChanged();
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
    // A text value trimmed; the default when it is empty then.
    QString readTrimmed(const QString &key, const QString &defaultValue = QString()) const;
    bool syncFile() const;
    bool recoverFromUnreadableFile() const;
    void restrictFileToOwner() const;
    // False, and the store keeps to memory from then on, once something else
    // than a regular file took the file's place.
    bool fileStillUsable();

    QString path;
    // Null while the store keeps to memory.
    QSettings *settings = nullptr;
    QVariantHash unsaved;
};
