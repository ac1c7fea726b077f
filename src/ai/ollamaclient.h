#pragma once

#include "ai/aiservice.h"
#include "core/settingkeys.h"

#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// A local Ollama server through its one-shot generate call, without streaming.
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

private slots:
    void handleNetworkReply(QNetworkReply *reply);

private:
    QJsonObject buildRequestPayload(const QString &prompt) const;
    QString requestUrl() const;
    void processResponse(const QByteArray &data, quint64 id);

    QNetworkAccessManager *networkManager = nullptr;
    QString baseUrl = SettingKeys::defaultText(SettingKeys::OllamaUrl);
    QString modelName = SettingKeys::defaultText(SettingKeys::OllamaModel);
    double temperature = 0.7;
    QString systemPrompt;

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
