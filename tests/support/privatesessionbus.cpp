/*
 * Starts a dbus-daemon as a child process, with its socket and configuration in a temporary
 * folder, and on request a gnome-keyring-daemon connected to it. The bus comes first: the address
 * it prints goes into the keyring's environment, and a named Qt connection to it is used to see
 * the keyring arrive and later to lock it. Steps that fail leave a reason behind and return false.
 * Teardown runs the other way, from connection to keyring to bus.
 */
#include "privatesessionbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The bus name the keyring daemon claims; its appearance on the bus is taken as the sign that the
// daemon is ready.
const char SecretsName[] = "org.freedesktop.secrets";
const char LoginCollection[] = "/org/freedesktop/secrets/collection/login";
// Known to the test alone; the keyring it unlocks is thrown away.
const char Password[] = "quillon-test-keyring";
// Applies to each wait separately, so a start made of several waits can take longer in total.
constexpr int StartLimitMs = 15000;

// A session bus that anyone of this user may use, listening in the folder
// given, with no service files: nothing is started on demand.
QByteArray busConfig(const QString &folder)
{
    // The folder is escaped because it lands inside XML, where a character such as & would break
    // the file. With unix:dir= the daemon picks the socket's name itself, so the full address is
    // known only once it has printed it.
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=")
           + folder.toHtmlEscaped().toUtf8()
           + QByteArrayLiteral("</listen>\n  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                               "  </policy>\n</busconfig>\n");
}

} // namespace

// The temporary folder is created here, but no process runs until start() is called.
PrivateSessionBus::PrivateSessionBus()
    : folder(QDir::tempPath() + QStringLiteral("/quillon-bus-XXXXXX"))
{
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The name is set just before connecting, so an empty one means there is no connection to
    // drop.
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
    // The keyring is a client of the bus and so ends before it. The folder member is destroyed
    // after this body, once both processes have been stopped.
    stop(keyringDaemon);
    stop(bus);
}

void PrivateSessionBus::stop(QProcess &process)
{
    // Covers a process that was never started or has already ended, so the destructor also works
    // after a start that failed halfway.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A polite request first, then a kill if five seconds were not enough; the second wait reaps
    // the killed process. At worst this blocks for about ten seconds.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Returns false in every case, so callers can record the reason and leave in one statement. A
// later success does not clear the reason.
bool PrivateSessionBus::fail(const QString &reason)
{
    why = reason;
    return false;
}

bool PrivateSessionBus::start()
{
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder for the bus"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed (Debian: dbus-daemon, which "
                                   "scripts/install-deps.sh installs)"));
    for (const char *sub : {"run", "home", "config", "data", "cache"})
        QDir().mkpath(folder.filePath(QLatin1String(sub)));
    // Owner-only access, as the XDG rules ask of a runtime directory; the keyring daemon gets this
    // folder as XDG_RUNTIME_DIR, and the bus puts its socket here too.
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile config(folder.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(busConfig(folder.filePath(QStringLiteral("run")))) < 0)
        return fail(QStringLiteral("cannot write the bus configuration"));
    // Closing flushes the buffered text, so the daemon finds a complete file when it starts.
    config.close();

    // Standard output must carry the address alone; error output stays apart and is used for the
    // failure message.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(StartLimitMs))
        return fail(QStringLiteral("dbus-daemon did not start: ") + bus.errorString());
    // Output may arrive in fragments, so this waits until a whole line is there. A daemon that
    // exits early ends the wait with false.
    while (!bus.canReadLine()) {
        if (!bus.waitForReadyRead(StartLimitMs))
            return fail(QStringLiteral("dbus-daemon gave no address: ")
                        + QString::fromLocal8Bit(bus.readAllStandardError()));
    }
    busAddress = QString::fromLocal8Bit(bus.readLine()).trimmed();

    connectionName = QStringLiteral("quillon-test-bus");
    if (!QDBusConnection::connectToBus(busAddress, connectionName).isConnected())
        return fail(QStringLiteral("cannot connect to the private bus"));
    return true;
}

bool PrivateSessionBus::startSecretService()
{
    // A bus that already has an address is reused; otherwise it is started here, and its failure
    // reason stands.
    if (busAddress.isEmpty() && !start())
        return false;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty())
        return fail(QStringLiteral("gnome-keyring-daemon is not installed (Debian: "
                                   "gnome-keyring, which scripts/install-deps.sh installs)"));

    // Its keyrings, sockets and settings in the throw-away folder; no
    // display, so that it could never show a prompt.
    QProcessEnvironment environment;
    // The environment begins empty, so the daemon receives just the variables inserted here and
    // inherits nothing else from the test.
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    keyringDaemon.setProcessEnvironment(environment);
    keyringDaemon.setProcessChannelMode(QProcess::SeparateChannels);

    const QDBusConnection connection(connectionName);
    // Watching begins before the daemon is launched, so its registration cannot slip by unnoticed.
    QDBusServiceWatcher watcher(QString::fromLatin1(SecretsName), connection,
                                QDBusServiceWatcher::WatchForRegistration);
    QEventLoop wait;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &wait, &QEventLoop::quit);
    QObject::connect(&keyringDaemon, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     &wait, &QEventLoop::quit);
    // The clock starts before the launch: if starting takes 3 of the 15 seconds, about 12 remain
    // for the name to appear.
    QTimer::singleShot(StartLimitMs, &wait, &QEventLoop::quit);

    // --unlock reads the password from its input, makes the login keyring
    // with it (the default one) and unlocks it.
    keyringDaemon.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
    if (!keyringDaemon.waitForStarted(StartLimitMs))
        return fail(QStringLiteral("gnome-keyring-daemon did not start: ")
                    + keyringDaemon.errorString());
    keyringDaemon.write(Password);
    // No newline follows the password, so the end of input is what marks its end.
    keyringDaemon.closeWriteChannel();
    // The name may be there already, in which case there is nothing to wait for.
    if (!connection.interface()->isServiceRegistered(QString::fromLatin1(SecretsName)))
        wait.exec();
    // The loop ends on registration, on the daemon's exit or on the time limit alike, so the bus
    // is asked which it was.
    if (!connection.interface()->isServiceRegistered(QString::fromLatin1(SecretsName)))
        return fail(QStringLiteral("gnome-keyring-daemon did not offer the Secret Service: ")
                    + QString::fromLocal8Bit(keyringDaemon.readAllStandardError()));
    return true;
}

bool PrivateSessionBus::lockKeyring()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(SecretsName), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes an array of object paths, hence a list even for the single login collection.
    call << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(QString::fromLatin1(LoginCollection))});
    const QDBusMessage reply = QDBusConnection(connectionName).call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("the keyring was not locked: ") + reply.errorMessage());
    return true;
}
