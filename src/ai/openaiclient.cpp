#include "openaiclient.h"

#include "ai/providerregistry.h"

OpenAIClient::OpenAIClient(QObject *parent)
    : ChatCompletionsClient(ProviderRegistry::chatService(QStringLiteral("openai")), parent)
{
}

OpenAIClient::~OpenAIClient() = default;
