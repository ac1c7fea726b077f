#include "mainwindow.h"

#include "ai/geminiclient.h"
#include "ai/providerregistry.h"
#include "assist/analysismodel.h"
#include "assist/commandrisk.h"
#include "assist/commandhistory.h"
#include "core/settingsmanager.h"
#include "core/updatechecker.h"
#include "detect/errordetector.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "ui/aipanel.h"
#include "ui/commandconfirmation.h"
#include "ui/feedbackdialog.h"
#include "ui/settingsdialog.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <qtermwidget.h>

#include <algorithm>

namespace {

constexpr int MaxCaptionLength = 30;
constexpr int MaxDirectoryLength = 50;
constexpr int DropZoneShowDistance = 30;
constexpr int DropZoneMoveDistance = 50;

QString shortenedCaption(const QString &title)
{
    if (title.size() <= MaxCaptionLength)
        return title;
    return title.left(MaxCaptionLength - 3) + QStringLiteral("...");
}

// The text a tab shows for a title: shortened, and with "&" doubled so that
// the tab bar shows it rather than taking it for a mnemonic ("R&D" would
// show "RD" and make Alt+D switch tabs).
QString tabCaption(const QString &title)
{
    QString caption = shortenedCaption(title);
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

// A key shown beside a menu entry that does not hold the key itself: a
// second action holding it would make the key ambiguous, and Qt would then
// run neither.
QString keyHint(const QKeySequence &keys)
{
    return keys.isEmpty() ? QString() : QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

QFont terminalFont(const SettingsManager *settings)
{
    return QFont(settings->fontFamily(), settings->fontSize(), -1, false);
}

// Every program running in the foreground of the tab's panes.
QStringList programsIn(const TerminalTab *tab)
{
    QStringList programs;
    const QList<TerminalWidget *> panes = tab->splitWidget()->allTerminals();
    for (const TerminalWidget *pane : panes)
        programs += pane->runningPrograms();
    return programs;
}

// A name a program chose (its argv[0], a title) as a message shows it:
// control, format and other invisible characters as "?", and not too long.
QString printableText(const QString &text)
{
    constexpr int MaxShown = 40;
    QString shown;
    const QVector<uint> points = text.toUcs4();
    for (uint point : points) {
        const QChar::Category category = QChar::category(point);
        const bool invisible
            = category == QChar::Other_Control || category == QChar::Other_Format
              || category == QChar::Other_PrivateUse || category == QChar::Other_NotAssigned
              || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (invisible)
            shown += QLatin1Char('?');
        else
            shown += QString::fromUcs4(&point, 1);
        if (shown.size() > MaxShown)
            return shown.left(MaxShown - 1) + QStringLiteral("…");
    }
    return shown;
}

// "`make`", "`cc1`": each program once, at most a few, then how many more.
QStringList shownProgramNames(const QStringList &programs)
{
    constexpr int MaxNamed = 4;
    QStringList unique;
    for (const QString &program : programs) {
        if (!unique.contains(program))
            unique << program;
    }
    QStringList names;
    for (int i = 0; i < unique.size() && i < MaxNamed; ++i)
        names << QStringLiteral("`%1`").arg(printableText(unique.at(i)));
    if (unique.size() > MaxNamed)
        names << QStringLiteral("%1 more").arg(unique.size() - MaxNamed);
    return names;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    resize(1200, 700);

    updateChecker = new UpdateChecker(this);
    connect(updateChecker, &UpdateChecker::updateAvailable, this, &MainWindow::onUpdateAvailable);

    setupStatusBar();
    setupUI();
    createMenuBar();

    errorDetector = new ErrorDetector(this);

    setupAIProviders();

    auto *settings = SettingsManager::instance();
    connect(settings, &SettingsManager::settingsChanged, this, &MainWindow::onSettingsChanged);
    connect(settings, &SettingsManager::fontChanged, this, &MainWindow::onSettingsChanged);

    connectSignals();
    onSettingsChanged();

    if (settings->value(QStringLiteral("app/firstLaunch"), true).toBool()) {
        QTimer::singleShot(500, this, &MainWindow::showWelcomeMessage);
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
    }

    QTimer::singleShot(3000, Qt::CoarseTimer, this, [this] {
        if (updateChecker)
            updateChecker->checkForUpdates();
    });

    createDropZones();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------
// Construction

void MainWindow::setupUI()
{
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *splitter = new QSplitter(Qt::Horizontal, this);

    tabWidget = new QTabWidget(this);
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setDocumentMode(false);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->tabBar()->installEventFilter(this);

    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::onCloseTab);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);

    createNewTab();

    const int plusIndex = tabWidget->addTab(new QWidget(tabWidget), QStringLiteral("+"));
    tabWidget->tabBar()->setTabButton(plusIndex, QTabBar::LeftSide, nullptr);
    tabWidget->tabBar()->setTabButton(plusIndex, QTabBar::RightSide, nullptr);
    tabWidget->setTabToolTip(plusIndex, QStringLiteral("New Tab (Ctrl+T)"));

    connect(tabWidget->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        // The bar reports every button; a right-click on "+" opens no tab.
        if (index == tabWidget->count() - 1 && tabBarPressButton != Qt::RightButton)
            createNewTab();
    });
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        const int count = tabWidget->count();
        if (index == count - 1 && count > 1)
            tabWidget->setCurrentIndex(count - 2);
    });
    connect(tabWidget->tabBar(), &QTabBar::tabMoved, this, &MainWindow::onTabMoved);

    analysisModel = new AnalysisModel(this);
    aiPanel = new AIPanel(this);
    aiPanel->setModel(analysisModel);

    splitter->addWidget(tabWidget);
    splitter->addWidget(aiPanel);
    splitter->setSizes({700, 300});
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);

    layout->addWidget(splitter);
    setCentralWidget(central);
}

