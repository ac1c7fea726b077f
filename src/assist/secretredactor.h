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
// The rules come in families, as secret scanners group them: private keys
// of every armour (PEM, OpenSSH, RFC 4716, PuTTY, PGP, a block whose BEGIN
// line scrolled away, bare key bodies, JSON Web Keys, age); the entries of
// knownSecrets in every encoding a terminal may show (as they are, base64,
// hex, URL- and JSON-escaped, any case, across a line break); the token
// formats of the common services, JSON Web Tokens and crypt hashes, also
// when a line wrap cut them; Authorization and Cookie header values;
// passwords and tokens in URLs; what common tools are handed (mysql -p,
// sqlcmd -P, smbclient -U user%pw, htpasswd -b, a secret piped into
// --password-stdin, …) or print (kubectl get secret … | base64 -d); values
// assigned to names that say password (in other languages and look-alike
// letters too), secret, token, API key, private key or auth in shell,
// .env, INI, YAML, JSON, XML, URLs and command-line flags, and to names that
// may mean something else (key, salt, sig, cookie, session) when the value
// has a secret's look; Kubernetes secret data; base64 whose text holds any
// of these. Of an assignment only the value goes; the name and the
// separator stay. Everything else is left byte for byte: hashes, UUIDs,
// base64 of ordinary data, paths, URLs without a password, versions, usage
// texts, sentences that mention a password, empty values, masks such as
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
