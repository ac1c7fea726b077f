// Each AI client's handling of a reply, whatever the service sent, whole or
// streamed: exactly one final signal per reply, an answer is never empty, a
// streamed answer's progress comes before it, never empty and each time the
// text before and more, and no API key reaches an error text or the warning
// log, neither the current key nor the one the request went out with.
//
// Input: a byte choosing the handler (the six clients' replies and Gemini's
// model list), a byte choosing the outcome (bits 0-3: transport or HTTP
// error, 0 for none; bit 4: the key was changed after the request was sent;
// bit 5: the reply was closed, as a cancelled one is; bit 6: the request
// asked for a stream; bit 7: the reply's HTTP status is 500), then, for a
// stream, a byte giving the size of the pieces it arrives in (1 to 64), then
// the body.

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include "cannedreply.h"
#include "fuzzsupport.h"
#include "replyhandlerprobe.h"

#include <algorithm>
#include <array>

using FuzzSupport::fail;

namespace {

// Obviously fake keys, in the shapes the services use.
const QString CurrentKey = QStringLiteral("sk-fuzz-not-a-real-key-0123456789abcdef");
const QString RequestKey = QStringLiteral("AIzaFuzzOlderKey_not-real-9876543210");

const std::array<QNetworkReply::NetworkError, 16> Errors = {
    QNetworkReply::NoError,
    QNetworkReply::ConnectionRefusedError,
    QNetworkReply::RemoteHostClosedError,
    QNetworkReply::HostNotFoundError,
    QNetworkReply::TimeoutError,
    QNetworkReply::OperationCanceledError,
    QNetworkReply::SslHandshakeFailedError,
    QNetworkReply::ProxyConnectionRefusedError,
    QNetworkReply::ContentAccessDenied,
    QNetworkReply::ContentNotFoundError,
    QNetworkReply::AuthenticationRequiredError,
    QNetworkReply::ProtocolInvalidOperationError,
    QNetworkReply::UnknownContentError,
    QNetworkReply::InternalServerError,
    QNetworkReply::ServiceUnavailableError,
    QNetworkReply::UnknownServerError,
};

// What the log and the signals carried for one reply.
struct Observed
{
    int signalCount = 0;
    QStringList texts;
    QString progress; // the last text so far
    QString response;
};

Observed observed;

void recordingHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    observed.texts << message;
    if (type == QtFatalMsg)
        fail("Qt fatal message", message);
}

void watch(AIService *service)
{
    QObject::connect(service, &AIService::responseProgress, service, [](const QString &text) {
        if (observed.signalCount > 0)
            fail("progress after the final signal", text);
        if (text.isEmpty())
            fail("an empty text so far", text);
        if (text.size() <= observed.progress.size() || !text.startsWith(observed.progress))
            fail("progress that is not the text before and more", text, observed.progress, text);
        observed.progress = text;
    });
    QObject::connect(service, &AIService::responseReceived, service, [](const QString &text) {
        ++observed.signalCount;
        observed.response = text;
        if (text.isEmpty())
            fail("an empty answer", text);
        // The answer is shown as the service wrote it; if the model repeats
        // a key, it is one the user's own terminal showed.
    });
    QObject::connect(service, &AIService::errorOccurred, service, [](const QString &text) {
        ++observed.signalCount;
        if (text.isEmpty())
            fail("an empty error text", text);
        observed.texts << text;
    });
}

bool carriesKey(const QString &text, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (text.contains(key) || text.contains(QString::fromLatin1(QUrl::toPercentEncoding(key))))
            return true;
    }
    return false;
}