void MainWindow::setupStatusBar()
{
    auto *bar = new QStatusBar(this);
    setStatusBar(bar);

    statusLabel = new QLabel(QStringLiteral("Ready"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Commands, search words and directory names are shown as typed, never
    // taken for markup.
    statusLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(statusLabel, 0);

    directoryLabel = new QLabel(this);
    directoryLabel->setObjectName(QStringLiteral("directoryLabel"));
    directoryLabel->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(directoryLabel, 0);

    providerLabel = new QLabel(QStringLiteral("● LM Studio"), this);
    providerLabel->setObjectName(QStringLiteral("providerLabel"));
    providerLabel->setTextFormat(Qt::PlainText);
    providerLabel->setStyleSheet(statusStyle(StatusKind::Ready));
    bar->addPermanentWidget(providerLabel, 0);

    auto *refresh = new QTimer(this);
    refresh->setInterval(2000);
    connect(refresh, &QTimer::timeout, this, &MainWindow::updateStatusBar);
    refresh->start();
}

void MainWindow::createMenuBar()
{
    auto *bar = new QMenuBar(this);
    setMenuBar(bar);

    auto addEntry = [this](QMenu *menu, const QString &text, const QString &keys, auto &&slot) {
        QAction *action = menu->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(QKeySequence(keys, QKeySequence::PortableText));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu *file = bar->addMenu(tr("&File"));
    addEntry(file, tr("&New Tab"), QStringLiteral("Ctrl+T"), [this] { onNewTab(); });
    addEntry(file, tr("&Close Tab"), QStringLiteral("Ctrl+W"),
             [this] { onCloseTab(tabWidget->currentIndex()); });
    addEntry(file, tr("&Rename Tab"), QStringLiteral("Ctrl+R"), [this] { onRenameTab(); });
    file->addSeparator();
    clearAction = addEntry(file, tr("Clear Terminal"), QStringLiteral("Ctrl+L"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->clear();
    });
    file->addSeparator();
    addEntry(file, tr("&Quit"), QStringLiteral("Ctrl+Q"), [this] { close(); });

    QMenu *edit = bar->addMenu(tr("&Edit"));
    copyAction = addEntry(edit, tr("&Copy"), QStringLiteral("Ctrl+Shift+C"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->copy();
    });
    pasteAction = addEntry(edit, tr("&Paste"), QStringLiteral("Ctrl+Shift+V"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->paste();
    });
    selectAllAction = addEntry(edit, tr("Select &All"), QString(), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->selectAll();
    });
    findAction
        = addEntry(edit, tr("&Find..."), QStringLiteral("Ctrl+F"), [this] { showSearchBar(); });
    // Ctrl+L stays with File's entry; this one only shows it.
    addEntry(edit, tr("C&lear") + keyHint(clearAction->shortcut()), QString(),
             [this] { clearAction->trigger(); });
    edit->addSeparator();
    addEntry(edit, tr("&Settings..."), QStringLiteral("Ctrl+,"), [this] { openSettings(); });

    QMenu *view = bar->addMenu(tr("&View"));
    addEntry(view, tr("Toggle AI Panel"), QStringLiteral("Ctrl+I"), [this] {
        if (aiPanel)
            aiPanel->setVisible(aiPanel->isHidden());
    });
    view->addSeparator();
    addEntry(view, tr("Next Tab"), QStringLiteral("Ctrl+Tab"), [this] {
        const int count = tabWidget->count();
        if (count > 0)
            tabWidget->setCurrentIndex((tabWidget->currentIndex() + 1) % count);
    });
    addEntry(view, tr("Previous Tab"), QStringLiteral("Ctrl+Shift+Tab"), [this] {
        const int count = tabWidget->count();
        if (count > 0)
            tabWidget->setCurrentIndex((tabWidget->currentIndex() + count - 1) % count);
    });
    view->addSeparator();
    splitAboveAction
        = addEntry(view, tr("Split Horizontally"), QStringLiteral("Ctrl+Shift+H"), [this] {
              if (TerminalTab *tab = currentTab())
                  tab->splitWidget()->splitHorizontal();
          });
    splitSideBySideAction
        = addEntry(view, tr("Split Vertically"), QStringLiteral("Ctrl+Shift+D"), [this] {
              if (TerminalTab *tab = currentTab())
                  tab->splitWidget()->splitVertical();
          });
    closePaneAction = addEntry(view, tr("Close Pane"), QStringLiteral("Ctrl+Shift+W"),
                               [this] { closeActivePane(); });
    view->addSeparator();
    addEntry(view, tr("Command History"), QStringLiteral("Ctrl+H"),
             [this] { showCommandHistory(); });

    QMenu *help = bar->addMenu(tr("&Help"));
    addEntry(help, tr("📝 Send &Feedback..."), QString(), [this] { openFeedbackDialog(); });
    help->addSeparator();
    addEntry(help, tr("&About"), QString(), [this] { showAboutDialog(); });

    setupTabMenus();
}

void MainWindow::setupTabMenus()
{
    QTabBar *tabBar = tabWidget->tabBar();
    tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar, &QWidget::customContextMenuRequested, this, &MainWindow::showTabContextMenu);
    // Runs after the press on "+" has made its tab.
    connect(tabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (freshTab && tabWidget->widget(index) == freshTab) {
            tabMadeByPress = freshTab;
            tabMadeByPressAge.start();
        }
    });
    connect(tabWidget, &QTabWidget::tabBarDoubleClicked, this, [this](int index) {
        // Not on "+", which is no terminal tab.
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(index));
        if (tab && !madeByThisClick(tab))
            renameTab(tab);
    });
}

bool MainWindow::madeByThisClick(TerminalTab *tab) const
{
    return tab && tab == tabMadeByPress
           && tabMadeByPressAge.elapsed() < QApplication::doubleClickInterval();
}

