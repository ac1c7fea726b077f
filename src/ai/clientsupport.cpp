/*
 * Helper functions without state of their own, which build request bodies, read fields out of
 * answers and prepare error texts for showing. For a failed request the parts form a chain:
 * failedReplyBody() feeds serverMessage(), whose text is masked, shortened by shownServerText()
 * and joined to the transport error by withServerMessage(). The JSON readers return an empty
 * string for whatever is missing or of the wrong type, so callers test for emptiness.
 */
#include "clientsupport.h"

#include "core/textsafety.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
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
        // The query needs a name, so "k=" stands before the secret and mid(2) takes it off again.
        // The secret "a/b" gives "a/b" and "a%2Fb", as a slash may stay bare in a query.
        QUrl url;
        url.setQuery(QStringLiteral("k=") + secret, QUrl::TolerantMode);
        forms << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret))
              << url.query(QUrl::PrettyDecoded).mid(2) << url.query(QUrl::FullyEncoded).mid(2);
    }
    // An empty form must not reach the replacement below: QString::replace() with an empty pattern
    // would put the mask between all characters.
    forms.removeAll(QString());
    forms.removeDuplicates();
    // Longer forms first, so a form that contains another is replaced whole.
    std::sort(forms.begin(), forms.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });

    // With the forms "abcd" and "abc", the text "abcd" becomes "***"; the shorter one first would
    // leave "***d".
    QString masked = text;
    for (const QString &form : qAsConst(forms))
        masked.replace(form, secretMask());
    return masked;
}

QJsonObject message(const QString &role, const QString &content)
{
    QJsonObject message;
    message.insert(QStringLiteral("role"), role);
    message.insert(QStringLiteral("content"), content);
    return message;
}

QJsonObject chatCompletionsPayload(const QString &model, double temperature, int maxTokens,
                                   const QString &systemPrompt, const QString &prompt)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("model"), model);
    payload.insert(QStringLiteral("temperature"), temperature);
    payload.insert(QStringLiteral("max_tokens"), maxTokens);
    payload.insert(QStringLiteral("messages"),
                   QJsonArray{message(QStringLiteral("system"), systemPrompt),
                              message(QStringLiteral("user"), prompt)});
    return payload;
}

QString chatCompletionsContent(const QJsonObject &answer)
{
    // Reads the first choice and ignores others. A content that is an array instead of a text
    // comes out empty.
    const QJsonArray choices = answer.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return QString();
    return choices.at(0)
        .toObject()
        .value(QLatin1String("message"))
        .toObject()
        .value(QLatin1String("content"))
        .toString();
}

QString errorObjectMessage(const QJsonObject &answer)
{
    // An "error" that is a plain text gives an empty result here, since toObject() makes an empty
    // object of it; errorText() accepts both shapes.
    return answer.value(QLatin1String("error"))
        .toObject()
        .value(QLatin1String("message"))
        .toString();
}

QByteArray failedReplyBody(QNetworkReply *reply)
{
    // Reading uses the body up: a second call on the same reply finds nothing, so callers keep the
    // result.
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

QString serverMessage(const QByteArray &body)
{
    // A body that is no JSON, such as an HTML error page, parses to a null document, whose object
    // is empty, and so yields an empty text.
    return errorText(QJsonDocument::fromJson(body).object());
}

QString shownServerText(const QString &text)
{
    QString shown = TextSafety::inLine(text, QChar()).simplified();
    if (shown.size() > MaxServerTextLength) {
        // Sizes count UTF-16 units. If unit 299 is the first half of a surrogate pair, the cut
        // moves from 300 to 299 so that no half character stays; the ellipsis comes on top of the
        // limit.
        int cut = MaxServerTextLength;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QStringLiteral("…");
    }
    return shown;
}

QString withServerMessage(const QString &text, const QString &serverText)
{
    if (serverText.isEmpty())
        return text;
    return text + QStringLiteral(" — ") + serverText;
}

QUrl endpointOf(const QString &urlText)
{
    return QUrl(urlText, QUrl::TolerantMode)
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString hostAndPort(const QUrl &url)
{
    // The encoded form shows an international name in its ASCII spelling.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    // A colon in the host means an IPv6 address; the brackets keep its colons apart from the one
    // before the port.
    const QString shownHost
        = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QString withAddress(const QString &text, const QNetworkReply *reply)
{
    // The address helps when the server was not reached. An HTTP refusal such as 401 came from the
    // server itself, so that text stays as it is.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError: break;
    default: return text;
    }
    const QString address = hostAndPort(reply->url());
    return address.isEmpty() ? text : text + QStringLiteral(" (") + address + QLatin1Char(')');
}

QString errorText(const QJsonObject &answer)
{
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    return error.toObject().value(QLatin1String("message")).toString();
}

void warn(const QString &text)
{
    // noquote() keeps Qt from adding quotation marks and escaping the text. Nothing is masked
    // here: callers do that first.
    qWarning().noquote() << text;
}

} // namespace ClientSupport
