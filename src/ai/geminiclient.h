#pragma once

#include "ai/aiservice.h"
#include "core/endpoints.h"
#include "core/settingkeys.h"

#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// Google Gemini's content generation. The key travels in the query of the
// request URL, so every text this client logs or emits has it masked.
// listAvailableModels() writes the service's model list to the warning log
// and hands the names of the models that generate content to modelsListed().
// Streamed, the request goes to streamGenerateContent with alt=sse, and the
// answer comes as server-sent events, each a piece of the answer, the last
// with its finishReason.
class GeminiClient final : public AIService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeminiClient)

public:
    explicit GeminiClient(QObject *parent = nullptr);
    ~GeminiClient() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    // The generate address of the current model (its stream address when
    // streaming); the key, which travels in the query, is not part of it.
    QUrl endpoint() const override;
    QString systemMessage() const override { return systemPrompt; }

    void setApiKey(const QString &key);
    void setModel(const QString &model);
    void setTemperature(double temperature);

    // Asks for the model list and returns at once; the list, or what went
    // wrong, goes to the warning log. Raises neither responseReceived() nor
    // errorOccurred(), but modelsListed() once when the listing ends (also
    // at once without a key). abortRequests() stops a listing too, and then
    // nothing is raised for it.
    void listAvailableModels();

    // Scheme and host the requests go to. Tests point it at a loopback
    // server; the program keeps the default.
    void setApiRoot(const QString &root);

signals:
    // The names ("models/…", as the service writes them) of the listed
    // models that support generateContent; empty when the listing failed.
    void modelsListed(const QStringList &names);

protected:
    bool readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                         const QNetworkReply *reply) const override;

private slots:
    void handleNetworkReply(QNetworkReply *reply);
    void handleModelsListReply(QNetworkReply *reply);

private:
    QJsonObject buildRequestPayload(const QString &prompt) const;
    // Logs the listing's outcome and returns the generating models' names.
    QStringList readModelsList(QNetworkReply *reply);
    // The generate address without the key.
    QString requestUrl() const;
    void processResponse(const QByteArray &data, const QNetworkReply *reply, quint64 id);
    // "candidates"[0]."finishReason": "STOP", "MAX_TOKENS" (the token limit), …
    static QString finishReason(const QJsonObject &answer);
    // Masks the current key and the one the reply's request was sent with.
    QString masked(const QString &text, const QNetworkReply *reply = nullptr) const;
    void warn(const QString &text, const QNetworkReply *reply = nullptr) const;

    QNetworkAccessManager *networkManager = nullptr;
    QString apiKey;
    QString model = SettingKeys::defaultText(SettingKeys::GeminiModel);
    double temperature = 0.7;
    int maxTokens = 2000;
    QString systemPrompt;
    QString apiRoot = QString::fromLatin1(Endpoints::GeminiApiRoot);

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
