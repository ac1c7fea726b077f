#include "lmstudioclient.h"

#include <QNetworkReply>

#include "ai/clientsupport.h"
#include "ai/providerregistry.h"

LMStudioClient::LMStudioClient(QObject *parent)
    : ChatCompletionsClient(ProviderRegistry::chatService(QStringLiteral("lmstudio")), parent)
{
}

LMStudioClient::~LMStudioClient() = default;

void LMStudioClient::reportFailure(QNetworkReply *reply, quint64 id)
{
    // The server's address as the settings give it, which the user may
    // have changed from LM Studio's own.
    const QString address = ClientSupport::hostAndPort(reply->url());
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        raiseError(
            id,
            address.isEmpty()
                ? QStringLiteral("Cannot connect to LM Studio. Is it running?")
                : QStringLiteral("Cannot connect to LM Studio. Is it running on %1?").arg(address));
        return;
    case QNetworkReply::HostNotFoundError:
        raiseError(id, address.isEmpty()
                           ? QStringLiteral("Cannot find LM Studio server.")
                           : QStringLiteral("Cannot find LM Studio server at %1.").arg(address));
        return;
    case QNetworkReply::TimeoutError:
        raiseError(
            id,
            address.isEmpty()
                ? QStringLiteral("Request timed out. LM Studio might be busy.")
                : QStringLiteral("Request to %1 timed out. LM Studio might be busy.").arg(address));
        return;
    case QNetworkReply::OperationCanceledError: raiseError(id, timeoutMessage(reply)); return;
    default:
        // An HTTP failure may carry the server's own explanation.
        raiseError(id, ClientSupport::withServerMessage(
                           QStringLiteral("Network error: %1").arg(reply->errorString()),
                           ClientSupport::shownServerText(ClientSupport::serverMessage(
                               ClientSupport::failedReplyBody(reply)))));
        return;
    }
}

QString LMStudioClient::answerErrorText(const QString &message) const
{
    return QStringLiteral("LM Studio API error: %1").arg(message);
}
