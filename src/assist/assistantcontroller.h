#pragma once

#include "assist/analysismodel.h"
#include "assist/commandhistory.h"
#include "assist/commandrisk.h"
#include "shell/commandcontext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

class AssistantStatus;
class ErrorDetector;
class TerminalPanes;

// The assistant between the panes and the cards. It hands each pane's output
// to that pane's own error detector and turns what a detector finds, and the
// commands the shell reports as failed, into reports for its AnalysisModel;
// a report names the command that printed its error, as the batch told it,
// and that command's exit status once the shell reported it; it keeps
// the command history; it types a command from a card into the pane the
// card's error came from (else the active pane) once the user confirmed
// exactly that command, and tells the model; and it keeps the status bar's
// state. It sees the panes through TerminalPanes only and asks the user
// through the confirmer it is given: no widget here.
class AssistantController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssistantController)

public:
    // What typing a command would do, for the user to confirm: the pane it
    // goes to, the question to ask (empty: the usual one), the command as
    // it will run, how much harm it can do there, and the keys typed.
    struct TypingPlan
    {
        QPointer<QObject> pane; // null: there is no pane to type into
        QString question;
        QString command;
        CommandRisk::Assessment risk;
        QString keys;
    };
    // Shows the plan and answers whether the user agreed. Called while the
    // target pane is in front; it may run an event loop, during which the
    // pane may close.
    using Confirmer = std::function<bool(const TypingPlan &plan)>;

    // What a report keeps of the output its error was found in.
    static constexpr int MaxKeptErrorOutput = 16 * 1024;
    // What is asked about of a selection: its end.
    static constexpr int MaxSelectionCharacters = 6000;
    // What the reason for a program at the pane's front shows of its name.
    static constexpr int MaxShownProgramName = 40;

    // The panes must outlive the controller.
    explicit AssistantController(TerminalPanes *panes, QObject *parent = nullptr);
    ~AssistantController() override;

    AnalysisModel *model() const { return analysisModel; }
    AssistantStatus *status() const { return statusState; }
    const CommandHistory &history() const { return commandHistory; }
    // Without a confirmer nothing is typed.
    void setConfirmer(Confirmer confirmer);

    // What a pane printed (a batch, with the command that printed it) or
    // its shell reported. A null pane is one that is not known: the active
    // pane stands in for it where a directory or a tab is needed. Each pane
    // has a detector of its own: an error in one pane neither replaces nor
    // delays another pane's.
    void onTerminalOutput(QObject *pane, const QString &text,
                          const CommandContext &command = CommandContext());
    void commandStarted(QObject *pane, const QString &commandLine);
    // A command that failed is analysed whatever it printed when the user
    // asked for only failed commands to be analysed. `commandNumber` is the
    // pane's (CommandContext::number; 0: not known).
    void commandFinished(QObject *pane, const QString &commandLine, int exitStatus,
                         const QString &output, quint64 commandNumber = 0);
    // A pane's shell runs without the integration (the reason in words), or
    // has it (again): the status bar says so while a pane is without it,
    // and what the model knew of the pane's commands no longer holds.
    void integrationUnavailable(QObject *pane, const QString &reason);
    void integrationAvailable(QObject *pane);

    // Makes a card for an error (or counts it on the newest card): what the
    // detector found in a pane's output, or an error found another way.
    // Without a pane the card names the active pane's tab.
    void reportError(const QString &errorText, const QString &directory, QObject *pane = nullptr,
                     const QString &output = QString());
    // Makes a card for text the user selected in a pane and asked about, as
    // for an error found there: the text cleaned as output is, its end kept
    // (MaxSelectionCharacters), with the pane's command and directory. The
    // request goes whatever automatic analysis is set to. Returns the card's
    // id; 0 when the text shows nothing.
    int reportSelection(QObject *pane, const QString &text);

    // Where and how the command would be typed for the card (0: no card).
    TypingPlan planTyping(int cardId, const QString &command);
    // Asks, then types the command; true when it was typed.
    bool typeCommand(int cardId, const QString &command);
    // A fix from the card, and the card's failed command once more; the
    // model hears of what was typed.
    void runFix(int cardId, const QString &command);
    void rerun(int cardId);

    // For the status bar: another provider was chosen.
    void providerSelected();

private:
    struct PaneAnalysis;
    PaneAnalysis &analysisOf(QObject *pane);
    void forgetPane(QObject *pane);
    void onErrorDetected(PaneAnalysis &analysis, const QString &errorText,
                         const QString &directory);
    AnalysisModel::Report reportOf(const QString &errorText, const QString &directory,
                                   QObject *pane, const QString &output) const;
    // The status bar follows the model's requests, not the clients': a
    // client's other requests (a settings test) say nothing of the cards.
    void onAnalysisStarted(int cardId);
    void onAnalysisEnded(int cardId, AnalysisModel::State state);
    void countAnalyses();
    void showIntegrationNotice();
    QString providerName(int cardId = 0) const;

    TerminalPanes *panes = nullptr;
    AnalysisModel *analysisModel = nullptr;
    AssistantStatus *statusState = nullptr;
    // Reads a failed command's output; the panes' output goes to their own.
    ErrorDetector *errorDetector = nullptr;
    CommandHistory commandHistory;
    Confirmer confirm;

    // Each pane's detector and pending error, made at its first output.
    std::unordered_map<QObject *, std::unique_ptr<PaneAnalysis>> paneAnalyses;
    // The panes whose shells run without the integration, the latest last.
    QList<QObject *> panesWithoutIntegration;
};
