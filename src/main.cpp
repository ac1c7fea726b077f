#include "app/mainwindow.h"
#include "core/version.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C where it was started)
// and SIGHUP (its terminal closed) end the program as quitting does: the
// event loop returns, the settings are written and the shell integration's
// private folder is removed. The handler only writes a byte to a socket
// that the event loop watches.
int quitSocket[2] = {-1, -1};
const int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int)
{
    const char byte = 1;
    // Nothing to do when the socket is full: a quit is on its way already.
    const ssize_t written = ::write(quitSocket[1], &byte, 1);
    static_cast<void>(written);
}

void quitOnSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSocket) != 0) {
        qWarning("Quillon cannot end cleanly on signals: no socket pair");
        return;
    }
    auto *notifier = new QSocketNotifier(quitSocket[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char bytes[16];
        while (::read(quitSocket[0], bytes, sizeof bytes) > 0) {
        }
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : QuitSignals) {
        // A signal ignored from the start (nohup, a background job) stays so.
        struct sigaction old = {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Scale with the screen and draw icons at its pixel density. Qt 5 takes
    // the factor from the monitor's physical size on X11, so it is rounded to
    // a whole number (its default); scales the user sets (QT_SCREEN_SCALE_FACTORS,
    // as Plasma does) apply unrounded.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Lets the desktop match the window to its launcher entry and icon.
    QApplication::setDesktopFileName(QStringLiteral("com.vellicor.Quillon"));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(QLatin1String(Version::Program));
    QApplication::setOrganizationName(QStringLiteral("YourCompany"));
    quitOnSignals(app);

    MainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon - Intelligent Command Line"));
    window.resize(1400, 800);
    window.show();
    return app.exec();
}
