/*
 * Turns reported errors into cards, asks a provider about them and tracks how the commands run
 * from those cards end. addError() first tries to count an error on an existing card, then to
 * reuse a remembered answer, and only then hands a new card to analyse(). analyse() records card
 * and request number in `outstanding` before sending, and replies find their card through that
 * record. commandStarted() and commandFinished() keep the per-pane state that names commands and
 * recognises re-runs. Cards live by value in one list, so work that spans signals goes by id, not
 * by pointer.
 */
#include "analysismodel.h"

#include "ai/aiservice.h"
#include "ai/providerregistry.h"
#include "assist/analysisprompt.h"
#include "assist/secretredactor.h"
#include "assist/shellandsystem.h"
#include "assist/suggestedcommands.h"
#include "core/settingsmanager.h"
#include "detect/failurecontext.h"
#include "detect/terminaltext.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// What a card keeps of a command's output for the next request.
constexpr int MaxKeptOutput = 4000;

} // namespace

AnalysisModel::AnalysisModel(QObject *parent)
    : QObject(parent)
{
    // The timer is a child of the model and is deleted with it. Starting it while it runs restarts
    // it, so a second clear gets the full UndoClearMs.
    undoTimer = new QTimer(this);
    undoTimer->setSingleShot(true);
    undoTimer->setInterval(UndoClearMs);
    connect(undoTimer, &QTimer::timeout, this, &AnalysisModel::forgetCleared);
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

// The pointer is good only while the list is left alone. Ids start at 1 and are not reused, so 0
// finds no card and can stand for "none" in rerunCard and cardForReply().
AnalysisModel::Card *AnalysisModel::find(int id)
{
    for (Card &c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// One counter serves all cards, so no two changes share a revision. After a Content change both
// numbers may be 7; an answer that then grows makes them 8 and 7, which tells a view that only the
// small part changed. The numbers are set before the signal, so a listener reads the new ones.
void AnalysisModel::changed(Card &card, Change change)
{
    card.revision = ++lastRevision;
    if (change == Change::Content)
        card.contentRevision = card.revision;
    emit cardChanged(card.id);
}

void AnalysisModel::setService(AIService *service)
{
    // The signals are connected before a request can go out. Null is accepted: watch() skips it,
    // and analyse() then does nothing until a service is set.
    watch(service);
    current = service;
}

void AnalysisModel::watch(AIService *service)
{
    // Connecting a service twice would handle each reply twice. The list holds QPointers, so the
    // entry of a destroyed service turns null and a new one at the same address is still
    // connected.
    if (!service || watched.contains(service))
        return;
    watched.append(service);
    connect(service, &AIService::responseProgress, this,
            [this, service](const QString &text) { onProgress(service, text); });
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
    // A cut between the halves of a surrogate pair would leave a broken character, so it moves
    // back by one. A text of 100500 units is normally cut at 100000 with 500 reported as hidden;
    // with a pair across the cut it is 99999 and 501.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut)
           + QStringLiteral("\n\n[… %1 more characters not shown]").arg(text.size() - cut);
}

bool AnalysisModel::leavesMachine(const QUrl &address)
{
    const QString host = address.host();
    // An address without a host cannot be shown to be local, so it counts as leaving.
    if (host.isEmpty())
        return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return false;
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

QString AnalysisModel::errorKey(const Origin &origin)
{
    // A loop that prints the same line may have it once or several times in a
    // batch, as the output happened to arrive; that is still the same error.
    // The output around it is not part of the key: a loop's counter or
    // timestamps would make every repeat new.
    QStringList lines = origin.errorText.split(QLatin1Char('\n'));
    // The first occurrence of a line keeps its place: the lines a, b, a give the same key as a, b.
    // The same lines in another order give another key.
    lines.removeDuplicates();
    return lines.join(QLatin1Char('\n')) + QChar(0) + origin.directory;
}

QString AnalysisModel::reuseKey(const Origin &origin)
{
    // The same text from another command (`gti status`, then `gti log`) is
    // another error: the answer to the first names the wrong command.
    const QString command = origin.command.isEmpty() ? origin.lastCommand : origin.command;
    // The null character keeps the parts of the key apart. Trimming lets a command match whether
    // or not it was reported with its line ending.
    return errorKey(origin) + QChar(0) + command.trimmed();
}

AnalysisModel::Card *AnalysisModel::repeatOf(const Origin &origin, const QString &key)
{
    // What a card's re-run prints is that card's error once more, however
    // many cards came since.
    if (origin.pane) {
        const auto commands = panes.constFind(origin.pane.data());
        Card *rerun = commands == panes.constEnd() ? nullptr : find(commands->rerunCard);
        // errorKey() leaves the command out on purpose: a re-run may be the corrected line, which
        // differs from the command on the card.
        if (rerun && rerun->origin.pane == origin.pane
            && errorKey(rerun->origin) == errorKey(origin))
            return rerun;
    }
    if (list.isEmpty())
        return nullptr;
    Card &newest = list.first();
    // Only the newest card is tried here, so the same error after a different one gets its own
    // card. An Answered card does not count repeats either: addError() then makes a new card,
    // which takes over the remembered answer if it is recent enough.
    if (reuseKey(newest.origin) == key && newest.origin.pane == origin.pane
        && newest.answer.state != State::Answered)
        return &newest;
    return nullptr;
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
        out.append({fix.title, fix.command, risk, fix.replacesCommand});
    }
    return out;
}

// Commands are read from the shown part of the answer only. Unlike suggestionsFrom(), this drops
// no command for being dangerous; the assessment travels with it instead.
QList<AnalysisModel::Suggestion> AnalysisModel::answerCommands(const QString &answer,
                                                               const Origin &origin, bool cutOff)
{
    QList<Suggestion> out;
    for (const QString &command : SuggestedCommands::fromAnswer(shownText(answer), cutOff))
        out.append({QString(), command, CommandRisk::assess(command),
                    QuickFixRules::correctsCommandLine(origin.command, command)});
    return out;
}

// Returns the id of the card that now holds the error, new or repeated. The command has to be
// settled before the key is made, because the key contains it.
int AnalysisModel::addError(const Report &report)
{
    Origin origin;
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
    origin.lastCommand = told ? QString() : report.lastCommand;
    if (!told && origin.command.isEmpty()) {
        Report now;
        // `now` stays empty when nothing is known of the pane, so the origin then keeps no command
        // and reuseKey() falls back to lastCommand.
        nameCommand(report.pane, &now);
        origin.command = now.command;
        origin.hasExitStatus = now.hasExitStatus;
        origin.exitStatus = now.exitStatus;
    } else if (!origin.hasExitStatus && report.pane && !origin.command.isEmpty()
               && report.commandNumber == 0) {
        // Running when it printed the error, ended since (a numbered command's
        // end finds its card itself).
        const auto commands = panes.constFind(report.pane);
        // If the same line is running again, the last status belongs to an earlier run and says
        // nothing about this error, so it is taken only when something else, or nothing, is
        // running.
        if (commands != panes.constEnd() && commands->running != origin.command
            && commands->lastFinished == origin.command) {
            origin.hasExitStatus = true;
            origin.exitStatus = commands->lastExitStatus;
        }
    }
    // The output is cleaned first because the error text is already cleaned and has to be found in
    // it.
    origin.failureOutput
        = FailureContext::around(TerminalText::plain(report.output), report.errorText);
    const QString key = reuseKey(origin);

    if (Card *repeated = repeatOf(origin, key)) {
        ++repeated->origin.repeats;
        Change change = Change::RepeatCounted;
        if (repeated->answer.state == State::Reused) {
            const auto known = answers.constFind(key);
            const int minutes
                = known == answers.constEnd()
                      ? repeated->answer.reusedMinutes
                      : int(known->answeredAt.secsTo(QDateTime::currentDateTime()) / 60);
            // The age is in whole minutes, so 119 seconds count as 1. A new figure is more than a
            // counted repeat, so contentRevision has to rise with it.
            if (minutes != repeated->answer.reusedMinutes) {
                repeated->answer.reusedMinutes = minutes;
                change = Change::Content;
            }
        }
        changed(*repeated, change);
        return repeated->id;
    }

    Card card;
    card.id = nextId++;
    card.revision = card.contentRevision = ++lastRevision;
    card.origin = origin;
    // The history's newest command helps the rules only when the shell told nothing. If it said
    // that no command, or an unreadable one, printed the error, the rules get an empty line.
    const QString lastCommand
        = told || !origin.command.isEmpty() ? origin.command : report.lastCommand;
    if (SettingsManager::instance()->knownFixes())
        card.knownFixes = suggestionsFrom(
            QuickFixRules::suggest(report.output.isEmpty() ? report.errorText : report.output,
                                   lastCommand, report.directory));
    card.request.provider = current ? current->providerName() : QString();

    const auto known = answers.constFind(key);
    const QDateTime now = QDateTime::currentDateTime();
    // An expired entry can still be in the hash, as old ones are removed only when a new answer is
    // stored, so the age is checked here. At 1800 seconds an answer is still reused, at 1801 it is
    // not.
    const bool reusable
        = known != answers.constEnd() && known->answeredAt.secsTo(now) <= qint64(ReuseMinutes) * 60;
    if (reusable) {
        card.answer.state = State::Reused;
        card.answer.text = known->answer;
        card.answer.reusedMinutes = int(known->answeredAt.secsTo(now) / 60);
        card.answer.cutOff = known->cutOff;
        card.answer.commands = answerCommands(card.answer.text, card.origin, card.answer.cutOff);
    }

    list.prepend(card);
    // The oldest cards drop off the end. A request still out for one is not aborted: its reply
    // finds no card, but analysisEnded() is raised for its id all the same.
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
    // Listeners learn of the card before analyse() raises signals about it. From here on `card` is
    // only a copy of the entry in the list, so the id is passed on.
    emit cardAdded(card.id);

    if (!reusable) {
        if (report.asked || SettingsManager::instance()->autoAnalyze())
            analyse(card.id);
        else
            emit analysisWaiting(card.id);
    }
    return card.id;
}

// Does nothing without a card or a service, or while the card's request is out. Asking again
// replaces the earlier request and answer, while the fix and its outcome stay.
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
    AnalysisPrompt::Facts facts;
    // With the plain prompt the facts stay empty, and only the error text and directory are passed
    // on.
    if (!SettingsManager::instance()->plainPrompt()) {
        facts.command = origin.command;
        facts.hasExitStatus = origin.hasExitStatus;
        facts.exitStatus = origin.exitStatus;
        facts.shellAndSystem = ShellAndSystem::description();
        facts.output = origin.failureOutput;
    }
    QString prompt
        = whatWasTried && !fix.command.isEmpty()
              ? AnalysisPrompt::buildWithAttempt(origin.errorText, origin.directory, facts,
                                                 fix.command, fix.exitStatus, fix.output)
              : AnalysisPrompt::build(origin.errorText, origin.directory, facts);
    const QUrl address = service->endpoint();
    // Local servers are asked as they are unless their address is elsewhere.
    Request &request = card->request;
    request.offMachine = !service->isLocalServer() || leavesMachine(address);
    request.withheld.clear();
    // Redaction comes before the prompt is stored, so the card shows the text that is really sent.
    // The list of withheld kinds was emptied above, or a retry could show those of the request
    // before.
    if (request.offMachine && SettingsManager::instance()->redactSecrets()) {
        const Redaction redaction
            = SecretRedactor::redact(prompt, ProviderRegistry::configuredKeys());
        prompt = redaction.text;
        request.withheld = redaction.kinds;
    }
    request.systemMessage = service->systemMessage();
    request.prompt = prompt;
    request.address = address;
    request.provider = service->providerName();
    card->answer.state = State::Analysing;
    card->answer.text.clear();
    card->answer.failure.clear();
    card->answer.commands.clear();
    card->answer.cutOff = false;

    // Out before anyone hears of it, so that it is counted. A client refuses
    // at once (no key) inside sendRequest, under the number it is about to
    // give.
    outstanding.append({service, service->lastRequestId() + 1, id});
    changed(*card);
    emit analysisStarted(id);
    // The signals above and this call can run code that changes the list, so only the local prompt
    // is used here and `card` is not touched again.
    service->sendRequest(prompt);
}

QStringList AnalysisModel::providersInFlight() const
{
    QStringList names;
    for (const Outstanding &request : outstanding)
        names << (request.service ? request.service->providerName() : QString());
    return names;
}

// Call this only while handling a signal of the service, as it asks which request is being
// answered. An id of 0 means the request is not outstanding, for instance because it was stopped;
// an id with a null card means the card was removed meanwhile.
AnalysisModel::Card *AnalysisModel::cardForReply(AIService *service, int *id, bool final)
{
    const quint64 number = service->answeringRequestId();
    *id = 0;
    for (int i = 0; i < outstanding.size(); ++i) {
        if (outstanding[i].service == service && outstanding[i].number == number) {
            *id = final ? outstanding.takeAt(i).card : outstanding.at(i).card;
            return find(*id);
        }
    }
    return nullptr;
}

void AnalysisModel::onProgress(AIService *service, const QString &textSoFar)
{
    int id = 0;
    Card *card = cardForReply(service, &id, false);
    if (!card || card->answer.state != State::Analysing || card->answer.text == textSoFar)
        return;
    // The first words change what the card shows; later ones only add to them.
    const Change change = card->answer.text.isEmpty() ? Change::Content : Change::AnswerGrew;
    // The text is the whole answer so far, so it replaces the old text and is not appended.
    // Commands wait for the complete answer, since a half-received one could be cut short.
    card->answer.text = textSoFar;
    changed(*card, change);
}

void AnalysisModel::onResponse(AIService *service, const QString &response)
{
    int id = 0;
    Card *card = cardForReply(service, &id);
    if (!id)
        return;
    // The key for reuse comes from the card's origin, so an answer whose card is gone is not
    // remembered.
    if (card) {
        card->answer.state = State::Answered;
        card->answer.text = response;
        card->answer.cutOff = service->answeringCutOff();
        card->answer.commands = answerCommands(response, card->origin, card->answer.cutOff);
        rememberAnswer(reuseKey(card->origin), response, card->answer.cutOff);
        changed(*card);
    }
    emit analysisEnded(id, State::Answered);
}

void AnalysisModel::rememberAnswer(const QString &key, const QString &answer, bool cutOff)
{
    // Only answers that may still be reused are kept, and only so many.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto it = answers.begin(); it != answers.end();) {
        // The limit mirrors the one in addError(): what could still be reused there is not erased
        // here. erase() returns the next entry, so the loop advances only when it keeps one.
        if (it->answeredAt.secsTo(now) > qint64(ReuseMinutes) * 60)
            it = answers.erase(it);
        else
            ++it;
    }
    // Room is made before inserting: at 50 entries the oldest goes, and the new one brings the
    // count back to at most 50.
    while (answers.size() >= MaxCards) {
        auto oldest = answers.begin();
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (it->answeredAt < oldest->answeredAt)
                oldest = it;
        }
        answers.erase(oldest);
    }
    answers.insert(key, {answer, now, cutOff});
}

