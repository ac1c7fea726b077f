#include "assistantcontroller.h"

#include "ai/aiservice.h"
#include "assist/analysismodel.h"
#include "assist/assistantstatus.h"
#include "assist/terminalpanes.h"
#include "core/settingsmanager.h"
#include "detect/errordetector.h"
#include "detect/terminaltext.h"

#include <QTimer>

#include <algorithm>

namespace {

// Before a typed command: to the end of the line, then kill to its start,
// so that what the user had typed and not entered is not glued onto it.
const QString LineKill = QStringLiteral("\x05\x15");

} // namespace

// What the assistant follows of one pane: a detector of its own, the output
// its pending error was found in, the command that printed it and, once the
// shell told, how that command ended; and why the pane's shell runs without
// the integration, if it does.
struct AssistantController::PaneAnalysis
{
    QPointer<QObject> pane;
    std::unique_ptr<ErrorDetector> detector;
    QString pendingOutput;
    CommandContext pendingCommand;
    AnalysisModel::Report pendingNamed; // for a batch that told no command
    bool pendingHasExitStatus = false;
    int pendingExitStatus = 0;
    QString integrationProblem;
};

AssistantController::AssistantController(TerminalPanes *terminalPanes, QObject *parent)
    : QObject(parent)
    , panes(terminalPanes)
{
    analysisModel = new AnalysisModel(this);
    statusState = new AssistantStatus(this);
    errorDetector = new ErrorDetector(this);
    connect(analysisModel, &AnalysisModel::analysisStarted, this,
            &AssistantController::onAnalysisStarted);
    connect(analysisModel, &AnalysisModel::analysisEnded, this,
            &AssistantController::onAnalysisEnded);
}

AssistantController::~AssistantController() = default;

void AssistantController::setConfirmer(Confirmer confirmer)
{
    confirm = std::move(confirmer);
}

// ---------------------------------------------------------------------------
// From output to reports

AssistantController::PaneAnalysis &AssistantController::analysisOf(QObject *pane)
{
    auto found = paneAnalyses.find(pane);
    if (found != paneAnalyses.end())
        return *found->second;
    auto analysis = std::make_unique<PaneAnalysis>();
    analysis->pane = pane;
    // Owned here; a child, so that the object tree shows it.
    analysis->detector.reset(new ErrorDetector(this));
    PaneAnalysis *state = analysis.get();
    connect(state->detector.get(), &ErrorDetector::errorDetected, this,
            [this, state](const QString &errorText, const QString &directory) {
                onErrorDetected(*state, errorText, directory);
            });
    if (pane)
        connect(pane, &QObject::destroyed, this, [this, pane] { forgetPane(pane); });
    return *paneAnalyses.emplace(pane, std::move(analysis)).first->second;
}

void AssistantController::forgetPane(QObject *pane)
{
    // An error still pending in a closed pane goes with it.
    paneAnalyses.erase(pane);
    if (panesWithoutIntegration.removeAll(pane) > 0)
        showIntegrationNotice();
}

void AssistantController::onTerminalOutput(QObject *pane, const QString &text,
                                           const CommandContext &command)
{
    if (text.isEmpty())
        return;

    // A shell with integration names its commands itself; the prompt-line
    // rules are for the others.
    const bool integrated = command.source != CommandContext::Source::Untold
                            || (pane && panes->paneHasShellIntegration(pane));
    if (!integrated)
        commandHistory.scan(text);
    // Only a command that failed is analysed, when the user asked for that
    // and the shell tells how commands end (see commandFinished).
    if (integrated && SettingsManager::instance()->analyzeFailedOnly())
        return;

    // The context is the directory of the pane that printed the error, not
    // of the pane the user happens to look at.
    const QString context = panes->paneDirectory(pane ? pane : panes->currentPane());
    PaneAnalysis &analysis = analysisOf(pane);
    if (analysis.detector->processOutput(text, context)) {
        // Shared, not copied: in a flood every batch may hit.
        analysis.pendingOutput = text;
        analysis.pendingCommand = command;
        analysis.pendingHasExitStatus = false;
        // Untold by the batch: what the pane's shell said last stands in, as
        // it is now; the report comes a little later, when the user may have
        // started another command.
        analysis.pendingNamed = AnalysisModel::Report();
        if (command.source == CommandContext::Source::Untold)
            analysisModel->nameCommand(pane, &analysis.pendingNamed);
    }
}

void AssistantController::commandStarted(QObject *pane, const QString &commandLine)
{
    commandHistory.add(commandLine);
    analysisModel->commandStarted(pane, commandLine);
}

