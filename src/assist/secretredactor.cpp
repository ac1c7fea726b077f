/*
 * Swaps every occurrence of each known secret of eight or more characters for a marker, noting one
 * kind per matching entry.
 */
#include "secretredactor.h"

Redaction SecretRedactor::redact(const QString &text, const QStringList &knownSecrets)
{
    Redaction r{text, {}};
    for (const QString &s : knownSecrets) {
        if (s.size() >= 8 && r.text.contains(s)) {
            r.text.replace(s, QStringLiteral("[redacted: API key]"));
            r.kinds << QStringLiteral("API key");
        }
    }
    return r;
}
