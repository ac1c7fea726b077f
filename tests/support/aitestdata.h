#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "httpfixture.h"

// Facts about the AI clients' requests that their tests check against,
// written out here rather than taken from the program.
namespace AiTestData {

// The system prompt every client sends.
QString systemPrompt();
// The same text as it appears inside a JSON string.
QByteArray systemPromptJson();

// A prompt with what JSON has to escape (quote, backslash, line break, tab)
// and text beyond ASCII.
QString trickyPrompt();
QByteArray trickyPromptJson();

// The request's headers without those the network layer adds on its own
// (Host, Content-Length, Connection, Accept-Encoding, Accept-Language,
// User-Agent), in the order sent.
QList<QPair<QByteArray, QByteArray>> ownHeaders(const HttpFixture::Request &request);

// An OpenAI-style chat-completions reply (LM Studio, OpenAI, OpenRouter)
// whose answer is content.
QByteArray chatAnswer(const QString &content);
// The user's prompt of a chat-completions request.
QString promptOf(const HttpFixture::Request &request);

} // namespace AiTestData
