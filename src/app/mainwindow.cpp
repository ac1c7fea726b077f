/*
 * Builds the terminal window and carries events between its parts. Signals from the tab area go to
 * the assistant controller, which calls back through the TerminalPanes overrides to ask about a
 * pane, type into it or show it. Menu entries come from the WindowCommands list and act on the
 * pane that is active when they run; the context menu triggers the same actions. A settings change
 * runs onSettingsChanged, which reapplies theme, fonts and provider from the saved values. The
 * constructor's order matters: assistant, status bar, tabs and panel, menus, provider clients,
 * then the connections that need them.
 */
#include "mainwindow.h"

#include "ai/geminiclient.h"
#include "ai/providerregistry.h"
#include "assist/analysismodel.h"
#include "assist/assistantcontroller.h"
#include "assist/assistantstatus.h"
#include "core/settingsmanager.h"
#include "core/updatechecker.h"
#include "core/version.h"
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
#include "ui/themestyle.h"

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
#include <functional>

namespace {

// The window's first size, and how the tabs and the panel share its width:
// at first, and as it grows or shrinks.
constexpr QSize StartSize(1200, 700);
// The two start widths add up to 1000 while StartSize is 1200 wide: QSplitter takes them as
// proportions and spreads the difference, so they need not match the window.
constexpr int TabAreaStartWidth = 700;
constexpr int PanelStartWidth = 300;
constexpr int TabAreaStretch = 7;
constexpr int PanelStretch = 3;
// Once start-up is done: the welcome on a first start, then the update check.
constexpr int WelcomeDelayMs = 500;
// Both delays count from the constructor, so the check falls 2500 ms after the welcome. A welcome
// box still open does not hold it back, since its exec() keeps timers running.
constexpr int UpdateCheckDelayMs = 3000;
// How often the status bar reads the active pane's folder, and how much of
// it shows.
constexpr int StatusRefreshMs = 2000;
// The limit includes the three dots that mark a cut, but not the folder symbol put in front.
constexpr int MaxDirectoryLength = 50;
// How long a message in the status bar stays before "Ready" comes back.
constexpr int StatusFlashMs = 3000;
constexpr QSize HistoryDialogSize(600, 400);

// A key shown beside a menu entry that does not hold the key itself: a
// second action holding it would make the key ambiguous, and Qt would then
// run neither.
QString keyHint(const QKeySequence &keys)
{
    // QMenu sets whatever follows a tab character in the shortcut column, so the hint looks like a
    // real shortcut without being one. An empty sequence adds nothing, not even the tab.
    return keys.isEmpty() ? QString() : QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

// The size is in points, and a weight of -1 leaves QFont at its normal weight.
QFont terminalFont(const SettingsManager *settings)
{
    return QFont(settings->fontFamily(), settings->fontSize(), -1, false);
}

} // namespace

// Each step relies on the ones before it: the status bar reads the assistant's status, the panel
// takes its model, and connectSignals goes through the clients that setupAIProviders made. Check
// these needs before moving a call.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    resize(StartSize);

    // The controller reaches the panes through the private TerminalPanes base; that conversion is
    // allowed here because this is a member of the class.
    assistantController = new AssistantController(this, this);
    // Borrowed from the controller, so the pointer must be dropped when the controller is deleted,
    // as the destructor does.
    analysisModel = assistantController->model();

    updateChecker = new UpdateChecker(this);
    connect(updateChecker, &UpdateChecker::updateAvailable, this, &MainWindow::showUpdateNotice);

    // Comes before setupUI, which ends by calling updateStatusBar: without directoryLabel that
    // call returns early and the folder would stay blank until the first timer tick.
    setupStatusBar();
    setupUI();
    // Comes after setupUI so that the closing updateCopyAction can find the active pane of the
    // first tab.
    createMenuBar();

    setupAIProviders();

    auto *settings = SettingsManager::instance();
    // Both signals lead to the same slot, which reads the settings afresh, so it needs no word of
    // what changed. It is also called once by hand below, to bring the saved values to the tab
    // that already exists.
    connect(settings, &SettingsManager::settingsChanged, this, &MainWindow::onSettingsChanged);
    connect(settings, &SettingsManager::fontChanged, this, &MainWindow::onSettingsChanged);

