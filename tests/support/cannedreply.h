#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

// A finished reply made up by a test: the request it answers, an error or
// none, and a body to read. It stands in for one from QNetworkAccessManager
// when a reply handler is called directly (see ReplyHandlerProbe); nothing
// is sent anywhere.
class CannedReply final : public QNetworkReply
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CannedReply)

public:
    explicit CannedReply(const QNetworkRequest &request,
                         QNetworkAccessManager::Operation operation
                         = QNetworkAccessManager::PostOperation,
                         QObject *parent = nullptr);
    ~CannedReply() override;

    void setBody(const QByteArray &body);
    // Adds bytes to the body and says they are there to read (readyRead),
    // as a reply does while a stream arrives.
    void deliver(const QByteArray &piece);
    // What QNetworkReply::error() and errorString() then return.
    void setFailure(NetworkError code, const QString &text);
    void setHttpStatus(int status);

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QByteArray body;
    qint64 position = 0;
};
