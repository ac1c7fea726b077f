#pragma once

#include "ai/aiservice.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// A service that speaks OpenAI's chat completions (LM Studio, OpenAI,
// OpenRouter and the many that copy them): the system prompt as a message of
// its own, then the prompt; the answer in "choices"[0]."message"."content",
// or, streamed ("stream": true), in server-sent events of chunks whose
// "choices"[0]."delta"."content" add up to it, ended by a "finish_reason"
// and "[DONE]".
// A cloud service refuses to send without a key and sends it as a Bearer
// token; every text it logs or emits has the key masked. A local server is
// sent every request, without a key.
class ChatCompletionsClient : public AIService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatCompletionsClient)

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // What tells one such service from another.
    struct Service
    {
        // providerName(), also in its error texts: "OpenAI".
        QString name;
        // What the path follows until setApiRoot().
        QString apiRoot;
        // Added to the root as text: "/v1/chat/completions".
        QString path;
        // Asked for until setModel().
        QString model;
        // A server the user runs, which takes no key.
        bool local = false;
        // Sent after the key, in this order.
        Headers headers;
    };

    explicit ChatCompletionsClient(const Service &service, QObject *parent = nullptr);
    ~ChatCompletionsClient() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    QUrl endpoint() const override;
    bool isLocalServer() const override;
    QString systemMessage() const override { return systemPrompt; }

    void setApiKey(const QString &key);
    void setModel(const QString &model);
    void setTemperature(double temperature);
    void setSystemPrompt(const QString &prompt);
    // Where the requests go, the path added as text: a cloud service's
    // scheme and host (tests point it at a loopback server), a local
    // server's address as the settings give it, no slash added or removed.
    void setApiRoot(const QString &root);

protected:
    // Raises the failure of a reply that did not arrive or carries an HTTP
    // error: "<name> API error: <reason> — <the service's own words>", also
    // written to the log.
    virtual void reportFailure(QNetworkReply *reply, quint64 id);
    // The text for an answer that holds an error: "<name> error: <message>".
    virtual QString answerErrorText(const QString &message) const;
    bool readStreamEvent(const EventStreamReader::Event &event, StreamedAnswer &answer,
                         const QNetworkReply *reply) const override;

private slots:
    void handleNetworkReply(QNetworkReply *reply);

private:
    QString requestUrl() const;
    void processResponse(const QByteArray &data, const QNetworkReply *reply, quint64 id);
    // "choices"[0]."finish_reason": "stop", "length" (the token limit), …
    static QString finishReason(const QJsonObject &answer);
    // Masks the current key and the one the reply's request was sent with.
    QString masked(const QString &text, const QNetworkReply *reply) const;

    const Service service;
    QNetworkAccessManager *networkManager = nullptr;
    QString apiRoot;
    QString apiKey;
    QString model;
    double temperature = 0.7;
    int maxTokens = 2000;
    QString systemPrompt;

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
