/*
 * Plays a network reply from bytes held in memory: setBody and deliver fill the body, and reads
 * move a position through it until the two meet.
 */
#include "cannedreply.h"

#include <algorithm>
#include <cstring>

CannedReply::CannedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                         QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
}

CannedReply::~CannedReply() = default;

void CannedReply::setBody(const QByteArray &bytes)
{
    body = bytes;
    position = 0;
}

void CannedReply::deliver(const QByteArray &piece)
{
    // The position stays put, so a reader that has caught up gets only the new piece.
    body += piece;
    emit readyRead();
}

void CannedReply::setFailure(NetworkError code, const QString &text)
{
    setError(code, text);
}

void CannedReply::setHttpStatus(int status)
{
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
}

void CannedReply::abort()
{
    close();
}

qint64 CannedReply::bytesAvailable() const
{
    return body.size() - position + QNetworkReply::bytesAvailable();
}

qint64 CannedReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, qint64(body.size()) - position);
    // Gives -1 once the body is used up. With 10 bytes and position 8, asking for 4 yields 2, and
    // the next read -1.
    if (count <= 0)
        return position >= body.size() ? -1 : 0;
    std::memcpy(data, body.constData() + position, size_t(count));
    position += count;
    return count;
}
