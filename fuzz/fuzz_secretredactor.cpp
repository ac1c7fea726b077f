// The secret redactor over any text: it never crashes, a second pass
// changes nothing, every marker it adds is counted, nothing changes without
// a count, and no configured key survives outside a marker.
//
// Input: one flag byte, then the text (see FuzzSupport::textInput).
// Flag bits 1-2: how many of the text's words of eight or more characters
// are configured keys (0-3); bit 3: the text's last twelve characters are
// one too, whatever they hold.

#include "assist/secretredactor.h"

#include <QRegularExpression>
#include <QStringList>

#include "fuzzsupport.h"

#include <algorithm>

using FuzzSupport::fail;

namespace {

// Every marker the redactor writes: "[redacted: " and a kind made of
// letters and blanks.
const QRegularExpression &markerPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\[redacted: [A-Za-z ]+\])"));
    return pattern;
}

QStringList knownSecrets(const FuzzSupport::TextInput &input)
{
    QStringList keys;
    const int words = (input.flags >> 1) & 3;
    const QStringList parts
        = input.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (keys.size() >= words)
            break;
        if (part.size() >= 8)
            keys.append(part);
    }
    if (input.flags & 8)
        keys.append(input.text.right(12));
    return keys;
}

// What the redactor promises to withhold: trimmed keys of eight or more
// characters without brackets or control characters.
bool isKey(const QString &key)
{
    return key.size() >= 8 && std::none_of(key.begin(), key.end(), [](QChar c) {
               return c == QLatin1Char('[') || c == QLatin1Char(']') || c.unicode() < 0x20
                      || c.unicode() == 0x7f;
           });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzSupport::TextInput input = FuzzSupport::textInput(data, size);
    const QString &text = input.text;
    const QStringList keys = knownSecrets(input);

    const Redaction redaction = SecretRedactor::redact(text, keys);
    if (redaction.kinds.isEmpty() && redaction.text != text)
        fail("the text changed with nothing withheld", text, text, redaction.text);

    const Redaction again = SecretRedactor::redact(redaction.text, keys);
    if (again.text != redaction.text || !again.kinds.isEmpty())
        fail("a second pass changed the text", text, redaction.text, again.text);

    // Each kind's markers: those that were there, and one per entry.
    QStringList distinct = redaction.kinds;
    distinct.removeDuplicates();
    for (const QString &kind : qAsConst(distinct)) {
        const QString marker = QStringLiteral("[redacted: ") + kind + QLatin1Char(']');
        if (redaction.text.count(marker) != text.count(marker) + redaction.kinds.count(kind))
            fail("markers and kinds differ in number", text, kind, redaction.text);
    }

    QString outside = redaction.text;
    outside.replace(markerPattern(), QStringLiteral("[]"));
    for (const QString &entry : keys) {
        const QString key = entry.trimmed();
        if (isKey(key) && outside.contains(key))
            fail("a configured key survived", text, key, redaction.text);
    }
    return 0;
}
