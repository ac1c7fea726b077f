#include "keyring.h"

#include <qt5keychain/keychain.h>

namespace {

using QKeychain::Error;

// What went wrong, in words, by qtkeychain's error.
struct ErrorText
{
    Error error;
    const char *text;
};
constexpr ErrorText errorTexts[] = {
    {QKeychain::NoBackendAvailable, "no keyring service runs in this session"},
    {QKeychain::AccessDeniedByUser, "access to the keyring was refused (it may be locked)"},
    {QKeychain::AccessDenied, "the keyring refused access"},
    {QKeychain::NotImplemented, "the keyring cannot store secrets"},
    {QKeychain::CouldNotDeleteEntry, "the keyring could not remove the entry"},
};

// What the Secret Service's library says when no keyring can answer, by a
// part of its message, in words.
struct DetailText
{
    const char *part;
    const char *text;
};
constexpr DetailText detailTexts[] = {
    // "Could not connect: No such file or directory"
    {"Could not connect", "there is no session bus"},
    // "Cannot autolaunch D-Bus without X11 $DISPLAY"
    {"autolaunch D-Bus", "there is no session bus"},
    // "The name org.freedesktop.secrets was not provided by any .service files"
    {"org.freedesktop.secrets", "no Secret Service runs on the session bus"},
};

// In words; otherwise the job's own detail with the secret it was given
// withheld, should a keyring ever repeat it.
QString reasonOf(const QKeychain::Job *job, const QString &secret)
{
    for (const ErrorText &known : errorTexts) {
        if (known.error == job->error())
            return QString::fromLatin1(known.text);
    }
    QString detail = job->errorString();
    for (const DetailText &known : detailTexts) {
        if (detail.contains(QLatin1String(known.part)))
            return QString::fromLatin1(known.text);
    }
    if (!secret.isEmpty())
        detail.replace(secret, QStringLiteral("[withheld]"));
    return detail.isEmpty() ? QStringLiteral("the keyring gave no reason") : detail;
}

} // namespace

Keyring::Keyring(const QString &service, QObject *parent)
    : QObject(parent)
    , serviceName(service)
{
}

Keyring::~Keyring() = default;

void Keyring::read(const QString &entry, Reply reply)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName, this);
    job->setKey(entry);
    connect(job, &QKeychain::Job::finished, this, [reply](QKeychain::Job *done) {
        Answer answer;
        if (done->error() == QKeychain::NoError) {
            answer.outcome = Outcome::Done;
            answer.secret = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
        } else if (done->error() == QKeychain::EntryNotFound) {
            answer.outcome = Outcome::NotFound;
        } else {
            answer.reason = reasonOf(done, QString());
        }
        reply(answer);
    });
    job->start();
}

void Keyring::write(const QString &entry, const QString &secret, Reply reply)
{
    QKeychain::Job *job = nullptr;
    if (secret.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(serviceName, this);
    } else {
        auto *writing = new QKeychain::WritePasswordJob(serviceName, this);
        writing->setTextData(secret);
        job = writing;
    }
    job->setKey(entry);
    const bool removing = secret.isEmpty();
    connect(job, &QKeychain::Job::finished, this, [reply, secret, removing](QKeychain::Job *done) {
        Answer answer;
        if (done->error() == QKeychain::NoError
            || (removing && done->error() == QKeychain::EntryNotFound))
            answer.outcome = Outcome::Done;
        else
            answer.reason = reasonOf(done, secret);
        reply(answer);
    });
    job->start();
}
