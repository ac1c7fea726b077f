#pragma once

#include "ai/aiservice.h"
#include "core/endpoints.h"
#include "core/settingkeys.h"

#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// Anthropic's messages interface. The key travels in the x-api-key header.
// Streamed ("stream": true), the answer comes as server-sent message events:
// its text in content_block_delta events, the stop reason in message_delta,
// the end in message_stop.
class AnthropicClient final : public AIService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnthropicClient)

public:
    explicit AnthropicClient(QObject *parent = nullptr);
    ~AnthropicClient() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    QUrl endpoint() const override;
    QString systemMessage() const override { return systemPrompt; }

    void setApiKey(const QString &key);
    void setModel(const QString &model);
    void setTemperature(double temperature);

    // Scheme and host the requests go to. Tests point it at a loopback
    // server; the program keeps the default.
    void setApiRoot(const QString &root);

protected:
    bool readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                         const QNetworkReply *reply) const override;

private slots:
    void handleNetworkReply(QNetworkReply *reply);

private:
    QJsonObject buildRequestPayload(const QString &prompt) const;
    QString requestUrl() const;
    void processResponse(const QByteArray &data, const QNetworkReply *reply, quint64 id);
    // Masks the current key and the one the reply's request was sent with.
    QString masked(const QString &text, const QNetworkReply *reply) const;

    QNetworkAccessManager *networkManager = nullptr;
    QString apiKey;
    QString model = SettingKeys::defaultText(SettingKeys::AnthropicModel);
    double temperature = 0.7;
    int maxTokens = 2000;
    QString systemPrompt;
    QString apiRoot = QString::fromLatin1(Endpoints::AnthropicApiRoot);

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