void MainWindow::showTabContextMenu(const QPoint &pos)
{
    QTabBar *tabBar = tabWidget->tabBar();
    QPointer<TerminalTab> tab = qobject_cast<TerminalTab *>(tabWidget->widget(tabBar->tabAt(pos)));
    if (!tab || madeByThisClick(tab))
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("&Rename Tab...")), &QAction::triggered, this, [this, tab] {
        if (tab)
            renameTab(tab);
    });
    QAction *close = menu->addAction(tr("&Close Tab"));
    // The last terminal tab stays.
    close->setEnabled(tabWidget->count() > 2);
    connect(close, &QAction::triggered, this, [this, tab] {
        if (tab)
            onCloseTab(tabWidget->indexOf(tab));
    });
    menu->popup(tabBar->mapToGlobal(pos));
}

void MainWindow::showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal,
                                     const QPoint &globalPos)
{
    if (!tab || !terminal || tabWidget->indexOf(tab) < 0)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TerminalTab> page(tab);
    QPointer<TerminalWidget> pane(terminal);
    // Each entry runs the window's own entry, on this pane: the click made it
    // the active one, and it is made so again in case that has changed.
    auto addEntry = [this, menu, page, pane](const QString &text, QAction *action) {
        QAction *entry = menu->addAction(text + keyHint(action->shortcut()));
        connect(entry, &QAction::triggered, this, [this, page, pane, action] {
            if (!page || !pane || tabWidget->indexOf(page) < 0)
                return;
            tabWidget->setCurrentWidget(page);
            page->splitWidget()->focusTerminal(pane);
            action->trigger();
        });
        return entry;
    };
    addEntry(tr("&Copy"), copyAction)->setEnabled(terminal->hasSelection());
    addEntry(tr("&Paste"), pasteAction);
    addEntry(tr("Select &All"), selectAllAction);
    addEntry(tr("&Find..."), findAction);
    addEntry(tr("C&lear"), clearAction);
    menu->addSeparator();
    addEntry(tr("Split &Side by Side"), splitSideBySideAction);
    addEntry(tr("Split One A&bove the Other"), splitAboveAction);
    addEntry(tr("Close Pa&ne"), closePaneAction)
        ->setEnabled(tab->splitWidget()->allTerminals().size() > 1);
    menu->popup(globalPos);
}

void MainWindow::connectSignals()
{
    connect(errorDetector, &ErrorDetector::errorDetected, this, &MainWindow::onErrorDetected);
    // Commands from a card go to the pane of its error; see onCardCommandRequested.
    connect(aiPanel, &AIPanel::commandRequested, this, &MainWindow::onCardCommandRequested);
    connect(aiPanel, &AIPanel::rerunRequested, this, &MainWindow::onRerunRequested);
    connect(aiPanel, &AIPanel::stopRequested, this, &MainWindow::onAnalysisStopped);
    connect(analysisModel, &AnalysisModel::analysisStarted, this, &MainWindow::onAnalysisStarted);
    connect(analysisModel, &AnalysisModel::analysisWaiting, this, &MainWindow::onAnalysisWaiting);

    for (AIService *client : qAsConst(clients)) {
        connect(client, &AIService::responseReceived, this, &MainWindow::onAIResponse);
        connect(client, &AIService::errorOccurred, this, &MainWindow::onAIError);
        analysisModel->watch(client);
    }
    analysisModel->setService(currentService);
}

// ---------------------------------------------------------------------------
// Providers

void MainWindow::setupAIProviders()
{
    for (const ProviderRegistry::Provider &provider : ProviderRegistry::providers())
        clients.insert(provider.id, ProviderRegistry::createClient(provider, this));

    auto *settings = SettingsManager::instance();
    selectAIService(settings->aiProvider());

    // Gemini alone can list its models; in debug mode the list goes to the log.
    auto *gemini = qobject_cast<GeminiClient *>(clients.value(QStringLiteral("gemini")));
    if (settings->debugMode() && gemini && gemini->isAvailable())
        QTimer::singleShot(1000, gemini, [gemini] { gemini->listAvailableModels(); });
}

void MainWindow::selectAIService(const QString &provider)
{
    currentService = ProviderRegistry::choose(clients, provider);
    if (analysisModel)
        analysisModel->setService(currentService);
}

AIService *MainWindow::currentAIService()
{
    return currentService;
}

// ---------------------------------------------------------------------------
// Tabs

TerminalTab *MainWindow::createNewTab()
{
    try {
        auto *tab = new TerminalTab(this);
        const QString title = QStringLiteral("Terminal %1").arg(tabCounter);
        ++tabCounter;
        // Until the shell's folder is known or a title is set.
        tab->setDefaultTitle(title);

        const int count = tabWidget->count();
        const int index
            = tabWidget->insertTab(count == 0 ? 0 : count - 1, tab, tabCaption(tab->title()));
        tabWidget->setCurrentIndex(index);
        connectTabSignals(tab);

        QTimer::singleShot(200, tab, [tab] {
            TerminalWidget *terminal
                = tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
            if (terminal && terminal->termWidget())
                terminal->termWidget()->setFocus(Qt::OtherFocusReason);
        });
        return tab;
    } catch (...) {
        qWarning("Failed to create new tab");
        return nullptr;
    }
}

void MainWindow::onNewTab()
{
    createNewTab();
}

