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
    if (!isAvailable()) {
        emit errorOccurred(QStringLiteral("OpenAI API key not configured"));
        return;
    }

    QNetworkRequest request(
        QUrl(apiRoot + QLatin1String("/v1/chat/completions"), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", QString(QLatin1String("Bearer ") + apiKey).toUtf8());
    networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson());
}

QString OpenAIClient::providerName() const
{
    return QStringLiteral("OpenAI");
}

bool OpenAIClient::isAvailable() const
{
    return !apiKey.isEmpty();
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
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        const QString message
            = masked(QStringLiteral("OpenAI API error: %1").arg(reply->errorString()), reply);
        ClientSupport::warn(message);
        emit errorOccurred(message);
        return;
    }
    processResponse(reply->readAll(), reply);
}

QJsonObject OpenAIClient::buildRequestPayload(const QString &prompt) const
{
    return ClientSupport::chatCompletionsPayload(model, temperature, maxTokens, systemPrompt,
                                                 prompt);
}

void OpenAIClient::processResponse(const QByteArray &data, const QNetworkReply *reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        emit errorOccurred(QStringLiteral("Invalid JSON response from OpenAI"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        emit errorOccurred(
            masked(QStringLiteral("OpenAI error: %1").arg(ClientSupport::errorObjectMessage(root)),
                   reply));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    if (content.isEmpty()) {
        emit errorOccurred(QStringLiteral("No response content from OpenAI"));
        return;
    }
    emit responseReceived(content);
}

QString OpenAIClient::masked(const QString &text, const QNetworkReply *reply) const
{
    QStringList keys{apiKey};
    if (reply) {
        // The key may have changed since the request was sent.
        const QByteArray sent = reply->request().rawHeader("Authorization");
        if (sent.startsWith("Bearer "))
            keys << QString::fromUtf8(sent.mid(7));
    }
    return ClientSupport::maskSecrets(text, keys);
}
