#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

// Watches a network manager's finished() and keeps what tests need of each
// reply: the network layer's own error, to compare a client's message with,
// and a guard that tells whether the reply has been released.
class ReplyWatcher final : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QPointer<QNetworkReply> reply;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
    };

    explicit ReplyWatcher(QNetworkAccessManager *manager, QObject *parent = nullptr);

    // The error string of the last finished reply.
    QString lastErrorString() const;
    bool allReleased() const;

    QList<Seen> seen;
};