void MainWindow::connectTabSignals(TerminalTab *tab)
{
    if (!tab || !tab->splitWidget() || !tab->splitWidget()->activeTerminal())
        return;

    TerminalWidget *first = tab->splitWidget()->activeTerminal();
    connect(first, &TerminalWidget::outputReceived, this, [this, first](const QString &text) {
        // Which pane printed it: the error's context and its fix belong there.
        outputSource = first;
        onTerminalOutput(text);
        outputSource.clear();
    });
    // With shell integration the shell says what ran and how it ended.
    connect(first, &TerminalWidget::commandStarted, this, [this, first](const QString &line) {
        commandHistory.add(line);
        if (analysisModel)
            analysisModel->commandStarted(first, line);
    });
    connect(first, &TerminalWidget::commandFinished, this,
            [this, first](const QString &line, int exitStatus, const QString &output) {
                onCommandFinished(first, line, exitStatus, output);
            });
    connect(tab, &TerminalTab::titleChanged, this, [this, tab](const QString &title) {
        const int index = tabWidget->indexOf(tab);
        if (index >= 0)
            tabWidget->setTabText(index, tabCaption(title));
    });
    freshTab = tab;
    QTimer::singleShot(0, this, [this] { freshTab.clear(); });
    connect(tab->splitWidget(), &SplitTerminalWidget::contextMenuRequested, this,
            [this, tab](TerminalWidget *terminal, const QPoint &globalPos) {
                showPaneContextMenu(tab, terminal, globalPos);
            });
}

TerminalWidget *MainWindow::activePane()
{
    TerminalTab *tab = currentTab();
    return tab && tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
}

TerminalTab *MainWindow::currentTab()
{
    if (!tabWidget || tabWidget->count() == 0)
        return nullptr;
    return qobject_cast<TerminalTab *>(tabWidget->currentWidget());
}

void MainWindow::onCloseTab(int index)
{
    const int count = tabWidget->count();
    if (index < 0 || index >= count - 1)
        return;
    if (count <= 2) {
        flashStatus(QStringLiteral("The last tab cannot be closed (Ctrl+Q quits)"));
        return;
    }
    QPointer<QWidget> page = tabWidget->widget(index);
    if (auto *tab = qobject_cast<TerminalTab *>(page.data())) {
        if (!confirmClosing(QStringLiteral("tab"), programsIn(tab)))
            return;
    }
    // The question let other events run: the tab may have moved or gone.
    const int now = tabWidget->indexOf(page);
    if (!page || now < 0 || tabWidget->count() <= 2)
        return;
    tabWidget->removeTab(now);
    delete page;
}

void MainWindow::closeActivePane()
{
    QPointer<TerminalTab> tab = currentTab();
    QPointer<TerminalWidget> pane = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    if (!pane)
        return;
    if (tab->splitWidget()->allTerminals().size() < 2) {
        flashStatus(QStringLiteral("A tab's only pane cannot be closed (Ctrl+W closes the tab)"));
        return;
    }
    if (!confirmClosing(QStringLiteral("pane"), pane->runningPrograms()))
        return;
    if (tab && pane && tab->splitWidget()->allTerminals().contains(pane)
        && tab->splitWidget()->allTerminals().size() > 1)
        tab->splitWidget()->removeTerminal(pane);
}

bool MainWindow::confirmClosing(const QString &what, const QStringList &programs,
                                const QStringList &tabNames)
{
    if (programs.isEmpty())
        return true;
    const QStringList names = shownProgramNames(programs);
    const bool one = names.size() == 1;
    const QString running
        = names.join(QStringLiteral(", ")) + (one ? QStringLiteral(" is") : QStringLiteral(" are"));
    QString text;
    // The text names what closes: some desktops show no title on a box.
    if (tabNames.isEmpty()) {
        text = QStringLiteral("%1 still running in this %2. Closing the %2 ends %3.")
                   .arg(running, what, one ? QStringLiteral("it") : QStringLiteral("them"));
    } else {
        QStringList places;
        for (const QString &name : tabNames)
            places << QStringLiteral("“%1”").arg(printableText(shortenedCaption(name)));
        text = QStringLiteral("%1 still running in %2. Closing the window ends %3.")
                   .arg(running, places.join(QStringLiteral(", ")),
                        one ? QStringLiteral("it") : QStringLiteral("them"));
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Close this %1?").arg(what), text,
                    QMessageBox::NoButton, this);
    // Program and tab names come from the programs themselves.
    box.setTextFormat(Qt::PlainText);
    QPushButton *close = box.addButton(QStringLiteral("Close"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == close;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QStringList programs;
    QStringList tabNames;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i));
        const QStringList running = tab ? programsIn(tab) : QStringList();
        if (running.isEmpty())
            continue;
        programs += running;
        tabNames << tab->title();
    }
    if (!confirmClosing(QStringLiteral("window"), programs, tabNames)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::flashStatus(const QString &text)
{
    if (!statusLabel)
        return;
    statusLabel->setText(text);
    QTimer::singleShot(3000, this, [this, text] {
        // A newer message stays.
        if (statusLabel && statusLabel->text() == text)
            statusLabel->setText(QStringLiteral("Ready"));
    });
}

void MainWindow::onTabChanged(int index)
{
    const int count = tabWidget->count();
    if (index == count - 1 && count > 1) {
        tabWidget->setCurrentIndex(count - 2);
        return;
    }
    updateStatusBar();
    if (TerminalTab *tab = currentTab()) {
        TerminalWidget *terminal = tab->splitWidget()->activeTerminal();
        if (terminal && terminal->termWidget())
            terminal->termWidget()->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::onTabMoved(int from, int to)
{
    if (isMovingTab)
        return;
    const int count = tabWidget->count();
    if (to == count - 1) {
        isMovingTab = true;
        tabWidget->tabBar()->moveTab(to, count - 2);
        isMovingTab = false;
    } else if (from == count - 1) {
        isMovingTab = true;
        tabWidget->tabBar()->moveTab(to, from);
        isMovingTab = false;
    }
}

void MainWindow::onRenameTab()
{
    renameTab(currentTab());
}

void MainWindow::renameTab(TerminalTab *tab)
{
    if (!tab)
        return;
    QPointer<TerminalTab> target(tab);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Rename Tab"), tr("Tab name:"),
                                               QLineEdit::Normal, tab->title(), &ok);
    // The tab may have been closed while the dialog was open.
    if (ok && !text.isEmpty() && target)
        target->setTitle(text);
}

// ---------------------------------------------------------------------------
// From output to analysis

void MainWindow::onTerminalOutput(const QString &text)
{
    if (text.isEmpty())
        return;

    // A shell with integration names its commands itself; the prompt-line
    // rules are for the others.
    TerminalWidget *source = outputSource.data();
    const bool integrated = source && source->hasShellIntegration();
    if (!integrated)
        commandHistory.scan(text);
    // Only a command that failed is analysed, when the user asked for that
    // and the shell tells how commands end (see onCommandFinished).
    if (integrated && SettingsManager::instance()->analyzeFailedOnly())
        return;

    // The context is the directory of the pane that printed the error, not
    // of the pane the user happens to look at.
    TerminalWidget *pane = source;
    if (!pane) {
        if (TerminalTab *tab = currentTab())
            pane = tab->splitWidget()->activeTerminal();
    }
    const QString context = pane ? pane->getCurrentDirectory() : QString();
    if (errorDetector->processOutput(text, context)) {
        pendingErrorPane = outputSource;
        // Shared, not copied: in a flood every batch may hit.
        pendingErrorOutput = text;
    }
}

QString MainWindow::captionOf(const TerminalWidget *terminal) const
{
    for (int i = 0; terminal && i < tabWidget->count() - 1; ++i) {
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i));
        if (tab
            && tab->splitWidget()->allTerminals().contains(const_cast<TerminalWidget *>(terminal)))
            return tab->title();
    }
    return QString();
}

