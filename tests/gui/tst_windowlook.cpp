#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "ui/theme.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

using namespace WindowFixture;

namespace {

// The colour of the drawn mark: of all the pixels of the picture, the one
// that stands out most from its background (its top-left corner).
double markContrast(const QImage &image)
{
    const QColor background = image.pixelColor(0, 0);
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, Theme::contrast(image.pixelColor(x, y), background));
    }
    return best;
}

} // namespace

// What the window looks like in both themes, as a person sees it: the parts
// drawn, not only the colours chosen.
class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tabCloseMarkStandsOut_data();
    void tabCloseMarkStandsOut();
    void panelTitleAndClearBothShow_data();
    void panelTitleAndClearBothShow();

private:
    MainWindow *makeWindow(const QString &theme);
    std::unique_ptr<MainWindow> window;
};

void TestWindowLook::initTestCase()
{
    qputenv("SHELL", "/bin/sh");
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
}

void TestWindowLook::cleanup()
{
    window.reset();
}

MainWindow *TestWindowLook::makeWindow(const QString &theme)
{
    SettingsManager::instance()->setTheme(theme);
    window = showIsolatedWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not shown");
    return window.get();
}

void TestWindowLook::tabCloseMarkStandsOut_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("dark") << "dark";
    QTest::newRow("light") << "light";
}

// The × on a tab is drawn to be read against the tab (AA, as for text).
void TestWindowLook::tabCloseMarkStandsOut()
{
    QFETCH(QString, theme);
    MainWindow *w = makeWindow(theme);
    QTabBar *bar = tabs(w)->tabBar();
    QWidget *close = bar->tabButton(0, QTabBar::RightSide);
    QVERIFY(close && close->isVisible());
    const double ratio = markContrast(close->grab().toImage());
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

void TestWindowLook::panelTitleAndClearBothShow_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("panelWidth"); // 0: as the window shares it out
    QTest::newRow("dark, 800×500") << "dark" << QSize(800, 500) << 0;
    QTest::newRow("light, 800×500") << "light" << QSize(800, 500) << 0;
    QTest::newRow("a narrow panel") << "dark" << QSize(800, 500) << 170;
}

// The panel's title and its Clear button never overlap and neither is cut.
void TestWindowLook::panelTitleAndClearBothShow()
{
    QFETCH(QString, theme);
    QFETCH(QSize, size);
    QFETCH(int, panelWidth);
    MainWindow *w = makeWindow(theme);
    w->resize(size);
    AIPanel *p = panel(w);
    if (panelWidth > 0) {
        auto *splitter = qobject_cast<QSplitter *>(p->parentWidget());
        QVERIFY(splitter);
        splitter->setSizes({w->width() - panelWidth, panelWidth});
    }
    auto *title = p->findChild<QLabel *>(QStringLiteral("panelHeader"));
    auto *clear = p->findChild<QPushButton *>(QStringLiteral("clearButton"));
    QVERIFY(title && clear);
    // Once the layouts have settled.
    QTRY_COMPARE(w->size(), size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    const QRect titleRect(title->mapTo(p, QPoint(0, 0)), title->size());
    const QRect clearRect(clear->mapTo(p, QPoint(0, 0)), clear->size());
    const QString where
        = QStringLiteral("panel %1 wide, title %2+%3 (needs %4), Clear %5+%6 (needs %7)")
              .arg(p->width())
              .arg(titleRect.x())
              .arg(titleRect.width())
              .arg(title->sizeHint().width())
              .arg(clearRect.x())
              .arg(clearRect.width())
              .arg(clear->sizeHint().width());
    QVERIFY2(!titleRect.intersects(clearRect), qPrintable(where));
    QVERIFY2(titleRect.width() >= title->sizeHint().width(), qPrintable(where));
    QVERIFY2(clearRect.width() >= clear->sizeHint().width(), qPrintable(where));
    QVERIFY2(p->rect().contains(titleRect) && p->rect().contains(clearRect), qPrintable(where));
}

QUILLON_TEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
