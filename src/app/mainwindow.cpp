#include "mainwindow.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "assist/analysismodel.h"
#include "assist/commandrisk.h"
#include "assist/commandhistory.h"
#include "core/settingsmanager.h"
#include "core/updatechecker.h"
#include "detect/errordetector.h"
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
#include <array>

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
        QTimer::singleShot(WelcomeDelayMs, this, &MainWindow::showWelcomeMessage);
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
    }

    QTimer::singleShot(UpdateCheckDelayMs, Qt::CoarseTimer, this, [this] {
        if (updateChecker)
            updateChecker->checkForUpdates();
    });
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

    tabArea = new TabArea(this);
    connectTabArea();

    analysisModel = new AnalysisModel(this);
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
    connect(errorDetector, &ErrorDetector::errorDetected, this, &MainWindow::onErrorDetected);
    // Commands from a card go to the pane of its error; see onCardCommandRequested.
    connect(aiPanel, &AIPanel::commandRequested, this, &MainWindow::onCardCommandRequested);
    connect(aiPanel, &AIPanel::rerunRequested, this, &MainWindow::onRerunRequested);
    connect(aiPanel, &AIPanel::stopRequested, this, &MainWindow::onAnalysisStopped);
    connect(analysisModel, &AnalysisModel::analysisStarted, this, &MainWindow::onAnalysisStarted);
    connect(analysisModel, &AnalysisModel::analysisWaiting, this, &MainWindow::onAnalysisWaiting);

    const std::array<AIService *, 6> clients{lmStudioClient,  ollamaClient,     openAIClient,
                                             anthropicClient, openRouterClient, geminiClient};
    for (AIService *client : clients) {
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
    lmStudioClient = new LMStudioClient(this);
    ollamaClient = new OllamaClient(this);
    openAIClient = new OpenAIClient(this);
    anthropicClient = new AnthropicClient(this);
    openRouterClient = new OpenRouterClient(this);
    geminiClient = new GeminiClient(this);

    auto *settings = SettingsManager::instance();
    lmStudioClient->setBaseUrl(settings->lmStudioUrl());
    lmStudioClient->setModelName(settings->lmStudioModel());
    ollamaClient->setBaseUrl(settings->ollamaUrl());
    ollamaClient->setModelName(settings->ollamaModel());
    openAIClient->setApiKey(settings->openaiApiKey());
    openAIClient->setModel(settings->openaiModel());
    anthropicClient->setApiKey(settings->anthropicApiKey());
    anthropicClient->setModel(settings->anthropicModel());
    openRouterClient->setApiKey(settings->openrouterApiKey());
    openRouterClient->setModel(settings->openrouterModel());
    geminiClient->setApiKey(settings->geminiApiKey());
    geminiClient->setModel(settings->geminiModel());

    selectAIService(settings->aiProvider());

    if (settings->debugMode() && geminiClient->isAvailable()) {
        GeminiClient *client = geminiClient;
        QTimer::singleShot(1000, client, [client] { client->listAvailableModels(); });
    }
}

void MainWindow::selectAIService(const QString &provider)
{
    AIService *requested = nullptr;
    bool matched = true;
    if (provider == QLatin1String("ollama"))
        requested = ollamaClient;
    else if (provider == QLatin1String("openai"))
        requested = openAIClient;
    else if (provider == QLatin1String("anthropic"))
        requested = anthropicClient;
    else if (provider == QLatin1String("openrouter"))
        requested = openRouterClient;
    else if (provider == QLatin1String("gemini"))
        requested = geminiClient;
    else
        matched = false;

    if (matched && requested && requested->isAvailable())
        currentService = requested;
    else if (lmStudioClient)
        // Everything else falls back to the local LM Studio server.
        currentService = lmStudioClient;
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
    connect(tabArea, &TabArea::outputReceived, this,
            [this](TerminalWidget *pane, const QString &text) {
                // Which pane printed it: the error's context and its fix belong there.
                outputSource = pane;
                onTerminalOutput(text);
                outputSource.clear();
            });
    // With shell integration the shell says what ran and how it ended.
    connect(tabArea, &TabArea::commandStarted, this,
            [this](TerminalWidget *pane, const QString &line) {
                commandHistory.add(line);
                if (analysisModel)
                    analysisModel->commandStarted(pane, line);
            });
    connect(tabArea, &TabArea::commandFinished, this, &MainWindow::onCommandFinished);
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

QString MainWindow::captionOf(const TerminalWidget *terminal) const
{
    return tabArea->captionOf(terminal);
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
    if (!statusLabel)
        return;
    statusLabel->setText(text);
    QTimer::singleShot(StatusFlashMs, this, [this, text] {
        // A newer message stays.
        if (statusLabel && statusLabel->text() == text)
            statusLabel->setText(QStringLiteral("Ready"));
    });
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
            statusLabel->setText(
                QStringLiteral("The terminal was closed; the command did not run"));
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
    if (tabArea)
        tabArea->setDropZoneStyle(Theme::dropZoneStyle(Theme::colors(darkTheme)));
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
    const QList<TerminalWidget *> panes = tabArea->panes();
    for (TerminalWidget *terminal : panes) {
        if (!terminal->termWidget())
            continue;
        terminal->termWidget()->setTerminalFont(font);
        terminal->termWidget()->setColorScheme(scheme);
    }

    if (lmStudioClient) {
        lmStudioClient->setBaseUrl(settings->lmStudioUrl());
        lmStudioClient->setModelName(settings->lmStudioModel());
    }
    if (ollamaClient) {
        ollamaClient->setBaseUrl(settings->ollamaUrl());
        ollamaClient->setModelName(settings->ollamaModel());
    }
    if (openAIClient) {
        openAIClient->setApiKey(settings->openaiApiKey());
        openAIClient->setModel(settings->openaiModel());
    }
    if (anthropicClient) {
        anthropicClient->setApiKey(settings->anthropicApiKey());
        anthropicClient->setModel(settings->anthropicModel());
    }
    if (openRouterClient) {
        openRouterClient->setApiKey(settings->openrouterApiKey());
        openRouterClient->setModel(settings->openrouterModel());
    }
    if (geminiClient) {
        geminiClient->setApiKey(settings->geminiApiKey());
        geminiClient->setModel(settings->geminiModel());
    }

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
    dialog.resize(HistoryDialogSize);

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
