#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtTest>

// Keeps every test away from the user's real settings, session bus, keyring
// and from the network: the home folder and the per-user config, cache and
// data homes point into a fresh temporary folder for the life of the process,
// the session bus is none (or the test's own, see PrivateSessionBus), proxy
// variables are dropped, and widget tests run on the offscreen platform
// unless told otherwise.
// Call before the application object exists.
namespace TestEnvironment {

void isolate();

// The temporary folder that stands in for $XDG_CONFIG_HOME.
QString configHome();

} // namespace TestEnvironment

#ifdef QT_WIDGETS_LIB
#include <QApplication>

#define QUILLON_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::isolate();                                                                \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
#endif

#define QUILLON_TEST_GUILESS_MAIN(TestObject)                                                      \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::isolate();                                                                \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
