/*
 * Appends one record to `seen` per finished() signal; both queries read that list.
 */
#include "replywatcher.h"

#include <QNetworkAccessManager>

ReplyWatcher::ReplyWatcher(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(manager);
    connect(manager, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
        // Error and text are copied now, because `reply` turns null once the object is destroyed.
        seen.append({reply, reply->error(), reply->errorString()});
    });
}

QString ReplyWatcher::lastErrorString() const
{
    return seen.isEmpty() ? QString() : seen.last().errorString;
}

bool ReplyWatcher::allReleased() const
{
    // Also true when nothing was seen.
    for (const Seen &s : seen) {
        if (s.reply)
            return false;
    }
    return true;
}
