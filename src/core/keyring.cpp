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

// The job's own detail (D-Bus' "Could not connect: No such file or
// directory") with the secret it was given withheld, should a keyring ever
// repeat it.
QString reasonOf(const QKeychain::Job *job, const QString &secret)
{
    for (const ErrorText &known : errorTexts) {
        if (known.error == job->error())
            return QString::fromLatin1(known.text);
    }
    QString detail = job->errorString();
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
