#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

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

// One message of a conversation: {"role": role, "content": content}.
QJsonObject message(const QString &role, const QString &content);

// The body of OpenAI's chat completions, which every OpenAI-compatible
// service takes: the system prompt as a message of its own, then the
// user's prompt.
QJsonObject chatCompletionsPayload(const QString &model, double temperature, int maxTokens,
                                   const QString &systemPrompt, const QString &prompt);

// "choices"[0]."message"."content" of a chat-completions answer, or empty.
QString chatCompletionsContent(const QJsonObject &answer);

// "error"."message" of an answer; empty when either is missing or not of
// the expected type.
QString errorObjectMessage(const QJsonObject &answer);

// The body of a failed reply; empty when the reply was closed (a cancelled
// one is), since reading it would only add a warning.
QByteArray failedReplyBody(QNetworkReply *reply);

// The service's own explanation in an error body: "error"."message", or
// "error" itself when it is a text (Ollama, some OpenAI-compatible servers);
// empty otherwise.
QString serverMessage(const QByteArray &body);

// The longest service text shown, in characters.
constexpr int MaxServerTextLength = 300;

// A service's text made fit to show on one line: characters that show as
// nothing (TextSafety) removed, white space collapsed, cut to
// MaxServerTextLength. Mask keys before: a cut could split one.
QString shownServerText(const QString &text);

// "<text> — <server text>", or the text alone when the service said nothing.
QString withServerMessage(const QString &text, const QString &serverText);

// The address a request goes to as it may be shown: scheme, host, port and
// path of the text, without user name, password, query or fragment.
QUrl endpointOf(const QString &urlText);

// "host:port" of an address, the port the scheme's own where it names none:
// "localhost:1234", "api.openai.com:443", "[::1]:8080"; empty without a host.
QString hostAndPort(const QUrl &url);

// A transport failure's text with the address the reply could not reach,
// for the failures of reaching it (connection refused, no such host, the
// connection timed out): "<text> (localhost:11434)"; other texts as they are.
QString withAddress(const QString &text, const QNetworkReply *reply);

// The service's own words in a chat-completions answer, a chunk of one, or
// a stream event that carries an "error".
QString errorText(const QJsonObject &answer);

// Writes one entry to the warning log, the text as it is.
void warn(const QString &text);

} // namespace ClientSupport
