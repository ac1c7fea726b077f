#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// One AI back end. sendRequest() returns at once; exactly one of the two
// signals follows each call: errorOccurred() before sendRequest() returns when
// the client is not configured (nothing is sent then), otherwise one signal
// when the HTTP reply has finished. Requests may overlap; each reply gets its
// own signal, in the order the replies finish, and answeringRequestId() tells
// which request a signal answers. A request the service does not answer
// within the transfer timeout (120 s) ends in errorOccurred() saying so; one
// stopped by abortRequests() ends in no signal at all.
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
    // While responseReceived() or errorOccurred() is being raised: the number
    // of the request it answers; 0 at any other time.
    quint64 answeringRequestId() const;
    // While responseReceived() is being raised: the model the reply says
    // answered (cleaned, at most a line), empty when it names none; empty at
    // any other time.
    QString answeringModel() const;

    // How long a request may go without the service sending anything before
    // it is given up. Tests shorten it; the program keeps 120 s.
    void setTransferTimeoutMs(int ms);
    int transferTimeoutMs() const;

signals:
    // The answer exactly as the service returned it; never empty.
    void responseReceived(const QString &response);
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
    // "<provider> did not answer within 120 seconds", after the timeout in use.
    QString timeoutMessage() const;

    // Raise the two signals for request `id`.
    // `model`: the model the reply names, as the service wrote it.
    void raiseResponse(quint64 id, const QString &response, const QString &model = QString());
    void raiseError(quint64 id, const QString &error);

private:
    quint64 requestCounter = 0;
    quint64 answering = 0;
    QString answeringModelName;
    int timeoutMs = 120000;
    QList<QPointer<QNetworkReply>> outstanding;
};
