#pragma once

#include "ai/aiservice.h"
#include "assist/commandrisk.h"
#include "assist/quickfixrules.h"
#include "shell/commandcontext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTimer;

// What the assistant knows: one card per detected error, newest first, at
// most MaxCards. A card holds the error and where it came from, its known
// fixes, the request made for it and what came back, and how a fix that ran
// from it ended. AssistantController feeds it (errors, the shell's command marks,
// fixes it typed) and the panel shows it; the model sends the requests
// itself, through the provider it is given, and matches each answer to its
// card.
//
// The same error (its distinct cleaned lines, directory and, where known,
// command) right after itself is counted on the card it repeats instead of
// making a card of its own; seen again within ReuseMinutes of an answer, it
// gets that answer at once instead of a new request, so a loop that prints
// one error costs one request. The error printed again by a card's re-run is
// counted on that card.
//
// Clear can be undone for UndoClearMs.
class AnalysisModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnalysisModel)

public:
    static constexpr int MaxCards = 50;
    static constexpr int ReuseMinutes = 30;
    static constexpr int UndoClearMs = 8000;
    // What is shown of a longer error or answer, and where commands are
    // taken from: laying out rich text takes about two seconds per million
    // characters, all of it on the GUI thread. A command past that point
    // gets no button: the user could not read where it came from.
    static constexpr int MaxShownCharacters = 100000;
    static QString shownText(const QString &text);

    enum class State {
        Waiting,   // not sent: automatic analysis is off
        Analysing, // the request is out; a streamed answer's text grows meanwhile
        Answered,
        Reused, // the answer of the same error a little earlier
        Failed,
        Stopped,
    };
    Q_ENUM(State)

    // How the last command run from a card ended, as far as the shell tells.
    enum class Outcome {
        None,
        FixRunning,
        FixSucceeded,
        FixFailed,
        RerunRunning,
        Fixed,
        StillFailing,
    };

    // A command offered on a card, with what running it may do.
    struct Suggestion
    {
        QString title; // empty for the answer's own commands
        QString command;
        CommandRisk::Assessment risk;
        // The failed command line corrected (see QuickFix::replacesCommand).
        bool replacesCommand = false;
    };

    // One detected error as the controller reports it.
    struct Report
    {
        QString errorText; // cleaned
        QString output;    // the output it was found in, as printed
        QString directory;
        QString tabCaption;
        QString lastCommand; // newest command of the history
        QObject *pane = nullptr;
        // What the shell told of the command that printed the output: nothing
        // (Untold: the card takes the pane's running or last command, when
        // its shell reported one), that none did (Shell), or the command
        // (Command: `command`, empty for a line the shell could not tell,
        // and its number in the pane, CommandContext::number).
        CommandContext::Source commandSource = CommandContext::Source::Untold;
        QString command;
        quint64 commandNumber = 0;
        bool hasExitStatus = false;
        int exitStatus = 0;
        // The user asked about it: its request goes whatever automatic
        // analysis is set to.
        bool asked = false;
    };

    // Where the error came from.
    struct Origin
    {
        QDateTime detectedAt;
        int repeats = 1;
        QString tabCaption;
        QPointer<QObject> pane;
        bool paneKnown = false; // the error came from a pane, maybe closed since
        QString command;
        // A command printed it whose line the shell could not tell: "a
        // command", with `command` empty.
        bool unnamedCommand = false;
        quint64 commandNumber = 0; // in its pane; 0: not known
        bool hasExitStatus = false;
        int exitStatus = 0;
        QString errorText;
        QString directory;
        // The newest command of the history when the command is not known.
        QString lastCommand;
        // The output around the error that belongs to its failure, cleaned
        // and bounded (FailureContext); told with the error unless the plain
        // prompt is asked for.
        QString failureOutput;
    };

    // The request as it left: the system message the client sends with
    // every prompt, the prompt (secrets withheld where they were), where it
    // went, and the kinds of what was withheld.
    struct Request
    {
        QString provider; // who was asked, or is to be asked
        QString systemMessage;
        QString prompt;
        QUrl address;
        QStringList withheld;
        bool offMachine = false;
    };

    // What came back.
    struct Answer
    {
        State state = State::Waiting;
        // For Answered and Reused; while Analysing, what has come of a
        // streamed answer so far, kept when it is Stopped or Failed.
        QString text;
        QString failure;            // what went wrong, for Failed
        QList<Suggestion> commands; // from a whole answer
        int reusedMinutes = 0;
        bool cutOff = false; // the provider stopped it at its length limit
    };

    // The fix typed from the card and how it ended.
    struct Fix
    {
        QString command;
        // What "Re-run" types: the fix itself when it was the failed command
        // line corrected, else the command that failed.
        QString rerun;
        QString output;
        int exitStatus = 0;
        int rerunExitStatus = 0;
        Outcome outcome = Outcome::None;
    };

    // How the panel shows the card.
    struct View
    {
        bool expanded = true;
        bool showWholeError = false;
    };

    struct Card
    {
        int id = 0;
        // Rises with every change of the card: a view redraws when it
        // differs from the one it drew. contentRevision rises with every
        // change but a repeat counted (origin.repeats) and a streamed
        // answer's text growing (answer.text while Analysing, once it has
        // some), which leave the rest of the card as it was.
        quint64 revision = 0;
        quint64 contentRevision = 0;

        Origin origin;
        QList<Suggestion> knownFixes;
        Request request;
        Answer answer;
        Fix fix;
        View view;
    };

    explicit AnalysisModel(QObject *parent = nullptr);
    ~AnalysisModel() override;

    // Newest first.
    const QList<Card> &cards() const { return list; }
    // Null when the card is gone.
    const Card *card(int id) const;

    // The provider new requests go to; answers of earlier ones still find
    // their cards. Every provider that may answer must have been watched.
    void setService(AIService *service);
    void watch(AIService *service);
    AIService *service() const { return current; }

    // Adds a card for a detected error, or counts it on the newest card
    // when it is the same error; returns the card's id. Sends the request
    // unless automatic analysis is off or an answer can be reused.
    int addError(const Report &report);

    // Sends the card's request (again): "Analyse", "Retry", "Ask again".
    // With whatWasTried, the fix that ran and its output go with it.
    void analyse(int id, bool whatWasTried = false);
    // Stops the current provider's outstanding requests; their cards say so.
    void stop();
    // Removes every card and stops what is outstanding; undoClear() brings
    // the cards back (stopped) until UndoClearMs have passed or the next
    // clear.
    void clear();
    void undoClear();
    // How many cards undoClear() would bring back; 0 when it is too late.
    int undoableCount() const { return clearedCards.size(); }
    // Who was asked, one entry per request still out.
    QStringList providersInFlight() const;

    // A fix from this card was typed into its pane.
    void fixSent(int id, const QString &command);
    // The card's failed command was typed again.
    void rerunSent(int id);
    // The shell of a pane began and ended a command (shell integration). A
    // card whose command it was gets its exit status: the card's command
    // number tells, where both are known (not 0), else its line.
    void commandStarted(QObject *pane, const QString &commandLine);
    void commandFinished(QObject *pane, const QString &commandLine, int exitStatus,
                         const QString &output, quint64 commandNumber = 0);
    // The pane's shell no longer reports its commands: what it said of them
    // no longer holds.
    void integrationEnded(QObject *pane);
    // The command running in a pane, and the last one that ended there.
    QString runningCommand(QObject *pane) const;
    // Names in the report the command running in the pane now, else the
    // last one that ended there with its status: taken when the output that
    // holds an error arrives, before the user can start the next command.
    void nameCommand(QObject *pane, Report *report) const;

    void setExpanded(int id, bool expanded);
    void setShowWholeError(int id, bool whole);

    // Whether a request to this address leaves the machine.
    static bool leavesMachine(const QUrl &address);

