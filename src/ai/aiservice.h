#pragma once

#include <QObject>
#include <QString>

// One AI back end. sendRequest() returns at once; exactly one of the two
// signals follows each call: errorOccurred() before sendRequest() returns when
// the client is not configured (nothing is sent then), otherwise one signal
// when the HTTP reply has finished. Requests may overlap; each reply gets its
// own signal, in the order the replies finish. A reply that never finishes
// produces no signal.
class AIService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIService)

public:
    explicit AIService(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual void sendRequest(const QString &prompt) = 0;
    // Display name, used in the status texts.
    virtual QString providerName() const = 0;
    // Whether the client is configured enough to send; never contacts the service.
    virtual bool isAvailable() const = 0;

signals:
    // The answer exactly as the service returned it; never empty.
    void responseReceived(const QString &response);
    // A short human-readable failure text; never carries an API key.
    void errorOccurred(const QString &error);
};
