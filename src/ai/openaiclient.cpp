/*
 * Sends prompts to a chat completions endpoint with a bearer key and raises the answer or an error
 * under the id of the request. The id travels from beginRequest through trackReply and takeReply
 * to processResponse. The reply travels along with it, because error text may repeat the key and
 * masked needs the reply's request to know which key was sent. Text taken from an error passes
 * through masked before it is logged or raised.
 */
#include "openaiclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include "ai/clientsupport.h"

OpenAIClient::OpenAIClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &OpenAIClient::handleNetworkReply);
}

OpenAIClient::~OpenAIClient() = default;

void OpenAIClient::sendRequest(const QString &prompt)
{
    const quint64 id = beginRequest();
    // Without a key nothing is sent, and the caller still gets an error under the id just taken.
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("OpenAI API key not configured"));
        return;
    }

    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The prefix must stay as it is written here: masked looks for the same seven characters to
    // find the key again.
    request.setRawHeader("Authorization", QString(QLatin1String("Bearer ") + apiKey).toUtf8());
    trackReply(networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson()),
               id);
}

QString OpenAIClient::providerName() const
{
    return QStringLiteral("OpenAI");
}

bool OpenAIClient::isAvailable() const
{
    return !apiKey.isEmpty();
}

void OpenAIClient::abortRequests()
{
    abortReplies();
}

QUrl OpenAIClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

QString OpenAIClient::requestUrl() const
{
    return apiRoot + QLatin1String("/v1/chat/completions");
}

void OpenAIClient::setApiKey(const QString &key)
{
    apiKey = key;
}

void OpenAIClient::setModel(const QString &name)
{
    model = name;
}

void OpenAIClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void OpenAIClient::setApiRoot(const QString &root)
{
    apiRoot = root;
}

void OpenAIClient::handleNetworkReply(QNetworkReply *reply)
{
    // Deferred, so the reply and its request can still be read below, also by masked.
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    if (reply->error() != QNetworkReply::NoError) {
        // The service's own explanation, with the key masked before it is cut.
        const QString serverText = ClientSupport::shownServerText(
            masked(ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)), reply));
        // A timeout gets its own message and drops the server text. Otherwise the whole message is
        // masked again, since errorString has been added to the text masked above.
        const QString message
            = timedOut(reply)
                  ? timeoutMessage()
                  : masked(ClientSupport::withServerMessage(
                               QStringLiteral("OpenAI API error: %1").arg(reply->errorString()),
                               serverText),
                           reply);
        ClientSupport::warn(message);
        raiseError(id, message);
        return;
    }
    processResponse(reply->readAll(), reply, id);
}

QJsonObject OpenAIClient::buildRequestPayload(const QString &prompt) const
{
    return ClientSupport::chatCompletionsPayload(model, temperature, maxTokens, systemPrompt,
                                                 prompt);
}

void OpenAIClient::processResponse(const QByteArray &data, const QNetworkReply *reply, quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from OpenAI"));
        return;
    }

    const QJsonObject root = doc.object();
    // Tested before the content, so a reply that reports an error is not taken for one that is
    // merely empty.
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        raiseError(
            id,
            masked(QStringLiteral("OpenAI error: %1").arg(ClientSupport::errorObjectMessage(root)),
                   reply));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    if (content.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from OpenAI"));
        return;
    }
    raiseResponse(id, content, root.value(QLatin1String("model")).toString());
}

QString OpenAIClient::masked(const QString &text, const QNetworkReply *reply) const
{
    // The current key is in the list even without a reply, so a null reply is allowed.
    QStringList keys{apiKey};
    if (reply) {
        // The key may have changed since the request was sent.
        const QByteArray sent = reply->request().rawHeader("Authorization");
        // "Bearer " has 7 characters, so mid(7) of "Bearer abc" leaves "abc". With an unchanged
        // key the list simply holds it twice.
        if (sent.startsWith("Bearer "))
            keys << QString::fromUtf8(sent.mid(7));
    }
    return ClientSupport::maskSecrets(text, keys);
}
