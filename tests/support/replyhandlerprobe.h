#pragma once

#include <QNetworkReply>

class AnthropicClient;
class ChatCompletionsClient;
class GeminiClient;
class OllamaClient;
class UpdateChecker;

// Hands a finished reply (a CannedReply, say) straight to the handler that
// the network manager would call, so reply parsing can be driven with any
// bytes without a server. The handlers release the reply with deleteLater().
class ReplyHandlerProbe final
{
public:
    static void handleReply(AnthropicClient &client, QNetworkReply *reply);
    // LM Studio, OpenAI, OpenRouter.
    static void handleReply(ChatCompletionsClient &client, QNetworkReply *reply);
    static void handleReply(GeminiClient &client, QNetworkReply *reply);
    static void handleReply(OllamaClient &client, QNetworkReply *reply);
    static void handleModelsListReply(GeminiClient &client, QNetworkReply *reply);
    // Has the client follow the reply as the stream of a streamed request,
    // as sendRequest() does: what it then reads raises responseProgress().
    static void followStream(AnthropicClient &client, QNetworkReply *reply);
    static void followStream(ChatCompletionsClient &client, QNetworkReply *reply);
    static void followStream(GeminiClient &client, QNetworkReply *reply);
    static void followStream(OllamaClient &client, QNetworkReply *reply);

    static void handleReply(UpdateChecker &checker, QNetworkReply *reply);
    // What the reply's errorOccurred() signal sets off in the checker.
    static void reportError(UpdateChecker &checker, QNetworkReply *reply,
                            QNetworkReply::NetworkError error);
};