    connectSignals();
    onSettingsChanged();

    // A missing value counts as a first start. The flag is cleared as soon as the timer is set,
    // not when the box has been seen.
    if (settings->value(QStringLiteral("app/firstLaunch"), true).toBool()) {
        QTimer::singleShot(WelcomeDelayMs, this, &MainWindow::showWelcomeMessage);
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
    }

    // A coarse timer may be off by about 5 percent, here some 150 ms, which does not matter for
    // this check. With the window as context, the call is dropped if the window goes first.
    QTimer::singleShot(UpdateCheckDelayMs, Qt::CoarseTimer, this, [this] {
        if (updateChecker)
            updateChecker->checkForUpdates();
    });
}

// The panes are child widgets and are destroyed by the base class after this body, when the
// overrides of MainWindow can no longer be reached. Deleting the controller here also ends the
// connections in which it is the receiver.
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

    // The order of these two calls gives the tab area index 0 and the panel index 1, on which the
    // sizes and stretch factors below rely.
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

// Each label that mirrors the assistant's status is filled from its current value first and then
// follows its signal, so a state set before the connection was made is still shown.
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
    // Widgets added this way sit on the left and give way to QStatusBar's own temporary messages;
    // the permanent ones for folder and provider sit on the right and stay.
    bar->addWidget(statusLabel, 0);

    directoryLabel = new QLabel(this);
    directoryLabel->setObjectName(QStringLiteral("directoryLabel"));
    directoryLabel->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(directoryLabel, 0);

    providerLabel = new QLabel(status->providerText(), this);
    providerLabel->setObjectName(QStringLiteral("providerLabel"));
    providerLabel->setTextFormat(Qt::PlainText);
    // The saved theme has not been read yet, so this uses the starting value of darkTheme.
    // applyTheme colours the label again at the end of the constructor.
    providerLabel->setStyleSheet(providerStyle(status->providerKind()));
    bar->addPermanentWidget(providerLabel, 0);

    // Shown while a pane's shell runs without the integration.
    integrationLabel = new QLabel(status->integrationText(), this);
    integrationLabel->setObjectName(QStringLiteral("integrationLabel"));
    integrationLabel->setTextFormat(Qt::PlainText);
    // An empty text means there is nothing to report, so the label's visibility follows from the
    // text alone, here and on later changes.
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

    // The folder is polled because the window connects to no signal for a change of directory.
    // After a cd the label can therefore lag by about two seconds.
    auto *refresh = new QTimer(this);
    refresh->setInterval(StatusRefreshMs);
    connect(refresh, &QTimer::timeout, this, &MainWindow::updateStatusBar);
    refresh->start();
}