// A failure is not remembered for reuse, so the same error on a later card can send a new request.
void AnalysisModel::onError(AIService *service, const QString &error)
{
    int id = 0;
    Card *card = cardForReply(service, &id);
    if (!id)
        return;
    // What a stream brought before it failed stays, the failure after it.
    if (card) {
        card->answer.state = State::Failed;
        card->answer.failure = error;
        changed(*card);
    }
    emit analysisEnded(id, State::Failed);
}

// Covers each service with a request out, including earlier ones that are no longer current. Each
// is aborted once, however many requests it has.
void AnalysisModel::stop()
{
    QList<QPointer<AIService>> services;
    for (const Outstanding &request : qAsConst(outstanding)) {
        if (request.service && !services.contains(request.service))
            services.append(request.service);
    }
    const QList<Outstanding> stopped = outstanding;
    // Emptied before aborting, so that a signal raised by abortRequests() matches no entry and
    // cannot turn a stopped card into a failed one.
    outstanding.clear();
    for (const QPointer<AIService> &service : qAsConst(services)) {
        if (service)
            service->abortRequests();
    }
    // What a stream brought so far stays on the card, "Stopped." after it.
    for (const Outstanding &request : stopped) {
        if (Card *card = find(request.card)) {
            card->answer.state = State::Stopped;
            changed(*card);
        }
        emit analysisEnded(request.card, State::Stopped);
    }
}

