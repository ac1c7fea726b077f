#pragma once

#include "ai/chatcompletionsclient.h"

#include <QString>

// A local LM Studio server through its OpenAI-compatible chat completions.
// It has no configuration check: every request is sent. Its failures are
// told in the words of a server on this machine, and not logged.
class LMStudioClient final : public ChatCompletionsClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LMStudioClient)

public:
    explicit LMStudioClient(QObject *parent = nullptr);
    ~LMStudioClient() override;

    // A local server's settings, as Ollama's: its address and model.
    void setBaseUrl(const QString &url) { setApiRoot(url); }
    void setModelName(const QString &name) { setModel(name); }

protected:
    void reportFailure(QNetworkReply *reply, quint64 id) override;
    QString answerErrorText(const QString &message) const override;
};
