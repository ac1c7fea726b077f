/*
 * Starts Qt, gives the application its name, version and organization, then shows one MainWindow
 * and hands control to the event loop until it ends.
 */
#include "app/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("YourCompany"));

    MainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon - Intelligent Command Line"));
    window.resize(1400, 800);
    window.show();
    return app.exec();
}
