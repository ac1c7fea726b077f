#include "settingsmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

// What lies at the store's path when it is something the store must not
// use (a symbolic link, a folder, a device...), in words; empty for a
// regular file and for nothing at all. A link is never followed: writing
// through it would rewrite a file elsewhere and change that file's mode.
QString unusableKind(const QByteArray &native)
{
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return QString();
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("is a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("is not a regular file");
    return QString();
}

// Creates the file (and its folder) with owner-only permissions if it does
// not exist yet, so the keys it will hold are never readable by others.
// Returns why the path cannot hold the store, or empty when it can.
QString createPrivateFile(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW: whatever is there already, a link above all,
    // is left alone and looked at below.
    const int fd
        = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    return unusableKind(native);
}

void warnNotSaved(const QString &path, const QString &kind)
{
    qWarning("SettingsManager: %s %s; it is left as it is, and settings are not saved "
             "this session (they start from their defaults)",
             qPrintable(path), qPrintable(kind));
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

// QSettings decodes "@Variant(...)" values with QDataStream, and Qt 5 trusts
// the element counts it reads there: one damaged value (a list that claims
// four billion entries) makes every read of its section and every write of
// the file throw std::bad_alloc. The program never writes such values; they
// come from a damaged or foreign file.

// Whether QSettings reads every value of the INI text. The trial copy lives
// beside the store, private like it, and is removed at once.
bool isReadable(const QString &folder, const QByteArray &ini)
{
    QTemporaryFile copy(folder + QStringLiteral("/.settings-check-XXXXXX"));
    if (!copy.open() || copy.write(ini) != ini.size() || !copy.flush())
        return false;
    try {
        const QSettings trial(copy.fileName(), QSettings::IniFormat);
        trial.allKeys(); // parses every section
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Rewrites the file without the sections QSettings cannot read and keeps the
// file as it was beside it, as "<name>.damaged". Returns whether the file on
// disk can be read now.
bool salvage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray original = file.readAll();
    file.close();
    const QString folder = QFileInfo(path).absolutePath();
    if (isReadable(folder, original))
        return true;

    // A section runs from its "[name]" line to the next one; the lines before
    // the first belong to [General].
    QList<QByteArray> sections{QByteArray()};
    for (const QByteArray &line : original.split('\n')) {
        if (line.trimmed().startsWith('[') && !sections.constLast().isEmpty())
            sections.append(QByteArray());
        sections.last() += line + '\n';
    }
    QByteArray kept;
    for (const QByteArray &section : qAsConst(sections)) {
        if (isReadable(folder, section))
            kept += section;
    }
    if (!isReadable(folder, kept))
        kept.clear();

    const QString damaged = path + QStringLiteral(".damaged");
    QSaveFile backup(damaged);
    QSaveFile repaired(path);
    if (!backup.open(QIODevice::WriteOnly) || backup.write(original) != original.size()
        || !backup.commit() || !repaired.open(QIODevice::WriteOnly)
        || repaired.write(kept) != kept.size() || !repaired.commit())
        return false;
    qWarning("SettingsManager: %s held values that cannot be read; they were removed, and "
             "the file as it was is kept as %s",
             qPrintable(path), qPrintable(damaged));
    return true;
}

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

    // Work out where the store lives before it is opened, so the file
    // exists with the right mode before anything is written to it.
    path = QSettings().fileName();
    const QString kind = createPrivateFile(path);
    if (!kind.isEmpty()) {
        warnNotSaved(path, kind);
        return;
    }
    settings = new QSettings(this);
    restrictFileToOwner();
}

SettingsManager::~SettingsManager()
{
    if (settings && fileStillUsable()) {
        syncFile();
        restrictFileToOwner();
    }
}

QString SettingsManager::fileName() const
{
    return path;
}

void SettingsManager::restrictFileToOwner() const
{
    if (!settings)
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_mode & 077) != 0
        // Not through a link that may have taken the file's place since.
        && ::fchmodat(AT_FDCWD, native.constData(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
        qWarning("SettingsManager: %s is readable by others and its mode cannot be changed",
                 native.constData());
}

bool SettingsManager::fileStillUsable()
{
    const QString kind = unusableKind(QFile::encodeName(path));
    if (kind.isEmpty())
        return true;
    // Replaced while running: what the session holds stays for the session,
    // and nothing goes to disk any more.
    try {
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            unsaved.insert(key, settings->value(key));
    } catch (const std::bad_alloc &) {
    }
    delete settings;
    settings = nullptr;
    warnNotSaved(path, kind);
    return false;
}

void SettingsManager::store(const QString &key, const QVariant &value)
{
    if (!settings || !fileStillUsable()) {
        unsaved.insert(key, value);
        return;
    }
    settings->setValue(key, value);
    // Written at once rather than on QSettings' deferred flush: the write
    // then happens under the private umask, and nothing set is lost if the
    // program is killed.
    syncFile();
    restrictFileToOwner();
}

bool SettingsManager::syncFile() const
{
    const PrivateUmask mask;
    try {
        settings->sync();
        return true;
    } catch (const std::bad_alloc &) {
    }
    return recoverFromUnreadableFile();
}

QVariant SettingsManager::read(const QString &key, const QVariant &defaultValue) const
{
    if (!settings)
        return unsaved.value(key, defaultValue);
    try {
        return settings->value(key, defaultValue);
    } catch (const std::bad_alloc &) {
    }
    if (recoverFromUnreadableFile()) {
        try {
            return settings->value(key, defaultValue);
        } catch (const std::bad_alloc &) {
        }
    }
    return defaultValue;
}

QString SettingsManager::readTrimmed(const QString &key, const QString &defaultValue) const
{
    const QString text = read(key, defaultValue).toString().trimmed();
    return text.isEmpty() ? defaultValue : text;
}

bool SettingsManager::recoverFromUnreadableFile() const
{
    const PrivateUmask mask;
    // A sync reads the file again once it has changed on disk.
    if (salvage(settings->fileName())) {
        try {
            settings->sync();
            return true;
        } catch (const std::bad_alloc &) {
        }
    }
    qWarning("SettingsManager: %s cannot be read; settings are neither read nor saved",
             qPrintable(settings->fileName()));
    return false;
}

QString SettingsManager::theme() const
{
    return read(QStringLiteral("ui/theme"), QStringLiteral("dark")).toString();
}

int SettingsManager::fontSize() const
{
    return read(QStringLiteral("ui/fontSize"), 10).toInt();
}

QString SettingsManager::fontFamily() const
{
    return read(QStringLiteral("ui/fontFamily"), QStringLiteral("Monospace")).toString();
}

QString SettingsManager::colorScheme() const
{
    return read(QStringLiteral("ui/colorScheme"), QStringLiteral("Linux")).toString();
}

QString SettingsManager::aiProvider() const
{
    return read(QStringLiteral("ai/provider"), QStringLiteral("lmstudio")).toString();
}

QString SettingsManager::lmStudioUrl() const
{
    return read(QStringLiteral("ai/lmStudioUrl"), QStringLiteral("http://localhost:1234/v1"))
        .toString();
}

QString SettingsManager::lmStudioModel() const
{
    return read(QStringLiteral("ai/lmStudioModel"), QStringLiteral("default")).toString();
}

QString SettingsManager::openaiApiKey() const
{
    return readTrimmed(QStringLiteral("ai/openaiApiKey"));
}

QString SettingsManager::anthropicApiKey() const
{
    return readTrimmed(QStringLiteral("ai/anthropicApiKey"));
}

QString SettingsManager::openrouterApiKey() const
{
    return readTrimmed(QStringLiteral("ai/openrouterApiKey"));
}

QString SettingsManager::geminiApiKey() const
{
    return readTrimmed(QStringLiteral("ai/geminiApiKey"));
}

QString SettingsManager::openaiModel() const
{
    return readTrimmed(QStringLiteral("ai/openaiModel"), QStringLiteral("gpt-4"));
}

QString SettingsManager::anthropicModel() const
{
    return readTrimmed(QStringLiteral("ai/anthropicModel"),
                       QStringLiteral("claude-3-5-sonnet-20241022"));
}

QString SettingsManager::openrouterModel() const
{
    return readTrimmed(QStringLiteral("ai/openrouterModel"),
                       QStringLiteral("anthropic/claude-3.5-sonnet"));
}

QString SettingsManager::geminiModel() const
{
    // With or without the "models/" prefix; the client accepts both.
    return readTrimmed(QStringLiteral("ai/geminiModel"), QStringLiteral("gemini-2.5-flash"));
}

QString SettingsManager::ollamaUrl() const
{
    return read(QStringLiteral("ai/ollamaUrl"), QStringLiteral("http://localhost:11434/api"))
        .toString();
}

QString SettingsManager::ollamaModel() const
{
    return read(QStringLiteral("ai/ollamaModel"), QStringLiteral("llama3.2")).toString();
}

bool SettingsManager::debugMode() const
{
    return read(QStringLiteral("advanced/debugMode"), false).toBool();
}

int SettingsManager::debounceInterval() const
{
    return read(QStringLiteral("advanced/debounceInterval"), 500).toInt();
}

bool SettingsManager::redactSecrets() const
{
    return read(QStringLiteral("privacy/redactSecrets"), true).toBool();
}

bool SettingsManager::shellIntegration() const
{
    return read(QStringLiteral("terminal/shellIntegration"), true).toBool();
}

bool SettingsManager::analyzeFailedOnly() const
{
    return read(QStringLiteral("advanced/analyzeFailedOnly"), false).toBool();
}

bool SettingsManager::autoAnalyze() const
{
    return read(QStringLiteral("ai/autoAnalyze"), true).toBool();
}

bool SettingsManager::knownFixes() const
{
    return read(QStringLiteral("assist/knownFixes"), true).toBool();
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
    store(QStringLiteral("ai/openaiApiKey"), key.trimmed());
    emit settingsChanged();
}

void SettingsManager::setAnthropicApiKey(const QString &key)
{
    store(QStringLiteral("ai/anthropicApiKey"), key.trimmed());
    emit settingsChanged();
}

void SettingsManager::setOpenRouterApiKey(const QString &key)
{
    store(QStringLiteral("ai/openrouterApiKey"), key.trimmed());
    emit settingsChanged();
}

void SettingsManager::setGeminiApiKey(const QString &key)
{
    store(QStringLiteral("ai/geminiApiKey"), key.trimmed());
    emit settingsChanged();
}

void SettingsManager::setOpenAIModel(const QString &model)
{
    store(QStringLiteral("ai/openaiModel"), model.trimmed());
    emit settingsChanged();
}

void SettingsManager::setAnthropicModel(const QString &model)
{
    store(QStringLiteral("ai/anthropicModel"), model.trimmed());
    emit settingsChanged();
}

void SettingsManager::setOpenRouterModel(const QString &model)
{
    store(QStringLiteral("ai/openrouterModel"), model.trimmed());
    emit settingsChanged();
}

void SettingsManager::setGeminiModel(const QString &model)
{
    store(QStringLiteral("ai/geminiModel"), model.trimmed());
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

void SettingsManager::setRedactSecrets(bool enabled)
{
    store(QStringLiteral("privacy/redactSecrets"), enabled);
    emit settingsChanged();
}

void SettingsManager::setShellIntegration(bool enabled)
{
    store(QStringLiteral("terminal/shellIntegration"), enabled);
    emit settingsChanged();
}

void SettingsManager::setAnalyzeFailedOnly(bool enabled)
{
    store(QStringLiteral("advanced/analyzeFailedOnly"), enabled);
    emit settingsChanged();
}

void SettingsManager::setAutoAnalyze(bool enabled)
{
    store(QStringLiteral("ai/autoAnalyze"), enabled);
    emit settingsChanged();
}

void SettingsManager::setKnownFixes(bool enabled)
{
    store(QStringLiteral("assist/knownFixes"), enabled);
    emit settingsChanged();
}

QVariant SettingsManager::value(const QString &key, const QVariant &defaultValue) const
{
    return read(key, defaultValue);
}

void SettingsManager::setValue(const QString &key, const QVariant &value)
{
    store(key, value);
}
