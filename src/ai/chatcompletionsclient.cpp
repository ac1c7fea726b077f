/*
 * Turns a prompt into a chat-completions POST and its reply into a response or an error raised
 * under the request's id. sendRequest() takes the id, posts, and registers the reply with the base
 * class; the manager's finished() signal later brings the reply to handleNetworkReply(), which
 * ends a stream, reports a transport failure or hands the body to processResponse(). In a streamed
 * answer, readStreamEvent() adds up the events one at a time. URL, headers and payload are built
 * at sending, so the setters act on later requests and leave those under way as they are.
 */
#include "chatcompletionsclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include "ai/clientsupport.h"

ChatCompletionsClient::ChatCompletionsClient(const Service &service, QObject *parent)
    : AIService(parent)
    , service(service)
    , networkManager(new QNetworkAccessManager(this))
    , apiRoot(service.apiRoot)
    , model(service.model)
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    // One connection on the manager covers the replies of all requests posted through it, failed
    // and aborted ones too, so sendRequest() must not connect a reply's own finished() to this
    // handler as well: it would run twice for one reply.
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &ChatCompletionsClient::handleNetworkReply);
}

ChatCompletionsClient::~ChatCompletionsClient() = default;

void ChatCompletionsClient::sendRequest(const QString &prompt)
{
    // The id is taken before the key is checked, so that the refusal below can be raised under it.
    const quint64 id = beginRequest();
    if (!service.local && !isAvailable()) {
        raiseError(id, service.name + QStringLiteral(" API key not configured"));
        return;
    }

    // The tolerant mode lets QUrl encode what a typed address may hold, such as a space, instead
    // of rejecting it.
    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!service.local)
        request.setRawHeader("Authorization", QString(QLatin1String("Bearer ") + apiKey).toUtf8());
    // setRawHeader() replaces a header of the same name, so the order counts: a service header
    // named "Authorization" would take the place of the Bearer token set above.
    for (const auto &header : service.headers)
        request.setRawHeader(header.first, header.second);
    QJsonObject payload = ClientSupport::chatCompletionsPayload(model, temperature, maxTokens,
                                                                systemPrompt, prompt);
    // Has to come before the post, which serializes the payload and takes the headers as they are
    // then.
    if (streaming()) {
        payload.insert(QStringLiteral("stream"), true);
        request.setRawHeader("Accept", "text/event-stream");
    }
    QNetworkReply *reply = networkManager->post(request, QJsonDocument(payload).toJson());
    // The reply must be tracked before control returns to the event loop, since
    // handleNetworkReply() gets the id back through takeReply().
    trackReply(reply, id);
    if (streaming())
        followStream(reply, EventStreamReader::Format::ServerSentEvents);
}

QString ChatCompletionsClient::providerName() const
{
    return service.name;
}

bool ChatCompletionsClient::isAvailable() const
{
    // Looks at the settings alone and contacts no server: a local service needs an address, a
    // cloud service needs a key.
    return service.local ? !apiRoot.isEmpty() : !apiKey.isEmpty();
}

void ChatCompletionsClient::abortRequests()
{
    abortReplies();
}

QUrl ChatCompletionsClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

bool ChatCompletionsClient::isLocalServer() const
{
    return service.local;
}

QString ChatCompletionsClient::requestUrl() const
{
    return apiRoot + service.path;
}

void ChatCompletionsClient::setApiKey(const QString &key)
{
    // Replies under way were sent with the earlier key; masked() finds that one in their request
    // header.
    apiKey = key;
}

void ChatCompletionsClient::setModel(const QString &name)
{
    model = name;
}

void ChatCompletionsClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void ChatCompletionsClient::setSystemPrompt(const QString &prompt)
{
    systemPrompt = prompt;
}

void ChatCompletionsClient::setApiRoot(const QString &root)
{
    apiRoot = root;
}

void ChatCompletionsClient::handleNetworkReply(QNetworkReply *reply)
{
    // Deletion waits for the event loop, so the reply stays readable to the end of this method,
    // and asking for it first covers the early returns.
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    QByteArray body;
    // Must run before the error check: it may settle the request by itself, and it is what fills
    // the body that processResponse() parses.
    if (concludeStream(reply, id, &body))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        reportFailure(reply, id);
        return;
    }
    processResponse(body, reply, id);
}