void AnalysisModel::clear()
{
    // Stopping comes first so that the cards set aside are marked Stopped; brought back as
    // Analysing, they would wait for a reply that no longer finds them.
    stop();
    // Clearing an empty list leaves an earlier undo and its running timer as they are. Otherwise
    // the new cards replace what could be undone before.
    if (!list.isEmpty()) {
        clearedCards = std::exchange(list, QList<Card>());
        undoTimer->start();
    }
    emit cleared();
    emit undoableChanged();
}

void AnalysisModel::undoClear()
{
    if (clearedCards.isEmpty())
        return;
    undoTimer->stop();
    const QList<Card> restored = std::exchange(clearedCards, QList<Card>());
    // Cards that came since are newer: these go below them, folded.
    const bool newer = !list.isEmpty();
    for (Card card : restored) {
        // The cards come newest first, so the oldest are lost when space runs out: with 48 newer
        // cards and 10 to restore, only the first two return.
        if (list.size() >= MaxCards)
            break;
        if (newer)
            card.view.expanded = false;
        // The ids are the old ones, but the new revisions differ from those a view drew before the
        // clear, so it draws the cards afresh.
        card.revision = card.contentRevision = ++lastRevision;
        list.append(card);
        emit cardAdded(card.id);
    }
    emit undoableChanged();
}

