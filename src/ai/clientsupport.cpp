#include "clientsupport.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace ClientSupport {

QString commonSystemPrompt()
{
    return QStringLiteral("You are an expert command-line assistant. When analyzing errors:\n"
                          "1. Explain what the error means in simple terms\n"
                          "2. Identify the likely cause\n"
                          "3. Provide a specific, actionable solution\n"
                          "4. If relevant, suggest the exact command to fix it\n"
                          "Keep your response concise and practical.");
}

double boundedTemperature(double temperature)
{
    if (temperature > 2.0)
        return 2.0;
    if (!(temperature > 0.0)) // also catches NaN
        return 0.0;
    return temperature;
}

QString secretMask()
{
    return QStringLiteral("***");
}

QString maskSecrets(const QString &text, const QStringList &secrets)
{
    // Each key as written, fully percent-encoded, and as QUrl shows it inside
    // a query (pretty and encoded), which is how error strings quote URLs.
    QStringList forms;
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        QUrl url;
        url.setQuery(QStringLiteral("k=") + secret, QUrl::TolerantMode);
        forms << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret))
              << url.query(QUrl::PrettyDecoded).mid(2) << url.query(QUrl::FullyEncoded).mid(2);
    }
    forms.removeAll(QString());
    forms.removeDuplicates();
    // Longer forms first, so a form that contains another is replaced whole.
    std::sort(forms.begin(), forms.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });

    QString masked = text;
    for (const QString &form : qAsConst(forms))
        masked.replace(form, secretMask());
    return masked;
}

void warn(const QString &text)
{
    qWarning().noquote() << text;
}

} // namespace ClientSupport
