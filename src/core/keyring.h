#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The desktop keyring: the Secret Service (GNOME's keyring, KeePassXC...) or
// KWallet, through qtkeychain, holding secrets by entry name under one
// service name. Nothing blocks: every call starts a job, and its reply comes
// later on the GUI thread, once the keyring has answered (the keyring runs
// one job at a time, in the order they were started). A reply's reason is in
// words and never holds a secret.
class Keyring final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Keyring)

public:
    enum class Outcome {
        Done,
        // Read only: the keyring answered, and holds no such entry.
        NotFound,
        // No keyring answered, or it refused: the reason says which.
        Failed
    };
    struct Answer
    {
        Outcome outcome = Outcome::Failed;
        // What a read found.
        QString secret;
        QString reason;
    };
    using Reply = std::function<void(const Answer &)>;

    explicit Keyring(const QString &service, QObject *parent = nullptr);
    ~Keyring() override;

    QString service() const { return serviceName; }

    void read(const QString &entry, Reply reply);
    // An empty secret removes the entry; removing one that is not there is
    // done too.
    void write(const QString &entry, const QString &secret, Reply reply);

private:
    QString serviceName;
};