// Runs when the undo time is over. The remembered answers are not touched, so the same error can
// still reuse one.
void AnalysisModel::forgetCleared()
{
    if (clearedCards.isEmpty())
        return;
    clearedCards.clear();
    emit undoableChanged();
}

void AnalysisModel::fixSent(int id, const QString &command)
{
    Card *card = find(id);
    if (!card)
        return;
    // The command line corrected is what runs again; any other fix prepares
    // the ground for the command that failed.
    bool replaces = QuickFixRules::correctsCommandLine(card->origin.command, command);
    for (const QList<Suggestion> *offered : {&card->knownFixes, &card->answer.commands}) {
        for (const Suggestion &suggestion : *offered) {
            if (suggestion.command == command)
                replaces = replaces || suggestion.replacesCommand;
        }
    }
    card->fix.command = command;
    card->fix.rerun = replaces ? command : card->origin.command;
    card->fix.output.clear();
    card->fix.outcome = Outcome::FixRunning;
    changed(*card);
}

// Has to come before commandStarted() for the same line, which looks for cards in RerunRunning.
// The re-run line is empty when no fix was sent or the failed command is not known; nothing could
// be matched then.
void AnalysisModel::rerunSent(int id)
{
    Card *card = find(id);
    if (!card || card->fix.rerun.isEmpty())
        return;
    card->fix.outcome = Outcome::RerunRunning;
    changed(*card);
}

