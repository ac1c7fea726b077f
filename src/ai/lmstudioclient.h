#pragma once

#include "ai/aiservice.h"
#include "core/settingkeys.h"

#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// A local LM Studio server through its OpenAI-compatible chat completions.
// It has no configuration check: every request is sent.
class LMStudioClient final : public AIService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LMStudioClient)

public:
    explicit LMStudioClient(QObject *parent = nullptr);
    ~LMStudioClient() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    QUrl endpoint() const override;
    bool isLocalServer() const override;

    void setBaseUrl(const QString &url);
    void setModelName(const QString &name);
    void setTemperature(double temperature);
    void setSystemPrompt(const QString &prompt);

private slots:
    void handleNetworkReply(QNetworkReply *reply);

private:
    QJsonObject buildRequestPayload(const QString &prompt) const;
    QString requestUrl() const;
    void processResponse(const QByteArray &data, quint64 id);

    QNetworkAccessManager *networkManager = nullptr;
    QString baseUrl = SettingKeys::defaultText(SettingKeys::LMStudioUrl);
    QString modelName = SettingKeys::defaultText(SettingKeys::LMStudioModel);
    double temperature = 0.7;
    int maxTokens = 2000;
    QString systemPrompt;

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