// Builds the menus from the WindowCommands list. A command added there needs an entry in handlers
// too: at() throws std::out_of_range when one is missing, and that happens while the window is
// being constructed.
void MainWindow::createMenuBar()
{
    using Id = WindowCommands::Id;
    // Turns a TerminalWidget method into a handler. The pane is looked up when the handler runs,
    // not when the menu is built, so the entry follows the user from pane to pane and does nothing
    // when there is none.
    const auto inPane = [this](void (TerminalWidget::*run)()) {
        return [this, run] {
            if (TerminalWidget *terminal = activePane())
                (terminal->*run)();
        };
    };
    // The same for a method of the current tab's split widget, which decides itself which of its
    // panes is meant.
    const auto inTab = [this](void (SplitTerminalWidget::*run)()) {
        return [this, run] {
            if (TerminalTab *tab = currentTab())
                (tab->splitWidget()->*run)();
        };
    };
    const auto toNeighbour = [this](Qt::Edge side) {
        return [this, side] {
            if (TerminalTab *tab = currentTab())
                tab->splitWidget()->focusNeighbour(side);
        };
    };
    const std::map<Id, std::function<void()>> handlers{
        {Id::NewTab,
         [this] {
             tabArea->createTab();
         }},
        {Id::CloseTab,
         [this] {
             tabArea->closeCurrentTab();
         }},
        {Id::RenameTab,
         [this] {
             tabArea->renameTab(tabArea->currentTab());
         }},
        {Id::Quit,
         [this] {
             // Quitting goes through close() and so through closeEvent, which can still refuse
             // when programs are running.
             close();
         }},
        {Id::Copy, inPane(&TerminalWidget::copy)},
        {Id::Paste, inPane(&TerminalWidget::paste)},
        {Id::SelectAll, inPane(&TerminalWidget::selectAll)},
        {Id::Find,
         [this] {
             showSearchBar();
         }},
        {Id::Clear, inPane(&TerminalWidget::clear)},
        {Id::Settings,
         [this] {
             openSettings();
         }},
        {Id::TogglePanel,
         [this] {
             // isHidden() tells whether the panel itself was hidden, whatever the state of the
             // window around it; isVisible() would also be false while the window is not shown.
             if (aiPanel)
                 aiPanel->setVisible(aiPanel->isHidden());
         }},
        {Id::NextTab,
         [this] {
             tabArea->selectNextTab();
         }},
        {Id::PreviousTab,
         [this] {
             tabArea->selectPreviousTab();
         }},
        {Id::SplitSideBySide, inTab(&SplitTerminalWidget::splitVertical)},
        {Id::SplitAbove, inTab(&SplitTerminalWidget::splitHorizontal)},
        {Id::ClosePane,
         [this] {
             tabArea->closeActivePane();
         }},
        {Id::FocusLeft, toNeighbour(Qt::LeftEdge)},
        {Id::FocusRight, toNeighbour(Qt::RightEdge)},
        {Id::FocusUp, toNeighbour(Qt::TopEdge)},
        {Id::FocusDown, toNeighbour(Qt::BottomEdge)},
        {Id::History,
         [this] {
             showCommandHistory();
         }},
        {Id::KeyboardShortcuts,
         [this] {
             showKeyboardShortcuts();
         }},
        {Id::Feedback,
         [this] {
             openFeedbackDialog();
         }},
        {Id::About,
         [this] {
             showAboutDialog();
         }},
    };

    auto *bar = new QMenuBar(this);
    setMenuBar(bar);
    std::map<WindowCommands::Menu, QMenu *> menus;
    for (const WindowCommands::Command &command : WindowCommands::all()) {
        // operator[] adds a null pointer the first time a menu is named, and the menu is then made
        // through the reference. Menus thus stand in the bar in the order in which the list first
        // mentions them.
        QMenu *&menu = menus[command.menu];
        if (!menu)
            menu = bar->addMenu(WindowCommands::menuTitle(command.menu));
        if (command.separatorBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(WindowCommands::text(command.id));
        action->setShortcut(WindowCommands::keys(command.id));
        // The connection keeps its own copy of the handler, so the local map may go when this
        // method returns. Qt leaves out the checked flag of triggered because the handler takes no
        // argument.
        connect(action, &QAction::triggered, this, handlers.at(command.id));
        // Kept for showPaneContextMenu, which triggers these actions, and for updateCopyAction.
        actions[command.id] = action;
    }
    // Also renewed as the menu opens, should a selection have come some way
    // the pane does not report.
    connect(menus.at(WindowCommands::Menu::Edit), &QMenu::aboutToShow, this,
            &MainWindow::updateCopyAction);
    updateCopyAction();
}

void MainWindow::updateCopyAction()
{
    // The tab area's signals are connected before the menus exist, so a call can come early.
    // find() leaves the map alone, where operator[] would add a null action for Copy.
    const auto copy = actions.find(WindowCommands::Id::Copy);
    if (copy == actions.end())
        return; // the menus are not there yet
    TerminalWidget *terminal = activePane();
    // Disabling the action also silences its shortcut, so the enabled state must be kept right
    // between openings of the menu and not just while it is shown.
    copy->second->setEnabled(terminal && terminal->hasSelection());
}

void MainWindow::showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal,
                                     const QPoint &globalPos)
{
    if (!tab || !terminal || !tabArea->tabs().contains(tab))
        return;
    // popup() below returns at once, so the menu has to outlive this method. It is made on the
    // heap and deletes itself when it closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // While the menu is open its pane can go, for instance when the shell exits. A QPointer turns
    // null then, where a plain pointer would dangle.
    QPointer<TerminalTab> page(tab);
    QPointer<TerminalWidget> pane(terminal);
    // Each entry runs the window's own entry, on this pane: the click made it
    // the active one, and it is made so again in case that has changed.
    auto addEntry = [this, menu, page, pane](WindowCommands::Id id) {
        // The entry borrows the text and key of the window's action but is an action of its own,
        // so it can be enabled for this pane without touching the menu bar.
        QAction *action = actions.at(id);
        QAction *entry = menu->addAction(action->text() + keyHint(action->shortcut()));
        connect(entry, &QAction::triggered, this, [this, page, pane, action] {
            // Checked again at the click. A tab can have left the tab area while its object still
            // lives, which the QPointers alone would not show.
            if (!page || !pane || !tabArea->tabs().contains(page))
                return;
            // Tab first, then pane, then trigger: the window's handlers look up the active pane
            // themselves, so without these steps Paste could land in a different one.
            tabArea->setCurrentTab(page);
            page->splitWidget()->focusTerminal(pane);
            // The window's Copy follows the pane just made active.
            updateCopyAction();
            action->trigger();
        });
        return entry;
    };
    using Id = WindowCommands::Id;
    // Taken from the pane that was clicked, since the state of the window's own Copy may describe
    // another one.
    addEntry(Id::Copy)->setEnabled(terminal->hasSelection());
    addEntry(Id::Paste);
    addEntry(Id::SelectAll);
    addEntry(Id::Find);
    addEntry(Id::Clear);
    menu->addSeparator();
    // The selection as it is now, the moment the user chose to ask.
    const QString selection = terminal->selectedText();
    if (!selection.isEmpty() && currentService) {
        QString provider = currentService->providerName();
        // In menu text a single & marks the next letter as a mnemonic and is not shown, so a name
        // like A&B has to be passed as A&&B to appear as written.
        provider.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *ask = menu->addAction(tr("Ask %1 about the selection").arg(provider));
        // The text is captured by value, so the question concerns what was selected when the menu
        // opened, even if output has changed the selection since.
        connect(ask, &QAction::triggered, this, [this, pane, selection] {
            if (!pane || !assistantController->reportSelection(pane, selection))
                return;
            // Reached only when reportSelection accepted the text, so a refused request does not
            // bring up a hidden panel.
            if (aiPanel && aiPanel->isHidden())
                aiPanel->show();
        });
        menu->addSeparator();
    }
    addEntry(Id::SplitSideBySide);
    addEntry(Id::SplitAbove);
    // With one pane in the tab the entry is greyed; from two on it can be used. Closing the last
    // pane is left to the command that closes the tab.
    addEntry(Id::ClosePane)->setEnabled(tab->splitWidget()->allTerminals().size() > 1);
    menu->popup(globalPos);
}

