#include "mainwindow.h"

#include "core/settingsmanager.h"
#include "terminal/terminalwidget.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    resize(1200, 700);

    setupUI();

    auto *settings = SettingsManager::instance();
    if (settings->value(QStringLiteral("app/firstLaunch"), true).toBool())
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
}

MainWindow::~MainWindow() = default;

void MainWindow::setupUI()
{
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    terminal = new TerminalWidget(this);
    splitter->addWidget(terminal);
    splitter->addWidget(new QWidget(this));
    splitter->setSizes({700, 300});
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);

    layout->addWidget(splitter);
    setCentralWidget(central);
}
