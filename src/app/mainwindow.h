#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include "assist/commandhistory.h"

class AIPanel;
class AnalysisModel;
class AIService;
class ErrorDetector;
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
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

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

    // The analysis pipeline beyond the design's slots: cards, their
    // commands, the status texts of an analysis.
    enum class StatusKind { Ready, Busy, Failed };
    QString statusStyle(StatusKind kind);
    void onCommandFinished(TerminalWidget *pane, const QString &line, int exitStatus,
                           const QString &output);
    void onAnalysisStarted(int id);
    void onAnalysisWaiting(int id);
    void onAnalysisStopped();
    void onCardCommandRequested(int cardId, const QString &command);
    void onRerunRequested(int cardId);
    // Asks, then types the command into the pane of the card's error (the
    // active pane without a card); true when it was typed.
    bool runSuggestedCommand(int cardId, const QString &command);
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
    AnalysisModel *analysisModel = nullptr;
    ErrorDetector *errorDetector = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *directoryLabel = nullptr;
    QLabel *providerLabel = nullptr;
    CommandHistory commandHistory;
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

    // One client per provider of the registry, by its identifier.
    QMap<QString, AIService *> clients;
    AIService *currentService = nullptr;

    UpdateChecker *updateChecker = nullptr;

    // The pane whose output is being handed to the detector, and the one
    // (with its output) whose error the detector holds.
    QPointer<TerminalWidget> outputSource;
    QPointer<TerminalWidget> pendingErrorPane;
    QString pendingErrorOutput;
    static constexpr int MaxKeptErrorOutput = 16 * 1024;
    bool darkTheme = true;
    StatusKind providerState = StatusKind::Ready;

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