void AnalysisModel::commandStarted(QObject *pane, const QString &commandLine)
{
    if (!pane)
        return;
    // This test must precede panes[pane], which inserts the entry; otherwise the connection would
    // not be made. Removing the entry on destruction keeps a new pane at the same address from
    // inheriting its commands.
    if (!panes.contains(pane))
        connect(pane, &QObject::destroyed, this, [this, pane] { panes.remove(pane); });
    PaneCommands &commands = panes[pane];
    commands.running = commandLine;
    // Any new command ends the claim of an earlier re-run, so its errors are not counted on that
    // card. If several cards await this line, the newest takes it.
    commands.rerunCard = 0;
    const QString line = commandLine.trimmed();
    for (const Card &card : qAsConst(list)) {
        if (card.origin.pane == pane && card.fix.outcome == Outcome::RerunRunning
            && card.fix.rerun.trimmed() == line) {
            commands.rerunCard = card.id;
            break;
        }
    }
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
    commands.rerunCard = 0;

    const QString line = commandLine.trimmed();
    const auto sameCommand = [&](const Origin &origin) {
        // Numbers decide when both sides have one: a card for command 12 ignores the end of
        // command 13 even if the line is the same. Otherwise the trimmed lines are compared, and
        // an unknown command matches nothing.
        if (commandNumber != 0 && origin.commandNumber != 0)
            return origin.commandNumber == commandNumber;
        return !origin.command.isEmpty() && line == origin.command.trimmed();
    };
    // All cards of the pane are visited, because one command can have printed several errors.
    for (Card &card : list) {
        if (card.origin.pane != pane)
            continue;
        Origin &origin = card.origin;
        Fix &fix = card.fix;
        bool touched = false;
        if (fix.outcome == Outcome::FixRunning && line == fix.command.trimmed()) {
            fix.outcome = exitStatus == 0 ? Outcome::FixSucceeded : Outcome::FixFailed;
            fix.exitStatus = exitStatus;
            // The last 4000 characters are taken before cleaning, so what is kept can be shorter.
            // The end is kept, where the result of a command usually stands.
            fix.output = TerminalText::plain(output.right(MaxKeptOutput));
            touched = true;
        } else if (fix.outcome == Outcome::RerunRunning && line == fix.rerun.trimmed()) {
            fix.outcome = exitStatus == 0 ? Outcome::Fixed : Outcome::StillFailing;
            fix.rerunExitStatus = exitStatus;
            // Its error may be reported after it ended.
            commands.rerunCard = card.id;
            touched = true;
        }
        // Only a missing status is filled in, so a later run of the same line does not overwrite
        // how the failed one ended.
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
    // value() returns an empty record for an unknown pane without inserting one, so the result is
    // empty both there and when nothing is running.
    return panes.value(pane).running;
}

void AnalysisModel::nameCommand(QObject *pane, Report *report) const
{
    const auto commands = pane ? panes.constFind(pane) : panes.constEnd();
    if (commands == panes.constEnd())
        return;
    // A running command wins over the last finished one and has no exit status yet. If neither is
    // known, the report stays as the caller filled it.
    if (!commands->running.isEmpty()) {
        report->command = commands->running;
        report->hasExitStatus = false;
    } else if (!commands->lastFinished.isEmpty()) {
        report->command = commands->lastFinished;
        report->hasExitStatus = true;
        report->exitStatus = commands->lastExitStatus;
    }
}

void AnalysisModel::setExpanded(int id, bool expanded)
{
    Card *card = find(id);
    // Setting the same value again raises no signal, which spares the view a redraw and stops a
    // view that reports its own state back from looping.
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