// Needs the panel, the model and the clients in place. A client added to the map after this call
// would be neither connected nor watched.
void MainWindow::connectSignals()
{
    // Commands from a card go to the pane of its error, once confirmed.
    AssistantController *assistant = assistantController;
    // The controller calls this with a plan and gets a yes only if the box was accepted; ending it
    // in another way counts as no. exec() blocks the caller but keeps the event loop running, so
    // panes can change or close in the meantime.
    assistant->setConfirmer([this](const AssistantController::TypingPlan &plan) {
        CommandConfirmation box(plan.question.isEmpty() ? CommandConfirmation::defaultQuestion()
                                                        : plan.question,
                                plan.command, plan.risk, this);
        return box.exec() == QDialog::Accepted;
    });
    connect(aiPanel, &AIPanel::commandRequested, assistant, &AssistantController::runFix);
    connect(aiPanel, &AIPanel::rerunRequested, assistant, &AssistantController::rerun);
    // A click in the panel leaves the keyboard with the pane the user works in.
    connect(aiPanel, &AIPanel::focusReturnRequested, this, [this] {
        if (TerminalWidget *pane = activePane())
            focusPane(pane);
    });
    connect(analysisModel, &AnalysisModel::analysisWaiting, this, &MainWindow::onAnalysisWaiting);

    // Each client is connected, not just the chosen one, so a change of provider needs no new
    // connections and a reply still on its way from the former one is heard. qAsConst keeps the
    // loop from detaching the map.
    for (AIService *client : qAsConst(clients)) {
        connect(client, &AIService::responseReceived, this, &MainWindow::onAIResponse);
        analysisModel->watch(client);
    }
    analysisModel->setService(currentService);
}

