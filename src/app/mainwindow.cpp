#include "mainwindow.h"

#include "ai/geminiclient.h"
#include "ai/providerregistry.h"
#include "assist/analysismodel.h"
#include "assist/assistantcontroller.h"
#include "assist/assistantstatus.h"
#include "core/settingsmanager.h"
#include "core/updatechecker.h"
#include "terminal/closeconfirmation.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/tabarea.h"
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
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <algorithm>

namespace {

// The window's first size, and how the tabs and the panel share its width:
// at first, and as it grows or shrinks.
constexpr QSize StartSize(1200, 700);
constexpr int TabAreaStartWidth = 700;
constexpr int PanelStartWidth = 300;
constexpr int TabAreaStretch = 7;
constexpr int PanelStretch = 3;
// Once start-up is done: the welcome on a first start, then the update check.
constexpr int WelcomeDelayMs = 500;
constexpr int UpdateCheckDelayMs = 3000;
// How often the status bar reads the active pane's folder, and how much of
// it shows.
constexpr int StatusRefreshMs = 2000;
constexpr int MaxDirectoryLength = 50;
// How long a message in the status bar stays before "Ready" comes back.
constexpr int StatusFlashMs = 3000;
constexpr QSize HistoryDialogSize(600, 400);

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

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    resize(StartSize);

    assistantController = new AssistantController(this, this);
    analysisModel = assistantController->model();

    updateChecker = new UpdateChecker(this);
    connect(updateChecker, &UpdateChecker::updateAvailable, this, &MainWindow::showUpdateNotice);

    setupStatusBar();
    setupUI();
    createMenuBar();

    setupAIProviders();

    auto *settings = SettingsManager::instance();
    connect(settings, &SettingsManager::settingsChanged, this, &MainWindow::onSettingsChanged);
    connect(settings, &SettingsManager::fontChanged, this, &MainWindow::onSettingsChanged);

    connectSignals();
    onSettingsChanged();

    if (settings->value(QStringLiteral("app/firstLaunch"), true).toBool()) {
        QTimer::singleShot(WelcomeDelayMs, this, &MainWindow::showWelcomeMessage);
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
    }

    QTimer::singleShot(UpdateCheckDelayMs, Qt::CoarseTimer, this, [this] {
        if (updateChecker)
            updateChecker->checkForUpdates();
    });
}

