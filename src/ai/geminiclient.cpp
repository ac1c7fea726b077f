/*
 * Sends prompts to Gemini's content generation, whole or streamed, and fetches the list of models
 * that can serve them. Both kinds of request share one network manager and the base class's reply
 * tracking, but each reply is connected to its own handler: chat replies end in a response or
 * error raised under the request's id, the listing in modelsListed(). The key travels in the URL's
 * query, which Qt's error strings may quote, so texts built from a reply pass through masked()
 * before they are logged or raised.
 */
#include "geminiclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "ai/clientsupport.h"

GeminiClient::GeminiClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    // No connection on the manager's finished(): each chat reply is connected
    // on its own, so the model-list reply never reaches handleNetworkReply().
}

GeminiClient::~GeminiClient() = default;

void GeminiClient::sendRequest(const QString &prompt)
{
    // Taken before the key check, because the refusal is raised under this id as well.
    const quint64 id = beginRequest();
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("Google Gemini API key not configured"));
        return;
    }

    // Streamed, the key follows the request for server-sent events.
    const QLatin1String query
        = streaming() ? QLatin1String("?alt=sse&key=") : QLatin1String("?key=");
    // The key must stay the query's last item: masked() recognizes these two beginnings and takes
    // the rest as the key. Another parameter after it would be read as part of the key, which then
    // no longer matches in error texts.
    QNetworkRequest request(QUrl(requestUrl() + query + apiKey, QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    const QByteArray body = QJsonDocument(buildRequestPayload(prompt)).toJson();
    QNetworkReply *reply = networkManager->post(request, body);
    // handleNetworkReply() asks takeReply() for this id, so the reply is tracked before the event
    // loop can report it finished.
    trackReply(reply, id);
    if (streaming())
        followStream(reply, EventStreamReader::Format::ServerSentEvents);
    // With this client as the context object, the connection ends when the client is destroyed,
    // and the lambda cannot run on a dead object.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleNetworkReply(reply); });
}

void GeminiClient::abortRequests()
{
    abortReplies();
}

QUrl GeminiClient::endpoint() const
{
    // requestUrl() ends before the query, so the key is not part of the address shown.
    return ClientSupport::endpointOf(requestUrl());
}

QString GeminiClient::requestUrl() const
{
    // The prefix is added to this copy only: the model stays as it was set.
    QString modelPath = model;
    // Accepts both spellings: "gemini-pro" becomes "models/gemini-pro", while a name that already
    // has the prefix, as the model list gives them, is not prefixed twice.
    if (!modelPath.startsWith(QLatin1String("models/")))
        modelPath.prepend(QLatin1String("models/"));
    return apiRoot + QLatin1String("/v1beta/") + modelPath
           + (streaming() ? QLatin1String(":streamGenerateContent")
                          : QLatin1String(":generateContent"));
}

QString GeminiClient::providerName() const
{
    return QStringLiteral("Google Gemini");
}

bool GeminiClient::isAvailable() const
{
    // Looks at the key alone, without asking the service whether it accepts it.
    return !apiKey.isEmpty();
}

void GeminiClient::setApiKey(const QString &key)
{
    // Requests under way keep the key in their URL, where masked() still finds it.
    apiKey = key;
}

void GeminiClient::setModel(const QString &name)
{
    model = name;
}

void GeminiClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void GeminiClient::setApiRoot(const QString &root)
{
    apiRoot = root;
}

// Asks for the models and answers through modelsListed(), later when a request is sent, but at
// once when there is no key.
void GeminiClient::listAvailableModels()
{
    if (!isAvailable()) {
        warn(QStringLiteral("Cannot list models: API key not configured"));
        // Emitted before this method returns, so a listener has to be connected before the call.
        // The empty list tells it that nothing is coming.
        emit modelsListed({});
        return;
    }

    // The key is the query's sole item here, which is the first of the two forms masked() knows.
    const QString urlText = apiRoot + QLatin1String("/v1/models?key=") + apiKey;
    QNetworkRequest request(QUrl(urlText, QUrl::TolerantMode));
    applyTransferTimeout(request);
    QNetworkReply *reply = networkManager->get(request);
    // Not a numbered request: the listing raises no signal of the interface.
    trackReply(reply, 0);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleModelsListReply(reply); });
}