void AssistantController::commandFinished(QObject *pane, const QString &commandLine, int exitStatus,
                                          const QString &output, quint64 commandNumber)
{
    // An error found in the command's output and not yet reported ends up
    // on its card with the status.
    const auto found = paneAnalyses.find(pane);
    if (commandNumber != 0 && found != paneAnalyses.end()) {
        PaneAnalysis &analysis = *found->second;
        if (analysis.pendingCommand.source == CommandContext::Source::Command
            && analysis.pendingCommand.number == commandNumber) {
            analysis.pendingHasExitStatus = true;
            analysis.pendingExitStatus = exitStatus;
        }
    }
    analysisModel->commandFinished(pane, commandLine, exitStatus, output, commandNumber);
    if (exitStatus == 0 || !SettingsManager::instance()->analyzeFailedOnly())
        return;
    // A command that failed is analysed whether or not it printed a keyword.
    AnalysisModel::Report report;
    report.errorText = errorDetector->failureText(output);
    if (report.errorText.isEmpty())
        report.errorText
            = commandLine.isEmpty()
                  ? QStringLiteral("A command exited with %1 and printed nothing.").arg(exitStatus)
                  : QStringLiteral("`%1` exited with %2 and printed nothing.")
                        .arg(commandLine)
                        .arg(exitStatus);
    report.output = output.right(MaxKeptErrorOutput);
    report.directory = panes->paneDirectory(pane);
    report.pane = pane;
    report.tabCaption = panes->paneCaption(pane);
    report.lastCommand = commandLine;
    report.commandSource = CommandContext::Source::Command;
    report.command = commandLine;
    report.commandNumber = commandNumber;
    report.hasExitStatus = true;
    report.exitStatus = exitStatus;
    analysisModel->addError(report);
}

void AssistantController::onErrorDetected(PaneAnalysis &analysis, const QString &errorText,
                                          const QString &directory)
{
    AnalysisModel::Report report
        = reportOf(errorText, directory, analysis.pane.data(), analysis.pendingOutput);
    // The command that printed the error, not whatever runs now.
    const CommandContext &command = analysis.pendingCommand;
    report.commandSource = command.source;
    if (command.source == CommandContext::Source::Command) {
        report.command = command.line;
        report.commandNumber = command.number;
        report.hasExitStatus = analysis.pendingHasExitStatus;
        report.exitStatus = analysis.pendingExitStatus;
    } else if (command.source == CommandContext::Source::Untold
               && !analysis.pendingNamed.command.isEmpty()) {
        report.command = analysis.pendingNamed.command;
        report.hasExitStatus = analysis.pendingNamed.hasExitStatus;
        report.exitStatus = analysis.pendingNamed.exitStatus;
    }
    analysis.pendingNamed = AnalysisModel::Report();
    analysis.pendingOutput.clear();
    analysis.pendingCommand = CommandContext();
    analysis.pendingHasExitStatus = false;
    analysisModel->addError(report);
}

void AssistantController::integrationUnavailable(QObject *pane, const QString &reason)
{
    analysisModel->integrationEnded(pane);
    if (!pane || reason.isEmpty())
        return;
    analysisOf(pane).integrationProblem = reason;
    panesWithoutIntegration.removeAll(pane);
    panesWithoutIntegration.append(pane);
    showIntegrationNotice();
}

void AssistantController::integrationAvailable(QObject *pane)
{
    const auto found = paneAnalyses.find(pane);
    if (found != paneAnalyses.end())
        found->second->integrationProblem.clear();
    if (panesWithoutIntegration.removeAll(pane) > 0)
        showIntegrationNotice();
}

void AssistantController::showIntegrationNotice()
{
    // The latest pane still without it.
    if (panesWithoutIntegration.isEmpty()) {
        statusState->integrationAvailable();
        return;
    }
    statusState->integrationUnavailable(
        analysisOf(panesWithoutIntegration.constLast()).integrationProblem);
}

void AssistantController::reportError(const QString &errorText, const QString &directory,
                                      QObject *pane, const QString &output)
{
    analysisModel->addError(reportOf(errorText, directory, pane, output));
}

AnalysisModel::Report AssistantController::reportOf(const QString &errorText,
                                                    const QString &directory, QObject *pane,
                                                    const QString &output) const
{
    AnalysisModel::Report report;
    report.errorText = errorText;
    report.directory = directory;
    report.pane = pane;
    report.output = output.right(MaxKeptErrorOutput);
    report.lastCommand = commandHistory.entries().value(0);
    report.tabCaption = panes->paneCaption(pane ? pane : panes->currentPane());
    return report;
}