// ---------------------------------------------------------------------------
// Providers

void MainWindow::setupAIProviders()
{
    // The clients are made once and kept; choosing a provider picks among them. Identifiers must
    // differ, because insert() replaces the pointer stored under an id that is already there.
    for (const ProviderRegistry::Provider &provider : ProviderRegistry::providers())
        clients.insert(provider.id, ProviderRegistry::createClient(provider, this));

    auto *settings = SettingsManager::instance();
    selectAIService(settings->aiProvider());

    // Gemini alone can list its models; in debug mode the list goes to the log.
    auto *gemini = qobject_cast<GeminiClient *>(clients.value(QStringLiteral("gemini")));
    if (settings->debugMode() && gemini && gemini->isAvailable())
        QTimer::singleShot(1000, gemini, [gemini] { gemini->listAvailableModels(); });
}

// Sets the window's choice and the model's in one step, so the provider named in the context menu
// is the one the model was given. The result can be null, and users of currentService have to
// check for it.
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
    // The controller is the context object of the connections that feed it, so they end when the
    // destructor deletes it. That is what keeps panes from reaching it while they are being
    // destroyed, and why the lambdas may capture a plain pointer.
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
    // Shows the folder of the new tab at once and not at the next timer tick.
    connect(tabArea, &TabArea::currentTabChanged, this, &MainWindow::updateStatusBar);
    // Copy depends on two things, which pane is active and what it has selected. Moving to a pane
    // without a selection must grey it even though no selection changed.
    connect(tabArea, &TabArea::activePaneChanged, this, &MainWindow::updateCopyAction);
    connect(tabArea, &TabArea::activeSelectionChanged, this, &MainWindow::updateCopyAction);
    connect(tabArea, &TabArea::statusMessage, this, &MainWindow::flashStatus);
}

// Null before setupUI has made the tab area, and also when the tab area has no active pane, so
// callers test the result.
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
    // Programs are gathered over the whole tab area, since closing the window ends its tabs
    // together. If the user declines, ignore() keeps the window open and the panes as they are.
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
    // The text is not needed here; the arrival of a reply just serves as one more moment to
    // refresh the folder label.
    Q_UNUSED(response)
    updateStatusBar();
}

// Panes cross the TerminalPanes interface as plain QObject pointers. The overrides below cast them
// back with qobject_cast, which gives null for a null pointer or an object of another class; they
// then answer with an empty value or false, or do nothing. paneCaption differs: it hands the null
// on to paneName.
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
    // A pane can exist without its emulator widget. typeIntoPane makes the same test but drops the
    // text silently, so this is the way to find out beforehand.
    const auto *terminal = qobject_cast<const TerminalWidget *>(pane);
    return terminal && terminal->termWidget();
}

