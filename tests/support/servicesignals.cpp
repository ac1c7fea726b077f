/*
 * Subscribes to a service's signals on construction and appends what arrives to two lists, finals
 * and progress. The other methods read those lists, and waiting is a matter of polling the number
 * of finals.
 */
#include "servicesignals.h"

#include <QDeadlineTimer>
#include <QTest>

#include "ai/aiservice.h"

ServiceSignals::ServiceSignals(AIService *service, QObject *parent)
    : QObject(parent)
{
    connect(service, &AIService::responseReceived, this, [this](const QString &text) {
        entries.append({false, text});
    });
    connect(service, &AIService::errorOccurred, this, [this](const QString &text) {
        entries.append({true, text});
    });
    // The request id is read while the signal is being handled. The count of finals places the
    // text among them: progress arriving after one response is stored with 1.
    connect(service, &AIService::responseProgress, this, [this, service](const QString &text) {
        progress.append({service->answeringRequestId(), text, int(entries.size())});
    });
}

QStringList ServiceSignals::progressTexts() const
{
    QStringList list;
    for (const Progress &p : progress)
        list << p.text;
    return list;
}

bool ServiceSignals::waitFor(int wanted, int timeoutMs)
{
    // Counts all finals since construction, not new ones: with two recorded, waiting for 2 returns
    // at once.
    QDeadlineTimer deadline(timeoutMs);
    while (entries.size() < wanted && !deadline.hasExpired())
        QTest::qWait(10);
    return entries.size() >= wanted;
}

QStringList ServiceSignals::responses() const
{
    QStringList list;
    for (const Entry &e : entries) {
        if (!e.error)
            list << e.text;
    }
    return list;
}

QStringList ServiceSignals::errors() const
{
    QStringList list;
    for (const Entry &e : entries) {
        if (e.error)
            list << e.text;
    }
    return list;
}

QStringList ServiceSignals::all() const
{
    QStringList list;
    for (const Entry &e : entries)
        list << (e.error ? QStringLiteral("error: ") : QStringLiteral("response: ")) + e.text;
    return list;
}