signals:
    void cardAdded(int id);
    void cardChanged(int id);
    void cardRemoved(int id);
    void cleared();
    // A request was sent for the card, or is waiting for the user.
    void analysisStarted(int id);
    void analysisWaiting(int id);
    // A request ended: answered, failed or stopped. The card may be gone.
    void analysisEnded(int id, AnalysisModel::State state);
    // What undoClear() would bring back changed.
    void undoableChanged();

private:
    struct Outstanding
    {
        QPointer<AIService> service;
        quint64 number = 0;
        int card = 0;
    };
    struct PaneCommands
    {
        QString running;
        QString lastFinished;
        int lastExitStatus = 0;
        QString lastOutput;
        // The card whose re-run is the command running here, or the last
        // one that ended: what it prints is that card's error again.
        int rerunCard = 0;
    };
    struct ReusableAnswer
    {
        QString answer;
        QDateTime answeredAt;
        bool cutOff = false;
    };

    Card *find(int id);
    // Every change of a card ends here: its revision rises and the view
    // hears of it. A repeat counted and nothing else is a smaller change.
    enum class Change { Content, RepeatCounted, AnswerGrew };
    void changed(Card &card, Change change = Change::Content);
    void onProgress(AIService *service, const QString &textSoFar);
    void onResponse(AIService *service, const QString &response);
    void onError(AIService *service, const QString &error);
    // The card a signal of the service is for (null when it is gone); a
    // final one ends the request, and analysisEnded() is to be raised.
    Card *cardForReply(AIService *service, int *id, bool final = true);
    static QString errorKey(const Origin &origin);
    static QString reuseKey(const Origin &origin);
    Card *repeatOf(const Origin &origin, const QString &key);
    void forgetCleared();
    void rememberAnswer(const QString &key, const QString &answer, bool cutOff);
    QList<Suggestion> suggestionsFrom(const QList<QuickFix> &fixes) const;
    static QList<Suggestion> answerCommands(const QString &answer, const Origin &origin,
                                            bool cutOff);

    QList<Card> list;
    int nextId = 1;
    quint64 lastRevision = 0;
    QPointer<AIService> current;
    QList<QPointer<AIService>> watched;
    QList<Outstanding> outstanding;
    QHash<QString, ReusableAnswer> answers;
    QHash<QObject *, PaneCommands> panes;
    QList<Card> clearedCards;
    QTimer *undoTimer = nullptr;
};
