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
    switch (reply->error()) {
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

QString LMStudioClient::answerErrorText(const QString &message) const
{
    return QStringLiteral("LM Studio API error: %1").arg(message);
}
