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
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &AnthropicClient::handleNetworkReply);
}

AnthropicClient::~AnthropicClient() = default;

void AnthropicClient::sendRequest(const QString &prompt)
{
    const quint64 id = beginRequest();
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("Anthropic API key not configured"));
        return;
    }

    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    trackReply(networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson()),
               id);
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
    return apiRoot + QLatin1String("/v1/messages");
}

void AnthropicClient::setApiKey(const QString &key)
{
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
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    if (reply->error() != QNetworkReply::NoError) {
        // The service's own explanation, with the key masked before it is cut.
        const QString serverText = ClientSupport::shownServerText(
            masked(ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)), reply));
        const QString message
            = timedOut(reply)
                  ? timeoutMessage()
                  : masked(ClientSupport::withServerMessage(
                               QStringLiteral("Anthropic API error: %1").arg(reply->errorString()),
                               serverText),
                           reply);
        ClientSupport::warn(message);
        raiseError(id, message);
        return;
    }
    processResponse(reply->readAll(), reply, id);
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

    const QJsonArray content = root.value(QLatin1String("content")).toArray();
    const QString text = content.isEmpty()
                             ? QString()
                             : content.at(0).toObject().value(QLatin1String("text")).toString();
    if (text.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from Anthropic"));
        return;
    }
    raiseResponse(id, text, root.value(QLatin1String("model")).toString());
}

QString AnthropicClient::masked(const QString &text, const QNetworkReply *reply) const
{
    QStringList keys{apiKey};
    if (reply) // the key may have changed since the request was sent
        keys << QString::fromUtf8(reply->request().rawHeader("x-api-key"));
    return ClientSupport::maskSecrets(text, keys);
}
