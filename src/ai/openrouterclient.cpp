/*
 * Sends prompts to OpenRouter's chat completions endpoint and raises the answer or an error under
 * the id of the request. sendRequest builds the URL, headers and body from the current settings,
 * and trackReply ties the reply to its id. handleNetworkReply then separates transport failures
 * from replies that arrived, and processResponse separates reported errors, empty answers and
 * usable text. Error text from the service goes through masked on both error paths, because it may
 * contain the key.
 */
#include "openrouterclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include "ai/clientsupport.h"

OpenRouterClient::OpenRouterClient(QObject *parent)
    : AIService(parent)
    , networkManager(new QNetworkAccessManager(this))
    , systemPrompt(ClientSupport::commonSystemPrompt())
{
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &OpenRouterClient::handleNetworkReply);
}

OpenRouterClient::~OpenRouterClient() = default;

void OpenRouterClient::sendRequest(const QString &prompt)
{
    const quint64 id = beginRequest();
    // The id comes first, so a request refused for want of a key is reported like any other failed
    // one.
    if (!isAvailable()) {
        raiseError(id, QStringLiteral("OpenRouter API key not configured"));
        return;
    }

    QNetworkRequest request(QUrl(requestUrl(), QUrl::TolerantMode));
    applyTransferTimeout(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The key is encoded as UTF-8 here and decoded as UTF-8 in masked; the two must agree for the
    // sent key to be recognised.
    request.setRawHeader("Authorization", QString(QLatin1String("Bearer ") + apiKey).toUtf8());
    // OpenRouter uses this header and the next to attribute requests to an application; the key
    // alone authorises them.
    request.setRawHeader("HTTP-Referer", QByteArray(Endpoints::ProjectHomePage));
    request.setRawHeader("X-Title", "Quillon");
    trackReply(networkManager->post(request, QJsonDocument(buildRequestPayload(prompt)).toJson()),
               id);
}

QString OpenRouterClient::providerName() const
{
    return QStringLiteral("OpenRouter");
}

bool OpenRouterClient::isAvailable() const
{
    return !apiKey.isEmpty();
}

void OpenRouterClient::abortRequests()
{
    abortReplies();
}

QUrl OpenRouterClient::endpoint() const
{
    return ClientSupport::endpointOf(requestUrl());
}

QString OpenRouterClient::requestUrl() const
{
    return apiRoot + QLatin1String("/api/v1/chat/completions");
}

void OpenRouterClient::setApiKey(const QString &key)
{
    apiKey = key;
}

void OpenRouterClient::setModel(const QString &name)
{
    model = name;
}

void OpenRouterClient::setTemperature(double value)
{
    temperature = ClientSupport::boundedTemperature(value);
}

void OpenRouterClient::setApiRoot(const QString &root)
{
    apiRoot = root;
}

void OpenRouterClient::handleNetworkReply(QNetworkReply *reply)
{
    // Runs before the early returns so that they free the reply too; the object itself lives until
    // control is back in the event loop.
    reply->deleteLater();
    quint64 id = 0;
    if (!takeReply(reply, &id))
        return;

    if (reply->error() != QNetworkReply::NoError) {
        // The service's own explanation, with the key masked before it is cut.
        const QString serverText = ClientSupport::shownServerText(
            masked(ClientSupport::serverMessage(ClientSupport::failedReplyBody(reply)), reply));
        // The text from the service is already masked, but errorString is not, so the joined
        // message is masked once more. A timeout message contains neither.
        const QString message
            = timedOut(reply)
                  ? timeoutMessage()
                  : masked(ClientSupport::withServerMessage(
                               QStringLiteral("OpenRouter API error: %1").arg(reply->errorString()),
                               serverText),
                           reply);
        ClientSupport::warn(message);
        raiseError(id, message);
        return;
    }
    processResponse(reply->readAll(), reply, id);
}

QJsonObject OpenRouterClient::buildRequestPayload(const QString &prompt) const
{
    return ClientSupport::chatCompletionsPayload(model, temperature, maxTokens, systemPrompt,
                                                 prompt);
}

void OpenRouterClient::processResponse(const QByteArray &data, const QNetworkReply *reply,
                                       quint64 id)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    // Text that does not parse and JSON whose top level is not an object end the same way.
    if (doc.isNull() || !doc.isObject()) {
        raiseError(id, QStringLiteral("Invalid JSON response from OpenRouter"));
        return;
    }

    const QJsonObject root = doc.object();
    if (root.contains(QLatin1String("error"))) {
        // The service may quote the key it was given.
        raiseError(
            id,
            masked(
                QStringLiteral("OpenRouter error: %1").arg(ClientSupport::errorObjectMessage(root)),
                reply));
        return;
    }

    const QString content = ClientSupport::chatCompletionsContent(root);
    if (content.isEmpty()) {
        raiseError(id, QStringLiteral("No response content from OpenRouter"));
        return;
    }
    // The model name comes from the reply, not from the settings, and is empty when the reply
    // names none.
    raiseResponse(id, content, root.value(QLatin1String("model")).toString());
}

QString OpenRouterClient::masked(const QString &text, const QNetworkReply *reply) const
{
    QStringList keys{apiKey};
    if (reply) {
        // The key may have changed since the request was sent.
        const QByteArray sent = reply->request().rawHeader("Authorization");
        // Any other form of the header adds no key. From "Bearer abc" the part after the first 7
        // characters, "abc", joins the list.
        if (sent.startsWith("Bearer "))
            keys << QString::fromUtf8(sent.mid(7));
    }
    return ClientSupport::maskSecrets(text, keys);
}
