#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Asks the maker's web service whether a newer version exists. Each call of
// checkForUpdates() posts one request and ends in exactly one of
// updateAvailable, noUpdateAvailable or checkFailed; a transport or HTTP
// failure raises checkFailed twice, once as the error is seen and once when
// the reply finishes.
class UpdateChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateChecker)

public:
    explicit UpdateChecker(QObject *parent = nullptr);
    ~UpdateChecker() override;

    void checkForUpdates();

    // What a notice may offer to open for the download address of an
    // answer: only a web address (http or https, with a host), as the
    // answer comes from the network and must not make the desktop open a
    // local file or another kind of handler. An empty address otherwise.
    static QUrl downloadAddress(const QString &downloadUrl);
    // The address as a notice shows it: as it will be opened, encoded, so
    // that a look-alike host shows as its xn-- form.
    static QString shownAddress(const QUrl &address);

    // For tests: send the check somewhere else (a loopback server).
    void setCheckUrl(const QUrl &url);
    QUrl checkUrl() const;

signals:
    void updateAvailable(const QString &latestVersion, const QString &downloadUrl);
    void noUpdateAvailable();
    void checkFailed(const QString &error);

private slots:
    void onCheckFinished(QNetworkReply *reply);
    void onNetworkError(QNetworkReply *reply, QNetworkReply::NetworkError error);

private:
    QNetworkAccessManager *networkManager = nullptr;
    // The program's own version, which the answer is compared with.
    QString currentVersion;
    QUrl updateCheckUrl;
    QString productId = QStringLiteral("Vellicor");

    // Tests and fuzzers hand canned replies to the reply handlers.
    friend class ReplyHandlerProbe;
};
