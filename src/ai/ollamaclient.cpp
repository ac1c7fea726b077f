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
    const quint64 id = beginRequest();
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("Ollama not configured"));
        return;
    }

    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply
        = networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson());
    trackReply(reply, id);
    if (streaming())
        followStream(reply, EventStreamReader::Format::JsonLines);
}

QString OllamaClient::providerName() const
{
    return QStringLiteral("Ollama");
}

bool OllamaClient::isAvailable() const
{
    // Looks at the settings alone: a server that is down shows up later, as a network error.
    return !baseUrl.isEmpty() && !modelName.isEmpty();
}

void OllamaClient::abortRequests()
{
    abortReplies();
}

bool OllamaClient::isLocalServer() const
{
    return true;
}

QUrl OllamaClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

QString OllamaClient::requestUrl() const
{
    // The base URL comes from the settings as typed: joined as text, no
    // slash added or removed.
    return baseUrl + QLatin1String("/generate");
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
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    QByteArray body;
    if (concludeStream(reply, id, &body))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const QString serverText = ClientSupport::shownServerText(
            ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)));
        const QString message
            = timedOut(reply)
                  ? timeoutMessage(reply)
                  : ClientSupport::withServerMessage(
                      ClientSupport::withAddress(
                          QStringLiteral("Ollama API error: %1").arg(reply->errorString()), reply),
                      serverText);
        ClientSupport::warn(message);
        raiseError(id, message);
        return;
    }
    processResponse(body, id);
}

QJsonObject OllamaClient::buildRequestPayload(const QString &prompt) const
{
    QJsonObject options;
    options.insert(QStringLiteral("temperature"), temperature);

    QJsonObject payload;
    payload.insert(QStringLiteral("model"), modelName);
    payload.insert(QStringLiteral("stream"), streaming());
    payload.insert(QStringLiteral("prompt"),
                   QString(systemPrompt + QLatin1String("\n\n") + prompt));
    payload.insert(QStringLiteral("options"), options);
    return payload;
}

void OllamaClient::processResponse(const QByteArray &data, quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from Ollama"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // Ollama reports its errors as plain text.
        raiseError(
            id,
            QStringLiteral("Ollama error: %1").arg(root.value(QLatin1String("error")).toString()));
        return;
    }

    const QString text = root.value(QLatin1String("response")).toString();
    if (text.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from Ollama"));
        return;
    }
    raiseResponse(id, text, root.value(QLatin1String("model")).toString(),
                  root.value(QLatin1String("done_reason")).toString() == QLatin1String("length"));
}

bool OllamaClient::readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                                   const QNetworkReply *) const
{
    // {"model":"llama3.2","response":"Run","done":false}
    // … {"model":"llama3.2","response":"","done":true,"done_reason":"stop"}
    const QJsonDocument document = QJsonDocument::fromJson(event.data);
    if (!document.isObject())
        return false;
    const QJsonObject line = document.object();
    if (line.contains(QLatin1String("error"))) {
        // Ollama reports its errors as plain text.
        answer.failure = QStringLiteral("Ollama error: %1")
                             .arg(ClientSupport::shownServerText(
                                 line.value(QLatin1String("error")).toString()));
        return true;
    }
    if (answer.model.isEmpty())
        answer.model = line.value(QLatin1String("model")).toString();
    answer.text += line.value(QLatin1String("response")).toString();
    if (line.value(QLatin1String("done")).toBool()) {
        answer.ended = true;
        answer.cutOff
            = line.value(QLatin1String("done_reason")).toString() == QLatin1String("length");
    }
    return true;
}
