#pragma once

#include <QString>
#include <QStringList>

// What the AI clients share besides their interface.
namespace ClientSupport {

// The system prompt every client sends unless told otherwise.
QString commonSystemPrompt();

// Temperatures above 2 become 2; zero, negative values and NaN become 0.
double boundedTemperature(double temperature);

// What replaces an API key in logged and emitted texts.
QString secretMask();

// Replaces every occurrence of each secret in the text, also in the forms a
// URL gives it (percent-encoded), so an error string that echoes a request
// URL or a header does not carry the key. Empty secrets are skipped.
QString maskSecrets(const QString &text, const QStringList &secrets);

// Writes one entry to the warning log, the text as it is.
void warn(const QString &text);

} // namespace ClientSupport
