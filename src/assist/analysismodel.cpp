#include "analysismodel.h"

#include "ai/aiservice.h"
#include "ai/providerregistry.h"
#include "assist/analysisprompt.h"
#include "assist/secretredactor.h"
#include "assist/suggestedcommands.h"
#include "core/settingsmanager.h"
#include "detect/terminaltext.h"

#include <QHostAddress>

#include <algorithm>

namespace {

// What a card keeps of a command's output for the next request.
constexpr int MaxKeptOutput = 4000;

} // namespace

AnalysisModel::AnalysisModel(QObject *parent)
    : QObject(parent)
{
}

AnalysisModel::~AnalysisModel() = default;

const AnalysisModel::Card *AnalysisModel::card(int id) const
{
    for (const Card &c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

AnalysisModel::Card *AnalysisModel::find(int id)
{
    for (Card &c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void AnalysisModel::changed(const Card &card)
{
    emit cardChanged(card.id);
}

void AnalysisModel::setService(AIService *service)
{
    watch(service);
    current = service;
}

void AnalysisModel::watch(AIService *service)
{
    if (!service || watched.contains(service))
        return;
    watched.append(service);
    connect(service, &AIService::responseReceived, this,
            [this, service](const QString &response) { onResponse(service, response); });
    connect(service, &AIService::errorOccurred, this,
            [this, service](const QString &error) { onError(service, error); });
}

QString AnalysisModel::shownText(const QString &text)
{
    if (text.size() <= MaxShownCharacters)
        return text;
    int cut = MaxShownCharacters;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut)
           + QStringLiteral("\n\n[… %1 more characters not shown]").arg(text.size() - cut);
}

bool AnalysisModel::leavesMachine(const QUrl &address)
{
    const QString host = address.host();
    if (host.isEmpty())
        return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return false;
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

QString AnalysisModel::reuseKey(const QString &errorText, const QString &directory)
{
    // A loop that prints the same line may have it once or several times in a
    // batch, as the output happened to arrive; that is still the same error.
    QStringList lines = errorText.split(QLatin1Char('\n'));
    lines.removeDuplicates();
    return lines.join(QLatin1Char('\n')) + QChar(0) + directory;
}

QList<AnalysisModel::Suggestion> AnalysisModel::suggestionsFrom(const QList<QuickFix> &fixes) const
{
    QList<Suggestion> out;
    for (const QuickFix &fix : fixes) {
        if (!SuggestedCommands::isOfferable(fix.command))
            continue;
        const CommandRisk::Assessment risk = CommandRisk::assess(fix.command);
        // A rule may be fooled by what a program printed; it never offers
        // what could do real harm.
        if (risk.level == CommandRisk::Danger)
            continue;
        out.append({fix.title, fix.command, risk});
    }
    return out;
}

int AnalysisModel::addError(const Report &report)
{
    const QString key = reuseKey(report.errorText, report.directory);
    if (!list.isEmpty()) {
        Card &newest = list.first();
        if (reuseKey(newest.errorText, newest.directory) == key && newest.pane == report.pane
            && newest.state != State::Answered) {
            ++newest.repeats;
            if (newest.state == State::Reused) {
                const auto known = answers.constFind(key);
                if (known != answers.constEnd())
                    newest.reusedMinutes
                        = int(known->answeredAt.secsTo(QDateTime::currentDateTime()) / 60);
            }
            changed(newest);
            return newest.id;
        }
    }

    Card card;
    card.id = nextId++;
    card.detectedAt = QDateTime::currentDateTime();
    card.tabCaption = report.tabCaption;
    card.pane = report.pane;
    card.paneKnown = report.pane != nullptr;
    card.errorText = report.errorText;
    card.directory = report.directory;
    card.command = report.command;
    card.hasExitStatus = report.hasExitStatus;
    card.exitStatus = report.exitStatus;
    if (card.command.isEmpty() && report.pane) {
        const auto commands = panes.constFind(report.pane);
        if (commands != panes.constEnd()) {
            if (!commands->running.isEmpty()) {
                card.command = commands->running;
            } else if (!commands->lastFinished.isEmpty()) {
                card.command = commands->lastFinished;
                card.hasExitStatus = true;
                card.exitStatus = commands->lastExitStatus;
            }
        }
    }
    const QString lastCommand = card.command.isEmpty() ? report.lastCommand : card.command;
    if (SettingsManager::instance()->knownFixes())
        card.knownFixes = suggestionsFrom(
            QuickFixRules::suggest(report.output.isEmpty() ? report.errorText : report.output,
                                   lastCommand, report.directory));
    card.provider = current ? current->providerName() : QString();

    const auto known = answers.constFind(key);
    const QDateTime now = QDateTime::currentDateTime();
    const bool reusable
        = known != answers.constEnd() && known->answeredAt.secsTo(now) <= qint64(ReuseMinutes) * 60;
    if (reusable) {
        card.state = State::Reused;
        card.answer = known->answer;
        card.reusedMinutes = int(known->answeredAt.secsTo(now) / 60);
        for (const QString &command : SuggestedCommands::fromAnswer(shownText(card.answer)))
            card.commands.append({QString(), command, CommandRisk::assess(command)});
    }

    list.prepend(card);
    while (list.size() > MaxCards) {
        const int gone = list.takeLast().id;
        emit cardRemoved(gone);
    }
    // Older cards fold to their header.
    for (int i = 1; i < list.size(); ++i) {
        if (list[i].expanded) {
            list[i].expanded = false;
            changed(list[i]);
        }
    }
    emit cardAdded(card.id);

    if (!reusable) {
        if (SettingsManager::instance()->autoAnalyze())
            analyse(card.id);
        else
            emit analysisWaiting(card.id);
    }
    return card.id;
}

void AnalysisModel::analyse(int id, bool whatWasTried)
{
    Card *card = find(id);
    AIService *service = current.data();
    if (!card || !service)
        return;
    // One request per card at a time.
    for (const Request &request : qAsConst(outstanding)) {
        if (request.card == id)
            return;
    }

    QString prompt
        = whatWasTried && !card->fixCommand.isEmpty()
              ? AnalysisPrompt::buildWithAttempt(card->errorText, card->directory, card->fixCommand,
                                                 card->fixExitStatus, card->fixOutput)
              : AnalysisPrompt::build(card->errorText, card->directory);
    const QUrl address = service->endpoint();
    // Local servers are asked as they are unless their address is elsewhere.
    card->sentOffMachine = !service->isLocalServer() || leavesMachine(address);
    card->withheld.clear();
    if (card->sentOffMachine && SettingsManager::instance()->redactSecrets()) {
        const Redaction redaction
            = SecretRedactor::redact(prompt, ProviderRegistry::configuredKeys());
        prompt = redaction.text;
        card->withheld = redaction.kinds;
    }
    card->sentPrompt = prompt;
    card->sentTo = address;
    card->provider = service->providerName();
    card->state = State::Analysing;
    card->answer.clear();
    card->failure.clear();
    card->commands.clear();
    changed(*card);
    emit analysisStarted(id);

    // A client refuses at once (no key) inside sendRequest, under the number
    // it is about to give.
    outstanding.append({service, service->lastRequestId() + 1, id});
    service->sendRequest(prompt);
}

AnalysisModel::Card *AnalysisModel::cardForReply(AIService *service)
{
    const quint64 number = service->answeringRequestId();
    for (int i = 0; i < outstanding.size(); ++i) {
        if (outstanding[i].service == service && outstanding[i].number == number) {
            const int id = outstanding.takeAt(i).card;
            return find(id);
        }
    }
    return nullptr;
}

void AnalysisModel::onResponse(AIService *service, const QString &response)
{
    Card *card = cardForReply(service);
    if (!card)
        return;
    card->state = State::Answered;
    card->answer = response;
    card->commands.clear();
    for (const QString &command : SuggestedCommands::fromAnswer(shownText(response)))
        card->commands.append({QString(), command, CommandRisk::assess(command)});
    rememberAnswer(reuseKey(card->errorText, card->directory), response);
    changed(*card);
}

void AnalysisModel::rememberAnswer(const QString &key, const QString &answer)
{
    // Only answers that may still be reused are kept, and only so many.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto it = answers.begin(); it != answers.end();) {
        if (it->answeredAt.secsTo(now) > qint64(ReuseMinutes) * 60)
            it = answers.erase(it);
        else
            ++it;
    }
    while (answers.size() >= MaxCards) {
        auto oldest = answers.begin();
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (it->answeredAt < oldest->answeredAt)
                oldest = it;
        }
        answers.erase(oldest);
    }
    answers.insert(key, {answer, now});
}

void AnalysisModel::onError(AIService *service, const QString &error)
{
    Card *card = cardForReply(service);
    if (!card)
        return;
    card->state = State::Failed;
    card->failure = error;
    changed(*card);
}

void AnalysisModel::stop()
{
    QList<QPointer<AIService>> services;
    for (const Request &request : qAsConst(outstanding)) {
        if (request.service && !services.contains(request.service))
            services.append(request.service);
    }
    const QList<Request> stopped = outstanding;
    outstanding.clear();
    for (const QPointer<AIService> &service : qAsConst(services)) {
        if (service)
            service->abortRequests();
    }
    for (const Request &request : stopped) {
        if (Card *card = find(request.card)) {
            card->state = State::Stopped;
            changed(*card);
        }
    }
}

void AnalysisModel::clear()
{
    stop();
    list.clear();
    emit cleared();
}

void AnalysisModel::fixSent(int id, const QString &command)
{
    Card *card = find(id);
    if (!card)
        return;
    card->fixCommand = command;
    card->fixOutput.clear();
    card->outcome = Outcome::FixRunning;
    changed(*card);
}

void AnalysisModel::rerunSent(int id)
{
    Card *card = find(id);
    if (!card || card->command.isEmpty())
        return;
    card->outcome = Outcome::RerunRunning;
    changed(*card);
}

void AnalysisModel::commandStarted(QObject *pane, const QString &commandLine)
{
    if (!pane)
        return;
    if (!panes.contains(pane))
        connect(pane, &QObject::destroyed, this, [this, pane] { panes.remove(pane); });
    panes[pane].running = commandLine;
}

void AnalysisModel::commandFinished(QObject *pane, const QString &commandLine, int exitStatus,
                                    const QString &output)
{
    if (!pane)
        return;
    if (!panes.contains(pane))
        connect(pane, &QObject::destroyed, this, [this, pane] { panes.remove(pane); });
    PaneCommands &commands = panes[pane];
    commands.running.clear();
    commands.lastFinished = commandLine;
    commands.lastExitStatus = exitStatus;

    const QString line = commandLine.trimmed();
    for (Card &card : list) {
        if (card.pane != pane)
            continue;
        bool touched = false;
        if (card.outcome == Outcome::FixRunning && line == card.fixCommand.trimmed()) {
            card.outcome = exitStatus == 0 ? Outcome::FixSucceeded : Outcome::FixFailed;
            card.fixExitStatus = exitStatus;
            card.fixOutput = TerminalText::plain(output.right(MaxKeptOutput));
            touched = true;
        } else if (card.outcome == Outcome::RerunRunning && line == card.command.trimmed()) {
            card.outcome = exitStatus == 0 ? Outcome::Fixed : Outcome::StillFailing;
            card.rerunExitStatus = exitStatus;
            touched = true;
        }
        if (!card.hasExitStatus && !card.command.isEmpty() && line == card.command.trimmed()) {
            card.hasExitStatus = true;
            card.exitStatus = exitStatus;
            touched = true;
        }
        if (touched)
            changed(card);
    }
}

QString AnalysisModel::runningCommand(QObject *pane) const
{
    return panes.value(pane).running;
}

void AnalysisModel::setExpanded(int id, bool expanded)
{
    Card *card = find(id);
    if (!card || card->expanded == expanded)
        return;
    card->expanded = expanded;
    changed(*card);
}

void AnalysisModel::setShowWholeError(int id, bool whole)
{
    Card *card = find(id);
    if (!card || card->showWholeError == whole)
        return;
    card->showWholeError = whole;
    changed(*card);
}
