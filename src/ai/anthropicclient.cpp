/*
 * Posts one prompt at a time to the messages endpoint and turns each reply, streamed or whole,
 * into the signals of the base class. sendRequest() numbers, posts and tracks a request; when it
 * finishes, the network manager calls handleNetworkReply(), which drops aborted replies, lets
 * concludeStream() settle a streamed answer and otherwise reports the failure or parses the JSON
 * body. While a stream is arriving, the base class passes its events to readStreamEvent(), which
 * collects them in a StreamedAnswer. Texts that may quote the API key pass through masked() before
 * they are raised.
 */
#include "anthropicclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include "ai/clientsupport.h"

AnthropicClient::AnthropicClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    // One connection serves all replies, aborted ones included, so the handler has to sort those
    // out through takeReply().
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &AnthropicClient::handleNetworkReply);
}

AnthropicClient::~AnthropicClient() = default;

void AnthropicClient::sendRequest(const QString &prompt)
{
    // Taken before the key check, so that a refused request has a number too and its error can be
    // matched to it.
    const quint64 id = beginRequest();
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("Anthropic API key not configured"));
        return;
    }

    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // masked() reads this header back from the reply to learn which key the request was sent with.
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    QJsonObject payload = buildRequestPayload(prompt);
    if (streaming()) {
        payload.insert(QStringLiteral("stream"), true);
        request.setRawHeader("Accept", "text/event-stream");
    }
    QNetworkReply *reply = networkManager->post(request, QJsonDocument(payload).toJson());
    // Must come before followStream(): progress signals take their request number from the
    // property set here, and abortReplies() stops only tracked replies.
    trackReply(reply, id);
    if (streaming())
        followStream(reply, EventStreamReader::Format::ServerSentEvents);
}

QString AnthropicClient::providerName() const
{
    return QStringLiteral("Anthropic");
}

bool AnthropicClient::isAvailable() const
{
    return !apiKey.isEmpty();
}

void AnthropicClient::abortRequests()
{
    abortReplies();
}

QUrl AnthropicClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

QString AnthropicClient::requestUrl() const
{
    // The root is joined as it stands, so it is expected without a trailing slash.
    return apiRoot + QLatin1String("/v1/messages");
}

void AnthropicClient::setApiKey(const QString &key)
{
    // Applies from the next request on; replies still under way keep the old key in their request.
    apiKey = key;
}

void AnthropicClient::setModel(const QString &name)
{
    model = name;
}

void AnthropicClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void AnthropicClient::setApiRoot(const QString &root)
{
    apiRoot = root;
}

void AnthropicClient::handleNetworkReply(QNetworkReply *reply)
{
    // Deletion is deferred, so the reply stays readable throughout this handler and is released on
    // each return path.
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    QByteArray body;
    // True means the outcome has been raised already. After false, body is filled only if the
    // reply has no error, hence the error check before it is used.
    if (concludeStream(reply, id, &body))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        // The service's own explanation, with the key masked before it is cut.
        const QString serverText = ClientSupport::shownServerText(
            masked(ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)), reply));
        // A timeout gets its own text. Other failures are masked once more as a whole, because
        // errorString() joins after the first masking.
        const QString message
            = timedOut(reply)
                  ? timeoutMessage(reply)
                  : masked(
                      ClientSupport::withServerMessage(
                          ClientSupport::withAddress(
                              QStringLiteral("Anthropic API error: %1").arg(reply->errorString()),
                              reply),
                          serverText),
                      reply);
        ClientSupport::warn(message);
        raiseError(id, message);
        return;
    }
    processResponse(body, reply, id);
}

QJsonObject AnthropicClient::buildRequestPayload(const QString &prompt) const
{
    QJsonObject payload;
    payload.insert(QStringLiteral("model"), model);
    payload.insert(QStringLiteral("temperature"), temperature);
    payload.insert(QStringLiteral("max_tokens"), maxTokens);
    payload.insert(QStringLiteral("system"), systemPrompt);
    // The system prompt has a member of its own here, not a message.
    payload.insert(QStringLiteral("messages"),
                   QJsonArray{ClientSupport::message(QStringLiteral("user"), prompt)});
    return payload;
}

