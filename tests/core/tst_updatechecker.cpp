/*
 * Runs UpdateChecker against a server on the loopback address and counts its three signals: update
 * available, none available, check failed. Each test starts with a new server, a new checker and
 * one spy for each signal. A network test queues the reply first, then starts the check, waits for
 * the signals and reads the spies. The last test needs no server: it checks which download
 * addresses are offered and how they are written.
 */
#include "core/updatechecker.h"

#include "httpfixture.h"
#include "testenvironment.h"

#include <QSignalSpy>

// Every check goes to a loopback server that plays the maker's service.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultUrlIsTheServiceEndpoint();
    void requestIsTheDocumentedPost();
    void versionComparison_data();
    void versionComparison();
    void missingDownloadUrlIsEmpty();
    void malformedAnswersFail_data();
    void malformedAnswersFail();
    void transportFailuresReportTwice_data();
    void transportFailuresReportTwice();
    void destroyedWhileWaitingStaysQuiet();
    void downloadAddress_data();
    void downloadAddress();

private:
    // Runs one check and waits until its last signal has been raised.
    void runCheck();

    // Plain pointers, made in init() and deleted in cleanup(), so nothing counted in one test
    // reaches the next. A test may delete them earlier if it sets them to null.
    HttpFixture *server = nullptr;
    UpdateChecker *checker = nullptr;
    QSignalSpy *available = nullptr;
    QSignalSpy *none = nullptr;
    QSignalSpy *failed = nullptr;
};

void TestUpdateChecker::init()
{
    server = new HttpFixture(this);
    QVERIFY(server->listen());
    checker = new UpdateChecker(this);
    // Must be set before a check starts, or the request would go to the default address. The path
    // is the same as the default one, so requestIsTheDocumentedPost() can compare it.
    checker->setCheckUrl(QUrl(server->baseUrl() + QStringLiteral("/webhook/version_check")));
    // The spies are connected before any check is started, so they miss no signal.
    available = new QSignalSpy(checker, &UpdateChecker::updateAvailable);
    none = new QSignalSpy(checker, &UpdateChecker::noUpdateAvailable);
    failed = new QSignalSpy(checker, &UpdateChecker::checkFailed);
}

void TestUpdateChecker::cleanup()
{
    // The spies go before the checker they watch, and the checker before the server it may still
    // be talking to. After destroyedWhileWaitingStaysQuiet() four of these are already null, which
    // delete accepts.
    delete available;
    delete none;
    delete failed;
    delete checker;
    delete server;
    available = none = failed = nullptr;
    checker = nullptr;
    server = nullptr;
}

void TestUpdateChecker::runCheck()
{
    checker->checkForUpdates();
    // Any one signal ends the wait; which one it was, and how often it came, is for the caller to
    // compare.
    QTRY_VERIFY_WITH_TIMEOUT(available->count() + none->count() + failed->count() > 0, 30000);
    // A failing reply raises a second checkFailed when it finishes; let the
    // remaining events of the reply run so nothing is counted short.
    QTest::qWait(50);
}

void TestUpdateChecker::defaultUrlIsTheServiceEndpoint()
{
    const UpdateChecker fresh;
    const QUrl url = fresh.checkUrl();
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/webhook/version_check"));
    QVERIFY(!url.host().isEmpty());
}

void TestUpdateChecker::requestIsTheDocumentedPost()
{
    server->enqueue(HttpFixture::Reply::json(R"({"latest_version":"1.3.0"})"));
    runCheck();
    QCOMPARE(server->requestCount(), 1);
    const HttpFixture::Request request = server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/webhook/version_check"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The program's own version, as the build names it.
    QCOMPARE(request.body, QByteArray("{\n"
                                      "    \"current_version\": \"" QUILLON_PROJECT_VERSION "\",\n"
                                      "    \"product_id\": \"Vellicor\"\n"
                                      "}\n"));
}

