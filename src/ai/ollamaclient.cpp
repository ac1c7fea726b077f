#include "ollamaclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ai/clientsupport.h"

OllamaClient::OllamaClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &OllamaClient::handleNetworkReply);
}

OllamaClient::~OllamaClient() = default;

void OllamaClient::sendRequest(const QString &prompt)
{
    if (!isAvailable()) {
        emit errorOccurred(QStringLiteral("Ollama not configured"));
        return;
    }

    // The base URL comes from the settings as typed: joined as text, no
    // slash added or removed.
    QNetworkRequest request(QUrl(baseUrl + QLatin1String("/generate"), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson());
}

QString OllamaClient::providerName() const
{
    return QStringLiteral("Ollama");
}

bool OllamaClient::isAvailable() const
{
    return !baseUrl.isEmpty() && !modelName.isEmpty();
}

void OllamaClient::setBaseUrl(const QString &url)
{
    baseUrl = url;
}

void OllamaClient::setModelName(const QString &name)
{
    modelName = name;
}

void OllamaClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void OllamaClient::handleNetworkReply(QNetworkReply *reply)
{
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        const QString message = QStringLiteral("Ollama API error: %1").arg(reply->errorString());
        ClientSupport::warn(message);
        emit errorOccurred(message);
        return;
    }
    processResponse(reply->readAll());
}

QJsonObject OllamaClient::buildRequestPayload(const QString &prompt) const
{
    QJsonObject options;
    options.insert(QStringLiteral("temperature"), temperature);

    QJsonObject payload;
    payload.insert(QStringLiteral("model"), modelName);
    payload.insert(QStringLiteral("stream"), false);
    payload.insert(QStringLiteral("prompt"),
                   QString(systemPrompt + QLatin1String("\n\n") + prompt));
    payload.insert(QStringLiteral("options"), options);
    return payload;
}

void OllamaClient::processResponse(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        emit errorOccurred(QStringLiteral("Invalid JSON response from Ollama"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // Ollama reports its errors as plain text.
        emit errorOccurred(
            QStringLiteral("Ollama error: %1").arg(root.value(QLatin1String("error")).toString()));
        return;
    }

    const QString text = root.value(QLatin1String("response")).toString();
    if (text.isEmpty()) {
        emit errorOccurred(QStringLiteral("No response content from Ollama"));
        return;
    }
    emit responseReceived(text);
}
