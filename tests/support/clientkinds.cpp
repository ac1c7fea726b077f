/*
 * Builds AI clients pointed at a test server, and the bytes that each client's service would send
 * back. A test picks one Kind and uses it throughout: make() gives the client, streamed() or
 * whole() the body for the server to serve, and streamType() the content type that goes with a
 * stream. Three kinds share the chat format, which chat() picks out; the other three have a branch
 * each in both body builders. No call depends on an earlier one.
 */
#include "clientkinds.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ClientKinds {

namespace {

// Compact output has no line breaks, and JSON escapes those inside strings. Each object therefore
// stays on one line, which both the "data:" lines and Ollama's one-object-per-line stream need.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One server-sent event: a name line, a data line and the blank line that ends it. For example,
// event("message_stop", {{"type", "message_stop"}}) gives the line event: message_stop, then data:
// {"type":"message_stop"}, then an empty line.
QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    return "event: " + name + "\n" + "data: " + compact(data) + "\n\n";
}

// The kinds answered with a "choices" array. streamed() and whole() both ask this first, so a kind
// added here changes format in both; one that is neither here nor in a branch of its own falls
// through to Ollama's format.
bool chat(Kind kind)
{
    return kind == Kind::LMStudio || kind == Kind::OpenAI || kind == Kind::OpenRouter;
}

} // namespace

const QList<Kind> &all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new Kind has to be added here by hand.
    static const QList<Kind> kinds{Kind::LMStudio,  Kind::OpenAI, Kind::OpenRouter,
                                   Kind::Anthropic, Kind::Gemini, Kind::Ollama};
    return kinds;
}

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::LMStudio: return "lmstudio";
    case Kind::OpenAI: return "openai";
    case Kind::OpenRouter: return "openrouter";
    case Kind::Anthropic: return "anthropic";
    case Kind::Gemini: return "gemini";
    case Kind::Ollama: return "ollama";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new Kind lacks a name.
    return "";
}

std::unique_ptr<AIService> make(Kind kind, const QString &root, const QString &key)
{
    switch (kind) {
    case Kind::LMStudio: {
        auto c = std::make_unique<LMStudioClient>();
        c->setBaseUrl(root + QStringLiteral("/v1"));
        return c;
    }
    case Kind::Ollama: {
        auto c = std::make_unique<OllamaClient>();
        c->setBaseUrl(root + QStringLiteral("/api"));
        return c;
    }
    case Kind::OpenAI: {
        // The cloud clients get the bare root, with no path added here, and the key.
        auto c = std::make_unique<OpenAIClient>();
        c->setApiRoot(root);
        c->setApiKey(key);
        return c;
    }
    case Kind::OpenRouter: {
        auto c = std::make_unique<OpenRouterClient>();
        c->setApiRoot(root);
        c->setApiKey(key);
        return c;
    }
    case Kind::Anthropic: {
        auto c = std::make_unique<AnthropicClient>();
        c->setApiRoot(root);
        c->setApiKey(key);
        return c;
    }
    case Kind::Gemini: {
        auto c = std::make_unique<GeminiClient>();
        c->setApiRoot(root);
        c->setApiKey(key);
        return c;
    }
    }
    return nullptr;
}