void TestUpdateChecker::versionComparison_data()
{
    QTest::addColumn<QByteArray>("latest");
    QTest::addColumn<bool>("newer");

    // Around the program's own version, as the build names it.
    const QVersionNumber current
        = QVersionNumber::fromString(QLatin1String(QUILLON_PROJECT_VERSION));
    const int major = current.majorVersion();
    const int minor = current.minorVersion();
    const int patch = current.microVersion();
    const auto version = [](int a, int b, int c) {
        return QStringLiteral("%1.%2.%3").arg(a).arg(b).arg(c).toUtf8();
    };
    QTest::newRow("newer minor") << version(major, minor + 1, 0) << true;
    QTest::newRow("newer patch") << version(major, minor, patch + 1) << true;
    // Compared as text, 1.12.0 would come before 1.2.0; compared as numbers it is newer.
    QTest::newRow("numeric, not textual") << version(major, minor + 10, 0) << true;
    QTest::newRow("equal") << version(major, minor, patch) << false;
    // Lowers the last part that is above zero: 1.3.2 gives 1.3.1, 1.3.0 gives 1.2.9 and 1.0.0
    // gives 0.9.9. This needs a program version above 0.0.0.
    QTest::newRow("older") << (patch > 0   ? version(major, minor, patch - 1)
                               : minor > 0 ? version(major, minor - 1, 9)
                                           : version(major - 1, 9, 9))
                           << false;
    QTest::newRow("suffix ignored, newer") << version(major, minor + 1, 0) + "-beta" << true;
    QTest::newRow("suffix ignored, equal") << version(major, minor, patch) + "-rc1" << false;
    // Text that does not begin with a number is no update, and no failure either:
    // versionComparison() expects noUpdateAvailable for it. The row with the v prefix shows the
    // same for a version that would otherwise be a whole major ahead.
    QTest::newRow("not a number") << QByteArray("latest") << false;
    QTest::newRow("v prefix") << "v" + version(major + 1, 0, 0) << false;
}

void TestUpdateChecker::versionComparison()
{
    QFETCH(QByteArray, latest);
    QFETCH(bool, newer);

    // The additional "notes" key must not disturb the reading of the other two.
    server->enqueue(HttpFixture::Reply::json(R"({"latest_version":")" + latest
                                             + R"(","download_url":"https://example.com/get",)"
                                               R"("notes":"ignored"})"));
    runCheck();

    QCOMPARE(failed->count(), 0);
    if (newer) {
        QCOMPARE(available->count(), 1);
        QCOMPARE(none->count(), 0);
        // The version is reported as the server wrote it, with a suffix such as "-beta" that the
        // comparison ignored.
        QCOMPARE(available->at(0).at(0).toString(), QString::fromUtf8(latest));
        QCOMPARE(available->at(0).at(1).toString(), QStringLiteral("https://example.com/get"));
    } else {
        QCOMPARE(available->count(), 0);
        QCOMPARE(none->count(), 1);
    }
}

void TestUpdateChecker::missingDownloadUrlIsEmpty()
{
    // The version here is fixed, so an update is announced only while the program's own version is
    // below 1.4.0.
    server->enqueue(HttpFixture::Reply::json(R"({"latest_version":"1.4.0"})"));
    runCheck();
    QCOMPARE(available->count(), 1);
    QCOMPARE(available->at(0).at(0).toString(), QStringLiteral("1.4.0"));
    // A missing address still announces the update, with an empty second argument.
    QVERIFY(available->at(0).at(1).toString().isEmpty());
}

void TestUpdateChecker::malformedAnswersFail_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    // This error stands for a body that is not a JSON object, which includes an array and an empty
    // body. The other one stands for an object without a usable version: missing, empty, or a
    // number where a string is expected.
    const QString invalid = QStringLiteral("Invalid response format");
    const QString noVersion = QStringLiteral("No version information in response");
    QTest::newRow("array") << QByteArray(R"([{"latest_version":"1.4.0"}])") << invalid;
    QTest::newRow("empty body") << QByteArray() << invalid;
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << invalid;
    QTest::newRow("truncated object") << QByteArray(R"({"latest_version":"1.4)") << invalid;
    QTest::newRow("no latest_version")
        << QByteArray(R"({"download_url":"https://x"})") << noVersion;
    QTest::newRow("empty latest_version") << QByteArray(R"({"latest_version":""})") << noVersion;
    QTest::newRow("numeric latest_version") << QByteArray(R"({"latest_version":1.4})") << noVersion;
}

void TestUpdateChecker::malformedAnswersFail()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    server->enqueue(HttpFixture::Reply::json(body));
    runCheck();
    QCOMPARE(available->count(), 0);
    QCOMPARE(none->count(), 0);
    // Exactly one report: the transfer itself succeeded, so the second one that transport failures
    // bring does not come.
    QCOMPARE(failed->count(), 1);
    QCOMPARE(failed->at(0).at(0).toString(), error);
}

