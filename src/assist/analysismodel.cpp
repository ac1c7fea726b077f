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

void AnalysisModel::changed(Card &card, Change change)
{
    card.revision = ++lastRevision;
    if (change == Change::Content)
        card.contentRevision = card.revision;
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
        if (reuseKey(newest.origin.errorText, newest.origin.directory) == key
            && newest.origin.pane == report.pane && newest.answer.state != State::Answered) {
            ++newest.origin.repeats;
            Change change = Change::RepeatCounted;
            if (newest.answer.state == State::Reused) {
                const auto known = answers.constFind(key);
                const int minutes
                    = known == answers.constEnd()
                          ? newest.answer.reusedMinutes
                          : int(known->answeredAt.secsTo(QDateTime::currentDateTime()) / 60);
                if (minutes != newest.answer.reusedMinutes) {
                    newest.answer.reusedMinutes = minutes;
                    change = Change::Content;
                }
            }
            changed(newest, change);
            return newest.id;
        }
    }

    Card card;
    card.id = nextId++;
    card.revision = card.contentRevision = ++lastRevision;
    Origin &origin = card.origin;
    origin.detectedAt = QDateTime::currentDateTime();
    origin.tabCaption = report.tabCaption;
    origin.pane = report.pane;
    origin.paneKnown = report.pane != nullptr;
    origin.errorText = report.errorText;
    origin.directory = report.directory;
    origin.command = report.command;
    origin.hasExitStatus = report.hasExitStatus;
    origin.exitStatus = report.exitStatus;
    origin.commandNumber = report.commandNumber;
    origin.unnamedCommand
        = report.commandSource == CommandContext::Source::Command && report.command.isEmpty();
    // Where the shell told which command printed the error (or that none
    // did), nothing stands in for it.
    const bool told = report.commandSource != CommandContext::Source::Untold;
    if (!told && origin.command.isEmpty() && report.pane) {
        const auto commands = panes.constFind(report.pane);
        if (commands != panes.constEnd()) {
            if (!commands->running.isEmpty()) {
                origin.command = commands->running;
            } else if (!commands->lastFinished.isEmpty()) {
                origin.command = commands->lastFinished;
                origin.hasExitStatus = true;
                origin.exitStatus = commands->lastExitStatus;
            }
        }
    }
    const QString lastCommand
        = told || !origin.command.isEmpty() ? origin.command : report.lastCommand;
    if (SettingsManager::instance()->knownFixes())
        card.knownFixes = suggestionsFrom(
            QuickFixRules::suggest(report.output.isEmpty() ? report.errorText : report.output,
                                   lastCommand, report.directory));
    card.request.provider = current ? current->providerName() : QString();

    const auto known = answers.constFind(key);
    const QDateTime now = QDateTime::currentDateTime();
    const bool reusable
        = known != answers.constEnd() && known->answeredAt.secsTo(now) <= qint64(ReuseMinutes) * 60;
    if (reusable) {
        card.answer.state = State::Reused;
        card.answer.text = known->answer;
        card.answer.reusedMinutes = int(known->answeredAt.secsTo(now) / 60);
        for (const QString &command : SuggestedCommands::fromAnswer(shownText(card.answer.text)))
            card.answer.commands.append({QString(), command, CommandRisk::assess(command)});
    }

    list.prepend(card);
    while (list.size() > MaxCards) {
        const int gone = list.takeLast().id;
        emit cardRemoved(gone);
    }
    // Older cards fold to their header.
    for (int i = 1; i < list.size(); ++i) {
        if (list[i].view.expanded) {
            list[i].view.expanded = false;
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
    for (const Outstanding &request : qAsConst(outstanding)) {
        if (request.card == id)
            return;
    }

    const Origin &origin = card->origin;
    const Fix &fix = card->fix;
    QString prompt = whatWasTried && !fix.command.isEmpty()
                         ? AnalysisPrompt::buildWithAttempt(origin.errorText, origin.directory,
                                                            fix.command, fix.exitStatus, fix.output)
                         : AnalysisPrompt::build(origin.errorText, origin.directory);
    const QUrl address = service->endpoint();
    // Local servers are asked as they are unless their address is elsewhere.
    Request &request = card->request;
    request.offMachine = !service->isLocalServer() || leavesMachine(address);
    request.withheld.clear();
    if (request.offMachine && SettingsManager::instance()->redactSecrets()) {
        const Redaction redaction
            = SecretRedactor::redact(prompt, ProviderRegistry::configuredKeys());
        prompt = redaction.text;
        request.withheld = redaction.kinds;
    }
    request.prompt = prompt;
    request.address = address;
    request.provider = service->providerName();
    card->answer.state = State::Analysing;
    card->answer.text.clear();
    card->answer.failure.clear();
    card->answer.commands.clear();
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
    card->answer.state = State::Answered;
    card->answer.text = response;
    card->answer.commands.clear();
    for (const QString &command : SuggestedCommands::fromAnswer(shownText(response)))
        card->answer.commands.append({QString(), command, CommandRisk::assess(command)});
    rememberAnswer(reuseKey(card->origin.errorText, card->origin.directory), response);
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
    card->answer.state = State::Failed;
    card->answer.failure = error;
    changed(*card);
}

void AnalysisModel::stop()
{
    QList<QPointer<AIService>> services;
    for (const Outstanding &request : qAsConst(outstanding)) {
        if (request.service && !services.contains(request.service))
            services.append(request.service);
    }
    const QList<Outstanding> stopped = outstanding;
    outstanding.clear();
    for (const QPointer<AIService> &service : qAsConst(services)) {
        if (service)
            service->abortRequests();
    }
    for (const Outstanding &request : stopped) {
        if (Card *card = find(request.card)) {
            card->answer.state = State::Stopped;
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
    card->fix.command = command;
    card->fix.output.clear();
    card->fix.outcome = Outcome::FixRunning;
    changed(*card);
}

void AnalysisModel::rerunSent(int id)
{
    Card *card = find(id);
    if (!card || card->origin.command.isEmpty())
        return;
    card->fix.outcome = Outcome::RerunRunning;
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
                                    const QString &output, quint64 commandNumber)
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
    const auto sameCommand = [&](const Origin &origin) {
        if (commandNumber != 0 && origin.commandNumber != 0)
            return origin.commandNumber == commandNumber;
        return !origin.command.isEmpty() && line == origin.command.trimmed();
    };
    for (Card &card : list) {
        if (card.origin.pane != pane)
            continue;
        Origin &origin = card.origin;
        Fix &fix = card.fix;
        bool touched = false;
        if (fix.outcome == Outcome::FixRunning && line == fix.command.trimmed()) {
            fix.outcome = exitStatus == 0 ? Outcome::FixSucceeded : Outcome::FixFailed;
            fix.exitStatus = exitStatus;
            fix.output = TerminalText::plain(output.right(MaxKeptOutput));
            touched = true;
        } else if (fix.outcome == Outcome::RerunRunning && line == origin.command.trimmed()) {
            fix.outcome = exitStatus == 0 ? Outcome::Fixed : Outcome::StillFailing;
            fix.rerunExitStatus = exitStatus;
            touched = true;
        }
        if (!origin.hasExitStatus && sameCommand(origin)) {
            origin.hasExitStatus = true;
            origin.exitStatus = exitStatus;
            touched = true;
        }
        if (touched)
            changed(card);
    }
}

void AnalysisModel::integrationEnded(QObject *pane)
{
    const auto commands = panes.find(pane);
    if (commands != panes.end())
        *commands = PaneCommands();
}

QString AnalysisModel::runningCommand(QObject *pane) const
{
    return panes.value(pane).running;
}

void AnalysisModel::setExpanded(int id, bool expanded)
{
    Card *card = find(id);
    if (!card || card->view.expanded == expanded)
        return;
    card->view.expanded = expanded;
    changed(*card);
}

void AnalysisModel::setShowWholeError(int id, bool whole)
{
    Card *card = find(id);
    if (!card || card->view.showWholeError == whole)
        return;
    card->view.showWholeError = whole;
    changed(*card);
}
