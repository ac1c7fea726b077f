#pragma once

#include <QString>
#include <QStringList>

// What was left of a text once its secrets were withheld.
struct Redaction
{
    // The text with every secret replaced by a marker "[redacted: <kind>]".
    QString text;
    // One entry per secret withheld, in the order of the text, named as the
    // marker names it ("AWS secret key", "password", ...).
    QStringList kinds;
};

// Withholds credentials from text that is about to leave the machine.
//
// Finds private key blocks, service credentials by their shape, JSON Web
// Tokens, Authorization and Cookie header values, passwords in URLs and on
// common command lines, values assigned to names that say password, secret,
// token, API key, access key, private key or auth (shell, .env, INI, YAML,
// JSON, XML and command-line flags), and every entry of knownSecrets wherever
// it appears (also percent-encoded). Of an assignment only the value goes;
// the name and the separator stay. Everything else is left byte for byte:
// hashes, UUIDs, base64 that no secret name is next to, paths, URLs without a
// password, sentences that mention a password, empty values, masks such as
// "********" and references such as "$TOKEN" or "${{ secrets.TOKEN }}".
//
// Markers already in the text are left alone and not counted, so redacting
// a redacted text changes nothing. Entries of knownSecrets are trimmed;
// those shorter than 8 characters, or holding '[', ']' or a control
// character, are not keys and are ignored. The work is linear in the size of
// the text.
class SecretRedactor final
{
public:
    static Redaction redact(const QString &text, const QStringList &knownSecrets = {});
};
