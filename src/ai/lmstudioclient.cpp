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
    const quint64 id = beginRequest();
    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    trackReply(networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson()),
               id);
}

QString LMStudioClient::providerName() const
{
    return QStringLiteral("LM Studio");
}

bool LMStudioClient::isAvailable() const
{
    return !baseUrl.isEmpty();
}

void LMStudioClient::abortRequests()
{
    abortReplies();
}

bool LMStudioClient::isLocalServer() const
{
    return true;
}

QUrl LMStudioClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

QString LMStudioClient::requestUrl() const
{
    // The base URL comes from the settings as typed: joined as text, no
    // slash added or removed.
    return baseUrl + QLatin1String("/chat/completions");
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
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    switch (reply->error()) {
    case QNetworkReply::NoError: processResponse(reply->readAll(), id); return;
    case QNetworkReply::ConnectionRefusedError:
        raiseError(id,
                   QStringLiteral("Cannot connect to LM Studio. Is it running on localhost:1234?"));
        return;
    case QNetworkReply::HostNotFoundError:
        raiseError(id, QStringLiteral("Cannot find LM Studio server."));
        return;
    case QNetworkReply::TimeoutError:
        raiseError(id, QStringLiteral("Request timed out. LM Studio might be busy."));
        return;
    case QNetworkReply::OperationCanceledError: raiseError(id, timeoutMessage()); return;
    default:
        // An HTTP failure may carry the server's own explanation.
        raiseError(id, ClientSupport::withServerMessage(
                           QStringLiteral("Network error: %1").arg(reply->errorString()),
                           ClientSupport::shownServerText(ClientSupport::serverMessage(
                               ClientSupport::failedReplyBody(reply)))));
        return;
    }
}

QJsonObject LMStudioClient::buildRequestPayload(const QString &prompt) const
{
    return ClientSupport::chatCompletionsPayload(modelName, temperature, maxTokens, systemPrompt,
                                                 prompt);
}

void LMStudioClient::processResponse(const QByteArray &data, quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from LM Studio"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        raiseError(
            id,
            QStringLiteral("LM Studio API error: %1").arg(ClientSupport::errorObjectMessage(root)));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    if (content.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from LM Studio"));
        return;
    }
    raiseResponse(id, content, root.value(QLatin1String("model")).toString());
}
