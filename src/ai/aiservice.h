#pragma once

#include "ai/eventstreamreader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// One AI back end. sendRequest() returns at once; exactly one of the two
// final signals, responseReceived() or errorOccurred(), follows each call:
// errorOccurred() before sendRequest() returns when the client is not
// configured (nothing is sent then), otherwise one signal when the HTTP reply
// has finished. Requests may overlap; each reply gets its own signal, in the
// order the replies finish, and answeringRequestId() tells which request a
// signal answers.
//
// A streamed request (setStreaming) also raises responseProgress() with the
// text so far, any number of times, as the answer arrives, and never after
// its final signal. A stream that breaks off after some text (the connection
// lost, an error event from the service) still ends in errorOccurred(); what
// it showed is the caller's to keep. A request the service sends nothing for
// during the transfer timeout (120 s; each piece that arrives starts it
// again) ends in errorOccurred() saying so; one stopped by abortRequests()
// ends in no signal at all, progress included.
class AIService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIService)

public:
    explicit AIService(QObject *parent = nullptr);
    ~AIService() override;

    virtual void sendRequest(const QString &prompt) = 0;
    // Display name, used in the status texts.
    virtual QString providerName() const = 0;
    // Whether the client is configured enough to send; never contacts the service.
    virtual bool isAvailable() const = 0;

    // Stops every request of this client that is still outstanding: none of
    // them raises a signal afterwards.
    virtual void abortRequests() = 0;
    // Where this client's requests go, without any key or secret (scheme,
    // host, port, path), e.g. for showing it and for telling whether a
    // prompt leaves this machine.
    virtual QUrl endpoint() const = 0;
    // Whether this client asks a server the user runs (LM Studio, Ollama):
    // its prompts leave the machine only when its address is elsewhere. A
    // cloud service's always do, whatever address a test or a proxy gives
    // it; so does every client that does not say otherwise.
    virtual bool isLocalServer() const;
    // The instructions the client sends with every prompt (as a system
    // message, or before the prompt where the service takes none), for
    // showing what was sent; empty for a client that sends none.
    virtual QString systemMessage() const;

    // Requests are numbered from 1 in the order sendRequest() is called on
    // this client (also a request refused at once for a missing key gets its
    // number).
    quint64 lastRequestId() const;
    // While responseReceived(), errorOccurred() or responseProgress() is
    // being raised: the number of the request it is about; 0 at any other
    // time.
    quint64 answeringRequestId() const;
    // While responseReceived() is being raised: the model the reply says
    // answered (cleaned, at most a line), empty when it names none; empty at
    // any other time.
    QString answeringModel() const;

    // While responseReceived() is being raised: whether the service says it
    // stopped the answer at its length limit (the request's token limit), so
    // that its end is missing; false at any other time.
    bool answeringCutOff() const;

    // How long a request may go without the service sending anything before
    // it is given up. Tests shorten it; the program keeps 120 s.
    void setTransferTimeoutMs(int ms);
    int transferTimeoutMs() const;

    // Whether requests ask for the answer in pieces as the model writes it.
    // Off until set, and then each request goes exactly as it did before
    // streaming existed; the program sets it from the ai/streamAnswers
    // setting. A server that answers a streamed request with one JSON body
    // is read as before.
    void setStreaming(bool on);
    bool streaming() const;

signals:
    // The answer exactly as the service returned it; never empty.
    void responseReceived(const QString &response);
    // While a streamed answer arrives: all of its text so far, as the service
    // wrote it, longer than the last time; never empty.
    void responseProgress(const QString &textSoFar);
    // A short human-readable failure text; never carries an API key.
    void errorOccurred(const QString &error);

protected:
    // Gives the request that sendRequest() is starting its number.
    quint64 beginRequest();
    // Puts the transfer timeout on a request about to be sent.
    void applyTransferTimeout(QNetworkRequest &request) const;
    // Attaches the request's number to its reply and keeps the reply among
    // the outstanding ones until it is handled or aborted.
    void trackReply(QNetworkReply *reply, quint64 id);
    // Called first by a reply handler: false when the reply was stopped by
    // abortReplies() (nothing may be raised for it then); otherwise the
    // reply leaves the outstanding ones and *id is its request's number (0
    // for a reply this client never sent).
    bool takeReply(QNetworkReply *reply, quint64 *id);
    // Aborts every outstanding reply so that its handler raises nothing.
    void abortReplies();
    // Whether a failed reply was given up by the transfer timeout.
    static bool timedOut(const QNetworkReply *reply);
    // "<provider> at <host>:<port> did not answer within 120 seconds", after
    // the timeout in use and the address the reply went to.
    QString timeoutMessage(const QNetworkReply *reply) const;

    // Raise the signals for request `id`.
    // `model`: the model the reply names, as the service wrote it;
    // `cutOff`: the service stopped the answer at its length limit.
    void raiseResponse(quint64 id, const QString &response, const QString &model = QString(),
                       bool cutOff = false);
    void raiseError(quint64 id, const QString &error);
    void raiseProgress(quint64 id, const QString &textSoFar);

    // What a client made of a streamed answer's events so far.
    struct StreamedAnswer
    {
        QString text;
        QString model;       // as the service names it
        QString failure;     // the whole error text, when the service sent an error
        bool ended = false;  // the service said the answer is complete
        bool cutOff = false; // ... at its length limit
    };
    // Follows a tracked reply whose request asked for a stream: reads what
    // arrives (not the body of an HTTP error status, left for the failure's
    // text), hands each event to readStreamEvent() and raises
    // responseProgress() as the text grows.
    void followStream(QNetworkReply *reply, EventStreamReader::Format format);
    // The client's reading of one event; false when it is not one of the
    // protocol's (a line of a JSON body sent instead of a stream, say).
    virtual bool readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                                 const QNetworkReply *reply) const;
    // Called by a reply handler after takeReply(). For a followed reply that
    // brought a stream, raises its outcome (the answer; the service's error;
    // no content; or that it ended before the answer was complete) and
    // returns true. Otherwise returns false for the client to read the reply
    // as ever: a failure (transport, timeout, HTTP error status) as it is,
    // or, without one, the JSON body in *body.
    bool concludeStream(QNetworkReply *reply, quint64 id, QByteArray *body);

private:
    struct Stream
    {
        EventStreamReader reader;
        StreamedAnswer answer;
        QByteArray received; // every byte, until an event of the protocol came
        bool events = false;
        int shown = 0; // the length of the text last raised
    };
    void readStream(QNetworkReply *reply);
    void take(Stream &stream, const QVector<EventStreamReader::Event> &events,
              const QNetworkReply *reply) const;

    quint64 requestCounter = 0;
    quint64 answering = 0;
    QString answeringModelName;
    bool answeringCut = false;
    int timeoutMs = 120000;
    bool streamed = false;
    QList<QPointer<QNetworkReply>> outstanding;
    QHash<const QNetworkReply *, Stream> streams;
};
