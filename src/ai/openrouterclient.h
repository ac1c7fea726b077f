#pragma once

#include "ai/chatcompletionsclient.h"

#include <QString>

// OpenRouter's OpenAI-compatible chat completions. The key travels in the
// Authorization header; the program names itself in two more headers.
class OpenRouterClient final : public ChatCompletionsClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenRouterClient)

public:
    explicit OpenRouterClient(QObject *parent = nullptr);
    ~OpenRouterClient() override;
};
