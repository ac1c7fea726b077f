/*
 * Posts the product id and the running version as JSON and turns the answer into signals.
 * checkForUpdates() ties both handlers to the reply it has just created; onNetworkError() only
 * reports, while onCheckFinished() also disposes of the reply and compares the versions.
 * updateAvailable carries the download address just as the service sent it, so a receiver should
 * pass it through downloadAddress() before opening it.
 */
#include "updatechecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QVersionNumber>

#include "core/endpoints.h"
#include "core/version.h"

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
    , networkManager(new QNetworkAccessManager(this))
    , currentVersion(QLatin1String(Version::Program))
    , updateCheckUrl(QString::fromLatin1(Endpoints::ServiceRoot)
                     + QStringLiteral("/webhook/version_check"))
{
}

UpdateChecker::~UpdateChecker() = default;

// Takes effect with the next checkForUpdates(); a request already sent keeps the address it was
// given.
void UpdateChecker::setCheckUrl(const QUrl &url)
{
    updateCheckUrl = url;
}

QUrl UpdateChecker::checkUrl() const
{
    return updateCheckUrl;
}

void UpdateChecker::checkForUpdates()
{
    QNetworkRequest request(updateCheckUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    QJsonObject body;
    body.insert(QStringLiteral("product_id"), productId);
    body.insert(QStringLiteral("current_version"), currentVersion);

    QNetworkReply *reply = networkManager->post(request, QJsonDocument(body).toJson());
    // The reply is captured by value, so overlapping checks each handle their own.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onCheckFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError error) { onNetworkError(reply, error); });
}

void UpdateChecker::onCheckFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Deferred because the reply is still emitting the signal that led here; done before the first
    // early return so that each path below releases it.
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        emit checkFailed(reply->errorString());
        return;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // Text that is not JSON parses to a null document, which fails this test just as an array
    // does.
    if (!doc.isObject()) {
        emit checkFailed(QStringLiteral("Invalid response format"));
        return;
    }

    const QJsonObject answer = doc.object();
    const QString latestVersion = answer.value(QStringLiteral("latest_version")).toString();
    const QString downloadUrl = answer.value(QStringLiteral("download_url")).toString();
    if (latestVersion.isEmpty()) {
        emit checkFailed(QStringLiteral("No version information in response"));
        return;
    }

    // fromString reads the leading numeric segments, so "1.4.0-beta" is 1.4.0
    // and a text without a leading number is the empty version.
    const QVersionNumber current = QVersionNumber::fromString(currentVersion);
    const QVersionNumber latest = QVersionNumber::fromString(latestVersion);
    // Compares segment by segment as numbers, so 1.10.0 is newer than 1.9.0.
    if (QVersionNumber::compare(latest, current) > 0)
        emit updateAvailable(latestVersion, downloadUrl);
    else
        emit noUpdateAvailable();
}

QUrl UpdateChecker::downloadAddress(const QString &downloadUrl)
{
    const QUrl url(downloadUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool webAddress
        = url.isValid() && !url.host().isEmpty()
          && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    return webAddress ? url : QUrl();
}

QString UpdateChecker::shownAddress(const QUrl &address)
{
    return address.toString(QUrl::FullyEncoded);
}

// Leaves the reply alive, as finished still follows and onCheckFinished() reads it and releases
// it.
void UpdateChecker::onNetworkError(QNetworkReply *reply, QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
    if (!reply)
        return;
    emit checkFailed(reply->errorString());
}