void MainWindow::onErrorDetected(const QString &error, const QString &context)
{
    AnalysisModel::Report report;
    report.errorText = error;
    report.directory = context;
    report.pane = pendingErrorPane.data();
    report.output = pendingErrorOutput.right(MaxKeptErrorOutput);
    report.lastCommand = commandHistory.entries().value(0);
    TerminalWidget *pane = pendingErrorPane.data();
    if (!pane) {
        if (TerminalTab *tab = currentTab())
            pane = tab->splitWidget()->activeTerminal();
    }
    report.tabCaption = captionOf(pane);
    pendingErrorPane.clear();
    pendingErrorOutput.clear();
    if (analysisModel)
        analysisModel->addError(report);
}

void MainWindow::onCommandFinished(TerminalWidget *pane, const QString &line, int exitStatus,
                                   const QString &output)
{
    if (!analysisModel)
        return;
    analysisModel->commandFinished(pane, line, exitStatus, output);
    if (exitStatus == 0 || !SettingsManager::instance()->analyzeFailedOnly())
        return;
    // A command that failed is analysed whether or not it printed a keyword.
    AnalysisModel::Report report;
    report.errorText = errorDetector->failureText(output);
    if (report.errorText.isEmpty())
        report.errorText
            = QStringLiteral("`%1` exited with %2 and printed nothing.").arg(line).arg(exitStatus);
    report.output = output.right(MaxKeptErrorOutput);
    report.directory = pane->getCurrentDirectory();
    report.pane = pane;
    report.tabCaption = captionOf(pane);
    report.lastCommand = line;
    report.command = line;
    report.hasExitStatus = true;
    report.exitStatus = exitStatus;
    analysisModel->addError(report);
}

void MainWindow::onAnalysisStarted(int id)
{
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(id) : nullptr;
    const QString name
        = card && !card->provider.isEmpty() ? card->provider : QStringLiteral("Unknown");
    if (statusLabel)
        statusLabel->setText(QStringLiteral("🔍 Analyzing with ") + name + QStringLiteral("..."));
    if (providerLabel) {
        providerLabel->setText(QStringLiteral("⏳ ") + name);
        providerLabel->setStyleSheet(statusStyle(StatusKind::Busy));
    }
}

void MainWindow::onAnalysisWaiting(int)
{
    if (statusLabel && aiPanel && aiPanel->isHidden())
        statusLabel->setText(QStringLiteral("⏸ An analysis is waiting (Ctrl+I to show)"));
}

void MainWindow::onAnalysisStopped()
{
    if (statusLabel)
        statusLabel->setText(QStringLiteral("Ready"));
    if (providerLabel && currentService) {
        providerLabel->setText(QStringLiteral("● ") + currentService->providerName());
        providerLabel->setStyleSheet(statusStyle(StatusKind::Ready));
    }
}

void MainWindow::onAIResponse(const QString &response)
{
    Q_UNUSED(response)
    updateStatusBar();
    if (statusLabel)
        statusLabel->setText(QStringLiteral("✅ Analysis complete"));
    if (providerLabel && currentService) {
        providerLabel->setText(QStringLiteral("● ") + currentService->providerName());
        providerLabel->setStyleSheet(statusStyle(StatusKind::Ready));
    }
    QTimer::singleShot(5000, this, [this] {
        if (statusLabel)
            statusLabel->setText(QStringLiteral("Ready"));
    });
}

void MainWindow::onAIError(const QString &error)
{
    Q_UNUSED(error)
    if (statusLabel)
        statusLabel->setText(QStringLiteral("❌ AI Error"));
    if (providerLabel) {
        providerLabel->setText(QStringLiteral("⚠️ Connection Issue"));
        providerLabel->setStyleSheet(statusStyle(StatusKind::Failed));
    }
}

void MainWindow::onCommandSuggested(const QString &command)
{
    runSuggestedCommand(0, command);
}

TerminalTab *MainWindow::tabOf(const TerminalWidget *terminal) const
{
    for (int i = 0; terminal && i < tabWidget->count(); ++i) {
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i));
        if (tab
            && tab->splitWidget()->allTerminals().contains(const_cast<TerminalWidget *>(terminal)))
            return tab;
    }
    return nullptr;
}

