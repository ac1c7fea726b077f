#pragma once

#include "ai/aiservice.h"
#include "core/settingkeys.h"

#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// A local Ollama server through its generate call: one JSON answer, or,
// streamed ("stream": true), one JSON object a line, each with a piece of the
// answer, the last with "done": true and its done_reason.
class OllamaClient final : public AIService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OllamaClient)

public:
    explicit OllamaClient(QObject *parent = nullptr);
    ~OllamaClient() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    QUrl endpoint() const override;
    bool isLocalServer() const override;
    QString systemMessage() const override { return systemPrompt; }

    void setBaseUrl(const QString &url);
    void setModelName(const QString &name);
    void setTemperature(double temperature);

protected:
    bool readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                         const QNetworkReply *reply) const override;

private slots:
    void handleNetworkReply(QNetworkReply *reply);

private:
    QJsonObject buildRequestPayload(const QString &prompt) const;
    QString requestUrl() const;
    // The id is that of the request the data answers; the response or error is raised under it.
    void processResponse(const QByteArray &data, quint64 id);

    QNetworkAccessManager *networkManager = nullptr;
    QString baseUrl = SettingKeys::defaultText(SettingKeys::OllamaUrl);
    QString modelName = SettingKeys::defaultText(SettingKeys::OllamaModel);
    double temperature = 0.7;
    QString systemPrompt;

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
