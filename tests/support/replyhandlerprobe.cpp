/*
 * Forwards each call to the matching handler of the AI client or update checker it is given,
 * adding no checks and keeping no state. The overloads are told apart by the client's type, and
 * the handler runs synchronously within the call.
 */
#include "replyhandlerprobe.h"

#include "ai/anthropicclient.h"
#include "ai/chatcompletionsclient.h"
#include "ai/geminiclient.h"
#include "ai/ollamaclient.h"
#include "core/updatechecker.h"

void ReplyHandlerProbe::handleReply(AnthropicClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(ChatCompletionsClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(GeminiClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

void ReplyHandlerProbe::handleReply(OllamaClient &client, QNetworkReply *reply)
{
    client.handleNetworkReply(reply);
}

// Needs a name of its own: its parameters are the same as those of the Gemini handleReply(), so it
// could not be an overload.
void ReplyHandlerProbe::handleModelsListReply(GeminiClient &client, QNetworkReply *reply)
{
    client.handleModelsListReply(reply);
}

void ReplyHandlerProbe::followStream(AnthropicClient &client, QNetworkReply *reply)
{
    client.followStream(reply, EventStreamReader::Format::ServerSentEvents);
}

void ReplyHandlerProbe::followStream(ChatCompletionsClient &client, QNetworkReply *reply)
{
    client.followStream(reply, EventStreamReader::Format::ServerSentEvents);
}

void ReplyHandlerProbe::followStream(GeminiClient &client, QNetworkReply *reply)
{
    client.followStream(reply, EventStreamReader::Format::ServerSentEvents);
}

// Ollama's stream is read as one JSON object per line, unlike the server-sent events of the other
// three clients.
void ReplyHandlerProbe::followStream(OllamaClient &client, QNetworkReply *reply)
{
    client.followStream(reply, EventStreamReader::Format::JsonLines);
}

void ReplyHandlerProbe::handleReply(UpdateChecker &checker, QNetworkReply *reply)
{
    checker.onCheckFinished(reply);
}

// The error code is passed on as given and not taken from the reply.
void ReplyHandlerProbe::reportError(UpdateChecker &checker, QNetworkReply *reply,
                                    QNetworkReply::NetworkError error)
{
    checker.onNetworkError(reply, error);
}
