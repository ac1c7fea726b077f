#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class AIService;

// Records both signals of an AI client in the order they came.
class ServiceSignals final : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        bool error = false;
        QString text;
    };

    explicit ServiceSignals(AIService *service, QObject *parent = nullptr);

    // Runs the event loop until `count` signals have come; false on timeout.
    bool waitFor(int count, int timeoutMs = 30000);

    int count() const { return entries.size(); }
    QStringList responses() const;
    QStringList errors() const;
    // Every text, each with the kind of its signal ("response: ", "error: ").
    QStringList all() const;

    QList<Entry> entries;
};