void GeminiClient::handleNetworkReply(QNetworkReply *reply)
{
    // The reply is deleted once control is back in the event loop, so it can be read until then,
    // whichever return is taken.
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    QByteArray body;
    // A true result means the request is settled. Otherwise the body it filled in goes on to
    // processResponse(), unless the reply failed.
    if (concludeStream(reply, id, &body))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        // Asked before the general failure, because a timeout gets a text of its own and has no
        // body worth reading.
        if (timedOut(reply)) {
            const QString message = timeoutMessage(reply);
            warn(message);
            raiseError(id, message);
            return;
        }
        // Read once and kept, since it is needed for the log and again for the service's
        // explanation, and a second read would find nothing.
        body = ClientSupport::failedReplyBody(reply);
        QString message = masked(
            ClientSupport::withAddress(
                QStringLiteral("Google Gemini API error: %1").arg(reply->errorString()), reply),
            reply);
        // The log gets the transport error and the full body; the text raised to the user may
        // still be replaced below.
        warn(message);
        warn(QStringLiteral("Error response: ") + QString::fromUtf8(body), reply);

        // The service explains its refusals in the body; that text is more
        // use to the user than the status line, which also quotes the URL.
        const QString serverText
            = ClientSupport::shownServerText(masked(ClientSupport::serverMessage(body), reply));
        // Without an explanation in the body, the user gets the transport error that was logged
        // above.
        if (!serverText.isEmpty())
            message = masked(QStringLiteral("Google Gemini error: ") + serverText, reply);
        raiseError(id, message);
        return;
    }

    processResponse(body, reply, id);
}

void GeminiClient::handleModelsListReply(QNetworkReply *reply)
{
    reply->deleteLater();
    quint64 unnumbered = 0;
    if (!takeReply(reply, &unnumbered))
        return;
    // readModelsList() turns its failures into an empty list, so a listener hears back once for
    // each reply that takeReply() hands over.
    emit modelsListed(readModelsList(reply));
}

// Reads the names of the usable models out of the reply. An empty result may mean a failure or
// that no model fits; the log tells which.
QStringList GeminiClient::readModelsList(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        warn(QStringLiteral("Error fetching models: ") + reply->errorString(), reply);
        return {};
    }

    const QByteArray data = reply->readAll();
    // An empty body would fail to parse as well; the separate test gives the log a clearer reason.
    if (data.isEmpty()) {
        warn(QStringLiteral("Empty response from Gemini models API"));
        return {};
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        warn(QStringLiteral("JSON Parse error: %1 at offset %2")
                 .arg(parseError.errorString())
                 .arg(parseError.offset),
             reply);
        warn(QStringLiteral("Raw data: ") + QString::fromUtf8(data), reply);
        return {};
    }
    // Valid JSON can still be an array, which passes the parse check above but has no fields to
    // read.
    if (!doc.isObject()) {
        warn(QStringLiteral("Response is not a JSON object"));
        return {};
    }

    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("models"))) {
        warn(QStringLiteral("No 'models' field in response"));
        // The field names come from the network, so the reply is passed along to have its key
        // masked too.
        warn(QStringLiteral("Available keys: ") + root.keys().join(QLatin1String(", ")), reply);
        return {};
    }

    QStringList names;
    const QJsonArray models = root.value(QLatin1String("models")).toArray();
    for (const QJsonValue &entry : models) {
        const QJsonObject info = entry.toObject();
        QStringList methods;
        const QJsonArray methodValues
            = info.value(QLatin1String("supportedGenerationMethods")).toArray();
        for (const QJsonValue &method : methodValues)
            methods << method.toString();
        // Compares whole entries, so a model that lists just "streamGenerateContent" does not
        // count.
        const bool generates = methods.contains(QLatin1String("generateContent"));
        // Names come from the network and may end up in a request path:
        // only plain ones are handed on.
        static const QRegularExpression plainName(
            QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:/-]{0,99}$"));
        // "models/gemini-pro" fits the pattern; a name holding "?" or a space does not. A missing
        // name is empty and fails as well.
        const QString name = info.value(QLatin1String("name")).toString();
        if (generates && plainName.match(name).hasMatch())
            names << name;
        // Models left out of the result are logged too. The four values go into one arg() call, so
        // a "%1" inside a description is not taken for a place to fill.
        warn(QStringLiteral("Model: %1 | Display name: %2 | Description: %3 | "
                            "Supports generateContent: %4")
                 .arg(info.value(QLatin1String("name")).toString(),
                      info.value(QLatin1String("displayName")).toString(),
                      info.value(QLatin1String("description")).toString(),
                      generates ? QStringLiteral("yes") : QStringLiteral("no")),
             reply);
    }
    return names;
}

