/*
 * Supplies fixed prompts with their JSON-escaped forms, and takes apart or builds the HTTP
 * messages that AI client tests compare. The plain and escaped versions are written out
 * separately, so a change to one text has to be made in both.
 */
#include "aitestdata.h"

#include <QJsonObject>

#include <QJsonDocument>

#include <QJsonArray>

namespace AiTestData {

QString systemPrompt()
{
    return QStringLiteral("You are an expert command-line assistant. When analyzing errors:\n"
                          "1. Explain what the error means in simple terms\n"
                          "2. Identify the likely cause\n"
                          "3. Provide a specific, actionable solution\n"
                          "4. If relevant, suggest the exact command to fix it\n"
                          "Keep your response concise and practical.");
}

QByteArray systemPromptJson()
{
    // In a raw string \n stays a backslash and an n, which is how a line break looks inside JSON.
    return R"(You are an expert command-line assistant. When analyzing errors:\n)"
           R"(1. Explain what the error means in simple terms\n)"
           R"(2. Identify the likely cause\n)"
           R"(3. Provide a specific, actionable solution\n)"
           R"(4. If relevant, suggest the exact command to fix it\n)"
           R"(Keep your response concise and practical.)";
}

QString trickyPrompt()
{
    return QStringLiteral("make: *** \"all\" failed\n\tat C:\\build \u2014 caf\u00e9 \u2713");
}

QByteArray trickyPromptJson()
{
    return QByteArray(R"(make: *** \"all\" failed\n\tat C:\\build )")
           + QString(QStringLiteral("\u2014 caf\u00e9 \u2713")).toUtf8();
}

QList<QPair<QByteArray, QByteArray>> ownHeaders(const HttpFixture::Request &request)
{
    // Kept in lower case, since header names are lowered before the lookup.
    static const QList<QByteArray> networkLayer{
        "host", "content-length", "connection", "accept-encoding", "accept-language", "user-agent"};
    QList<QPair<QByteArray, QByteArray>> own;
    for (const auto &h : request.headers) {
        if (!networkLayer.contains(h.first.toLower()))
            own.append(h);
    }
    return own;
}

QByteArray chatAnswer(const QString &content)
{
    const QJsonObject message{{"content", content}, {"role", "assistant"}};
    const QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson();
}

QString promptOf(const HttpFixture::Request &request)
{
    const QJsonArray messages
        = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    // Message 0 is taken to be the system prompt and message 1 the user's. A body that is not
    // JSON, or has fewer than two messages, gives an empty string.
    return messages.at(1).toObject().value("content").toString();
}

} // namespace AiTestData
