// API keys in the desktop keyring: with a real Secret Service (gnome-keyring's
// daemon on a private session bus, with a throw-away home), with that keyring
// locked, and with no keyring at all. The store is one per process and opens
// the keyring when it is made, so each case runs in a child process of this
// test, with settings of its own and, where the case has one, its own bus.

#include "ai/providerregistry.h"
#include "app/mainwindow.h"
#include "core/keyring.h"
#include "core/settingsmanager.h"
#include "privatesessionbus.h"
#include "testenvironment.h"
#include "ui/settingsdialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

const char CaseVariable[] = "QUILLON_KEYRING_CASE";
// Why the case expects no keyring to answer, in the store's words.
const char ReasonVariable[] = "QUILLON_KEYRING_REASON";
// The keyring's name for the program, as README gives it.
const char Service[] = "Vellicor";

// Fake keys, each only in the place the case puts it.
const char FileKey[] = "fake-openai-key-in-the-file-5150";
const char SavedKey[] = "fake-anthropic-key-saved-6262";
const char FallbackKey[] = "fake-gemini-key-fallback-7373";
const QStringList &fakeKeys()
{
    static const QStringList keys{FileKey, SavedKey, FallbackKey};
    return keys;
}

QString storePath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vellicor/Vellicor.conf");
}

