/*
 * Turns a text into one shell word, leaving it bare when it consists of plain ASCII characters
 * from a short list and wrapping it in single quotes otherwise.
 */
#include "shellquoting.h"

#include <cstring>

namespace {

bool isLiteral(const QString &text)
{
    // An empty text needs its quotes: bare, it would vanish from the command line.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                           || (u >= '0' && u <= '9')
                           || (u > 0 && u < 0x80 && std::strchr("@%+=:,./_-", u));
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

QString ShellQuoting::singleQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ShellQuoting::word(const QString &text)
{
    return isLiteral(text) ? text : singleQuoted(text);
}
