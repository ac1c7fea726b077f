#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own and, when asked, a real Secret
// Service on it: gnome-keyring's daemon with a throw-away home, its login
// keyring made and unlocked with a known password. Nothing starts on demand
// on this bus (it has no service files), so no prompt and no service the
// test did not start is ever reached, and the user's own bus and keyring are
// never touched. Ends what it started when it goes.
//
// A test hands the address to the processes it starts in
// QUILLON_TEST_SESSION_BUS, which TestEnvironment::isolate() then uses.
class PrivateSessionBus final
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False, with the reason in problem(), when it cannot start here.
    bool start();
    bool startSecretService();
    // Locks the login keyring. With no prompt to unlock it, the keyring then
    // answers that it holds nothing and refuses every write.
    bool lockKeyring();

    QString address() const { return busAddress; }
    QString problem() const { return why; }

    static const char *variable() { return "QUILLON_TEST_SESSION_BUS"; }

private:
    bool fail(const QString &reason);
    void stop(QProcess &process);

    QTemporaryDir folder;
    QProcess bus;
    QProcess keyringDaemon;
    QString busAddress;
    QString connectionName;
    QString why;
};