QJsonObject GeminiClient::buildRequestPayload(const QString &prompt) const
{
    QJsonObject part;
    // System prompt and user prompt travel as one text in one user turn: "A" and "B" are sent as
    // "A", a blank line, then "B".
    part.insert(QStringLiteral("text"), QString(systemPrompt + QLatin1String("\n\n") + prompt));

    QJsonObject content;
    content.insert(QStringLiteral("role"), QStringLiteral("user"));
    content.insert(QStringLiteral("parts"), QJsonArray{part});

    QJsonObject generationConfig;
    generationConfig.insert(QStringLiteral("temperature"), temperature);
    generationConfig.insert(QStringLiteral("maxOutputTokens"), maxTokens);

    QJsonArray safetySettings;
    // A setting names a single category, so each of the four gets its own object with the same
    // threshold.
    for (const char *category :
         {"HARM_CATEGORY_HARASSMENT", "HARM_CATEGORY_HATE_SPEECH",
          "HARM_CATEGORY_SEXUALLY_EXPLICIT", "HARM_CATEGORY_DANGEROUS_CONTENT"}) {
        QJsonObject setting;
        setting.insert(QStringLiteral("category"), QLatin1String(category));
        setting.insert(QStringLiteral("threshold"), QStringLiteral("BLOCK_NONE"));
        safetySettings.append(setting);
    }

    QJsonObject payload;
    payload.insert(QStringLiteral("contents"), QJsonArray{content});
    payload.insert(QStringLiteral("generationConfig"), generationConfig);
    payload.insert(QStringLiteral("safetySettings"), safetySettings);
    return payload;
}

// Ends in one raised signal whichever way it goes: an error for unreadable JSON, for an "error"
// field or for a missing text, otherwise the response.
void GeminiClient::processResponse(const QByteArray &data, const QNetworkReply *reply, quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // A failed parse gives a null document, while an array is valid JSON but no object; both are
    // refused.
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from Google Gemini"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        const QString serviceText = ClientSupport::errorObjectMessage(root);
        raiseError(id, masked(QStringLiteral("Google Gemini error: %1").arg(serviceText), reply));
        return;
    }

    // Each level may be absent: the conversions then give empty values, and control falls through
    // to the error at the end.
    const QJsonArray candidates = root.value(QLatin1String("candidates")).toArray();
    if (!candidates.isEmpty()) {
        const QJsonArray parts = candidates.at(0)
                                     .toObject()
                                     .value(QLatin1String("content"))
                                     .toObject()
                                     .value(QLatin1String("parts"))
                                     .toArray();
        if (!parts.isEmpty()) {
            const QString text = parts.at(0).toObject().value(QLatin1String("text")).toString();
            if (!text.isEmpty()) {
                // The last argument is true when the token limit ended the answer, so the text is
                // passed on but marked as cut short.
                raiseResponse(id, text, root.value(QLatin1String("modelVersion")).toString(),
                              finishReason(root) == QLatin1String("MAX_TOKENS"));
                return;
            }
        }
    }
    // Reached with no candidates, with a candidate that has no parts, and with an empty first
    // text.
    raiseError(id, QStringLiteral("No response content from Google Gemini"));
}

