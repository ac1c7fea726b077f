#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include "assist/assistantstatus.h"
#include "assist/terminalpanes.h"
#include "terminal/windowcommands.h"

#include <map>

class AIPanel;
class AnalysisModel;
class AIService;
class AssistantController;
class QAction;
class QLabel;
class TabArea;
class TerminalTab;
class TerminalWidget;
class UpdateChecker;

// The one top-level window. It creates and owns everything else (tabs and
// their terminals, the AI panel, the assistant, the provider clients, the
// update checker, the status bar) and wires them: the panes' output goes to
// the assistant, which answers on the panel's cards and asks the window to
// confirm a command before it types it into a pane.
class MainWindow final : public QMainWindow, private TerminalPanes
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The notice of a newer version; it offers to open the download address
    // only when that is a web address.
    void showUpdateNotice(const QString &latestVersion, const QString &downloadUrl);

    // What turns the panes' output into cards and types their commands.
    AssistantController *assistant() const { return assistantController; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onAIResponse(const QString &response);
    void onSettingsChanged();
    void openSettings();
    void openFeedbackDialog();

private:
    void setupUI();
    void setupStatusBar();
    void createMenuBar();
    void connectSignals();
    void setupAIProviders();
    AIService *currentAIService();
    // The tab area's panes reach the pipeline, its messages the status bar.
    void connectTabArea();
    TerminalTab *currentTab();
    void updateStatusBar();
    void applyTheme(const QString &theme);
    TerminalWidget *activePane();
    void showSearchBar();
    void showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal, const QPoint &globalPos);
    void showCommandHistory();
    void showWelcomeMessage();
    void showAboutDialog();
    void showKeyboardShortcuts();
    // Edit → Copy is there while the active pane has a selection.
    void updateCopyAction();
    // The providers the window can ask, by name.
    QStringList providerNames() const;
    // A message in the status bar that gives way to "Ready" after a while.
    void flashStatus(const QString &text);

    void selectAIService(const QString &provider);

    // The status bar shows the assistant's status; the provider's state in
    // the theme's colour.
    QString providerStyle(AssistantStatus::Kind kind) const;
    void onAnalysisWaiting(int id);

    // TerminalPanes: the panes as the assistant sees them.
    QObject *currentPane() override;
    QString paneCaption(const QObject *pane) const override;
    QString paneDirectory(const QObject *pane) const override;
    QStringList panePrograms(const QObject *pane) const override;
    bool paneHasShellIntegration(const QObject *pane) const override;
    bool paneTakesInput(const QObject *pane) const override;
    void typeIntoPane(QObject *pane, const QString &text) override;
    void showPane(QObject *pane) override;

    // The tab area's, for the pipeline.
    TerminalTab *tabOf(const TerminalWidget *terminal) const;
    void focusPane(TerminalWidget *terminal);

    TabArea *tabArea = nullptr;
    AIPanel *aiPanel = nullptr;
    AssistantController *assistantController = nullptr;
    AnalysisModel *analysisModel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *integrationLabel = nullptr;
    QLabel *directoryLabel = nullptr;
    QLabel *providerLabel = nullptr;

    // The menus' entries, one for each of the window's commands; the
    // context menus run them too.
    std::map<WindowCommands::Id, QAction *> actions;

    // One client per provider of the registry, by its identifier.
    QMap<QString, AIService *> clients;
    AIService *currentService = nullptr;

    UpdateChecker *updateChecker = nullptr;

    bool darkTheme = true;
};
