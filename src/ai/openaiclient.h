#pragma once

#include "ai/chatcompletionsclient.h"

#include <QString>

// OpenAI's chat completions. The key travels in the Authorization header.
class OpenAIClient final : public ChatCompletionsClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenAIClient)

public:
    explicit OpenAIClient(QObject *parent = nullptr);
    ~OpenAIClient() override;
};
