#include "app/mainwindow.h"
#include "core/version.h"

#include <QApplication>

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

    MainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon - Intelligent Command Line"));
    window.resize(1400, 800);
    window.show();
    return app.exec();
}