void MainWindow::typeIntoPane(QObject *pane, const QString &text)
{
    // The text goes to the terminal as it is, with no newline added: whether a command runs or
    // just stands at the prompt is up to the caller. Confirmation is not asked for here either.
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
    // Runs on the timer, on a change of tab, on a reply and once from setupUI. Without a pane, or
    // when its folder is not known, the label keeps its last text.
    TerminalTab *tab = currentTab();
    TerminalWidget *terminal = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    if (!terminal || !directoryLabel)
        return;
    QString directory = terminal->getCurrentDirectory();
    if (directory.isEmpty())
        return;
    // The end of the path is kept because it names the folder itself. A path of 60 characters
    // becomes three dots and its last 47, 50 in all; one of exactly 50 is shown whole.
    if (directory.size() > MaxDirectoryLength)
        directory = QStringLiteral("...") + directory.right(MaxDirectoryLength - 3);
    directoryLabel->setText(QStringLiteral("📁 ") + directory);
}

void MainWindow::applyTheme(const QString &theme)
{
    // Creating a style repolishes every widget; every settings change comes
    // through here, so only do it when the style is not the window's yet.
    if (!qobject_cast<ThemeStyle *>(QApplication::style()))
        QApplication::setStyle(new ThemeStyle);
    // Set before anything below is coloured, because providerStyle reads this member and not the
    // theme name.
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

// The switch has no default, so compilers can warn when a new Kind is left out. Ready leaves the
// switch and shares the final return, which also serves a value outside the enumeration.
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
        // A pane without an emulator has nothing to restyle, and calling through its null pointer
        // would crash.
        if (!terminal->termWidget())
            continue;
        terminal->termWidget()->setTerminalFont(font);
        terminal->termWidget()->setColorScheme(scheme);
    }

    // The clients take the saved settings before one of them is chosen, so choose() judges them by
    // their new state and not by the old one.
    ProviderRegistry::applySavedSettings(clients);
    selectAIService(settings->aiProvider());

    // Comes last, once the window and the model hold the new service, so the assistant does not
    // react to the change while the former provider is still set.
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

// The list is a snapshot: commands run while the dialog is open do not appear in it. The dialog
// lives on the stack and takes its child widgets with it on return.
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
        // No item is current in an empty list, and the click then does nothing. The clipboard mode
        // is named so that the text goes to the ordinary clipboard and not to the mouse selection
        // of X11.
        if (QListWidgetItem *item = list->currentItem())
            QApplication::clipboard()->setText(item->text(), QClipboard::Clipboard);
    });
    // The Close button has the reject role, so the box reports it through rejected and not
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

namespace {

// "<li><b>Ctrl+Shift+T</b> - New tab</li>" for each command.
QString keyList(std::initializer_list<WindowCommands::Id> ids)
{
    QString items;
    // Keys and purposes are escaped one by one because a shortcut can contain a character such as
    // <, which would otherwise open a tag. Callers insert the result as finished markup and must
    // not escape it again.
    for (WindowCommands::Id id : ids)
        items += QStringLiteral("<li><b>%1</b> - %2</li>")
                     .arg(WindowCommands::keyText(id).toHtmlEscaped(),
                          WindowCommands::purpose(id).toHtmlEscaped());
    return items;
}

} // namespace

// Read from the registry and not from the clients map, so the names keep the registry's order; the
// map would give them sorted by identifier.
QStringList MainWindow::providerNames() const
{
    QStringList names;
    for (const ProviderRegistry::Provider &provider : ProviderRegistry::providers())
        names << provider.name;
    return names;
}

void MainWindow::showWelcomeMessage()
{
    // The call comes from a timer, and the window may have been closed or hidden since it was set.
    if (!isVisible())
        return;
    using Id = WindowCommands::Id;
    const QStringList providers = providerNames();
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Welcome to Quillon!"));
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    // One arg() call with five values replaces the markers in a single pass, so a percent sign and
    // digit inside a provider name stays as it is. The tips in %2 come from keyList with their
    // tags in place, while the names in %4 are plain text and are escaped here.
    box.setText(
        QStringLiteral("<h2>🎉 Welcome to Quillon v%1!</h2>"
                       "<p>Your intelligent command-line assistant with AI-powered error "
                       "detection.</p>"
                       "<h3>Quick Tips:</h3><ul>%2</ul>"
                       "<p>Plain Ctrl+letter keys go to the program in the terminal; "
                       "<b>Help → Keyboard Shortcuts</b> lists the window's keys.</p>"
                       "<h3>What it does:</h3><ul>"
                       "<li>✅ %3 AI providers (%4)</li>"
                       "<li>✅ Enhanced error detection (Docker, Rust, Go, Python, Node, Git, "
                       "C++, Java)</li>"
                       "<li>✅ Command suggestions - Click to run fixes!</li>"
                       "<li>✅ Multiple terminal tabs</li></ul>"
                       "<p><i>Configure AI providers in Settings (%5)</i></p>")
            .arg(QLatin1String(Version::Program),
                 keyList({Id::NewTab, Id::CloseTab, Id::Copy, Id::Paste, Id::Find, Id::History,
                          Id::TogglePanel}),
                 QString::number(providers.size()),
                 providers.join(QStringLiteral(", ")).toHtmlEscaped(),
                 WindowCommands::keyText(Id::Settings)));
    box.exec();
}

