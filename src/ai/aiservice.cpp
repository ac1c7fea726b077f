#include "aiservice.h"

#include <QJsonArray>
#include <QJsonDocument>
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

bool AIService::answeringCutOff() const
{
    return answeringCut;
}

void AIService::setStreaming(bool on)
{
    streamed = on;
}

bool AIService::streaming() const
{
    return streamed;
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
    if (reply->property(AbortedProperty).toBool()) {
        streams.remove(reply);
        return false;
    }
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
    streams.clear();
}

bool AIService::timedOut(const QNetworkReply *reply)
{
    // Qt gives up a request past its transfer timeout by cancelling it; the
    // client's own cancellations (abortReplies) never reach this question.
    return reply->error() == QNetworkReply::OperationCanceledError;
}

QString AIService::timeoutMessage(const QNetworkReply *reply) const
{
    const QString seconds = QLocale::c().toString(timeoutMs / 1000.0, 'g', 6);
    const QString address = ClientSupport::hostAndPort(reply->url());
    const QString who = address.isEmpty() ? providerName()
                                          : QStringLiteral("%1 at %2").arg(providerName(), address);
    return QStringLiteral("%1 did not answer within %2 seconds").arg(who, seconds);
}

void AIService::raiseResponse(quint64 id, const QString &response, const QString &model,
                              bool cutOff)
{
    // Kept and restored: a slot may start another request that is refused
    // at once, inside this signal. A slot may also delete the client.
    const QPointer<AIService> self(this);
    const quint64 previous = answering;
    const QString previousModel = answeringModelName;
    const bool previousCut = answeringCut;
    answering = id;
    // The name comes from the network: one clean line.
    answeringModelName = ClientSupport::shownServerText(model);
    answeringCut = cutOff;
    emit responseReceived(response);
    if (self) {
        answering = previous;
        answeringModelName = previousModel;
        answeringCut = previousCut;
    }
}

void AIService::raiseProgress(quint64 id, const QString &textSoFar)
{
    const QPointer<AIService> self(this);
    const quint64 previous = answering;
    answering = id;
    emit responseProgress(textSoFar);
    if (self)
        answering = previous;
}

void AIService::followStream(QNetworkReply *reply, EventStreamReader::Format format)
{
    Stream stream;
    stream.reader = EventStreamReader(format);
    streams.insert(reply, stream);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readStream(reply); });
}

bool AIService::readStreamEvent(const EventStreamReader::Event &, StreamedAnswer &,
                                const QNetworkReply *) const
{
    return false;
}

void AIService::take(Stream &stream, const QVector<EventStreamReader::Event> &events,
                     const QNetworkReply *reply) const
{
    for (const EventStreamReader::Event &event : events) {
        // Nothing after the end or an error counts.
        if (stream.answer.ended || !stream.answer.failure.isEmpty())
            return;
        if (readStreamEvent(event, stream.answer, reply) && !stream.events) {
            stream.events = true;
            stream.received.clear();
        }
    }
}

void AIService::readStream(QNetworkReply *reply)
{
    const auto found = streams.find(reply);
    if (found == streams.end() || reply->property(AbortedProperty).toBool())
        return;
    // An HTTP error's body explains the failure; it is read when it is raised.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
        return;
    Stream &stream = found.value();
    const QByteArray bytes = reply->readAll();
    if (!stream.events)
        stream.received += bytes;
    take(stream, stream.reader.read(bytes), reply);
    if (stream.answer.text.size() <= stream.shown || !stream.answer.failure.isEmpty())
        return;
    stream.shown = stream.answer.text.size();
    // Last: a slot may stop the request or delete the client.
    const QString text = stream.answer.text;
    raiseProgress(reply->property(RequestIdProperty).toULongLong(), text);
}

bool AIService::concludeStream(QNetworkReply *reply, quint64 id, QByteArray *body)
{
    const auto found = streams.find(reply);
    if (found == streams.end()) {
        if (reply->error() == QNetworkReply::NoError)
            *body = reply->readAll();
        return false;
    }
    Stream stream = found.value();
    streams.erase(found);
    const bool delivered = reply->error() == QNetworkReply::NoError;
    if (delivered && stream.answer.failure.isEmpty()) {
        const QByteArray rest = reply->readAll();
        if (!stream.events)
            stream.received += rest;
        take(stream, stream.reader.read(rest) + stream.reader.finish(), reply);
    }
    if (!stream.events && delivered) {
        // A body of JSON pieces (Gemini without server-sent events) is a
        // stream too; any other body is read as an answer of one piece.
        const QJsonDocument document = QJsonDocument::fromJson(stream.received);
        QVector<EventStreamReader::Event> pieces;
        const QJsonArray array = document.array();
        for (const QJsonValue &piece : array) {
            if (piece.isObject())
                pieces.append(
                    {QByteArray(), QJsonDocument(piece.toObject()).toJson(QJsonDocument::Compact)});
        }
        take(stream, pieces, reply);
        if (!stream.events) {
            *body = stream.received;
            return false;
        }
    }
    if (!stream.answer.failure.isEmpty()) {
        raiseError(id, stream.answer.failure);
        return true;
    }
    if (!delivered)
        return false;
    if (stream.answer.text.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from ") + providerName());
        return true;
    }
    if (!stream.answer.ended) {
        raiseError(id, providerName()
                           + QStringLiteral(" stopped sending before the answer was complete"));
        return true;
    }
    raiseResponse(id, stream.answer.text, stream.answer.model, stream.answer.cutOff);
    return true;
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