// The request as the client sends it, with the key where it puts it.
QNetworkRequest requestFor(int handler, const QString &key, bool streamed)
{
    QNetworkRequest request;
    switch (handler) {
    case 0: // LM Studio
        request.setUrl(QUrl(QStringLiteral("http://localhost:1234/v1/chat/completions")));
        break;
    case 1: // Ollama
        request.setUrl(QUrl(QStringLiteral("http://localhost:11434/api/generate")));
        break;
    case 2: // OpenAI
        request.setUrl(QUrl(QStringLiteral("https://api.openai.com/v1/chat/completions")));
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        break;
    case 3: // OpenRouter
        request.setUrl(QUrl(QStringLiteral("https://openrouter.ai/api/v1/chat/completions")));
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        break;
    case 4: // Anthropic
        request.setUrl(QUrl(QStringLiteral("https://api.anthropic.com/v1/messages")));
        request.setRawHeader("x-api-key", key.toUtf8());
        break;
    case 5: // Gemini
        request.setUrl(QUrl(QStringLiteral("https://generativelanguage.googleapis.com/v1beta/"
                                           "models/gemini-2.5-flash:")
                                + (streamed ? QStringLiteral("streamGenerateContent?alt=sse&key=")
                                            : QStringLiteral("generateContent?key="))
                                + key,
                            QUrl::TolerantMode));
        break;
    default: // Gemini's model list
        request.setUrl(
            QUrl(QStringLiteral("https://generativelanguage.googleapis.com/v1/models?key=") + key,
                 QUrl::TolerantMode));
        break;
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    qInstallMessageHandler(recordingHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static LMStudioClient *const lmStudio = new LMStudioClient;
    static OllamaClient *const ollama = new OllamaClient;
    static OpenAIClient *const openAI = new OpenAIClient;
    static OpenRouterClient *const openRouter = new OpenRouterClient;
    static AnthropicClient *const anthropic = new AnthropicClient;
    static GeminiClient *const gemini = new GeminiClient;
    static const bool watching = [] {
        for (AIService *service : std::initializer_list<AIService *>{lmStudio, ollama, openAI,
                                                                     openRouter, anthropic, gemini})
            watch(service);
        return true;
    }();
    Q_UNUSED(watching)

    if (size < 2)
        return 0;
    const int handler = data[0] % 7;
    const QNetworkReply::NetworkError error = Errors[data[1] & 15];
    const bool keyChanged = data[1] & 16;
    const bool closed = data[1] & 32;
    // The model list is never streamed.
    const bool streamed = (data[1] & 64) && handler != 6;
    const bool httpError = data[1] & 128;
    std::size_t start = 2;
    int pieceSize = 0;
    if (streamed) {
        if (size < 3)
            return 0;
        pieceSize = data[2] % 64 + 1;
        start = 3;
    }
    const QByteArray body(reinterpret_cast<const char *>(data + start), int(size - start));

    openAI->setApiKey(CurrentKey);
    openRouter->setApiKey(CurrentKey);
    anthropic->setApiKey(CurrentKey);
    gemini->setApiKey(CurrentKey);

    auto *reply
        = new CannedReply(requestFor(handler, keyChanged ? RequestKey : CurrentKey, streamed),
                          handler == 6 ? QNetworkAccessManager::GetOperation
                                       : QNetworkAccessManager::PostOperation);
    reply->setHttpStatus(httpError ? 500 : 200);
    observed = Observed();
    if (streamed) {
        // The body arrives in pieces while the reply is followed.
        switch (handler) {
        case 0: ReplyHandlerProbe::followStream(*lmStudio, reply); break;
        case 1: ReplyHandlerProbe::followStream(*ollama, reply); break;
        case 2: ReplyHandlerProbe::followStream(*openAI, reply); break;
        case 3: ReplyHandlerProbe::followStream(*openRouter, reply); break;
        case 4: ReplyHandlerProbe::followStream(*anthropic, reply); break;
        default: ReplyHandlerProbe::followStream(*gemini, reply); break;
        }
        for (int at = 0; at < body.size(); at += pieceSize)
            reply->deliver(body.mid(at, pieceSize));
    } else {
        reply->setBody(body);
    }
    if (error != QNetworkReply::NoError) {
        // Qt's own texts quote the URL, which holds Gemini's key, and the
        // service's reason phrase, which here is part of the body.
        reply->setFailure(error,
                          QStringLiteral("Error transferring %1 - server replied: %2")
                              .arg(reply->url().toString(),
                                   QString::fromUtf8(body.constData(), std::min(body.size(), 40))));
    }
    if (closed)
        reply->close();

    switch (handler) {
    case 0: ReplyHandlerProbe::handleReply(*lmStudio, reply); break;
    case 1: ReplyHandlerProbe::handleReply(*ollama, reply); break;
    case 2: ReplyHandlerProbe::handleReply(*openAI, reply); break;
    case 3: ReplyHandlerProbe::handleReply(*openRouter, reply); break;
    case 4: ReplyHandlerProbe::handleReply(*anthropic, reply); break;
    case 5: ReplyHandlerProbe::handleReply(*gemini, reply); break;
    default: ReplyHandlerProbe::handleModelsListReply(*gemini, reply); break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QString input = QString::fromUtf8(body.constData(), body.size());
    // The model list only writes to the log.
    const int expectedSignals = handler == 6 ? 0 : 1;
    if (observed.signalCount != expectedSignals)
        fail("not exactly one signal for one reply", input, QString::number(expectedSignals),
             QString::number(observed.signalCount));
    // A streamed answer is the text it showed and perhaps more.
    if (!observed.response.isEmpty() && !observed.response.startsWith(observed.progress))
        fail("an answer that is not what its stream showed", input, observed.progress,
             observed.response);
    // The keys the client knows: LM Studio and Ollama have none, and a key
    // that was never used cannot be recognised.
    QStringList keys;
    if (handler >= 2) {
        keys << CurrentKey;
        if (keyChanged)
            keys << RequestKey;
    }
    for (const QString &text : qAsConst(observed.texts)) {
        if (carriesKey(text, keys))
            fail("an API key in an error text or in the log", input, QString(), text);
    }
    return 0;
}
