// The update checker's reading of the service's answer, whatever it is: a
// finished reply ends in exactly one signal, a failed one in checkFailed
// twice (as the error is seen and as the reply finishes), and a reported
// update is a version newer than the running one.
//
// Input: a byte choosing the outcome (0: the reply finished without error,
// anything else: a transport or HTTP error), then the body.

#include "core/updatechecker.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QVersionNumber>

#include "cannedreply.h"
#include "fuzzsupport.h"
#include "replyhandlerprobe.h"

using FuzzSupport::fail;

namespace {

int available = 0;
int none = 0;
int failed = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static UpdateChecker *const checker = [] {
        auto *created = new UpdateChecker;
        QObject::connect(created, &UpdateChecker::updateAvailable, created,
                         [](const QString &latest, const QString &) {
                             ++available;
                             if (QVersionNumber::fromString(latest)
                                 <= QVersionNumber::fromString(QStringLiteral("1.3.0")))
                                 fail("an update that is not newer", latest);
                         });
        QObject::connect(created, &UpdateChecker::noUpdateAvailable, created, [] { ++none; });
        QObject::connect(created, &UpdateChecker::checkFailed, created, [](const QString &error) {
            ++failed;
            if (error.isEmpty())
                fail("a failure without a text", error);
        });
        return created;
    }();

    if (size < 1)
        return 0;
    const bool transportError = data[0] != 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));

    auto *reply = new CannedReply(QNetworkRequest(checker->checkUrl()));
    reply->setBody(body);
    available = none = failed = 0;
    if (transportError) {
        reply->setFailure(QNetworkReply::ContentNotFoundError,
                          QStringLiteral("Error transferring %1 - server replied: Not Found")
                              .arg(checker->checkUrl().toString()));
        ReplyHandlerProbe::reportError(*checker, reply, reply->error());
    }
    ReplyHandlerProbe::handleReply(*checker, reply);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QString input = QString::fromUtf8(body.constData(), body.size());
    if (transportError) {
        if (failed != 2 || available + none != 0)
            fail("a failed check does not report checkFailed twice and nothing else", input);
    } else if (available + none + failed != 1) {
        fail("not exactly one signal for one answer", input);
    }
    return 0;
}
