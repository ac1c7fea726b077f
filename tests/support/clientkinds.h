#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

class AIService;

// The six AI clients as tests make them, pointed at a loopback server, and
// what each one's service sends back, whole or streamed, in its own protocol.
namespace ClientKinds {

enum class Kind { LMStudio, OpenAI, OpenRouter, Anthropic, Gemini, Ollama };

const QList<Kind> &all();
const char *name(Kind kind);

// A client of the kind that talks to `root` (scheme, host and port of a
// loopback server): the local ones through their base URL, the cloud ones
// through their API root and with `key`.
std::unique_ptr<AIService> make(Kind kind, const QString &root, const QString &key);

// The pieces of a streamed answer as the kind's service sends them, one a
// piece of text (the first also names the model "stream-model"), then its
// end: a normal one, or the length limit.
QList<QByteArray> streamed(Kind kind, const QStringList &texts, bool cutOff = false);
// The content type of such a stream.
QByteArray streamType(Kind kind);
// The answer in one body, as it comes without streaming, ended as above.
QByteArray whole(Kind kind, const QString &text, bool cutOff = false);

} // namespace ClientKinds

Q_DECLARE_METATYPE(ClientKinds::Kind)
