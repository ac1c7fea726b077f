#include "aiservice.h"

#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "ai/clientsupport.h"

namespace {

// Properties on a reply: its request's number, and that abortReplies()
// stopped it.
const char RequestIdProperty[] = "quillonRequestId";
const char AbortedProperty[] = "quillonAborted";

} // namespace

AIService::AIService(QObject *parent)
    : QObject(parent)
{
}

AIService::~AIService() = default;

bool AIService::isLocalServer() const
{
    return false;
}

QString AIService::systemMessage() const
{
    return QString();
}

quint64 AIService::lastRequestId() const
{
    return requestCounter;
}

quint64 AIService::answeringRequestId() const
{
    return answering;
}

QString AIService::answeringModel() const
{
    return answeringModelName;
}

void AIService::setTransferTimeoutMs(int ms)
{
    timeoutMs = ms;
}

int AIService::transferTimeoutMs() const
{
    return timeoutMs;
}

quint64 AIService::beginRequest()
{
    return ++requestCounter;
}

void AIService::applyTransferTimeout(QNetworkRequest &request) const
{
    request.setTransferTimeout(timeoutMs);
}

void AIService::trackReply(QNetworkReply *reply, quint64 id)
{
    reply->setProperty(RequestIdProperty, id);
    outstanding.append(reply);
}

bool AIService::takeReply(QNetworkReply *reply, quint64 *id)
{
    outstanding.removeAll(reply);
    // Released ones go too, so the list never grows with dead entries.
    outstanding.removeAll(QPointer<QNetworkReply>());
    if (reply->property(AbortedProperty).toBool())
        return false;
    *id = reply->property(RequestIdProperty).toULongLong();
    return true;
}

void AIService::abortReplies()
{
    // abort() finishes the reply at once, and its handler runs inside the
    // call: the mark must be on it before.
    const QList<QPointer<QNetworkReply>> replies = outstanding;
    outstanding.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (!reply)
            continue;
        reply->setProperty(AbortedProperty, true);
        reply->abort();
    }
}

bool AIService::timedOut(const QNetworkReply *reply)
{
    // Qt gives up a request past its transfer timeout by cancelling it; the
    // client's own cancellations (abortReplies) never reach this question.
    return reply->error() == QNetworkReply::OperationCanceledError;
}

QString AIService::timeoutMessage() const
{
    const QString seconds = QLocale::c().toString(timeoutMs / 1000.0, 'g', 6);
    return QStringLiteral("%1 did not answer within %2 seconds").arg(providerName(), seconds);
}

void AIService::raiseResponse(quint64 id, const QString &response, const QString &model)
{
    // Kept and restored: a slot may start another request that is refused
    // at once, inside this signal. A slot may also delete the client.
    const QPointer<AIService> self(this);
    const quint64 previous = answering;
    const QString previousModel = answeringModelName;
    answering = id;
    // The name comes from the network: one clean line.
    answeringModelName = ClientSupport::shownServerText(model);
    emit responseReceived(response);
    if (self) {
        answering = previous;
        answeringModelName = previousModel;
    }
}

void AIService::raiseError(quint64 id, const QString &error)
{
    const QPointer<AIService> self(this);
    const quint64 previous = answering;
    answering = id;
    emit errorOccurred(error);
    if (self)
        answering = previous;
}
