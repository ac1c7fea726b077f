#include "openrouterclient.h"

#include "ai/providerregistry.h"

OpenRouterClient::OpenRouterClient(QObject *parent)
    : ChatCompletionsClient(ProviderRegistry::chatService(QStringLiteral("openrouter")), parent)
{
}

OpenRouterClient::~OpenRouterClient() = default;
