#include "settingsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the file (and its folder) with owner-only permissions if it does
// not exist yet, so the keys it will hold are never readable by others.
void createPrivateFile(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// QSettings rewrites the file through a temporary file in the same folder;
// a restrictive umask during the write makes that file private from its
// creation on, whatever the user's default umask is.
class PrivateUmask
{
public:
    PrivateUmask()
        : previous(::umask(077))
    {
    }
    ~PrivateUmask() { ::umask(previous); }

private:
    mode_t previous;
};

} // namespace

SettingsManager *SettingsManager::instance()
{
    static SettingsManager manager;
    return &manager;
}

SettingsManager::SettingsManager(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vellicor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellicor"));

    {
        // Work out where the store lives before it is opened, so the file
        // exists with the right mode before anything is written to it.
        const QSettings probe;
        createPrivateFile(probe.fileName());
    }
    settings = new QSettings(this);
    restrictFileToOwner();
}

SettingsManager::~SettingsManager()
{
    if (settings) {
        const PrivateUmask mask;
        settings->sync();
    }
    restrictFileToOwner();
}

QString SettingsManager::fileName() const
{
    return settings->fileName();
}

void SettingsManager::restrictFileToOwner() const
{
    if (!settings)
        return;
    const QByteArray native = QFile::encodeName(settings->fileName());
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0600);
}

void SettingsManager::store(const QString &key, const QVariant &value)
{
    settings->setValue(key, value);
    // Written at once rather than on QSettings' deferred flush: the write
    // then happens under the private umask, and nothing set is lost if the
    // program is killed.
    {
        const PrivateUmask mask;
        settings->sync();
    }
    restrictFileToOwner();
}

QString SettingsManager::theme() const
{
    return settings->value(QStringLiteral("ui/theme"), QStringLiteral("dark")).toString();
}

int SettingsManager::fontSize() const
{
    return settings->value(QStringLiteral("ui/fontSize"), 10).toInt();
}

QString SettingsManager::fontFamily() const
{
    return settings->value(QStringLiteral("ui/fontFamily"), QStringLiteral("Monospace")).toString();
}

QString SettingsManager::colorScheme() const
{
    return settings->value(QStringLiteral("ui/colorScheme"), QStringLiteral("Linux")).toString();
}

QString SettingsManager::aiProvider() const
{
    return settings->value(QStringLiteral("ai/provider"), QStringLiteral("lmstudio")).toString();
}

QString SettingsManager::lmStudioUrl() const
{
    return settings
        ->value(QStringLiteral("ai/lmStudioUrl"), QStringLiteral("http://localhost:1234/v1"))
        .toString();
}

QString SettingsManager::lmStudioModel() const
{
    return settings->value(QStringLiteral("ai/lmStudioModel"), QStringLiteral("default"))
        .toString();
}

QString SettingsManager::openaiApiKey() const
{
    return settings->value(QStringLiteral("ai/openaiApiKey"), QString()).toString();
}

QString SettingsManager::anthropicApiKey() const
{
    return settings->value(QStringLiteral("ai/anthropicApiKey"), QString()).toString();
}

QString SettingsManager::openrouterApiKey() const
{
    return settings->value(QStringLiteral("ai/openrouterApiKey"), QString()).toString();
}

QString SettingsManager::geminiApiKey() const
{
    return settings->value(QStringLiteral("ai/geminiApiKey"), QString()).toString();
}

QString SettingsManager::ollamaUrl() const
{
    return settings
        ->value(QStringLiteral("ai/ollamaUrl"), QStringLiteral("http://localhost:11434/api"))
        .toString();
}

QString SettingsManager::ollamaModel() const
{
    return settings->value(QStringLiteral("ai/ollamaModel"), QStringLiteral("llama3.2")).toString();
}

bool SettingsManager::debugMode() const
{
    return settings->value(QStringLiteral("advanced/debugMode"), false).toBool();
}

int SettingsManager::debounceInterval() const
{
    return settings->value(QStringLiteral("advanced/debounceInterval"), 500).toInt();
}

void SettingsManager::setTheme(const QString &theme)
{
    store(QStringLiteral("ui/theme"), theme);
    emit themeChanged(theme);
    emit settingsChanged();
}

void SettingsManager::setFontSize(int size)
{
    store(QStringLiteral("ui/fontSize"), size);
    emit fontChanged(fontFamily(), size);
    emit settingsChanged();
}

void SettingsManager::setFontFamily(const QString &family)
{
    store(QStringLiteral("ui/fontFamily"), family);
    emit fontChanged(family, fontSize());
    emit settingsChanged();
}

void SettingsManager::setColorScheme(const QString &scheme)
{
    store(QStringLiteral("ui/colorScheme"), scheme);
    emit settingsChanged();
}

void SettingsManager::setAIProvider(const QString &provider)
{
    store(QStringLiteral("ai/provider"), provider);
    emit aiProviderChanged(provider);
    emit settingsChanged();
}

void SettingsManager::setLMStudioUrl(const QString &url)
{
    store(QStringLiteral("ai/lmStudioUrl"), url);
    emit settingsChanged();
}

void SettingsManager::setLMStudioModel(const QString &model)
{
    store(QStringLiteral("ai/lmStudioModel"), model);
    emit settingsChanged();
}

void SettingsManager::setOpenAIApiKey(const QString &key)
{
    store(QStringLiteral("ai/openaiApiKey"), key);
    emit settingsChanged();
}

void SettingsManager::setAnthropicApiKey(const QString &key)
{
    store(QStringLiteral("ai/anthropicApiKey"), key);
    emit settingsChanged();
}

void SettingsManager::setOpenRouterApiKey(const QString &key)
{
    store(QStringLiteral("ai/openrouterApiKey"), key);
    emit settingsChanged();
}

void SettingsManager::setGeminiApiKey(const QString &key)
{
    store(QStringLiteral("ai/geminiApiKey"), key);
    emit settingsChanged();
}

void SettingsManager::setOllamaUrl(const QString &url)
{
    store(QStringLiteral("ai/ollamaUrl"), url);
    emit settingsChanged();
}

void SettingsManager::setOllamaModel(const QString &model)
{
    store(QStringLiteral("ai/ollamaModel"), model);
    emit settingsChanged();
}

void SettingsManager::setDebugMode(bool enabled)
{
    store(QStringLiteral("advanced/debugMode"), enabled);
    emit settingsChanged();
}

void SettingsManager::setDebounceInterval(int ms)
{
    store(QStringLiteral("advanced/debounceInterval"), ms);
    emit settingsChanged();
}

QVariant SettingsManager::value(const QString &key, const QVariant &defaultValue) const
{
    return settings->value(key, defaultValue);
}

void SettingsManager::setValue(const QString &key, const QVariant &value)
{
    store(key, value);
}
