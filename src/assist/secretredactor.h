#pragma once

#include <QString>
#include <QStringList>

// Placeholder until the redactor lands.
struct Redaction
{
    QString text;
    QStringList kinds;
};

class SecretRedactor
{
public:
    static Redaction redact(const QString &text, const QStringList &knownSecrets = {});
};