QList<QByteArray> streamed(Kind kind, const QStringList &texts, bool cutOff)
{
    // How many pieces come out depends on the kind. Two texts give three for the chat kinds and
    // Ollama (the end is a piece of its own), four for Anthropic (an opening and an end) and two
    // for Gemini.
    QList<QByteArray> pieces;
    const QString model = QStringLiteral("stream-model");
    if (chat(kind)) {
        // data: {"choices":[{"delta":{"content":"…"},"finish_reason":null}]} … data: [DONE]
        for (const QString &text : texts) {
            const QJsonObject choice{{"index", 0},
                                     {"delta", QJsonObject{{"content", text}}},
                                     {"finish_reason", QJsonValue::Null}};
            pieces << "data: " + compact({{"model", model}, {"choices", QJsonArray{choice}}})
                          + "\n\n";
        }
        // The end is a choice with an empty delta, which carries the finish reason. The [DONE]
        // marker travels in the same piece, so a reader must cope with two events arriving at
        // once.
        const QJsonObject last{
            {"index", 0}, {"delta", QJsonObject{}}, {"finish_reason", cutOff ? "length" : "stop"}};
        pieces << "data: " + compact({{"model", model}, {"choices", QJsonArray{last}}})
                      + "\n\ndata: [DONE]\n\n";
    } else if (kind == Kind::Anthropic) {
        // Three events in one piece, before any text: the message with its model, the opening of
        // text block 0, and a ping that carries no text.
        pieces << event("message_start",
                        {{"type", "message_start"},
                         {"message", QJsonObject{{"model", model}, {"content", QJsonArray{}}}}})
                      + event("content_block_start",
                              {{"type", "content_block_start"},
                               {"index", 0},
                               {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}})
                      + "event: ping\ndata: {\"type\": \"ping\"}\n\n";
        for (const QString &text : texts)
            pieces << event("content_block_delta",
                            {{"type", "content_block_delta"},
                             {"index", 0},
                             {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}});
        // The stop reason sits in message_delta, between the end of the block and the end of the
        // message; message_stop itself says nothing about why.
        pieces << event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}})
                      + event("message_delta",
                              {{"type", "message_delta"},
                               {"delta",
                                QJsonObject{{"stop_reason", cutOff ? "max_tokens" : "end_turn"}}}})
                      + event("message_stop", {{"type", "message_stop"}});
    } else if (kind == Kind::Gemini) {
        // Gemini ends its lines in CR LF.
        for (int i = 0; i < texts.size(); ++i) {
            QJsonObject candidate{
                {"content",
                 QJsonObject{{"role", "model"},
                             {"parts", QJsonArray{QJsonObject{{"text", texts.at(i)}}}}}}};
            // The finish reason rides on the last text instead of on a piece of its own. With an
            // empty `texts` the loop does not run, so the stream has no pieces and no ending.
            if (i == texts.size() - 1)
                candidate.insert("finishReason", cutOff ? "MAX_TOKENS" : "STOP");
            pieces << "data: "
                          + compact(
                              {{"candidates", QJsonArray{candidate}}, {"modelVersion", model}})
                          + "\r\n\r\n";
        }
    } else {
        for (const QString &text : texts)
            pieces << compact({{"model", model}, {"response", text}, {"done", false}}) + "\n";
        // The closing line adds no text; `done` turning true marks the end, and only this line has
        // a done_reason.
        pieces << compact({{"model", model},
                           {"response", ""},
                           {"done", true},
                           {"done_reason", cutOff ? "length" : "stop"}})
                      + "\n";
    }
    return pieces;
}

QByteArray streamType(Kind kind)
{
    return kind == Kind::Ollama ? "application/x-ndjson" : "text/event-stream";
}

QByteArray whole(Kind kind, const QString &text, bool cutOff)
{
    if (chat(kind)) {
        const QJsonObject choice{{"index", 0},
                                 {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
                                 {"finish_reason", cutOff ? "length" : "stop"}};
        return compact({{"model", "whole-model"}, {"choices", QJsonArray{choice}}});
    }
    switch (kind) {
    case Kind::Anthropic:
        return compact({{"model", "whole-model"},
                        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                        {"stop_reason", cutOff ? "max_tokens" : "end_turn"}});
    case Kind::Gemini: {
        const QJsonObject candidate{
            {"content",
             QJsonObject{{"role", "model"}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}}},
            {"finishReason", cutOff ? "MAX_TOKENS" : "STOP"}};
        return compact({{"candidates", QJsonArray{candidate}}, {"modelVersion", "whole-model"}});
    }
    // Only Ollama gets here, because the chat kinds returned above. It uses the same fields as a
    // streamed closing line, but with the full text in "response".
    default:
        return compact({{"model", "whole-model"},
                        {"response", text},
                        {"done", true},
                        {"done_reason", cutOff ? "length" : "stop"}});
    }
}

} // namespace ClientKinds
