#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class AIService;

// Records the final signals of an AI client in the order they came, and the
// progress of streamed answers beside them.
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
    // responseProgress(), each text with the request it belongs to.
    struct Progress
    {
        quint64 request = 0;
        QString text;
        int finalsBefore = 0; // final signals that had come before it
    };
    QList<Progress> progress;
    QStringList progressTexts() const;
};