int AssistantController::reportSelection(QObject *pane, const QString &text)
{
    // Selected output is output: untrusted, and as long as the user made it.
    QString selected = TerminalText::plain(text).trimmed();
    if (selected.size() > MaxSelectionCharacters) {
        int start = selected.size() - MaxSelectionCharacters;
        const int feed = selected.indexOf(QLatin1Char('\n'), start);
        if (feed >= 0 && feed + 1 < selected.size())
            start = feed + 1;
        else if (selected.at(start).isLowSurrogate())
            ++start;
        selected = selected.mid(start).trimmed();
    }
    if (selected.isEmpty())
        return 0;
    AnalysisModel::Report report;
    report.errorText = selected;
    report.output = selected;
    report.pane = pane;
    report.directory = panes->paneDirectory(pane);
    report.tabCaption = panes->paneCaption(pane);
    report.lastCommand = commandHistory.entries().value(0);
    report.asked = true;
    return analysisModel->addError(report);
}

// ---------------------------------------------------------------------------
// Typing a command

AssistantController::TypingPlan AssistantController::planTyping(int cardId, const QString &command)
{
    TypingPlan plan;
    const AnalysisModel::Card *card = analysisModel->card(cardId);
    // The fix belongs to the pane that printed the error.
    QObject *target = nullptr;
    bool targetGone = false;
    if (card) {
        target = card->origin.pane.data();
        // The pane that printed the error has closed since.
        targetGone = !target && card->origin.paneKnown;
    }
    if (!target)
        target = panes->currentPane();
    if (!target || !panes->paneTakesInput(target))
        return plan;

    plan.pane = target;
    plan.command = command;
    if (targetGone)
        plan.question = QStringLiteral("The terminal this command was meant for has been closed.\n"
                                       "Do you want to run it in the active terminal (%1) instead?")
                            .arg(panes->paneCaption(target));
    plan.risk = CommandRisk::assess(command);
    // Typed into a program at the pane's front, the line would not reach the
    // shell at all.
    const QStringList programs = panes->panePrograms(target);
    if (!programs.isEmpty()) {
        plan.risk.level = std::max(plan.risk.level, CommandRisk::Caution);
        plan.risk.reasons << QStringLiteral("`%1` is running in this terminal: the command would "
                                            "be typed into it, not run by the shell")
                                 .arg(programs.first().left(MaxShownProgramName));
    }
    plan.keys = LineKill + command + QLatin1Char('\n');
    return plan;
}

bool AssistantController::typeCommand(int cardId, const QString &command)
{
    const TypingPlan plan = planTyping(cardId, command);
    const QPointer<QObject> target = plan.pane;
    if (!target)
        return false;
    panes->showPane(target);
    const bool confirmed = confirm && confirm(plan);

    // Whatever the answer, typing goes on in the pane, never on the button
    // that opened the box.
    if (target) {
        panes->showPane(target);
        QTimer::singleShot(0, this, [this, target] {
            if (target)
                panes->showPane(target);
        });
    }
    if (!confirmed)
        return false;
    if (!target || !panes->paneTakesInput(target)) {
        // Closed while the box was open: nothing is typed anywhere else.
        statusState->commandNotTyped();
        return false;
    }
    panes->typeIntoPane(target, plan.keys);
    statusState->commandTyped(command);
    return true;
}

void AssistantController::runFix(int cardId, const QString &command)
{
    if (typeCommand(cardId, command))
        analysisModel->fixSent(cardId, command);
}

void AssistantController::rerun(int cardId)
{
    const AnalysisModel::Card *card = analysisModel->card(cardId);
    if (!card || card->fix.rerun.isEmpty())
        return;
    // A copy: the card may go while the box is open.
    const QString command = card->fix.rerun;
    if (typeCommand(cardId, command))
        analysisModel->rerunSent(cardId);
}

// ---------------------------------------------------------------------------
// The status bar

QString AssistantController::providerName(int cardId) const
{
    // Who was asked for the card, else who would be asked now.
    const AnalysisModel::Card *card = analysisModel->card(cardId);
    if (card && !card->request.provider.isEmpty())
        return card->request.provider;
    const AIService *service = analysisModel->service();
    return service ? service->providerName() : QString();
}

void AssistantController::countAnalyses()
{
    const QStringList asked = analysisModel->providersInFlight();
    statusState->setInFlight(asked.size(), asked.value(0));
}

void AssistantController::onAnalysisStarted(int cardId)
{
    countAnalyses();
    const QString name = providerName(cardId);
    statusState->analysisStarted(name.isEmpty() ? QStringLiteral("Unknown") : name);
}

void AssistantController::onAnalysisEnded(int cardId, AnalysisModel::State state)
{
    countAnalyses();
    switch (state) {
    case AnalysisModel::State::Answered: statusState->answerReceived(providerName(cardId)); break;
    case AnalysisModel::State::Failed: statusState->requestFailed(); break;
    default: statusState->analysisStopped(providerName(cardId)); break;
    }
}

void AssistantController::providerSelected()
{
    statusState->providerSelected(providerName());
}
