#include "lmstudioclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ai/clientsupport.h"

LMStudioClient::LMStudioClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &LMStudioClient::handleNetworkReply);
}

LMStudioClient::~LMStudioClient() = default;

void LMStudioClient::sendRequest(const QString &prompt)
{
    // The base URL comes from the settings as typed: joined as text, no
    // slash added or removed.
    QNetworkRequest request(QUrl(baseUrl + QLatin1String("/chat/completions"), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson());
}

QString LMStudioClient::providerName() const
{
    return QStringLiteral("LM Studio");
}

bool LMStudioClient::isAvailable() const
{
    return !baseUrl.isEmpty();
}

void LMStudioClient::setBaseUrl(const QString &url)
{
    baseUrl = url;
}

void LMStudioClient::setModelName(const QString &name)
{
    modelName = name;
}

void LMStudioClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void LMStudioClient::setSystemPrompt(const QString &prompt)
{
    systemPrompt = prompt;
}

void LMStudioClient::handleNetworkReply(QNetworkReply *reply)
{
    reply->deleteLater();

    switch (reply->error()) {
    case QNetworkReply::NoError: processResponse(reply->readAll()); return;
    case QNetworkReply::ConnectionRefusedError:
        emit errorOccurred(
            QStringLiteral("Cannot connect to LM Studio. Is it running on localhost:1234?"));
        return;
    case QNetworkReply::HostNotFoundError:
        emit errorOccurred(QStringLiteral("Cannot find LM Studio server."));
        return;
    case QNetworkReply::TimeoutError:
        emit errorOccurred(QStringLiteral("Request timed out. LM Studio might be busy."));
        return;
    default:
        emit errorOccurred(QStringLiteral("Network error: %1").arg(reply->errorString()));
        return;
    }
}

QJsonObject LMStudioClient::buildRequestPayload(const QString &prompt) const
{
    return ClientSupport::chatCompletionsPayload(modelName, temperature, maxTokens, systemPrompt,
                                                 prompt);
}

void LMStudioClient::processResponse(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        emit errorOccurred(QStringLiteral("Invalid JSON response from LM Studio"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        emit errorOccurred(
            QStringLiteral("LM Studio API error: %1").arg(ClientSupport::errorObjectMessage(root)));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    if (content.isEmpty()) {
        emit errorOccurred(QStringLiteral("No response content from LM Studio"));
        return;
    }
    emit responseReceived(content);
}
