#pragma once

#include "ai/aiservice.h"

#include <QStringList>

// A provider that answers when the test says so, for tests of what the
// assistant does with answers rather than of how a client talks HTTP.
class FakeService final : public AIService
{
    Q_OBJECT

public:
    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    void sendRequest(const QString &prompt) override;
    QString providerName() const override;
    bool isAvailable() const override;
    void abortRequests() override;
    QUrl endpoint() const override;

    void setEndpoint(const QUrl &url) { address = url; }
    // Answers the oldest request still open (or the one numbered id);
    // `cutOff`: as a provider that stopped the answer at its length limit.
    void answer(const QString &text, quint64 id = 0, bool cutOff = false);
    void fail(const QString &text, quint64 id = 0);
    // The text so far of a streamed answer to that request, which stays open.
    void progress(const QString &textSoFar, quint64 id = 0);

    QStringList prompts;
    QList<quint64> open;

private:
    quint64 take(quint64 id);

    QUrl address = QUrl(QStringLiteral("http://127.0.0.1:9/fake"));
};