// The file as it lies on disk.
QByteArray fileBytes()
{
    QFile file(storePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fileMode()
{
    struct stat st;
    if (::stat(QFile::encodeName(storePath()).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Settings the store finds when it starts, in a private file.
void writeFile(const QVariantMap &values)
{
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    QSettings file(storePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.setValue(it.key(), it.value());
    file.sync();
    QFile::setPermissions(storePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An entry as the keyring itself gives it, apart from the store.
Keyring::Answer keyringEntry(const QString &entry)
{
    Keyring keyring(QString::fromLatin1(Service));
    Keyring::Answer answer;
    bool answered = false;
    keyring.read(entry, [&](const Keyring::Answer &got) {
        answer = got;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 20000))
        answer.reason = QStringLiteral("no answer");
    return answer;
}

QString keyNote(const SettingsDialog &dialog)
{
    const auto *note = dialog.findChild<QLabel *>(QStringLiteral("keyStorageNote"));
    return note ? note->text() : QStringLiteral("(no note)");
}

} // namespace

// The cases, each run in a child process.
class KeyringCases : public QObject
{
    Q_OBJECT

private slots:
    void moveFromTheFile();
    void save();
    void arriveAfterStart();
    void lockedKeyring();
    void noKeyring();
};

void KeyringCases::moveFromTheFile()
{
    writeFile({{"ai/openaiApiKey", FileKey}});
    SettingsManager *s = SettingsManager::instance();
    // Usable at once, from the file, while the keyring has not answered.
    QCOMPARE(s->keyStorage(), SettingsManager::KeyStorage::Waiting);
    QCOMPARE(s->openaiApiKey(), QString::fromLatin1(FileKey));
    QVERIFY(fileBytes().contains(FileKey));

    QTRY_COMPARE_WITH_TIMEOUT(s->keyStorage(), SettingsManager::KeyStorage::Keyring, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!fileBytes().contains(FileKey), 20000);
    const Keyring::Answer held = keyringEntry(QStringLiteral("ai/openaiApiKey"));
    QCOMPARE(int(held.outcome), int(Keyring::Outcome::Done));
    QCOMPARE(held.secret, QString::fromLatin1(FileKey));
    QCOMPARE(s->openaiApiKey(), QString::fromLatin1(FileKey));
    QVERIFY(ProviderRegistry::configuredKeys().contains(QString::fromLatin1(FileKey)));
    QCOMPARE(fileMode(), 0600);
}

void KeyringCases::save()
{
    SettingsManager *s = SettingsManager::instance();
    QTRY_COMPARE_WITH_TIMEOUT(s->keyStorage(), SettingsManager::KeyStorage::Keyring, 20000);
    SettingsDialog dialog;
    QVERIFY2(keyNote(dialog).startsWith(QStringLiteral("API keys are stored in your desktop "
                                                       "keyring (Secret Service), one entry per "
                                                       "provider under “Vellicor”")),
             qPrintable(keyNote(dialog)));

    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("anthropicKeyEdit"));
    QVERIFY(field);
    field->setText(QString::fromLatin1(SavedKey) + QLatin1Char('\n'));
    QVERIFY(dialog.saveSettings());
    // Read as saved at once; the file never holds it.
    QCOMPARE(s->anthropicApiKey(), QString::fromLatin1(SavedKey));
    QVERIFY(!fileBytes().contains(SavedKey));
    QTRY_COMPARE_WITH_TIMEOUT(keyringEntry(QStringLiteral("ai/anthropicApiKey")).secret,
                              QString::fromLatin1(SavedKey), 20000);
    QVERIFY(!fileBytes().contains(SavedKey));
    QCOMPARE(s->keyStorage(), SettingsManager::KeyStorage::Keyring);
}

void KeyringCases::arriveAfterStart()
{
    writeFile({{"ai/provider", "anthropic"}, {"app/firstLaunch", false}});
    SettingsManager *s = SettingsManager::instance();
    QSignalSpy arrived(s, &SettingsManager::keysArrived);
    // Nothing waits for the keyring: the window starts without the key.
    QCOMPARE(s->anthropicApiKey(), QString());
    MainWindow window;
    window.show();
    auto *provider = window.findChild<QLabel *>(QStringLiteral("providerLabel"));
    QVERIFY(provider);

    // The provider becomes usable once its key arrives, and the status bar says so.
    QTRY_VERIFY_WITH_TIMEOUT(provider->text().contains(QStringLiteral("Anthropic")), 20000);
    QCOMPARE(s->anthropicApiKey(), QString::fromLatin1(SavedKey));
    // Each key of the keyring arrives once: the one moved from the file by
    // the first case, and the one saved.
    QCOMPARE(s->openaiApiKey(), QString::fromLatin1(FileKey));
    QCOMPARE(arrived.count(), 2);
    QVERIFY(ProviderRegistry::configuredKeys().contains(QString::fromLatin1(SavedKey)));
    QVERIFY(!fileBytes().contains(SavedKey));

    SettingsDialog dialog;
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("anthropicKeyEdit"));
    QCOMPARE(field->text(), QString::fromLatin1(SavedKey));

    // A key cleared leaves the keyring.
    field->clear();
    QVERIFY(dialog.saveSettings());
    QTRY_COMPARE_WITH_TIMEOUT(int(keyringEntry(QStringLiteral("ai/anthropicApiKey")).outcome),
                              int(Keyring::Outcome::NotFound), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!provider->text().contains(QStringLiteral("Anthropic")), 20000);
}

void KeyringCases::lockedKeyring()
{
    // It answers that it holds nothing and refuses the write: the key has not
    // moved, so it stays in the file.
    writeFile({{"ai/openaiApiKey", FileKey}});
    SettingsManager *s = SettingsManager::instance();
    // Not even for a moment out of the file while the keyring is asked.
    QElapsedTimer waited;
    waited.start();
    while (s->keyStorage() != SettingsManager::KeyStorage::File && waited.elapsed() < 20000) {
        QVERIFY(fileBytes().contains(FileKey));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCOMPARE(s->keyStorage(), SettingsManager::KeyStorage::File);
    QCOMPARE(s->keyringProblem(), QStringLiteral("the keyring refused access"));
    QVERIFY(fileBytes().contains(FileKey));
    QCOMPARE(s->openaiApiKey(), QString::fromLatin1(FileKey));
    QCOMPARE(fileMode(), 0600);
}

void KeyringCases::noKeyring()
{
    writeFile({{"ai/openaiApiKey", FileKey}});
    SettingsManager *s = SettingsManager::instance();
    QTRY_COMPARE_WITH_TIMEOUT(s->keyStorage(), SettingsManager::KeyStorage::File, 20000);
    QCOMPARE(s->keyringProblem(), qEnvironmentVariable(ReasonVariable));
    QCOMPARE(s->openaiApiKey(), QString::fromLatin1(FileKey));

    SettingsDialog dialog;
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("geminiKeyEdit"));
    field->setText(QString::fromLatin1(FallbackKey));
    QVERIFY(dialog.saveSettings());
    const QByteArray file = fileBytes();
    QVERIFY(file.contains(FileKey));
    QVERIFY(file.contains(FallbackKey));
    QCOMPARE(fileMode(), 0600);
    QCOMPARE(keyNote(dialog), QStringLiteral("No desktop keyring answered (%1), so API keys are "
                                             "stored in ~/.config/Vellicor/Vellicor.conf, "
                                             "readable only by you.")
                                  .arg(s->keyringProblem()));
}

class TestKeyring : public QObject
{
    Q_OBJECT

private slots:
    void keysMoveFromTheFileAndSavedOnesArriveAtStart();
    void lockedKeyringKeepsKeysInTheFile();
    void withoutKeyringKeysStayInTheFile_data();
    void withoutKeyringKeysStayInTheFile();

private:
    // Runs the case in a child on the bus given (none: no session bus).
    static void runCase(const char *name, const QString &bus, const QString &reason = QString());
};

void TestKeyring::runCase(const char *name, const QString &bus, const QString &reason)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CaseVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(ReasonVariable), reason);
    if (bus.isEmpty())
        environment.remove(QString::fromLatin1(PrivateSessionBus::variable()));
    else
        environment.insert(QString::fromLatin1(PrivateSessionBus::variable()), bus);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(name)});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    // No key reached the log, the warnings or an error text.
    for (const QString &key : fakeKeys())
        QVERIFY2(!output.contains(key), qPrintable(output));
}

void TestKeyring::keysMoveFromTheFileAndSavedOnesArriveAtStart()
{
    PrivateSessionBus bus;
    if (!bus.startSecretService())
        QSKIP(qPrintable(QStringLiteral("no Secret Service to test with: ") + bus.problem()));
    runCase("moveFromTheFile", bus.address());
    runCase("save", bus.address());
    runCase("arriveAfterStart", bus.address());
}

void TestKeyring::lockedKeyringKeepsKeysInTheFile()
{
    PrivateSessionBus bus;
    if (!bus.startSecretService() || !bus.lockKeyring())
        QSKIP(qPrintable(QStringLiteral("no Secret Service to test with: ") + bus.problem()));
    runCase("lockedKeyring", bus.address());
}

void TestKeyring::withoutKeyringKeysStayInTheFile_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no session bus") << false << "there is no session bus";
    QTest::newRow("a session bus without a Secret Service")
        << true << "no Secret Service runs on the session bus";
}

void TestKeyring::withoutKeyringKeysStayInTheFile()
{
    QFETCH(bool, bus);
    QFETCH(QString, reason);
    PrivateSessionBus session;
    if (bus && !session.start())
        QSKIP(qPrintable(QStringLiteral("no session bus to test with: ") + session.problem()));
    runCase("noKeyring", session.address(), reason);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(CaseVariable)) {
        TestEnvironment::isolate();
        // The settings where they usually are: ~/.config.
        qputenv("XDG_CONFIG_HOME", qgetenv("HOME") + "/.config");
        QApplication app(argc, argv);
        KeyringCases cases;
        return QTest::qExec(&cases, argc, argv);
    }
    TestEnvironment::isolate();
    QApplication app(argc, argv);
    TestKeyring tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_keyring.moc"