void AnthropicClient::processResponse(const QByteArray &data, const QNetworkReply *reply,
                                      quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // An empty or broken body gives a null document, and a top-level array is not an object; both
    // end here.
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from Anthropic"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        raiseError(
            id,
            masked(
                QStringLiteral("Anthropic error: %1").arg(ClientSupport::errorObjectMessage(root)),
                reply));
        return;
    }

    // A missing or mistyped member converts to an empty value, so odd shapes reach the empty-text
    // error below. {"content":[{"text":"Run"}]} gives "Run".
    const QJsonArray content = root.value(QLatin1String("content")).toArray();
    const QString text = content.isEmpty()
                             ? QString()
                             : content.at(0).toObject().value(QLatin1String("text")).toString();
    if (text.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from Anthropic"));
        return;
    }
    // The stop reason "max_tokens" marks the answer as cut off; it is still delivered as a
    // response.
    raiseResponse(id, text, root.value(QLatin1String("model")).toString(),
                  root.value(QLatin1String("stop_reason")).toString()
                      == QLatin1String("max_tokens"));
}

bool AnthropicClient::readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                                      const QNetworkReply *reply) const
{
    // event: message_start        data: {"type":"message_start","message":{"model":"…"}}
    // event: content_block_delta  data: {"type":"content_block_delta",
    //                                    "delta":{"type":"text_delta","text":"Run"}}
    // event: message_delta        data: {"type":"message_delta","delta":{"stop_reason":"end_turn"}}
    // event: message_stop; ping; error data: {"type":"error","error":{"message":"Overloaded"}}
    const QJsonDocument document = QJsonDocument::fromJson(event.data);
    // False lets the base class keep the raw bytes, so that a plain JSON body sent instead of a
    // stream can still go to processResponse().
    if (!document.isObject())
        return false;
    const QJsonObject data = document.object();
    // The event's name wins; the type inside the data serves events that came without one.
    const QString type = event.name.isEmpty() ? data.value(QLatin1String("type")).toString()
                                              : QString::fromUtf8(event.name);
    const QJsonObject delta = data.value(QLatin1String("delta")).toObject();
    if (type == QLatin1String("content_block_delta")) {
        // Pieces are appended in order: "Run" and then " it" make "Run it". Deltas of other types
        // add no text.
        if (delta.value(QLatin1String("type")).toString() == QLatin1String("text_delta"))
            answer.text += delta.value(QLatin1String("text")).toString();
    } else if (type == QLatin1String("message_start")) {
        answer.model = data.value(QLatin1String("message"))
                           .toObject()
                           .value(QLatin1String("model"))
                           .toString();
    } else if (type == QLatin1String("message_delta")) {
        // This only notes the cut; the answer counts as complete once message_stop arrives, and
        // without that concludeStream() raises an error.
        if (delta.value(QLatin1String("stop_reason")).toString() == QLatin1String("max_tokens"))
            answer.cutOff = true;
    } else if (type == QLatin1String("message_stop")) {
        answer.ended = true;
    } else if (type == QLatin1String("error")) {
        // The service may quote the key it was given.
        answer.failure = masked(
            QStringLiteral("Anthropic error: %1")
                .arg(ClientSupport::shownServerText(masked(ClientSupport::errorText(data), reply))),
            reply);
    }
    // Types not handled above, such as ping, also count as protocol events, which makes the base
    // class stop keeping the raw bytes.
    return true;
}

QString AnthropicClient::masked(const QString &text, const QNetworkReply *reply) const
{
    // Both keys are needed: if the key changes from A to B during a request, its error may still
    // quote A.
    QStringList keys{apiKey};
    if (reply) // the key may have changed since the request was sent
        keys << QString::fromUtf8(reply->request().rawHeader("x-api-key"));
    return ClientSupport::maskSecrets(text, keys);
}