void MainWindow::showAboutDialog()
{
    // The text is plain and relies on its line breaks. A tag in it could make QMessageBox treat it
    // as rich text, where line breaks count as spaces.
    QMessageBox::about(this, tr("About Quillon"),
                       tr("Quillon v%1\n\n"
                          "An intelligent terminal with AI-powered error detection.\n\n"
                          "Help → Keyboard Shortcuts lists the window's keys.")
                           .arg(QLatin1String(Version::Program)));
}

void MainWindow::showKeyboardShortcuts()
{
    // Every command that has keys, in the order of the menus.
    QString rows;
    // This is the list createMenuBar uses, so a new command with a key turns up here by itself;
    // one without a key is left to the menus.
    for (const WindowCommands::Command &command : WindowCommands::all()) {
        const QString keys = WindowCommands::keyText(command.id);
        if (keys.isEmpty())
            continue;
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(keys.toHtmlEscaped(), WindowCommands::purpose(command.id).toHtmlEscaped());
    }
    QMessageBox box(this);
    box.setWindowTitle(tr("Keyboard Shortcuts"));
    box.setTextFormat(Qt::RichText);
    box.setStandardButtons(QMessageBox::Ok);
    box.setText(
        tr("<p>Every plain Ctrl+letter key goes to the program in the terminal. "
           "The window's commands:</p>")
        + QStringLiteral("<table cellspacing=\"2\" cellpadding=\"2\">%1</table>").arg(rows));
    box.exec();
}

void MainWindow::showUpdateNotice(const QString &latestVersion, const QString &downloadUrl)
{
    // Only a web address is offered, shown as it will be opened, before the
    // user decides.
    const QUrl url = UpdateChecker::downloadAddress(downloadUrl);
    // An empty address means there is nothing to offer: the text says so and the download button
    // is left out.
    const bool webAddress = !url.isEmpty();
    // The address is filled in by an arg() call of its own and joined on with +. Percent codes in
    // it, such as %20, are therefore not mistaken for markers when the version numbers are put in.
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
                       "<p><b>Current version:</b> %1<br><b>Latest version:</b> %2</p>"
                       "<p>Download the latest version to get new features and bug fixes.</p>")
            .arg(QLatin1String(Version::Program), latestVersion.toHtmlEscaped())
        + (webAddress
               ? QStringLiteral("<p><b>Download from:</b> %1</p>").arg(address.toHtmlEscaped())
               : QStringLiteral("<p>The notice names no web address to download from.</p>")));
    if (webAddress) {
        QPushButton *download
            = box.addButton(QStringLiteral("Download Now"), QMessageBox::AcceptRole);
        // The click on this button opens the address; Ok just closes the notice. The lambda holds
        // its own copy of the URL, the one whose readable form is in the text.
        connect(download, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    }
    box.exec();
}

void MainWindow::openSettings()
{
    // The result of exec() is not looked at: what the dialog saves reaches the window through the
    // SettingsManager signals connected in the constructor, so nothing has to be applied here.
    SettingsDialog dialog(this);
    dialog.exec();
}

void MainWindow::openFeedbackDialog()
{
    FeedbackDialog dialog(this);
    dialog.exec();
}