void ChatCompletionsClient::reportFailure(QNetworkReply *reply, quint64 id)
{
    // The service's own explanation, with the key masked before it is cut.
    const QString serverText = ClientSupport::shownServerText(
        masked(ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)), reply));
    // A timeout has its own text and leaves out the server's words. Otherwise the parts are joined
    // first and masked as a whole, since errorString() may quote the key too.
    const QString message
        = timedOut(reply)
              ? timeoutMessage(reply)
              : masked(ClientSupport::withServerMessage(
                           ClientSupport::withAddress(service.name + QStringLiteral(" API error: ")
                                                          + reply->errorString(),
                                                      reply),
                           serverText),
                       reply);
    ClientSupport::warn(message);
    raiseError(id, message);
}

// Used for whole answers and for stream events alike, so an override changes both. The callers
// mask the result.
QString ChatCompletionsClient::answerErrorText(const QString &message) const
{
    return service.name + QStringLiteral(" error: ") + message;
}

void ChatCompletionsClient::processResponse(const QByteArray &data, const QNetworkReply *reply,
                                            quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // Text that does not parse gives a null document; a valid array such as "[]" parses but is no
    // object, and is refused here too.
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from ") + service.name);
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        raiseError(id, masked(answerErrorText(ClientSupport::errorObjectMessage(root)), reply));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    // A missing "choices", a content that is no text and an empty answer all arrive here as an
    // empty string.
    if (content.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from ") + service.name);
        return;
    }
    // The last argument marks an answer the token limit cut short.
    raiseResponse(id, content, root.value(QLatin1String("model")).toString(),
                  finishReason(root) == QLatin1String("length"));
}

QString ChatCompletionsClient::finishReason(const QJsonObject &answer)
{
    // at(0) of an empty array is an undefined value, which the following conversions turn into an
    // empty string, so a missing list and a null reason read the same.
    return answer.value(QLatin1String("choices"))
        .toArray()
        .at(0)
        .toObject()
        .value(QLatin1String("finish_reason"))
        .toString();
}

// Adds one event to the answer. The result is false for data that is no JSON object; a reported
// error returns true, with its text in answer.failure.
bool ChatCompletionsClient::readStreamEvent(const EventStreamReader::Event &event,
                                            StreamedAnswer &answer,
                                            const QNetworkReply *reply) const
{
    // data: {"model":"…","choices":[{"delta":{"content":"Run"},"finish_reason":null}]}
    // … data: [DONE]
    if (event.data.trimmed() == "[DONE]") {
        // The end marker is no JSON, so it has to be caught before parsing. It leaves cutOff as an
        // earlier finish reason set it.
        answer.ended = true;
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(event.data);
    if (!document.isObject())
        return false;
    const QJsonObject chunk = document.object();
    if (chunk.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        answer.failure = masked(answerErrorText(ClientSupport::shownServerText(
                                    masked(ClientSupport::errorText(chunk), reply))),
                                reply);
        return true;
    }
    // The first name that is not empty stays; later chunks do not replace it.
    if (answer.model.isEmpty())
        answer.model = chunk.value(QLatin1String("model")).toString();
    const QJsonObject choice = chunk.value(QLatin1String("choices")).toArray().at(0).toObject();
    // Text is added before the finish reason is looked at, so a last chunk's text counts. "Run"
    // and then " ls" give "Run ls"; a delta without content adds nothing.
    answer.text += choice.value(QLatin1String("delta"))
                       .toObject()
                       .value(QLatin1String("content"))
                       .toString();
    const QString reason = finishReason(chunk);
    if (!reason.isEmpty()) {
        answer.ended = true;
        answer.cutOff = reason == QLatin1String("length");
    }
    return true;
}

QString ChatCompletionsClient::masked(const QString &text, const QNetworkReply *reply) const
{
    // An empty key, as a local server has, does no harm here: maskSecrets() skips it.
    QStringList keys{apiKey};
    if (reply) {
        // The key may have changed since the request was sent.
        const QByteArray sent = reply->request().rawHeader("Authorization");
        // "Bearer " is seven characters long, so "Bearer abc" yields "abc".
        if (sent.startsWith("Bearer "))
            keys << QString::fromUtf8(sent.mid(7));
    }
    return ClientSupport::maskSecrets(text, keys);
}
