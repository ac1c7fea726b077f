/*
 * Forwards each call directly to one member function of the object passed in, keeping no state and
 * checking nothing. The overload is chosen at compile time from the first argument's static type,
 * so a client must be passed as its concrete class.
 */
#include "replyhandlerprobe.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "core/updatechecker.h"

void ReplyHandlerProbe::handleReply(AnthropicClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(GeminiClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(LMStudioClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(OllamaClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(OpenAIClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(OpenRouterClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

// Needs a name of its own, since a GeminiClient and a reply already select handleReply().
void ReplyHandlerProbe::handleModelsListReply(GeminiClient &client, QNetworkReply *reply)
{
    client.handleModelsListReply(reply);
}

void ReplyHandlerProbe::handleReply(UpdateChecker &checker, QNetworkReply *reply)
{
    checker.onCheckFinished(reply);
}

// `error` travels separately from the reply, so the handler gets it as given, whatever
// reply->error() says.
void ReplyHandlerProbe::reportError(UpdateChecker &checker, QNetworkReply *reply,
                                    QNetworkReply::NetworkError error)
{
    checker.onNetworkError(reply, error);
}
