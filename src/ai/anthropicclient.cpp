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
    if (!isAvailable()) {
        emit errorOccurred(QStringLiteral("Anthropic API key not configured"));
        return;
    }

    QNetworkRequest request(QUrl(apiRoot + QLatin1String("/v1/messages"), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson());
}

QString AnthropicClient::providerName() const
{
    return QStringLiteral("Anthropic");
}

bool AnthropicClient::isAvailable() const
{
    return !apiKey.isEmpty();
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

    if (reply->error() != QNetworkReply::NoError) {
        const QString message
            = masked(QStringLiteral("Anthropic API error: %1").arg(reply->errorString()), reply);
        ClientSupport::warn(message);
        emit errorOccurred(message);
        return;
    }
    processResponse(reply->readAll(), reply);
}

QJsonObject AnthropicClient::buildRequestPayload(const QString &prompt) const
{
    QJsonObject user;
    user.insert(QStringLiteral("role"), QStringLiteral("user"));
    user.insert(QStringLiteral("content"), prompt);

    QJsonObject payload;
    payload.insert(QStringLiteral("model"), model);
    payload.insert(QStringLiteral("temperature"), temperature);
    payload.insert(QStringLiteral("max_tokens"), maxTokens);
    payload.insert(QStringLiteral("system"), systemPrompt);
    payload.insert(QStringLiteral("messages"), QJsonArray{user});
    return payload;
}

void AnthropicClient::processResponse(const QByteArray &data, const QNetworkReply *reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        emit errorOccurred(QStringLiteral("Invalid JSON response from Anthropic"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        emit errorOccurred(masked(
            QStringLiteral("Anthropic error: %1").arg(ClientSupport::errorObjectMessage(root)),
            reply));
        return;
    }

    const QJsonArray content = root.value(QLatin1String("content")).toArray();
    const QString text = content.isEmpty()
                             ? QString()
                             : content.at(0).toObject().value(QLatin1String("text")).toString();
    if (text.isEmpty()) {
        emit errorOccurred(QStringLiteral("No response content from Anthropic"));
        return;
    }
    emit responseReceived(text);
}

QString AnthropicClient::masked(const QString &text, const QNetworkReply *reply) const
{
    QStringList keys{apiKey};
    if (reply) // the key may have changed since the request was sent
        keys << QString::fromUtf8(reply->request().rawHeader("x-api-key"));
    return ClientSupport::maskSecrets(text, keys);
}
