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
    if (kind.isEmpty()) {
        settings = new QSettings(this);
        restrictFileToOwner();
    } else {
        warnNotSaved(path, kind);
    }

    // The keyring's jobs answer through the event loop.
    if (!QCoreApplication::instance()) {
        keepKeysInFile(QStringLiteral("the program started without an event loop"));
        return;
    }
    keyring = new Keyring(QCoreApplication::applicationName(), this);
    for (int i = 0; i < SettingKeys::Count; ++i) {
        const auto id = SettingKeys::Id(i);
        if (SettingKeys::isSecret(id))
            keyring->read(SettingKeys::name(id),
                          [this, id](const Keyring::Answer &answer) { keyRead(id, answer); });
    }
}

SettingsManager::~SettingsManager()
{
    // Keys the keyring has not confirmed yet are not lost: the file keeps
    // them, and they move to the keyring at the next start.
    for (auto it = unconfirmedKeys.cbegin(); it != unconfirmedKeys.cend(); ++it)
        store(SettingKeys::name(SettingKeys::Id(it.key())), it.value());
    delete keyring;
    keyring = nullptr;
    if (settings && fileStillUsable()) {
        syncFile();
        restrictFileToOwner();
    }
}

QString SettingsManager::keyringService() const
{
    return keyring ? keyring->service() : QCoreApplication::applicationName();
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

bool SettingsManager::fileHolds(const QString &key) const
{
    if (!settings)
        return unsaved.contains(key);
    try {
        return settings->contains(key);
    } catch (const std::bad_alloc &) {
    }
    if (recoverFromUnreadableFile()) {
        try {
            return settings->contains(key);
        } catch (const std::bad_alloc &) {
        }
    }
    return false;
}

void SettingsManager::erase(const QString &key)
{
    unsaved.remove(key);
    if (!settings || !fileStillUsable())
        return;
    settings->remove(key);
    syncFile();
    restrictFileToOwner();
}

QString SettingsManager::secretText(SettingKeys::Id id) const
{
    const auto unconfirmed = unconfirmedKeys.constFind(id);
    if (unconfirmed != unconfirmedKeys.cend())
        return unconfirmed.value();
    // The file's key, when it holds one, is the newer: it was set while no
    // keyring answered, or it has not moved yet.
    const QString name = SettingKeys::name(id);
    if (fileHolds(name))
        return SettingKeys::textAsRead(id, read(name, QString()).toString());
    return keyringKeys.value(id);
}

void SettingsManager::setSecret(SettingKeys::Id id, const QString &text)
{
    // The dialog writes every key on Apply: an unchanged one costs no job.
    if (text == secretText(id))
        return;
    if (storage == KeyStorage::Keyring) {
        writeToKeyring(id, text);
        return;
    }
    unconfirmedKeys.remove(id);
    store(SettingKeys::name(id), text);
}

void SettingsManager::keyRead(SettingKeys::Id id, const Keyring::Answer &answer)
{
    if (answer.outcome == Keyring::Outcome::Failed) {
        // Once the keys are in the file, the reason has been given.
        if (storage == KeyStorage::Waiting)
            keepKeysInFile(answer.reason);
        else if (storage == KeyStorage::Keyring)
            qWarning("SettingsManager: the keyring did not give %s (%s)", SettingKeys::key(id).name,
                     qPrintable(withoutKeys(answer.reason)));
        return;
    }
    const QString before = secretText(id);
    keyringKeys.insert(id, SettingKeys::textAsRead(id, answer.secret));
    if (storage == KeyStorage::Waiting) {
        storage = KeyStorage::Keyring;
        emit keyStorageChanged();
    }
    // A key set since is on its way to the keyring already.
    if (storage == KeyStorage::Keyring && !unconfirmedKeys.contains(id))
        moveToKeyring(id);
    if (secretText(id) != before) {
        emit keysArrived();
        emit settingsChanged();
    }
}

void SettingsManager::moveToKeyring(SettingKeys::Id id)
{
    const QString name = SettingKeys::name(id);
    if (!fileHolds(name))
        return;
    const QString text = SettingKeys::textAsRead(id, read(name, QString()).toString());
    // An empty entry is a key cleared while no keyring answered.
    if (text == keyringKeys.value(id))
        erase(name);
    else
        writeToKeyring(id, text);
}

void SettingsManager::writeToKeyring(SettingKeys::Id id, const QString &text)
{
    const QString name = SettingKeys::name(id);
    // The file's entry goes once the keyring holds what replaces it, and
    // only if nothing newer was written there meanwhile.
    const bool inFile = fileHolds(name);
    const QVariant filed = inFile ? read(name, QString()) : QVariant();
    unconfirmedKeys.insert(id, text);
    keyring->write(
        name, text, [this, id, name, text, inFile, filed](const Keyring::Answer &answer) {
            const bool latest = unconfirmedKeys.value(id) == text && unconfirmedKeys.contains(id);
            if (answer.outcome == Keyring::Outcome::Done) {
                keyringKeys.insert(id, text);
                if (latest)
                    unconfirmedKeys.remove(id);
                if (inFile && fileHolds(name) && read(name, QString()) == filed)
                    erase(name);
                return;
            }
            // Nothing set is lost: it goes to the file.
            if (latest) {
                unconfirmedKeys.remove(id);
                store(name, text);
            }
            keepKeysInFile(answer.reason);
        });
}

void SettingsManager::keepKeysInFile(const QString &reason)
{
    const QString said = withoutKeys(reason);
    for (auto it = unconfirmedKeys.cbegin(); it != unconfirmedKeys.cend(); ++it)
        store(SettingKeys::name(SettingKeys::Id(it.key())), it.value());
    unconfirmedKeys.clear();
    if (storage == KeyStorage::File && problem == said)
        return;
    storage = KeyStorage::File;
    problem = said;
    qWarning("SettingsManager: no desktop keyring answered (%s); API keys are kept in %s, "
             "readable only by you",
             qPrintable(said), qPrintable(path));
    emit keyStorageChanged();
}

QString SettingsManager::withoutKeys(QString text) const
{
    QStringList keys = keyringKeys.values() + unconfirmedKeys.values();
    for (int i = 0; i < SettingKeys::Count; ++i) {
        const auto id = SettingKeys::Id(i);
        if (SettingKeys::isSecret(id) && fileHolds(SettingKeys::name(id)))
            keys << read(SettingKeys::name(id), QString()).toString().trimmed();
    }
    for (const QString &key : qAsConst(keys)) {
        if (!key.isEmpty())
            text.replace(key, QStringLiteral("[withheld]"));
    }
    return text;
}

QString SettingsManager::text(SettingKeys::Id id) const
{
    if (SettingKeys::isSecret(id))
        return secretText(id);
    return SettingKeys::textAsRead(
        id, read(SettingKeys::name(id), SettingKeys::defaultText(id)).toString());
}

int SettingsManager::number(SettingKeys::Id id) const
{
    return read(SettingKeys::name(id), SettingKeys::defaultValue(id)).toInt();
}

bool SettingsManager::flag(SettingKeys::Id id) const
{
    return read(SettingKeys::name(id), SettingKeys::defaultValue(id)).toBool();
}

QVariant SettingsManager::get(SettingKeys::Id id) const
{
    switch (SettingKeys::key(id).type) {
    case SettingKeys::Type::Number: return number(id);
    case SettingKeys::Type::Flag: return flag(id);
    case SettingKeys::Type::Text: break;
    }
    return text(id);
}

void SettingsManager::set(SettingKeys::Id id, const QVariant &value)
{
    const SettingKeys::Key &key = SettingKeys::key(id);
    QVariant kept;
    switch (key.type) {
    case SettingKeys::Type::Number: kept = value.toInt(); break;
    case SettingKeys::Type::Flag: kept = value.toBool(); break;
    case SettingKeys::Type::Text:
        kept = key.form == SettingKeys::Form::AsTyped ? value.toString()
                                                      : value.toString().trimmed();
        break;
    }
    if (SettingKeys::isSecret(id))
        setSecret(id, kept.toString());
    else
        store(SettingKeys::name(id), kept);

    // The font's signal carries both halves, the other one as stored.
    switch (id) {
    case SettingKeys::Theme: emit themeChanged(kept.toString()); break;
    case SettingKeys::FontFamily: emit fontChanged(kept.toString(), fontSize()); break;
    case SettingKeys::FontSize: emit fontChanged(fontFamily(), kept.toInt()); break;
    case SettingKeys::AIProvider: emit aiProviderChanged(kept.toString()); break;
    default: break;
    }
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