QString GeminiClient::finishReason(const QJsonObject &answer)
{
    // With no candidates, at(0) is an undefined value and the result is an empty string, which
    // readStreamEvent() takes as "not finished yet".
    return answer.value(QLatin1String("candidates"))
        .toArray()
        .at(0)
        .toObject()
        .value(QLatin1String("finishReason"))
        .toString();
}

// Adds one chunk to the answer and returns false when its data is no JSON object. No closing
// marker is looked for: a finish reason is what sets the end.
bool GeminiClient::readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                                   const QNetworkReply *reply) const
{
    // data: {"candidates":[{"content":{"parts":[{"text":"Run"}]}}],"modelVersion":"…"}
    // … the last one with "finishReason":"STOP" (or "MAX_TOKENS", "SAFETY", …)
    const QJsonDocument document = QJsonDocument::fromJson(event.data);
    if (!document.isObject())
        return false;
    const QJsonObject chunk = document.object();
    if (chunk.contains(QLatin1String("error"))) {
        // Masked twice on purpose: first the full service text, because shortening could cut a key
        // in half and make it unrecognizable, then the finished message.
        answer.failure = masked(
            QStringLiteral("Google Gemini error: ")
                + ClientSupport::shownServerText(masked(ClientSupport::errorText(chunk), reply)),
            reply);
        return true;
    }
    // Kept from the first chunk that names a model.
    if (answer.model.isEmpty())
        answer.model = chunk.value(QLatin1String("modelVersion")).toString();
    const QJsonArray parts = chunk.value(QLatin1String("candidates"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QLatin1String("content"))
                                 .toObject()
                                 .value(QLatin1String("parts"))
                                 .toArray();
    for (const QJsonValue &part : parts) {
        // A thinking model's thoughts are not the answer.
        if (!part.toObject().value(QLatin1String("thought")).toBool())
            answer.text += part.toObject().value(QLatin1String("text")).toString();
    }
    // Read after the text, because the last chunk can carry both. "Run", then " ls" with
    // "MAX_TOKENS", gives "Run ls" with ended and cutOff set.
    const QString reason = finishReason(chunk);
    if (!reason.isEmpty()) {
        answer.ended = true;
        answer.cutOff = reason == QLatin1String("MAX_TOKENS");
    }
    return true;
}

QString GeminiClient::masked(const QString &text, const QNetworkReply *reply) const
{
    // Without a reply, the current key is the one that gets masked.
    QStringList keys{apiKey};
    if (reply) {
        // The key may have changed since the request was sent.
        // The key is the query's last item: "key=…" or "alt=sse&key=…".
        const QString query = reply->request().url().query(QUrl::FullyDecoded);
        // The numbers are the lengths of the beginnings: "key=" has 4 characters, "alt=sse&key="
        // has 12, so "alt=sse&key=abc" yields "abc". Taking all that follows keeps a key whole
        // even if it contains "&". The decoded key is enough, as maskSecrets() derives the encoded
        // forms itself.
        if (query.startsWith(QLatin1String("key=")))
            keys << query.mid(4);
        else if (query.startsWith(QLatin1String("alt=sse&key=")))
            keys << query.mid(12);
    }
    return ClientSupport::maskSecrets(text, keys);
}

void GeminiClient::warn(const QString &text, const QNetworkReply *reply) const
{
    // The namespace must be written out: inside this class a bare warn() means this method, which
    // would call itself without end.
    ClientSupport::warn(masked(text, reply));
}
