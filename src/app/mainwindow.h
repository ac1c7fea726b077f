#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include "assist/assistantstatus.h"
#include "assist/terminalpanes.h"

class AIPanel;
class AnalysisModel;
class AIService;
class AnthropicClient;
class AssistantController;
class GeminiClient;
class LMStudioClient;
class OllamaClient;
class OpenAIClient;
class OpenRouterClient;
class QAction;
class QLabel;
class QTabWidget;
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
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onAIResponse(const QString &response);
    void onAIError(const QString &error);
    void onSettingsChanged();
    void openSettings();
    void openFeedbackDialog();
    void onNewTab();
    void onCloseTab(int index);
    void onTabChanged(int index);
    void onRenameTab();

private:
    void setupUI();
    void setupStatusBar();
    void createMenuBar();
    void setupTabMenus();
    void connectSignals();
    void setupAIProviders();
    AIService *currentAIService();
    void connectTabSignals(TerminalTab *tab);
    TerminalTab *currentTab();
    void updateStatusBar();
    void applyTheme(const QString &theme);
    TerminalTab *createNewTab();
    TerminalWidget *activePane();
    void showSearchBar();
    void showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal, const QPoint &globalPos);
    void showTabContextMenu(const QPoint &pos);
    void renameTab(TerminalTab *tab);
    bool madeByThisClick(TerminalTab *tab) const;
    void showCommandHistory();
    void showWelcomeMessage();
    void showAboutDialog();
    void createDropZones();
    void showSplitDropZones(const QPoint &globalPos);
    void hideSplitDropZones();
    // Closes the current tab's active pane, asking first while a program
    // runs in it.
    void closeActivePane();
    // Asks whether closing may end these programs (none: yes at once).
    // `what` is the thing closed: "tab", "pane", "window".
    bool confirmClosing(const QString &what, const QStringList &programs,
                        const QStringList &tabNames = QStringList());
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

    TerminalTab *tabOf(const TerminalWidget *terminal) const;
    QString captionOf(const TerminalWidget *terminal) const;
    void focusPane(TerminalWidget *terminal);
    QWidget *dropZoneAt(const QPoint &pos) const;
    // Where the current tab's panes are, in the central widget.
    QRect terminalArea() const;
    // Ends a tab drag without a merge; with settleTabBar, also the tab bar's
    // own move of the pressed tab, whose release will not come either.
    void endTabDrag(bool settleTabBar);
    void onTabMoved(int from, int to);
    // Moves every pane of the source tab, arranged as they were, to the
    // given side of the target tab's active pane and removes the emptied
    // source tab; does nothing when not all of them can move.
    void mergeTab(TerminalTab *source, TerminalTab *target, Qt::Edge side);

    QTabWidget *tabWidget = nullptr;
    AIPanel *aiPanel = nullptr;
    AssistantController *assistantController = nullptr;
    AnalysisModel *analysisModel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *directoryLabel = nullptr;
    QLabel *providerLabel = nullptr;
    int tabCounter = 1;

    // Entries of the window's menus that the context menus offer as well.
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *findAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *splitSideBySideAction = nullptr;
    QAction *splitAboveAction = nullptr;
    QAction *closePaneAction = nullptr;
    // A press on "+" makes a tab under the pointer: the double-click or the
    // context menu that press began is not meant for that tab. A new tab is
    // fresh until the event loop runs again, so a press that finds the tab
    // under it fresh has made it.
    QPointer<TerminalTab> freshTab;
    QPointer<TerminalTab> tabMadeByPress;
    QElapsedTimer tabMadeByPressAge;

    LMStudioClient *lmStudioClient = nullptr;
    OllamaClient *ollamaClient = nullptr;
    OpenAIClient *openAIClient = nullptr;
    AnthropicClient *anthropicClient = nullptr;
    OpenRouterClient *openRouterClient = nullptr;
    GeminiClient *geminiClient = nullptr;
    AIService *currentService = nullptr;

    UpdateChecker *updateChecker = nullptr;

    bool darkTheme = true;

    bool isDraggingTab = false;
    // The button of the last press on the tab bar.
    Qt::MouseButton tabBarPressButton = Qt::NoButton;
    int dragTabIndex = -1;
    Qt::MouseButton dragButton = Qt::NoButton;
    bool dropZonesArmed = false;
    QPoint dragStartPos;
    // The pressed page itself: tabs can be reordered during the drag, so the
    // index remembered at the press may name another tab by the release.
    QPointer<TerminalTab> dragSourceTab;
    QPointer<TerminalTab> dragTargetTab;
    QWidget *dropZoneTop = nullptr;
    QWidget *dropZoneBottom = nullptr;
    QWidget *dropZoneLeft = nullptr;
    QWidget *dropZoneRight = nullptr;

    bool isMovingTab = false;
};