void TestUpdateChecker::transportFailuresReportTwice_data()
{
    QTest::addColumn<bool>("refused");
    // Only a part of the message is compared, without regard to case, because the rest of the
    // wording is not this program's.
    QTest::addColumn<QString>("fragment");

    QTest::newRow("HTTP 404") << false << QStringLiteral("Not Found");
    QTest::newRow("connection refused") << true << QStringLiteral("refused");
}

void TestUpdateChecker::transportFailuresReportTwice()
{
    QFETCH(bool, refused);
    QFETCH(QString, fragment);

    if (refused) {
        // Replaces the address from init() with a port of the same machine where the connection is
        // refused, so nothing is queued on the server.
        checker->setCheckUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/webhook/version_check")
                                      .arg(HttpFixture::closedPort())));
    } else {
        // A body that would announce an update if it were read.
        server->enqueue(HttpFixture::Reply::json(R"({"latest_version":"9.0.0"})", 404));
    }
    // runCheck() is not used because it stops waiting at the first signal, and here two are due.
    // The short wait after them would let a third one show.
    checker->checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(failed->count(), 2, 30000);
    QTest::qWait(50);

    QCOMPARE(failed->count(), 2);
    QCOMPARE(available->count(), 0);
    QCOMPARE(none->count(), 0);
    const QString text = failed->at(0).at(0).toString();
    QVERIFY2(text.contains(fragment, Qt::CaseInsensitive), qPrintable(text));
    QCOMPARE(failed->at(1).at(0).toString(), text);
}

void TestUpdateChecker::destroyedWhileWaitingStaysQuiet()
{
    HttpFixture::Reply hang;
    hang.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server->enqueue(hang);
    QSignalSpy received(server, &HttpFixture::requestReceived);
    checker->checkForUpdates();
    // Once the request has arrived, the checker is certainly waiting for its answer when it is
    // deleted.
    QVERIFY(received.wait(30000));

    // The window owns the checker; closing it mid-check must not crash or report.
    delete available;
    delete none;
    delete failed;
    // Set to null so that cleanup() does not delete them a second time.
    available = none = failed = nullptr;
    delete checker;
    checker = nullptr;
    // Runs the event loop, so that anything the dropped request left behind is delivered while the
    // test still watches.
    QTest::qWait(50);
}

void TestUpdateChecker::downloadAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown"); // empty: nothing is offered
    QTest::newRow("https") << QStringLiteral("https://downloads.example.com/quillon-2.0.0.deb")
                           << "https://downloads.example.com/quillon-2.0.0.deb";
    QTest::newRow("http") << QStringLiteral("http://downloads.example.com/q.deb")
                          << "http://downloads.example.com/q.deb";
    QTest::newRow("scheme in capitals")
        << QStringLiteral("HTTPS://example.com/q") << "https://example.com/q";
    // The angle brackets come out percent-encoded, so the address cannot be read as markup where
    // it is displayed; the ampersand of the query stays.
    QTest::newRow("markup, encoded") << QStringLiteral("https://example.com/<b>x</b>?a=1&b=2")
                                     << "https://example.com/%3Cb%3Ex%3C/b%3E?a=1&b=2";
    // The host holds the Cyrillic letter U+0456. Shown in its ASCII form, with the xn-- prefix, it
    // cannot be mistaken for the Latin name.
    QTest::newRow("look-alike host")
        << QStringLiteral("https://g\u0456thub.com/q.deb") << "https://xn--gthub-n2e.com/q.deb";
    // Three slashes leave the host empty. This row and those below are refused: only http and
    // https with a host are offered.
    QTest::newRow("no host") << QStringLiteral("https:///q.deb") << "";
    QTest::newRow("relative") << QStringLiteral("/downloads/q.deb") << "";
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << "";
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << "";
    QTest::newRow("other scheme") << QStringLiteral("sh:rm -rf ~") << "";
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/q.deb") << "";
    QTest::newRow("empty") << QString() << "";
}

void TestUpdateChecker::downloadAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    // A refused address comes back as an empty QUrl, and shownAddress() turns that into the empty
    // string of the row.
    const QUrl address = UpdateChecker::downloadAddress(url);
    QCOMPARE(UpdateChecker::shownAddress(address), shown);
    // What is shown is what would be opened.
    if (shown.isEmpty())
        QVERIFY(address.isEmpty());
    else
        QCOMPARE(address, QUrl(url, QUrl::TolerantMode));
}

QUILLON_TEST_GUILESS_MAIN(TestUpdateChecker)

#include "tst_updatechecker.moc"
