#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

class AIPanel;
class AIService;
class AnthropicClient;
class ErrorDetector;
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
// their terminals, the AI panel, the error detector, the provider clients,
// the update checker, the status bar) and carries terminal output through
// detection to analysis and back to the terminal as a confirmed command.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onTerminalOutput(const QString &text);
    void onErrorDetected(const QString &error, const QString &context);
    void onAIResponse(const QString &response);
    void onAIError(const QString &error);
    void onSettingsChanged();
    void openSettings();
    void openFeedbackDialog();
    void onUpdateAvailable(const QString &latestVersion, const QString &downloadUrl);
    void onNewTab();
    void onCloseTab(int index);
    void onTabChanged(int index);
    void onRenameTab();
    void onCommandSuggested(const QString &command);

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

    void selectAIService(const QString &provider);
    void rememberCommand(const QString &command);
    QWidget *dropZoneAt(const QPoint &pos) const;
    void onTabMoved(int from, int to);
    // Moves the source tab's active pane into the target tab and removes
    // the emptied source tab.
    void mergeTab(TerminalTab *source, TerminalTab *target, bool below);

    QTabWidget *tabWidget = nullptr;
    AIPanel *aiPanel = nullptr;
    ErrorDetector *errorDetector = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *directoryLabel = nullptr;
    QLabel *providerLabel = nullptr;
    QStringList commandHistory;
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

    bool isDraggingTab = false;
    int dragTabIndex = -1;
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