void MainWindow::focusPane(TerminalWidget *terminal)
{
    TerminalTab *tab = tabOf(terminal);
    if (!tab)
        return;
    if (tabWidget->currentWidget() != tab)
        tabWidget->setCurrentWidget(tab);
    tab->splitWidget()->focusTerminal(terminal);
    if (QTermWidget *emulator = terminal->termWidget())
        emulator->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::runSuggestedCommand(int cardId, const QString &command)
{
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(cardId) : nullptr;
    // The fix belongs to the pane that printed the error.
    QPointer<TerminalWidget> target;
    bool targetGone = false;
    if (card) {
        target = qobject_cast<TerminalWidget *>(card->pane.data());
        // The pane that printed the error has closed since.
        targetGone = !target && card->paneKnown;
    }
    if (!target) {
        TerminalTab *tab = currentTab();
        target = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    }
    if (!target || !target->termWidget())
        return false;
    focusPane(target);

    QString question = CommandConfirmation::defaultQuestion();
    if (targetGone)
        question = QStringLiteral("The terminal this command was meant for has been closed.\n"
                                  "Do you want to run it in the active terminal (%1) instead?")
                       .arg(captionOf(target));
    CommandRisk::Assessment risk = CommandRisk::assess(command);
    // Typed into a program at the pane's front, the line would not reach the
    // shell at all.
    const QStringList programs = target->runningPrograms();
    if (!programs.isEmpty()) {
        risk.level = std::max(risk.level, CommandRisk::Caution);
        risk.reasons << QStringLiteral("`%1` is running in this terminal: the command would be "
                                       "typed into it, not run by the shell")
                            .arg(programs.first().left(40));
    }
    CommandConfirmation box(question, command, risk, this);
    const bool confirmed = box.exec() == QDialog::Accepted;

    // Whatever the answer, typing goes on in the pane, never on the button
    // that opened the box.
    if (target) {
        focusPane(target);
        QPointer<TerminalWidget> pane = target;
        QTimer::singleShot(0, this, [this, pane] {
            if (pane)
                focusPane(pane);
        });
    }
    if (!confirmed)
        return false;
    if (!target || !target->termWidget()) {
        // Closed while the box was open: nothing is typed anywhere else.
        if (statusLabel)
            statusLabel->setText(QStringLiteral("The terminal was closed; the command did not run"));
        return false;
    }

    // End of line, then kill to its start: what the user had typed and not
    // entered must not be glued onto the command.
    target->termWidget()->sendText(QStringLiteral("\x05\x15") + command + QLatin1Char('\n'));
    if (statusLabel)
        statusLabel->setText(QStringLiteral("✅ Executed: ") + command.left(50));
    QTimer::singleShot(3000, this, [this] {
        if (statusLabel)
            statusLabel->setText(QStringLiteral("Ready"));
    });
    return true;
}

void MainWindow::onCardCommandRequested(int cardId, const QString &command)
{
    if (runSuggestedCommand(cardId, command) && analysisModel)
        analysisModel->fixSent(cardId, command);
}

void MainWindow::onRerunRequested(int cardId)
{
    const AnalysisModel::Card *card = analysisModel ? analysisModel->card(cardId) : nullptr;
    if (!card || card->command.isEmpty())
        return;
    const QString command = card->command;
    if (runSuggestedCommand(cardId, command) && analysisModel)
        analysisModel->rerunSent(cardId);
}

// ---------------------------------------------------------------------------
// Status bar and themes

void MainWindow::updateStatusBar()
{
    TerminalTab *tab = currentTab();
    TerminalWidget *terminal = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    if (!terminal || !directoryLabel)
        return;
    QString directory = terminal->getCurrentDirectory();
    if (directory.isEmpty())
        return;
    if (directory.size() > MaxDirectoryLength)
        directory = QStringLiteral("...") + directory.right(MaxDirectoryLength - 3);
    directoryLabel->setText(QStringLiteral("📁 ") + directory);
}

void MainWindow::applyTheme(const QString &theme)
{
    // Creating a style repolishes every widget; every settings change comes
    // through here, so only do it when the style is not Fusion yet.
    if (QApplication::style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive)
        != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    darkTheme = Theme::isDark(theme);
    QApplication::setPalette(Theme::palette(darkTheme));
    if (aiPanel)
        aiPanel->updateTheme(theme);
    // The provider label keeps its state's colour, in the new theme's shade.
    if (providerLabel)
        providerLabel->setStyleSheet(statusStyle(providerState));
}

QString MainWindow::statusStyle(StatusKind kind)
{
    providerState = kind;
    const Theme::Colors &colors = Theme::colors(darkTheme);
    switch (kind) {
    case StatusKind::Busy: return Theme::labelStyle(colors.statusBusy);
    case StatusKind::Failed: return Theme::labelStyle(colors.statusFailed);
    case StatusKind::Ready: break;
    }
    return Theme::labelStyle(colors.statusReady);
}

void MainWindow::onSettingsChanged()
{
    auto *settings = SettingsManager::instance();
    applyTheme(settings->theme());

    const QFont font = terminalFont(settings);
    const QString scheme = settings->colorScheme();
    // Every pane of every tab: a split tab must not mix fonts. Panes made
    // later read the settings themselves.
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i));
        if (!tab || !tab->splitWidget())
            continue;
        const QList<TerminalWidget *> panes = tab->splitWidget()->allTerminals();
        for (TerminalWidget *terminal : panes) {
            if (!terminal->termWidget())
                continue;
            terminal->termWidget()->setTerminalFont(font);
            terminal->termWidget()->setColorScheme(scheme);
        }
    }

    ProviderRegistry::applySavedSettings(clients);
    selectAIService(settings->aiProvider());

    if (providerLabel && currentService)
        providerLabel->setText(QStringLiteral("● ") + currentService->providerName());
}

// ---------------------------------------------------------------------------
// Dialogs

void MainWindow::showSearchBar()
{
    // The emulator's own bar: it finds, highlights and scrolls to matches in
    // the scrollback; Escape closes it and the keyboard goes back to the pane.
    if (TerminalWidget *terminal = activePane())
        terminal->showSearchBar();
}

