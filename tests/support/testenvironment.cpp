#include "testenvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "privatesessionbus.h"

namespace {

std::unique_ptr<QTemporaryDir> &home()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

namespace TestEnvironment {

void isolate()
{
    if (!home()) {
        home() = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                 + QStringLiteral("/quillon-test-XXXXXX"));
        const QByteArray root = QFile::encodeName(home()->path());
        for (const char *sub : {"config", "cache", "data", "home"})
            QDir().mkpath(home()->path() + QLatin1Char('/') + QLatin1String(sub));
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        qputenv("XDG_DATA_HOME", root + "/data");
        // Shells started by tests read no start-up files of the real user:
        // they start fast and the same on every machine.
        qputenv("HOME", root + "/home");
    }
    // No test reaches the user's session bus, and so never the user's
    // keyring: the bus is a path where nothing listens, which fails at once,
    // unless the test started a bus of its own and named it
    // (PrivateSessionBus). The keyring is reached the same way on every
    // desktop (qtkeychain would prefer KWallet under KDE).
    const QByteArray ownBus = qgetenv(PrivateSessionBus::variable());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            ownBus.isEmpty() ? "unix:path=" + QFile::encodeName(home()->path()) + "/no-session-bus"
                             : ownBus);
    for (const char *var :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
          "GNOME_DESKTOP_SESSION_ID", "GNOME_KEYRING_CONTROL"})
        qunsetenv(var);
    for (const char *var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                            "ALL_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(var);
    // Panes run the same shell in the same language wherever the tests run,
    // also from a bare environment (a chroot, `env -i`).
    qputenv("SHELL", "/bin/bash");
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString configHome()
{
    return home() ? home()->path() + QStringLiteral("/config") : QString();
}

} // namespace TestEnvironment
