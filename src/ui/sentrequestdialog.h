#pragma once

#include <QDialog>

class QUrl;

// Shows what one request took off the machine: the system message the
// client sends with every prompt, the prompt exactly as it was sent, the
// provider, and the address it went to; and the card's command line whole,
// however long, saying whether it went with the prompt. Read-only; all can
// be selected, and the prompt copied.
class SentRequestDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SentRequestDialog)

public:
    SentRequestDialog(const QString &provider, const QUrl &address, const QString &systemMessage,
                      const QString &prompt, const QStringList &withheld,
                      const QString &command = QString(),
                      QWidget *parent = nullptr);
    ~SentRequestDialog() override;
};