MainWindow::~MainWindow()
{
    // Before the panes: while they go, nothing reaches the assistant, which
    // asks this window about them.
    delete assistantController;
    assistantController = nullptr;
    analysisModel = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

void MainWindow::setupUI()
{
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *splitter = new QSplitter(Qt::Horizontal, this);

    tabArea = new TabArea(this);
    connectTabArea();

    aiPanel = new AIPanel(this);
    aiPanel->setModel(analysisModel);

    splitter->addWidget(tabArea);
    splitter->addWidget(aiPanel);
    splitter->setSizes({TabAreaStartWidth, PanelStartWidth});
    splitter->setStretchFactor(0, TabAreaStretch);
    splitter->setStretchFactor(1, PanelStretch);

    layout->addWidget(splitter);
    setCentralWidget(central);
    // The first tab was made before the window heard of it.
    updateStatusBar();
}

void MainWindow::setupStatusBar()
{
    auto *bar = new QStatusBar(this);
    setStatusBar(bar);

    AssistantStatus *status = assistantController->status();
    statusLabel = new QLabel(status->text(), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Commands, search words and directory names are shown as typed, never
    // taken for markup.
    statusLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(statusLabel, 0);

    directoryLabel = new QLabel(this);
    directoryLabel->setObjectName(QStringLiteral("directoryLabel"));
    directoryLabel->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(directoryLabel, 0);

    providerLabel = new QLabel(status->providerText(), this);
    providerLabel->setObjectName(QStringLiteral("providerLabel"));
    providerLabel->setTextFormat(Qt::PlainText);
    providerLabel->setStyleSheet(providerStyle(status->providerKind()));
    bar->addPermanentWidget(providerLabel, 0);

    // Shown while a pane's shell runs without the integration.
    integrationLabel = new QLabel(status->integrationText(), this);
    integrationLabel->setObjectName(QStringLiteral("integrationLabel"));
    integrationLabel->setTextFormat(Qt::PlainText);
    integrationLabel->setVisible(!status->integrationText().isEmpty());
    bar->addWidget(integrationLabel, 0);

    connect(status, &AssistantStatus::textChanged, statusLabel, &QLabel::setText);
    connect(status, &AssistantStatus::integrationChanged, integrationLabel,
            [this](const QString &text) {
                integrationLabel->setText(text);
                integrationLabel->setVisible(!text.isEmpty());
            });
    connect(status, &AssistantStatus::providerChanged, providerLabel,
            [this](const QString &text, AssistantStatus::Kind kind) {
                providerLabel->setText(text);
                providerLabel->setStyleSheet(providerStyle(kind));
            });

    auto *refresh = new QTimer(this);
    refresh->setInterval(StatusRefreshMs);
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
    addEntry(file, tr("&New Tab"), QStringLiteral("Ctrl+T"), [this] { tabArea->createTab(); });
    addEntry(file, tr("&Close Tab"), QStringLiteral("Ctrl+W"),
             [this] { tabArea->closeCurrentTab(); });
    addEntry(file, tr("&Rename Tab"), QStringLiteral("Ctrl+R"),
             [this] { tabArea->renameTab(tabArea->currentTab()); });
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
    addEntry(view, tr("Next Tab"), QStringLiteral("Ctrl+Tab"),
             [this] { tabArea->selectNextTab(); });
    addEntry(view, tr("Previous Tab"), QStringLiteral("Ctrl+Shift+Tab"),
             [this] { tabArea->selectPreviousTab(); });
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
                               [this] { tabArea->closeActivePane(); });
    view->addSeparator();
    addEntry(view, tr("Command History"), QStringLiteral("Ctrl+H"),
             [this] { showCommandHistory(); });

    QMenu *help = bar->addMenu(tr("&Help"));
    addEntry(help, tr("📝 Send &Feedback..."), QString(), [this] { openFeedbackDialog(); });
    help->addSeparator();
    addEntry(help, tr("&About"), QString(), [this] { showAboutDialog(); });
}

void MainWindow::showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal,
                                     const QPoint &globalPos)
{
    if (!tab || !terminal || !tabArea->tabs().contains(tab))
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
            if (!page || !pane || !tabArea->tabs().contains(page))
                return;
            tabArea->setCurrentTab(page);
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
    // Commands from a card go to the pane of its error, once confirmed.
    AssistantController *assistant = assistantController;
    assistant->setConfirmer([this](const AssistantController::TypingPlan &plan) {
        CommandConfirmation box(plan.question.isEmpty() ? CommandConfirmation::defaultQuestion()
                                                        : plan.question,
                                plan.command, plan.risk, this);
        return box.exec() == QDialog::Accepted;
    });
    connect(aiPanel, &AIPanel::commandRequested, assistant, &AssistantController::runFix);
    connect(aiPanel, &AIPanel::rerunRequested, assistant, &AssistantController::rerun);
    connect(aiPanel, &AIPanel::stopRequested, assistant, &AssistantController::analysisStopped);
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

void MainWindow::connectTabArea()
{
    AssistantController *assistant = assistantController;
    // Which pane printed it: the error's context and its fix belong there.
    connect(tabArea, &TabArea::outputReceived, assistant,
            [assistant](TerminalWidget *pane, const QString &text, const CommandContext &command) {
                assistant->onTerminalOutput(pane, text, command);
            });
    // With shell integration the shell says what ran and how it ended.
    connect(tabArea, &TabArea::commandStarted, assistant,
            [assistant](TerminalWidget *pane, const QString &line) {
                assistant->commandStarted(pane, line);
            });
    connect(tabArea, &TabArea::commandFinished, assistant,
            [assistant](TerminalWidget *pane, const QString &line, int exitStatus,
                        const QString &output, quint64 number) {
                assistant->commandFinished(pane, line, exitStatus, output, number);
            });
    connect(tabArea, &TabArea::integrationUnavailable, assistant,
            [assistant](TerminalWidget *pane, const QString &reason) {
                assistant->integrationUnavailable(pane, reason);
            });
    connect(tabArea, &TabArea::integrationAvailable, assistant,
            [assistant](TerminalWidget *pane) { assistant->integrationAvailable(pane); });
    connect(tabArea, &TabArea::contextMenuRequested, this, &MainWindow::showPaneContextMenu);
    connect(tabArea, &TabArea::currentTabChanged, this, &MainWindow::updateStatusBar);
    connect(tabArea, &TabArea::statusMessage, this, &MainWindow::flashStatus);
}

TerminalWidget *MainWindow::activePane()
{
    return tabArea ? tabArea->activePane() : nullptr;
}

TerminalTab *MainWindow::currentTab()
{
    return tabArea ? tabArea->currentTab() : nullptr;
}

TerminalTab *MainWindow::tabOf(const TerminalWidget *terminal) const
{
    return tabArea->tabOf(terminal);
}

void MainWindow::focusPane(TerminalWidget *terminal)
{
    tabArea->focusPane(terminal);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const TabArea::Running running = tabArea->runningPrograms();
    if (!CloseConfirmation::ask(this, CloseConfirmation::Closing::Window, running.programs,
                                running.tabTitles)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::flashStatus(const QString &text)
{
    assistantController->status()->flash(text);
}

// ---------------------------------------------------------------------------
// The assistant

void MainWindow::onAnalysisWaiting(int)
{
    // Said only where the card cannot be seen.
    if (aiPanel && aiPanel->isHidden())
        assistantController->status()->analysisWaiting();
}

void MainWindow::onAIResponse(const QString &response)
{
    Q_UNUSED(response)
    updateStatusBar();
    if (assistantController)
        assistantController->providerAnswered();
}

void MainWindow::onAIError(const QString &error)
{
    Q_UNUSED(error)
    if (assistantController)
        assistantController->providerFailed();
}

QObject *MainWindow::currentPane()
{
    return activePane();
}

QString MainWindow::paneCaption(const QObject *pane) const
{
    // The tab and, in a split tab, where the pane sits in it.
    return tabArea->paneName(qobject_cast<const TerminalWidget *>(pane));
}

QString MainWindow::paneDirectory(const QObject *pane) const
{
    const auto *terminal = qobject_cast<const TerminalWidget *>(pane);
    return terminal ? terminal->getCurrentDirectory() : QString();
}

QStringList MainWindow::panePrograms(const QObject *pane) const
{
    const auto *terminal = qobject_cast<const TerminalWidget *>(pane);
    return terminal ? terminal->runningPrograms() : QStringList();
}

bool MainWindow::paneHasShellIntegration(const QObject *pane) const
{
    const auto *terminal = qobject_cast<const TerminalWidget *>(pane);
    return terminal && terminal->hasShellIntegration();
}

bool MainWindow::paneTakesInput(const QObject *pane) const
{
    const auto *terminal = qobject_cast<const TerminalWidget *>(pane);
    return terminal && terminal->termWidget();
}

void MainWindow::typeIntoPane(QObject *pane, const QString &text)
{
    auto *terminal = qobject_cast<TerminalWidget *>(pane);
    if (terminal && terminal->termWidget())
        terminal->termWidget()->sendText(text);
}

void MainWindow::showPane(QObject *pane)
{
    if (auto *terminal = qobject_cast<TerminalWidget *>(pane))
        focusPane(terminal);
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
    if (tabArea)
        tabArea->setDropZoneStyle(Theme::dropZoneStyle(Theme::colors(darkTheme)));
    // The provider label keeps its state's colour, in the new theme's shade.
    if (providerLabel)
        providerLabel->setStyleSheet(providerStyle(assistantController->status()->providerKind()));
}

QString MainWindow::providerStyle(AssistantStatus::Kind kind) const
{
    const Theme::Colors &colors = Theme::colors(darkTheme);
    switch (kind) {
    case AssistantStatus::Kind::Busy: return Theme::labelStyle(colors.statusBusy);
    case AssistantStatus::Kind::Failed: return Theme::labelStyle(colors.statusFailed);
    case AssistantStatus::Kind::Ready: break;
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
    const QList<TerminalWidget *> panes = tabArea->panes();
    for (TerminalWidget *terminal : panes) {
        if (!terminal->termWidget())
            continue;
        terminal->termWidget()->setTerminalFont(font);
        terminal->termWidget()->setColorScheme(scheme);
    }

    ProviderRegistry::applySavedSettings(clients);
    selectAIService(settings->aiProvider());

    assistantController->providerSelected();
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
    dialog.resize(HistoryDialogSize);

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Recent Commands:"), &dialog));
    auto *list = new QListWidget(&dialog);
    list->addItems(assistantController->history().entries());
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

void MainWindow::showUpdateNotice(const QString &latestVersion, const QString &downloadUrl)
{
    // Only a web address is offered, shown as it will be opened, before the
    // user decides.
    const QUrl url = UpdateChecker::downloadAddress(downloadUrl);
    const bool webAddress = !url.isEmpty();
    const QString address = UpdateChecker::shownAddress(url);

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
