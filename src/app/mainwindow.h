#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include "assist/commandhistory.h"

class AIPanel;
class AnalysisModel;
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
class TabArea;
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
    void onCommandSuggested(const QString &command);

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
    // The tab area's, for the pipeline.
    TerminalTab *tabOf(const TerminalWidget *terminal) const;
    QString captionOf(const TerminalWidget *terminal) const;
    void focusPane(TerminalWidget *terminal);

    TabArea *tabArea = nullptr;
    AIPanel *aiPanel = nullptr;
    AnalysisModel *analysisModel = nullptr;
    ErrorDetector *errorDetector = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *directoryLabel = nullptr;
    QLabel *providerLabel = nullptr;
    CommandHistory commandHistory;

    // Entries of the window's menus that the context menus offer as well.
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *findAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *splitSideBySideAction = nullptr;
    QAction *splitAboveAction = nullptr;
    QAction *closePaneAction = nullptr;

    LMStudioClient *lmStudioClient = nullptr;
    OllamaClient *ollamaClient = nullptr;
    OpenAIClient *openAIClient = nullptr;
    AnthropicClient *anthropicClient = nullptr;
    OpenRouterClient *openRouterClient = nullptr;
    GeminiClient *geminiClient = nullptr;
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
};