void MainWindow::showCommandHistory()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Command History"));
    dialog.resize(600, 400);

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Recent Commands:"), &dialog));
    auto *list = new QListWidget(&dialog);
    list->addItems(commandHistory.entries());
    layout->addWidget(list);
    auto *copy = new QPushButton(QStringLiteral("Copy Selected"), &dialog);
    layout->addWidget(copy);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    layout->addWidget(buttons);

    connect(copy, &QPushButton::clicked, &dialog, [list] {
        if (QListWidgetItem *item = list->currentItem())
            QApplication::clipboard()->setText(item->text(), QClipboard::Clipboard);
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

void MainWindow::showWelcomeMessage()
{
    if (!isVisible())
        return;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Welcome to Quillon!"));
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.setText(QStringLiteral(
        "<h2>🎉 Welcome to Quillon v1.2.0!</h2>"
        "<p>Your intelligent command-line assistant with AI-powered error detection.</p>"
        "<h3>Quick Tips:</h3><ul>"
        "<li><b>Ctrl+T</b> - New tab</li>"
        "<li><b>Ctrl+W</b> - Close tab</li>"
        "<li><b>Ctrl+Shift+C/V</b> - Copy/Paste</li>"
        "<li><b>Ctrl+L</b> - Clear terminal</li>"
        "<li><b>Ctrl+H</b> - Command history</li>"
        "<li><b>Ctrl+I</b> - Toggle AI panel</li>"
        "<li><b>Ctrl+,</b> - Settings</li></ul>"
        "<h3>NEW in v1.2.0:</h3><ul>"
        "<li>✅ 7 AI providers (LM Studio, Ollama, OpenAI, Anthropic, OpenRouter, Gemini)</li>"
        "<li>✅ Enhanced error detection (Docker, Rust, Go, Python, Node, Git, C++, Java)</li>"
        "<li>✅ Command suggestions - Click to run fixes!</li>"
        "<li>✅ Multiple terminal tabs</li></ul>"
        "<p><i>Configure AI providers in Settings (Ctrl+,)</i></p>"));
    box.exec();
}

void MainWindow::showAboutDialog()
{
    QMessageBox::about(this, tr("About Quillon"),
                       tr("Quillon v1.2.0\n\n"
                          "An intelligent terminal with AI-powered error detection.\n\n"
                          "Shortcuts:\n"
                          "Ctrl+T - New Tab\n"
                          "Ctrl+W - Close Tab\n"
                          "Ctrl+Shift+C - Copy\n"
                          "Ctrl+Shift+V - Paste\n"
                          "Ctrl+L - Clear\n"
                          "Ctrl+H - Command History\n"
                          "Ctrl+I - Toggle AI Panel\n"
                          "Ctrl+, - Settings\n"
                          "Ctrl+Q - Quit"));
}

void MainWindow::onUpdateAvailable(const QString &latestVersion, const QString &downloadUrl)
{
    // Only web addresses: the answer comes from the network and must not
    // make the desktop open a local file or another kind of handler. The
    // address is shown as it will be opened, encoded (a look-alike host shows
    // as its xn-- form), before the user decides.
    const QUrl url(downloadUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool webAddress
        = url.isValid() && !url.host().isEmpty()
          && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    const QString address = url.toString(QUrl::FullyEncoded);

    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Update Available"));
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    // The version and the address come from the network: escaped, so they
    // cannot add markup.
    box.setText(
        QStringLiteral("<h3>🎉 Update Available!</h3>"
                       "<p>A new version of Quillon is available.</p>"
                       "<p><b>Current version:</b> 1.2.0<br><b>Latest version:</b> %1</p>"
                       "<p>Download the latest version to get new features and bug fixes.</p>")
            .arg(latestVersion.toHtmlEscaped())
        + (webAddress
               ? QStringLiteral("<p><b>Download from:</b> %1</p>").arg(address.toHtmlEscaped())
               : QStringLiteral("<p>The notice names no web address to download from.</p>")));
    if (webAddress) {
        QPushButton *download
            = box.addButton(QStringLiteral("Download Now"), QMessageBox::AcceptRole);
        connect(download, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    }
    box.exec();
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(this);
    dialog.exec();
}

void MainWindow::openFeedbackDialog()
{
    FeedbackDialog dialog(this);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Dragging a tab onto an edge of the tab area

void MainWindow::createDropZones()
{
    QWidget *central = centralWidget();
    auto makeZone = [central] {
        auto *zone = new QLabel(central);
        zone->setStyleSheet(QStringLiteral("background-color: rgba(66, 165, 245, 0.3);"
                                           "border: 3px solid #42A5F5;border-radius: 4px;"));
        // A zone only shows where a drop would go: the pointer goes through
        // it to the pane below, also should one ever be left behind.
        zone->setAttribute(Qt::WA_TransparentForMouseEvents);
        zone->hide();
        zone->raise();
        return zone;
    };
    dropZoneTop = makeZone();
    dropZoneBottom = makeZone();
    dropZoneLeft = makeZone();
    dropZoneRight = makeZone();

    // A button-less move tells the drag that its release went elsewhere.
    tabWidget->tabBar()->setMouseTracking(true);
    // Keyboard focus going to another window (a dialog, another program)
    // takes the release away from the tab bar: the drag is over.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (isDraggingTab && focused != windowHandle())
            endTabDrag(true);
    });
}

QRect MainWindow::terminalArea() const
{
    QWidget *page = tabWidget->currentWidget();
    if (!page)
        return QRect();
    return QRect(page->mapTo(centralWidget(), QPoint(0, 0)), page->size());
}

QWidget *MainWindow::dropZoneAt(const QPoint &pos) const
{
    // The zones cover the panes only: over the tab bar a release reorders.
    const QRect r = terminalArea();
    if (r.isEmpty() || pos.y() < r.top())
        return nullptr;
    const int h4 = r.height() / 4;
    const int w4 = r.width() / 4;
    if (pos.y() < r.top() + h4) {
        dropZoneTop->setGeometry(r.left(), r.top(), r.width(), h4);
        return dropZoneTop;
    }
    if (pos.y() > r.bottom() - h4) {
        dropZoneBottom->setGeometry(r.left(), r.bottom() - h4, r.width(), h4);
        return dropZoneBottom;
    }
    if (pos.x() < r.left() + w4) {
        dropZoneLeft->setGeometry(r.left(), r.top(), w4, r.height());
        return dropZoneLeft;
    }
    if (pos.x() > r.right() - w4) {
        dropZoneRight->setGeometry(r.right() - w4, r.top(), w4, r.height());
        return dropZoneRight;
    }
    return nullptr;
}

void MainWindow::showSplitDropZones(const QPoint &globalPos)
{
    if (!tabWidget || !dropZoneTop || !dropZoneBottom || !dropZoneLeft || !dropZoneRight)
        return;
    const QPoint pos = centralWidget()->mapFromGlobal(globalPos);
    hideSplitDropZones();
    if (QWidget *zone = dropZoneAt(pos)) {
        zone->show();
        zone->raise();
    }
}

void MainWindow::hideSplitDropZones()
{
    for (QWidget *zone : {dropZoneTop, dropZoneBottom, dropZoneLeft, dropZoneRight}) {
        if (zone)
            zone->hide();
    }
}

void MainWindow::mergeTab(TerminalTab *source, TerminalTab *target, Qt::Edge side)
{
    if (source == target || tabWidget->indexOf(source) < 0 || tabWidget->indexOf(target) < 0)
        return;
    // All panes move, with their shells, or none: a pane left in the source
    // would end with its tab, and the program running in it too.
    if (!target->splitWidget()->adoptPanesOf(source->splitWidget(), side)
        || !source->splitWidget()->allTerminals().isEmpty())
        return;
    tabWidget->setCurrentWidget(target);
    tabWidget->removeTab(tabWidget->indexOf(source));
    source->deleteLater();
}

void MainWindow::endTabDrag(bool settleTabBar)
{
    const bool wasMoving = isDraggingTab && dragButton == Qt::LeftButton;
    isDraggingTab = false;
    dragTabIndex = -1;
    dragButton = Qt::NoButton;
    dropZonesArmed = false;
    dragSourceTab.clear();
    dragTargetTab.clear();
    hideSplitDropZones();
    if (settleTabBar && wasMoving) {
        // The bar moves a tab pressed with the left button along with the
        // pointer until the release; without one it would leave it there.
        QTabBar *bar = tabWidget->tabBar();
        const QPoint global = QCursor::pos();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(bar->mapFromGlobal(global)),
                            QPointF(global), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
    }
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    // A modal dialog opened over the window, or the window lost the
    // keyboard: the release of a tab drag will not reach the tab bar.
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
        if (isDraggingTab)
            endTabDrag(true);
        break;
    default: break;
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!tabWidget || watched != tabWidget->tabBar())
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        tabBarPressButton = mouse->button();
        const int index = tabWidget->tabBar()->tabAt(mouse->pos());
        if (index >= 0 && index != tabWidget->count() - 1) {
            isDraggingTab = true;
            dragTabIndex = index;
            dragButton = mouse->button();
            dropZonesArmed = false;
            dragSourceTab = qobject_cast<TerminalTab *>(tabWidget->widget(index));
            // The tab bar makes a tab current when the left button presses
            // it, right after this filter; the tab to merge into is the one
            // the user was looking at before the press.
            dragTargetTab = currentTab();
            dragStartPos = mouse->globalPos();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!isDraggingTab)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // No button held: the release went somewhere the bar does not see.
        if (mouse->buttons() == Qt::NoButton) {
            endTabDrag(false);
            break;
        }
        // Once the pointer went far enough, the zones follow it. Dropping the
        // tab on itself does nothing: no zone promises otherwise.
        if ((mouse->globalPos() - dragStartPos).manhattanLength() > DropZoneShowDistance)
            dropZonesArmed = true;
        if (dropZonesArmed && dragSourceTab != dragTargetTab)
            showSplitDropZones(mouse->globalPos());
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!isDraggingTab)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint globalPos = mouse->globalPos();
        TerminalTab *source = dragSourceTab.data();
        TerminalTab *target = dragTargetTab.data();
        if (!target || tabWidget->indexOf(target) < 0)
            target = currentTab();
        endTabDrag(false);

        if ((globalPos - dragStartPos).manhattanLength() <= DropZoneMoveDistance)
            break;
        // Released over the tab bar: the bar reorders, nothing merges.
        QTabBar *bar = tabWidget->tabBar();
        if (bar->rect().contains(bar->mapFromGlobal(globalPos)))
            break;
        if (!source || !target || source == target || !target->splitWidget()
            || !source->splitWidget() || tabWidget->indexOf(source) < 0)
            break;
        QWidget *zone = dropZoneAt(centralWidget()->mapFromGlobal(globalPos));
        if (!zone)
            break;
        // The tab bar goes on handling this release (and a tab it may be
        // moving) after the filter; the merge waits until it is done, so it
        // never works on a tab the bar still refers to.
        const Qt::Edge side = zone == dropZoneTop      ? Qt::TopEdge
                              : zone == dropZoneBottom ? Qt::BottomEdge
                              : zone == dropZoneLeft   ? Qt::LeftEdge
                                                       : Qt::RightEdge;
        QPointer<TerminalTab> from(source);
        QPointer<TerminalTab> into(target);
        QTimer::singleShot(0, this, [this, from, into, side] {
            if (from && into)
                mergeTab(from, into, side);
        });
        break;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}
