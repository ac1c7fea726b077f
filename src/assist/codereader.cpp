/*
 * Reads a script without running it and lists what it would run, write, move or delete. read()
 * hands awk and sed to scanners of their own; for other languages Lexer turns the text into
 * tokens, and Analysis pairs the brackets, finds the calls, looks them up in a table per language
 * and records effects. What depends on run time travels as a mark inside the strings, and in
 * Analysis and readAwk a marked value clears understood. The result is the list of effects and
 * that flag, which drops when something could not be read.
 */
#include "codereader.h"

#include <QRegularExpression>
#include <QHash>
#include <QSet>

#include <vector>

#include "shell/shellreader.h"

namespace {

using Language = CodeReader::Language;
using Effect = CodeReader::Effect;
using Reading = CodeReader::Reading;

// Stands inside a value for whatever only a run could tell. Values are built by joining pieces, so
// one mark anywhere in the result is enough for effect() to see that the whole is not known.
const QChar unknownChar(ShellReader::unknownMark);
// Stands for the home folder, so that ~, Dir.home and os.environ['HOME'] all end up as the same
// character.
const QChar homeChar(ShellReader::homeMark);
// Analysis and readAwk drop an effect past this number and clear understood, so a very long script
// gives a short list that is marked as incomplete.
constexpr int maxEffects = 32;
// Counts names, whether or not they turn out to be calls: the 4095th is still looked at, the
// 4096th is not, and the code is then reported as not understood. This bounds the work, since a
// name may search its language's whole table twice.
constexpr int maxCalls = 4096;
// The scans for awk values use the same bound, in both directions.
constexpr int maxArgumentTokens = 256; // what a call without brackets may take

bool listed(const char *list, const QString &name)
{
    return ShellReader::listed(list, name);
}

bool isNameStart(QChar c)
{
    // ASCII only. tokens() and name() let other letters into names themselves, but a variable
    // after a $ sign ends at the first of them.
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

struct Token
{
    // The kind matters as much as the value: a Text token holding ( is data, while a Punct token
    // holding ( opens a bracket. Text values come without their quotes; a Variable keeps its sign,
    // as in $ENV, because the patterns for the home folder look for it.
    enum Kind { Name, Variable, Text, Shell, Number, Punct, Regex };
    Kind kind = Punct;
    QString value;
    bool executes = false; // a Perl s///e or awk-free regex that runs code
};

// ---------------------------------------------------------------------------
// Reading the text into tokens: names, variables, string literals with
// their escapes and interpolations settled, shell literals (backticks, qx,
// %x), regular expressions, numbers and punctuation.

// What an interpolated expression stands for: the home folder or unknown.
QString interpolated(const QString &expression)
{
    // The pattern is anchored at both ends, so an expression has to be the home folder and nothing
    // else: Dir.home and process.env.HOME give the home mark, Dir.home + '/x' gives the unknown
    // mark. Lexer asks this about expressions inside strings, and Analysis about chains that
    // primary() writes out again as text, so both spellings of quotes must stay accepted.
    static const QRegularExpression home(
        QStringLiteral("^\\s*(?:(?:.*\\.)?(?:home|homedir|my_home)\\s*(?:\\(\\s*\\))?"
                       "|(?:process\\.env|os\\.environ|ENV|\\$ENV|\\$_SERVER|\\$_ENV)"
                       "(?:\\.HOME|\\[\\s*['\"]HOME['\"]\\s*\\]|\\{\\s*['\"]?HOME['\"]?\\s*\\}"
                       "|\\.(?:get|fetch)\\(\\s*['\"]HOME['\"]\\s*\\))"
                       "|(?:os\\.)?getenv\\(\\s*['\"]HOME['\"]\\s*\\)"
                       "|(?:os\\.path\\.)?expanduser\\(\\s*['\"]~['\"]\\s*\\)"
                       "|\\{?ENV\\{\\s*['\"]?HOME['\"]?\\s*\\}\\}?|HOME)\\s*$"));
    return home.match(expression).hasMatch() ? QString(homeChar) : QString(unknownChar);
}

// Walks the text once with the cursor pos. comment(), perlQuote(), rubyPercent() and
// interpolation() return true only after moving pos past what they read; on false pos has not
// moved, so the next case can be tried. The text is held by reference and has to outlive the
// lexer.
class Lexer
{
public:
    Lexer(Language language, const QString &text)
        : lang(language)
        , s(text)
    {
    }

    // The order of the branches is part of the grammar. Comments are tried before regular
    // expressions, or // would be read as an empty one. Names are tried before quotes, so that
    // name() can see the r of a Python r'a' or the q of a Perl q{a}. Punctuation takes what is
    // left, one or two characters at a time, so the loop moves on whatever the text holds.
    QVector<Token> tokens()
    {
        QVector<Token> out;
        while (pos < s.size()) {
            const QChar c = s[pos];
            if (c == QLatin1Char('\n')) {
                // Newlines stay in the token list because they can end a statement: statementEnd()
                // and readAwk() stop at them, while value() steps over them.
                push(out, Token::Punct, QStringLiteral("\n"));
                ++pos;
            } else if (c.isSpace()) {
                ++pos;
            } else if (comment()) {
                continue;
            } else if (isNameStart(c) || (c.unicode() > 127 && c.isLetter())) {
                name(out);
            } else if (c.isDigit()) {
                const int start = pos;
                // Letters and points are taken along, so 0xFF and 1.5e3 are one token each and no
                // stray name such as xFF is left to be looked at as a call.
                while (pos < s.size() && (s[pos].isLetterOrNumber() || s[pos] == QLatin1Char('.')))
                    ++pos;
                push(out, Token::Number, s.mid(start, pos - start));
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quoted(out, c, true);
            } else if (c == QLatin1Char('`')) {
                if (lang == Language::JavaScript) {
                    quoted(out, c, true);
                } else {
                    const QString body = delimited(c, c, false, true);
                    push(out, lang == Language::Python ? Token::Text : Token::Shell, body);
                }
            } else if (variableStart()) {
                variable(out);
            } else if (c == QLatin1Char('/') && regexAllowed(out)) {
                // The body is kept with its escapes. The flag letters after it are skipped, since
                // the g of /a/g would otherwise become a name of its own.
                const QString body = delimited(QLatin1Char('/'), QLatin1Char('/'), false, false);
                while (pos < s.size() && s[pos].isLetter())
                    ++pos;
                push(out, Token::Regex, body);
            } else if (c == QLatin1Char('%') && lang == Language::Ruby && pos + 1 < s.size()
                       && rubyPercent(out)) {
                continue;
            } else if (lang == Language::Lua && c == QLatin1Char('[')
                       && (s.midRef(pos, 2) == QLatin1String("[[")
                           || s.midRef(pos, 3) == QLatin1String("[=["))) {
                // eq is the number of = signs in the bracket. For [=[ab]=] at position 0 it is 1:
                // the text starts at 3, the closer is found at 5, the length is 5 - 0 - 2 - 1 = 2,
                // and pos moves to 5 + 3 = 8. Without a closer the text runs to the end of the
                // script.
                const int eq = s.midRef(pos, 3) == QLatin1String("[=[") ? 1 : 0;
                const QString close = eq ? QStringLiteral("]=]") : QStringLiteral("]]");
                const int end = s.indexOf(close, pos + 2 + eq);
                const int stop = end < 0 ? s.size() : end;
                push(out, Token::Text, s.mid(pos + 2 + eq, stop - pos - 2 - eq));
                pos = end < 0 ? s.size() : end + close.size();
            } else {
                punct(out);
            }
        }
        return out;
    }

private:
    void push(QVector<Token> &out, Token::Kind kind, const QString &value, bool executes = false)
    {
        Token t;
        t.kind = kind;
        t.value = value;
        t.executes = executes;
        out.append(t);
    }

    bool comment()
    {
        const QChar c = s[pos];
        // In JavaScript # begins a private member and in Lua it is the length operator, so there
        // it must not swallow the rest of the line.
        const bool hash
            = c == QLatin1Char('#') && lang != Language::JavaScript && lang != Language::Lua;
        const bool slashes = (lang == Language::JavaScript || lang == Language::Php)
                             && s.midRef(pos, 2) == QLatin1String("//");
        const bool dashes = lang == Language::Lua && s.midRef(pos, 2) == QLatin1String("--");
        if (hash || slashes || dashes) {
            const int nl = s.indexOf(QLatin1Char('\n'), pos);
            // pos stops on the newline and not behind it, so the statement in front of the comment
            // still gets its end.
            pos = nl < 0 ? s.size() : nl;
            return true;
        }
        if ((lang == Language::JavaScript || lang == Language::Php)
            && s.midRef(pos, 2) == QLatin1String("/*")) {
            const int close = s.indexOf(QLatin1String("*/"), pos + 2);
            pos = close < 0 ? s.size() : close + 2;
            return true;
        }
        return false;
    }

    // The letters before a Python string's quote: r'…', b"…", f'…'.
    static const QRegularExpression &prefix()
    {
        static const QRegularExpression letters(QStringLiteral("^[rRbBuUfF]+$"));
        return letters;
    }

    void name(QVector<Token> &out)
    {
        const int start = pos;
        while (pos < s.size()
               && (isNameChar(s[pos]) || (s[pos].unicode() > 127 && s[pos].isLetter())))
            ++pos;
        // In Ruby a method name may end in ? or !, and the tables list such names whole, as in
        // exist? or empty?. The look at the next character keeps a!=b apart: there the name is a,
        // and != becomes an operator.
        if (lang == Language::Ruby && pos < s.size()
            && (s[pos] == QLatin1Char('?') || s[pos] == QLatin1Char('!'))
            && (pos + 1 >= s.size() || s[pos + 1] != QLatin1Char('=')))
            ++pos;
        const QString word = s.mid(start, pos - start);
        if (lang == Language::Python && pos < s.size()
            && (s[pos] == QLatin1Char('\'') || s[pos] == QLatin1Char('"')) && word.size() <= 2
            && prefix().match(word).hasMatch()) {
            // A raw string keeps its backslashes and an f-string gets its braces filled in, so the
            // two letters are looked for separately: rb'a\n' keeps the backslash, and f'{x}/a'
            // becomes the unknown mark followed by /a. pos already stands on the quote, which is
            // where quoted() expects it.
            const bool raw = word.contains(QLatin1Char('r')) || word.contains(QLatin1Char('R'));
            const bool format = word.contains(QLatin1Char('f')) || word.contains(QLatin1Char('F'));
            quoted(out, s[pos], !raw, format);
            return;
        }
        if (lang == Language::Perl && perlQuote(out, word))
            return;
        push(out, Token::Name, word);
    }

    // q{} qq{} qw{} qx{} m// s/// tr/// y/// qr//
    bool perlQuote(QVector<Token> &out, const QString &word)
    {
        // In Perl these words open a quote only when a delimiter follows directly. A word followed
        // by a space, an = or a comma is an ordinary name, as y is in y=2, and is handed back to
        // name() unchanged.
        if (!listed("q qq qw qx m s tr y qr", word) || pos >= s.size())
            return false;
        const QChar open = s[pos];
        if (open.isLetterOrNumber() || open.isSpace() || listed("= , ; ) =>", QString(open))
            || open == QLatin1Char('_'))
            return false;
        const QChar close = closer(open);
        if (word == QLatin1String("s") || word == QLatin1String("tr")
            || word == QLatin1String("y")) {
            // Pattern and replacement are passed over, and only the flags count. In s/a/b/e the
            // first call starts on the slash at 1 and ends at 4, behind the middle slash; pos goes
            // back to 3 because delimited() begins by stepping over an opener; the second call
            // ends at 6, and the flag e makes the token one that runs code.
            delimited(open, close, false, false);
            if (close != open) {
                // With brackets the two parts have delimiters of their own, may be spaced apart
                // and need not match: s{a} {b} and s{a}/b/ are both read here.
                while (pos < s.size() && s[pos].isSpace())
                    ++pos;
                if (pos < s.size()) {
                    const QChar second = s[pos];
                    delimited(second, closer(second), false, false);
                }
            } else {
                --pos; // the middle delimiter starts the replacement
                delimited(open, close, false, false);
            }
            const int flags = pos;
            while (pos < s.size() && s[pos].isLetter())
                ++pos;
            push(out, Token::Regex, QString(),
                 s.midRef(flags, pos - flags).contains(QLatin1Char('e')));
            return true;
        }
        // Only qq and qx fill in variables. q leaves the backslash in q(a\nb), which gives four
        // characters, where qq would give three with a newline in the middle.
        const QString body
            = delimited(open, close, word == QLatin1String("qq") || word == QLatin1String("qx"),
                        word != QLatin1String("q") && word != QLatin1String("qw"));
        if (word == QLatin1String("qx"))
            push(out, Token::Shell, body);
        else if (word == QLatin1String("qw"))
            for (const QString &w :
                 body.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                push(out, Token::Text, w);
        else if (word == QLatin1String("m") || word == QLatin1String("qr"))
            push(out, Token::Regex, body);
        else
            push(out, Token::Text, body);
        return true;
    }

    static QChar closer(QChar open)
    {
        // A character that is not an opening bracket closes itself. delimited() then sees equal
        // delimiters and counts no nesting, so the next one ends the text.
        switch (open.unicode()) {
        case '(': return QLatin1Char(')');
        case '[': return QLatin1Char(']');
        case '{': return QLatin1Char('}');
        case '<': return QLatin1Char('>');
        default: return open;
        }
    }

    // %q(…) %Q(…) %w(…) %x(…) %r(…) %(…)
    bool rubyPercent(QVector<Token> &out)
    {
        // A separate index is used so that giving up leaves pos on the %, which punct() then takes
        // as the modulo sign. In a % b a space follows and this returns false; in %(a b) the
        // bracket follows directly, and the kind stays Q, the one that works like double quotes.
        int at = pos + 1;
        QChar kind = QLatin1Char('Q');
        if (at < s.size() && s[at].isLetter()) {
            kind = s[at];
            ++at;
        }
        if (at >= s.size() || s[at].isLetterOrNumber() || s[at].isSpace())
            return false;
        if (!QStringLiteral("qQwWxriIs").contains(kind))
            return false;
        pos = at;
        const QChar open = s[pos];
        // %x(ls #{d}) becomes a Shell token holding ls, a space and the unknown mark. It needs no
        // call around it to count, because run() records Shell tokens wherever they stand.
        const QString body = delimited(open, closer(open),
                                       kind == QLatin1Char('x') || kind == QLatin1Char('Q')
                                           || kind == QLatin1Char('W'),
                                       kind != QLatin1Char('q') && kind != QLatin1Char('w'));
        if (kind == QLatin1Char('x'))
            push(out, Token::Shell, body);
        else if (kind == QLatin1Char('r'))
            push(out, Token::Regex, body);
        else if (kind == QLatin1Char('w') || kind == QLatin1Char('W') || kind == QLatin1Char('i')
                 || kind == QLatin1Char('I'))
            for (const QString &w :
                 body.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                push(out, Token::Text, w);
        else
            push(out, Token::Text, body);
        return true;
    }

    // The text from s[pos] (the opening delimiter) to its closer, with
    // escapes undone and, where the language interpolates, expressions
    // replaced by what they stand for.
    QString delimited(QChar open, QChar close, bool interpolate, bool escapes)
    {
        ++pos;
        QString out;
        // Counts nested brackets of the same kind. In q(a(b)c) the inner opener raises it to 1,
        // the first closer lowers it to 0 and is kept as text, and the second closer, met at 0,
        // ends the literal with a(b)c.
        int depth = 0;
        while (pos < s.size()) {
            const QChar c = s[pos];
            if (c == QLatin1Char('\\') && pos + 1 < s.size()) {
                const QChar n = s[pos + 1];
                // The backslash and the character behind it are consumed together, so an escaped
                // closer cannot end the literal and an escaped $ does not start an interpolation.
                pos += 2;
                // Without escapes a backslash disappears only in front of a delimiter: 'it\'s'
                // gives it's, while 'a\nb' keeps the backslash and the n.
                if (!escapes) {
                    if (n != close && n != open)
                        out += c;
                    out += n;
                    continue;
                }
                switch (n.unicode()) {
                case 'n': out += QLatin1Char('\n'); break;
                case 't': out += QLatin1Char('\t'); break;
                case 'r': out += QLatin1Char('\r'); break;
                case '0': out += QChar(0); break;
                case 'x':
                case 'u':
                    // The digits that follow stay in the text, so \x41 gives the mark and then 41.
                    // The value counts as unknown all the same.
                    out += unknownChar; // decoded at run time: not read
                    break;
                default: out += n;
                }
                continue;
            }
            if (open != close && c == open) {
                ++depth;
            } else if (c == close) {
                if (depth == 0) {
                    ++pos;
                    return out;
                }
                --depth;
            }
            // Comes after the tests for escapes and for the closer, so neither can be mistaken for
            // the start of an expression. interpolation() moves pos itself, which is why the loop
            // goes on without adding c.
            if (interpolate && interpolation(out))
                continue;
            out += c;
            ++pos;
        }
        // Reached when the closer is missing: the literal then holds the rest of the script.
        return out;
    }

    // An interpolation at s[pos] inside a string: $x, ${…}, @x (Perl), #{…}
    // (Ruby), ${…} (JavaScript templates), $x and {$…} (PHP).
    bool interpolation(QString &out)
    {
        const QChar c = s[pos];
        const QChar n = pos + 1 < s.size() ? s[pos + 1] : QChar();
        // Takes the index of the opening brace, finds its partner by counting, and adds what the
        // expression between them stands for. With "#{Dir.home}/x" the expression is Dir.home, the
        // home mark is added, and pos lands on the slash. If the partner is missing, i reaches the
        // end of the text and qMin keeps pos from going past it.
        auto braced = [&](int open) {
            int depth = 0;
            int i = open;
            for (; i < s.size(); ++i) {
                if (s[i] == QLatin1Char('{'))
                    ++depth;
                else if (s[i] == QLatin1Char('}') && --depth == 0)
                    break;
            }
            out += interpolated(s.mid(open + 1, i - open - 1));
            pos = qMin(i + 1, int(s.size()));
        };
        if (lang == Language::Ruby && c == QLatin1Char('#') && n == QLatin1Char('{')) {
            braced(pos + 1);
            return true;
        }
        if (lang == Language::JavaScript && c == QLatin1Char('$') && n == QLatin1Char('{')) {
            braced(pos + 1);
            return true;
        }
        // The brace itself is the opener here, so the expression keeps its $ sign:
        // {$_SERVER['HOME']} is looked up as $_SERVER['HOME'], which is one of the spellings for
        // the home folder.
        if (lang == Language::Php && c == QLatin1Char('{') && n == QLatin1Char('$')) {
            braced(pos);
            return true;
        }
        if ((lang == Language::Perl || lang == Language::Php || lang == Language::Ruby)
            && (c == QLatin1Char('$') || (lang == Language::Perl && c == QLatin1Char('@')))
            && (isNameStart(n) || n == QLatin1Char('{'))) {
            if (n == QLatin1Char('{')) {
                braced(pos + 1);
                return true;
            }
            int i = pos + 1;
            while (i < s.size() && isNameChar(s[i]))
                ++i;
            QString expression = s.mid(pos, i - pos);
            // One subscript directly behind the name belongs to the expression. In "$ENV{HOME}/x"
            // the name ends at the brace, the expression becomes $ENV{HOME} and gives the home
            // mark, and the slash is read as text. Without this step $ENV alone would be unknown
            // and {HOME} would be left in the string.
            if (i < s.size() && (s[i] == QLatin1Char('{') || s[i] == QLatin1Char('['))) {
                const QChar close = s[i] == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char(']');
                const int end = s.indexOf(close, i);
                if (end > 0) {
                    expression = s.mid(pos, end - pos + 1);
                    i = end + 1;
                }
            }
            out += interpolated(expression);
            pos = i;
            return true;
        }
        if (lang == Language::Python && format && c == QLatin1Char('{')) {
            // A doubled brace in an f-string is a literal brace, so f'{{a' gives {a and no
            // expression is read.
            if (n == QLatin1Char('{')) {
                out += c;
                pos += 2;
                return true;
            }
            braced(pos);
            return true;
        }
        return false;
    }

    void quoted(QVector<Token> &out, QChar quote, bool escapes, bool formatted = false)
    {
        const bool triple = lang == Language::Python && s.midRef(pos, 3) == QString(3, quote);
        // delimited() has no parameter for this, so interpolation() learns from the member that
        // the string is an f-string. It holds while the literal is read and is taken back below.
        format = formatted;
        bool interpolate = formatted;
        if (quote == QLatin1Char('"')
            && (lang == Language::Perl || lang == Language::Php || lang == Language::Ruby))
            interpolate = true;
        if (quote == QLatin1Char('`') && lang == Language::JavaScript)
            interpolate = true;
        // In these three languages single quotes undo almost no escapes, so '\n' must stay a
        // backslash and an n. Python and JavaScript treat both quotes alike.
        const bool undo
            = escapes
              && !(quote == QLatin1Char('\'')
                   && (lang == Language::Perl || lang == Language::Php || lang == Language::Ruby));
        QString value;
        if (triple) {
            // Moves from the first to the third quote, so the text starts at pos + 1. For '''ab'''
            // at 0, pos becomes 2, the closer is found at 5, the length is 5 - 2 - 1 = 2, and
            // reading goes on at 8.
            pos += 2;
            const QString close(3, quote);
            const int end = s.indexOf(close, pos + 1);
            const int stop = end < 0 ? s.size() : end;
            value = s.mid(pos + 1, stop - pos - 1);
            pos = end < 0 ? s.size() : end + 3;
        } else {
            value = delimited(quote, quote, interpolate, undo);
        }
        format = false;
        push(out, Token::Text, value);
    }

    bool variableStart() const
    {
        // The sign alone does not make a variable. In Perl % counts only directly before a name,
        // so %h is a hash and 5 % 2 is arithmetic; in awk any $ is the field operator, whatever
        // follows.
        const QChar c = s[pos];
        const QChar n = pos + 1 < s.size() ? s[pos + 1] : QChar();
        switch (lang) {
        case Language::Perl:
            return (c == QLatin1Char('$') || c == QLatin1Char('@')
                    || (c == QLatin1Char('%') && isNameStart(n)))
                   && (isNameStart(n) || n == QLatin1Char('_') || n == QLatin1Char('{')
                       || n == QLatin1Char('#') || n.isDigit() || n == QLatin1Char(':'));
        case Language::Php: return c == QLatin1Char('$') && isNameStart(n);
        case Language::Ruby:
            return (c == QLatin1Char('$') || c == QLatin1Char('@')) && isNameStart(n);
        case Language::Awk: return c == QLatin1Char('$');
        default: return false;
        }
    }

    void variable(QVector<Token> &out)
    {
        const int start = pos++;
        if (lang == Language::Awk) {
            // Only the sign is taken, since a field may be given by any expression: $1 becomes a
            // Variable and a Number, $NF a Variable and a Name.
            push(out, Token::Variable, QStringLiteral("$"));
            return;
        }
        // The # of a Perl $#list is taken here, before tokens() can look at it and treat it as the
        // start of a comment.
        if (pos < s.size() && (s[pos] == QLatin1Char('#') || s[pos] == QLatin1Char('{')))
            ++pos;
        // A package name stays part of the variable. The condition itself steps over the first
        // colon and the body over the second: in $A::b pos goes from 2 to 3 in the test, then to
        // 4, where b follows.
        while (pos < s.size()
               && (isNameChar(s[pos])
                   || (s[pos] == QLatin1Char(':') && pos + 1 < s.size()
                       && s[pos + 1] == QLatin1Char(':') && (pos += 1))))
            ++pos;
        if (s.midRef(start, 2) == QLatin1String("${") && pos < s.size()
            && s[pos] == QLatin1Char('}'))
            ++pos;
        push(out, Token::Variable, s.mid(start, pos - start));
    }

    bool regexAllowed(const QVector<Token> &out) const
    {
        // A slash is a division after a value and opens a regular expression elsewhere, so the
        // token before it decides. These three languages have no slash literals at all.
        if (lang == Language::Python || lang == Language::Php || lang == Language::Lua)
            return false;
        if (out.isEmpty())
            return true;
        // After a name the slash divides, as in a / b, unless the name is a keyword or function
        // that an expression can follow, as in split /,/. After a closing bracket it divides;
        // after other punctuation, a newline included, it opens a regular expression, which is
        // what an awk pattern at the start of a line needs.
        const Token &last = out.last();
        if (last.kind == Token::Name)
            return listed("split grep map return and or not if unless when while until match "
                          "sub gsub gensub typeof in case",
                          last.value);
        if (last.kind != Token::Punct)
            return false;
        return !listed(") ] }", last.value);
    }

    void punct(QVector<Token> &out)
    {
        // Operators of two characters are tried before single ones. Later code relies on it: >>
        // has to be one token to tell appending from writing, || must not look like two awk pipes,
        // and == must not pass for the = of a named argument.
        static const char *const multi[]
            = {"::", "->", "=>", "=~", "!~", "==", "!=", "<=", ">=", "&&",
               "||", "**", ">>", "<<", "+=", "-=", "..", "//", "|&"};
        for (const char *m : multi) {
            const int n = int(qstrlen(m));
            if (s.midRef(pos, n) == QLatin1String(m)) {
                push(out, Token::Punct, QLatin1String(m));
                pos += n;
                return;
            }
        }
        push(out, Token::Punct, QString(s[pos]));
        ++pos;
    }

    Language lang;
    const QString &s;
    int pos = 0;
    bool format = false;
};

// ---------------------------------------------------------------------------
// The calls each language's rules know, by what they do.

enum class Does {
    Harmless,   // prints, imports, asks for versions or paths
    // As a call this is treated like Harmless. The path itself is worked out in primary(), which
    // has its own list of names, so a function added to a table under this kind is not yet read as
    // a path there.
    Path,       // gives a path made of its arguments: Path(x), os.path.join(a, b)
    Shell,      // runs its argument as shell text, or a list as a program
    ShellWords, // runs a program and its arguments given one by one (spawn('rm', [...]))
    Exec,       // os.exec*: the program then its arguments
    DeleteTree,
    Delete,
    Open,     // opens a file, writing if the mode says so
    PerlOpen, // open(FH, '>', path), open(FH, ">path"), open(FH, "cmd |")
    Write,
    Append,
    PutContents, // file_put_contents(path, data[, FILE_APPEND])
    Move,
    Copy,
    PathWrite,  // Path(x).write_text(…)
    PathDelete, // Path(x).unlink()
};

struct Call
{
    // A bare name matches the last part of any chain, so rm_rf covers both rm_rf and
    // FileUtils.rm_rf. A qualified name is needed where the same last part means different things
    // on different receivers.
    const char *names; // bare names, or qualified ones (os.remove) that must end the chain
    Does does;
};

// Some names stand in two rows on purpose of the lookup: replace is harmless as a bare name, as in
// s.replace('a', 'b'), while os.replace in the Move row is found first because qualified names are
// searched before bare ones. In the same way platform.system is harmless although system alone
// runs a command.
const Call pythonCalls[] = {
    {"print len str repr int float bool hex oct bin abs round min max sum sorted list tuple dict "
     "set frozenset type isinstance format join split rsplit strip lstrip rstrip upper lower "
     "title replace startswith endswith encode decode keys values items get getcwd getenv "
     "version python_version python_implementation platform platform.system machine release "
     "node uname "
     "architecture processor getdefaultencoding getfilesystemencoding getpreferredencoding "
     "is_available device_count get_device_name current_device cpu_count where get_paths "
     "get_path get_config_var get_config_vars getsitepackages getusersitepackages "
     "get_python_lib find_spec import_module __import__ exists isdir isfile islink listdir "
     "gethostname gethostbyname getpid getuid geteuid getlogin now today strftime time sleep "
     "dumps read readline readlines write flush close range enumerate zip map filter any all "
     "next iter reversed divmod pow chr ord id hash dir vars help exit quit getrecursionlimit "
     "cuda_version get_arch_list show version_info get_version get_versions requires "
     "distribution metadata glob scandir stat",
     Does::Harmless},
    {"Path PurePath PosixPath str expanduser expandvars abspath realpath normpath fspath "
     "os.path.join path.join home resolve absolute",
     Does::Path},
    {"os.system os.popen popen system getoutput getstatusoutput check_output check_call "
     "subprocess.run subprocess.call Popen spawn create_subprocess_shell create_subprocess_exec",
     Does::Shell},
    {"execl execlp execle execv execvp execve execvpe", Does::Exec},
    {"rmtree shutil.rmtree", Does::DeleteTree},
    {"os.remove os.unlink os.rmdir os.removedirs", Does::Delete},
    {"open io.open codecs.open", Does::Open},
    {"write_text write_bytes", Does::PathWrite},
    {"unlink rmdir", Does::PathDelete},
    {"truncate os.truncate", Does::Write},
    {"move shutil.move os.rename os.replace rename replace os.renames", Does::Move},
    {"copy copy2 copyfile copytree shutil.copy shutil.copy2 shutil.copyfile shutil.copytree",
     Does::Copy},
};

// Options are not looked at: rmSync('x') and rmSync('x', {recursive: true}) both count as deleting
// a tree, and only the first argument is taken as the path.
const Call javascriptCalls[] = {
    {"log error warn info debug dir table trace require resolve stringify parse keys values "
     "entries toString cwd arch platform cpus totalmem freemem uptime hostname exit String "
     "Number Boolean Array Object floor ceil round max min abs join split map filter forEach "
     "includes startsWith endsWith trim toUpperCase toLowerCase existsSync readFileSync "
     "readdirSync statSync lstatSync realpathSync then catch versions version release type "
     "networkInterfaces userInfo now Date fetch json text",
     Does::Harmless},
    {"homedir join resolve normalize path.join path.resolve tmpdir", Does::Path},
    {"exec execSync child_process.exec", Does::Shell},
    {"spawn spawnSync execFile execFileSync fork Bun.spawn Bun.spawnSync", Does::ShellWords},
    {"rmSync rm rmdirSync rmdir rimraf removeSync remove emptyDirSync emptyDir Deno.remove "
     "Deno.removeSync",
     Does::DeleteTree},
    {"unlinkSync unlink", Does::Delete},
    {"writeFileSync writeFile truncateSync truncate createWriteStream outputFileSync", Does::Write},
    {"appendFileSync appendFile", Does::Append},
    {"renameSync rename moveSync move", Does::Move},
    {"copyFileSync copyFile cpSync cp copySync", Does::Copy},
};

const Call perlCalls[] = {
    {"print printf say chomp chop split join length uc lc ucfirst lcfirst sprintf substr index "
     "rindex reverse sort keys values each exists defined scalar push pop shift unshift map grep "
     "abs int sqrt time localtime gmtime sleep die warn exit ref close binmode local my our "
     "lc sprintf hex oct ord chr wantarray pos quotemeta readline eof getcwd cwd hostname "
     "basename dirname",
     Does::Harmless},
    {"glob abs_path realpath catfile catdir", Does::Path},
    {"system exec", Does::Shell},
    {"rmtree remove_tree", Does::DeleteTree},
    {"unlink rmdir", Does::Delete},
    {"open", Does::PerlOpen},
    {"rename move mv", Does::Move},
    {"copy cp", Does::Copy},
};

const Call rubyCalls[] = {
    {"puts print p pp require to_s to_i to_sym inspect join split length size upcase downcase "
     "strip chomp each map select reject first last exist? exists? file? directory? pwd getwd "
     "now version read readlines home fetch format sprintf printf exit sleep freeze dup "
     "capitalize reverse include? start_with? end_with? gsub sub tr count sort uniq keys values "
     "empty? nil? glob entries children basename dirname",
     Does::Harmless},
    {"expand_path join absolute_path realpath", Does::Path},
    {"system exec spawn popen capture2 capture2e capture3 popen2 popen3 Kernel.system "
     "Kernel.exec Process.spawn IO.popen",
     Does::Shell},
    {"rm_rf rm_r remove_dir rmtree remove_entry remove_entry_secure", Does::DeleteTree},
    {"rm rm_f delete File.delete File.unlink unlink Dir.rmdir Dir.delete Dir.unlink remove "
     "remove_file",
     Does::Delete},
    {"File.open open", Does::Open},
    {"File.write IO.write write binwrite File.binwrite", Does::Write},
    {"mv move File.rename rename", Does::Move},
    {"cp copy cp_r copy_file copy_entry", Does::Copy},
};

const Call phpCalls[] = {
    {"echo print print_r var_dump var_export phpversion phpinfo extension_loaded "
     "get_loaded_extensions ini_get php_ini_loaded_file php_uname php_sapi_name json_encode "
     "implode explode strlen str_replace sprintf printf getenv gethostname date time "
     "function_exists class_exists version_compare file_exists is_dir is_file getcwd "
     "sys_get_temp_dir file_get_contents strtoupper strtolower trim exit die count array "
     "isset empty in_array",
     Does::Harmless},
    {"realpath dirname basename", Does::Path},
    {"system exec shell_exec passthru popen proc_open pcntl_exec", Does::Shell},
    {"unlink rmdir", Does::Delete},
    {"fopen", Does::Open},
    {"file_put_contents", Does::PutContents},
    {"rename", Does::Move},
    {"copy", Does::Copy},
};

const Call luaCalls[] = {
    {"print tostring tonumber format pairs ipairs require type getenv date time clock len "
     "upper lower sub gsub find match rep concat insert exit",
     Does::Harmless},
    {"execute popen os.execute io.popen", Does::Shell},
    {"os.remove remove", Does::Delete},
    {"io.open open", Does::Open},
    {"os.rename rename", Does::Move},
};

struct Table
{
    // The two word lists work against each other in call(). A keyword before a bracket is no call,
    // as in if (x), unless parenless lists it too: print is in both lists for Python and PHP, and
    // so print("a") is still looked up.
    const Call *calls;
    int size;
    const char *keywords;  // names followed by "(" that are not calls
    const char *parenless; // calls that may go without parentheses (system "…")
};

template<int N> Table table(const Call (&calls)[N], const char *keywords, const char *parenless)
{
    // N is taken from the array's type, so the size follows when rows are added to a table.
    return {calls, N, keywords, parenless};
}

Table tableOf(Language language)
{
    switch (language) {
    case Language::Python:
        return table(pythonCalls,
                     "if elif while for not and or in is return yield assert with except lambda "
                     "del print import from class def global nonlocal raise",
                     "print");
    case Language::JavaScript:
        return table(javascriptCalls,
                     "if while for switch catch return typeof void new function await async "
                     "delete in of do else with",
                     "");
    case Language::Perl:
        return table(perlCalls,
                     "if unless while until for foreach elsif return my our local and or not "
                     "sub use no package",
                     "print printf say system exec unlink rmdir rmtree remove_tree open rename "
                     "chomp die warn exit");
    case Language::Ruby:
        return table(rubyCalls,
                     "if unless while until for elsif return and or not def class module do "
                     "begin end case when then yield defined? super",
                     "puts print p pp system exec spawn require rm_rf rm_r rm rm_f mv cp "
                     "remove_dir rmtree delete unlink write open exit");
    case Language::Php:
        return table(phpCalls,
                     "if elseif while for foreach switch catch return function array list "
                     "isset empty unset new echo print include require include_once "
                     "require_once and or not",
                     "echo print");
    case Language::Lua:
        return table(luaCalls, "if while for return function not and or local until elseif",
                     "print");
    // awk and sed come here, though read() sends them to their own scanners. With no rows, any
    // call would count as not understood.
    default: return {nullptr, 0, "", ""};
    }
}

// Whether the call chain (os.path.join, ?.rmSync) is named by the entry:
// a qualified entry ends the chain, a bare one is its last part.
bool names(const char *list, const QString &chain, const QString &last, bool qualifiedOnly = false)
{
    // Splits the list at spaces on every call. An empty list ends at once and matches nothing.
    for (const char *p = list; *p;) {
        while (*p == ' ')
            ++p;
        const char *start = p;
        while (*p && *p != ' ')
            ++p;
        const QString entry = QString::fromLatin1(start, int(p - start));
        if (entry.isEmpty())
            continue;
        // The dot in front of the entry keeps the match on whole parts: os.remove matches
        // os.remove and x.os.remove, but not myos.remove.
        if (entry.contains(QLatin1Char('.'))) {
            if (chain == entry || chain.endsWith(QLatin1Char('.') + entry))
                return true;
        } else if (!qualifiedOnly && entry == last) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reading the tokens for calls and what their arguments say.

class Analysis
{
public:
    // Prepares what the walk over the tokens relies on: the bracket partners, the names the code
    // defines and, for Python, the imported names. The tokens are held by reference and have to
    // outlive this object.
    Analysis(Language language, const QVector<Token> &tokens)
        : lang(language)
        , t(tokens)
        , rules(tableOf(language))
    {
        // Holds for each bracket the index of its partner, and -1 for other tokens and for
        // brackets left open. An opener's partner lies behind it, so the test match[i] > i used
        // further down means an opener that is closed.
        match.fill(-1, t.size());
        std::vector<int> stack;
        for (int i = 0; i < t.size(); ++i) {
            if (t[i].kind != Token::Punct)
                continue;
            const QString &v = t[i].value;
            if (v == QLatin1String("(") || v == QLatin1String("[") || v == QLatin1String("{")) {
                stack.push_back(i);
            } else if (v == QLatin1String(")") || v == QLatin1String("]")
                       || v == QLatin1String("}")) {
                // A closer pairs with the latest open bracket, whatever its shape. A closer with
                // nothing open is left without a partner.
                if (!stack.empty()) {
                    match[stack.back()] = i;
                    match[i] = stack.back();
                    stack.pop_back();
                }
            }
        }
        // Names the code defines: calling them is calling code that was read.
        for (int i = 0; i + 1 < t.size(); ++i)
            if (t[i].kind == Token::Name && listed("def function sub fn", t[i].value)
                && t[i + 1].kind == Token::Name)
                defined.insert(t[i + 1].value);
        if (lang == Language::Python)
            readImports();
    }

    // import subprocess as sp, from shutil import rmtree as r: the names the
    // code uses for what it imports.
    void readImports()
    {
        for (int i = 0; i < t.size(); ++i) {
            if (t[i].kind != Token::Name)
                continue;
            // Only names given with as need an entry here. After import subprocess as sp the alias
            // sp stands for subprocess, and call() turns sp.run into subprocess.run; import os
            // adds nothing, because the chain already starts with os.
            if (t[i].value == QLatin1String("import")) {
                int j = i + 1;
                while (j < t.size() && t[j].kind == Token::Name) {
                    QString module = t[j++].value;
                    // Collects dotted modules, so import os.path as p maps p to os.path.
                    while (punct(j, ".") && j + 1 < t.size() && t[j + 1].kind == Token::Name) {
                        module += QLatin1Char('.') + t[j + 1].value;
                        j += 2;
                    }
                    if (j + 1 < t.size() && t[j].kind == Token::Name
                        && t[j].value == QLatin1String("as") && t[j + 1].kind == Token::Name) {
                        aliases.insert(t[j + 1].value, module);
                        j += 2;
                    }
                    if (!punct(j, ","))
                        break;
                    ++j;
                }
            } else if (t[i].value == QLatin1String("from")) {
                QString module;
                int j = i + 1;
                while (j < t.size() && (t[j].kind == Token::Name || punct(j, "."))
                       && t[j].value != QLatin1String("import")) {
                    module += t[j].value;
                    ++j;
                }
                // The word from also occurs in raise X from e and yield from y. With no import
                // behind it nothing is recorded.
                if (j >= t.size() || t[j].value != QLatin1String("import"))
                    continue;
                for (++j; j < t.size(); ++j) {
                    if (punct(j, "(") || punct(j, ")") || punct(j, ","))
                        continue;
                    // A star import ends here and adds no alias. The functions it brings in can
                    // still match by their bare names.
                    if (t[j].kind != Token::Name)
                        break;
                    QString local = t[j].value;
                    // Recorded without as too, so that a bare name gets its module back: after
                    // from os import replace, the call replace(a, b) is looked up as os.replace
                    // and found to be a move, not the harmless string method.
                    const QString full = module + QLatin1Char('.') + t[j].value;
                    if (j + 2 < t.size() && t[j + 1].value == QLatin1String("as")) {
                        local = t[j + 2].value;
                        j += 2;
                    }
                    aliases.insert(local, full);
                    if (!punct(j + 1, ","))
                        break;
                }
            }
        }
    }

    Reading run()
    {
        // Goes through all tokens in order and lets call() decide about the names. Function bodies
        // are not skipped, so what they do is recorded whether or not the function is ever called,
        // and nested calls are met on their own as the loop reaches them.
        int calls = 0;
        for (int i = 0; i < t.size(); ++i) {
            const Token &k = t[i];
            if (k.kind == Token::Shell) {
                // Backticks, qx and %x run their text wherever they stand, even as an argument of
                // another call.
                effect(Effect::Shell, {k.value});
            } else if (k.kind == Token::Regex && k.executes) {
                understood = false;
            } else if (k.kind == Token::Name && ++calls < maxCalls) {
                call(i);
            }
        }
        // Without this, code behind the last name looked at could do anything and still pass as
        // understood.
        if (calls >= maxCalls)
            understood = false;
        Reading r;
        r.understood = understood;
        r.effects = effects;
        return r;
    }

private:
    bool punct(int i, const char *v) const
    {
        // The bounds are tested here, so callers may ask about i - 1 or i + 1 at either end of the
        // list. The kind is tested too, so that a string holding a bracket is not taken for one.
        return i >= 0 && i < t.size() && t[i].kind == Token::Punct
               && t[i].value == QLatin1String(v);
    }
    // The three spellings are treated alike and chainAt() writes them all as a point, so
    // File::delete is looked up as File.delete.
    bool separator(int i) const { return punct(i, ".") || punct(i, "::") || punct(i, "->"); }

    // The dotted chain ending at the name at i: os.path.join; "?" stands
    // for a receiver that is not a plain name (require('fs').rmSync).
    QString chainAt(int i, int *receiver = nullptr) const
    {
        // Built backwards from the last name. For require('fs').rmSync the token before the point
        // is a closing bracket, so the chain becomes ?.rmSync and *receiver gets the index of that
        // bracket, from which receiverPath() can go on. For a chain of plain names *receiver is
        // left as the caller set it.
        QStringList parts{t[i].value};
        int j = i;
        while (separator(j - 1)) {
            if (j - 2 >= 0 && (t[j - 2].kind == Token::Name || t[j - 2].kind == Token::Variable)) {
                parts.prepend(t[j - 2].value);
                j -= 2;
            } else {
                if (receiver)
                    *receiver = j - 2;
                parts.prepend(QStringLiteral("?"));
                break;
            }
        }
        return parts.join(QLatin1Char('.'));
    }

    // Arguments between t[open] and its closer, split at top-level commas.
    QVector<QPair<int, int>> arguments(int open, int close) const
    {
        // Gives pairs of token indexes, the second one exclusive. open does not have to be a
        // bracket: for a call without parentheses it is the name itself, and list() passes the
        // index in front of its range.
        QVector<QPair<int, int>> out;
        int start = open + 1;
        for (int i = open + 1; i < close; ++i) {
            // Jumps from an opener to its partner, so the comma in f([a, b], c) that lies inside
            // the list does not split the argument.
            if (t[i].kind == Token::Punct && match[i] > i && match[i] < close) {
                i = match[i];
                continue;
            }
            if (punct(i, ",")) {
                out.append({start, i});
                start = i + 1;
            }
        }
        // Nothing is added when the last comma is directly followed by the closer, so f(a,) has
        // one argument and f() has none.
        if (start < close)
            out.append({start, close});
        return out;
    }

    // A call without parentheses: its arguments run to the end of the
    // statement.
    int statementEnd(int from) const
    {
        int i = from;
        const int limit = qMin(int(t.size()), from + maxArgumentTokens);
        for (; i < limit; ++i) {
            const Token &k = t[i];
            if (k.kind == Token::Punct) {
                if (listed("; \n", k.value) || k.value == QLatin1String("\n"))
                    break;
                // A closer met here belongs to a bracket that was opened before the call, because
                // brackets opened inside it are jumped over below.
                if (listed(") ] }", k.value))
                    break;
                if (match[i] > i) {
                    i = match[i];
                    continue;
                }
            }
            // Trailing conditions are not arguments. In unlink "a" if $x the arguments end before
            // if, and in open F, ">x" or die they end before or, which leaves the two arguments
            // perlOpen() expects.
            if (k.kind == Token::Name && listed("or and if unless until while", k.value))
                break;
        }
        return i;
    }

    void call(int i)
    {
        // Decides first whether the name is a call and where its arguments lie, then which
        // function it is, and last what effect that has. A name that is a call but stands in no
        // table clears understood.
        const Token &k = t[i];
        const bool paren = punct(i + 1, "(");
        if (separator(i + 1) && !paren)
            return; // a receiver: the call is the chain's last name
        const bool afterDefinition = i > 0 && t[i - 1].kind == Token::Name
                                     && listed("def function sub fn class", t[i - 1].value);
        if (afterDefinition)
            return;
        int open = -1, close = -1;
        if (paren) {
            // A separator in front turns a keyword into a method: catch (e) is a statement, while
            // p.catch(f) is a call and is looked up.
            if (listed(rules.keywords, k.value) && !listed(rules.parenless, k.value)
                && !separator(i - 1))
                return;
            open = i + 1;
            // If the bracket is never closed, the arguments run to the last token, so what is
            // there is still read.
            close = match[open] > open ? match[open] : t.size();
        } else {
            // Tells whether the next token could begin an argument. An operator, a point or the
            // end of the line cannot, so in x = 1 the name x is no call.
            const bool value
                = i + 1 < t.size()
                  && (t[i + 1].kind == Token::Text || t[i + 1].kind == Token::Variable
                      || t[i + 1].kind == Token::Shell || t[i + 1].kind == Token::Number
                      || (t[i + 1].kind == Token::Name && !listed(rules.keywords, t[i + 1].value))
                      || punct(i + 1, "["));
            // In Ruby and Perl a bare name before a value is a call: exec "…".
            const bool bare = (lang == Language::Ruby || lang == Language::Perl) && value
                              && !listed(rules.keywords, k.value);
            if (!(value && (listed(rules.parenless, k.value) || bare)))
                return; // a name, not a call
            // The name takes the place of the opening bracket: arguments() starts one token behind
            // it. In system "ls" the single argument is the string.
            open = i;
            close = statementEnd(i + 1);
        }
        int receiver = -1;
        QString chain = chainAt(i, &receiver);
        // Only the first part of the chain can be an imported name. If the chain is one bare name,
        // the whole of it is replaced.
        const QString head = chain.section(QLatin1Char('.'), 0, 0);
        if (aliases.contains(head))
            chain = aliases.value(head) + chain.mid(head.size()); // sp.call is subprocess.call
        const QString &last = k.value;
        if (defined.contains(last))
            return;
        // Taken from the chain after the alias was put in, so it can differ from the word in the
        // code: after from shutil import rmtree as r, the call r(p) has r as last and rmtree as
        // lastName.
        const QString lastName = chain.section(QLatin1Char('.'), -1);
        // A qualified name (os.system) decides before a bare one (system).
        const Does *does = nullptr;
        // The first pass looks at qualified entries only, the second at bare ones as well; the
        // first row that fits wins within a pass. os.replace(a, b) finds the Move row in pass 0.
        // s.replace(a, b) finds nothing there and meets the bare replace in the harmless row in
        // pass 1, before the Move row is reached. Row order therefore matters for bare names that
        // are listed twice.
        for (int pass = 0; pass < 2 && !does; ++pass)
            for (int c = 0; c < rules.size && !does; ++c)
                if (names(rules.calls[c].names, chain, lastName, pass == 0))
                    does = &rules.calls[c].does;
        if (!does) {
            // Methods of strings and numbers, and the language's own
            // statements used as calls, stay harmless; others are not read.
            understood = false;
            return;
        }
        const QVector<QPair<int, int>> args = arguments(open, close);
        switch (*does) {
        case Does::Harmless:
        case Does::Path: break;
        case Does::Shell: shell(args); break;
        case Does::ShellWords: {
            QStringList words;
            // spawn('rm', ['-rf', 'x']) gives the words rm, -rf and x. If the first argument is
            // itself a list, as Bun.spawn takes it, its items are the words.
            if (!args.isEmpty())
                words += punct(args[0].first, "[") ? list(args[0]) : QStringList{value(args[0])};
            if (args.size() > 1 && punct(args[1].first, "["))
                words += list(args[1]);
            effect(Effect::Words, words);
            break;
        }
        case Does::Exec: {
            // Argument 0 is the file to run, and the next one already repeats the program's name,
            // so counting starts at 1: execlp('rm', 'rm', '-rf', 'x') and execvp('rm', ['rm',
            // '-rf', 'x']) both give rm, -rf, x. An environment passed as a dictionary reads as
            // unknown and clears understood.
            QStringList words;
            for (int a = 1; a < args.size(); ++a)
                words += list(args[a]);
            effect(Effect::Words, words);
            break;
        }
        case Does::DeleteTree: pathEffect(Effect::DeleteTree, args, 0); break;
        case Does::Delete: pathEffect(Effect::Delete, args, 0); break;
        case Does::Write: pathEffect(Effect::Write, args, 0); break;
        case Does::Append: pathEffect(Effect::Append, args, 0); break;
        case Does::Open: opens(args); break;
        case Does::PerlOpen: perlOpen(args); break;
        case Does::PutContents: {
            bool append = false;
            // The flag is looked for anywhere in the third argument, so LOCK_EX | FILE_APPEND
            // counts as appending too. Without it the file is overwritten.
            if (args.size() > 2)
                for (int j = args[2].first; j < args[2].second; ++j)
                    append = append || t[j].value == QLatin1String("FILE_APPEND");
            pathEffect(append ? Effect::Append : Effect::Write, args, 0);
            break;
        }
        case Does::Move:
        case Does::Copy:
            if (args.size() >= 2)
                effect(*does == Does::Move ? Effect::Move : Effect::Copy,
                       {value(args[0]), value(args[1])});
            else if (receiver < 0)
                understood = false; // str.replace(a) and the like are not read
            break;
        case Does::PathWrite:
        case Does::PathDelete: {
            // The path is in the receiver and not in the arguments: Path('x').unlink() deletes x.
            // When the receiver says nothing, as in p.unlink(), the delete is still recorded, with
            // an unknown path that clears understood.
            const QString path = receiverPath(receiver);
            if (!path.isNull())
                effect(*does == Does::PathWrite ? Effect::Write : Effect::Delete, {path});
            else if (args.isEmpty() && *does == Does::PathDelete)
                effect(Effect::Delete, {QString(unknownChar)});
            break;
        }
        }
    }

    // What a receiver of a method call names as a path: Path('x').unlink().
    QString receiverPath(int receiver) const
    {
        // A partner at 0 leaves no room for a name in front, and -1 means there is none, so from
        // here on nameAt is a valid index. The null string returned says that the receiver is no
        // path at all, which the caller keeps apart from an unknown path.
        if (receiver < 0 || !punct(receiver, ")") || match[receiver] < 1)
            return QString();
        const int open = match[receiver];
        const int nameAt = open - 1;
        if (t[nameAt].kind != Token::Name)
            return QString();
        const QString chain = chainAt(nameAt);
        if (!names("Path PurePath PosixPath home", chain, t[nameAt].value))
            return QString();
        if (t[nameAt].value == QLatin1String("home"))
            return QString(homeChar);
        const QVector<QPair<int, int>> args = arguments(open, receiver);
        return args.isEmpty() ? QString(unknownChar) : value(args[0]);
    }

    void shell(const QVector<QPair<int, int>> &args)
    {
        if (args.isEmpty())
            return;
        // Three shapes are told apart. A list holds the program and its arguments, so they become
        // words that no shell splits again. Several arguments mean the same in Perl and Ruby,
        // where system("rm", "-rf", "x") runs rm directly. Otherwise the first argument is shell
        // text, and what follows it, such as shell=True in Python, is an option.
        const bool list = punct(args[0].first, "[") || punct(args[0].first, "(");
        const bool several = args.size() > 1 && lang != Language::Python
                             && lang != Language::JavaScript && lang != Language::Php;
        if (list) {
            effect(Effect::Words, this->list(args[0]));
        } else if (several) {
            QStringList words;
            for (const auto &a : args) {
                if (lang == Language::Ruby && punct(a.first, "{"))
                    continue; // system({"X" => "1"}, …): the environment
                words += this->list(a);
            }
            effect(Effect::Words, words);
        } else {
            effect(Effect::Shell, {value(args[0])});
        }
    }

    // open(path, mode) in Python, Ruby, PHP and Lua.
    void opens(const QVector<QPair<int, int>> &args)
    {
        if (args.isEmpty())
            return;
        // Stays empty when no mode is given, which means reading, and reading records no effect.
        QString mode;
        for (int a = 1; a < args.size(); ++a) {
            // A named mode is found at any place, while without a name only the second argument
            // counts: open('f', 'w') and open('f', mode='w') both give w.
            const int from = args[a].first;
            if (t[from].kind == Token::Name && t[from].value == QLatin1String("mode")
                && punct(from + 1, "="))
                mode = value({from + 2, args[a].second});
            else if (a == 1)
                mode = value(args[a]);
        }
        // A mode that cannot be read may allow writing, so it is recorded as writing. The letter a
        // is tested before the others, so a+ is an append and not an overwrite; r+ is caught by
        // its plus sign, and rb gives no effect.
        if (mode.contains(unknownChar)) {
            pathEffect(Effect::Write, args, 0);
        } else if (mode.contains(QLatin1Char('a'))) {
            pathEffect(Effect::Append, args, 0);
        } else if (mode.contains(QLatin1Char('w')) || mode.contains(QLatin1Char('x'))
                   || mode.contains(QLatin1Char('+'))) {
            pathEffect(Effect::Write, args, 0);
        }
    }

    void perlOpen(const QVector<QPair<int, int>> &args)
    {
        // With three or more arguments the mode stands alone in the second one, and the path or
        // command starts at index 2.
        if (args.size() >= 3) {
            const QString mode = value(args[1]).trimmed();
            if (mode.contains(QLatin1Char('|'))) {
                QStringList words;
                for (int a = 2; a < args.size(); ++a)
                    words += list(args[a]);
                // With one argument behind the mode, the command is shell text: open(F, '-|', 'ls
                // -l') gives Shell with ls -l. With more, the program runs directly: open(F, '-|',
                // 'ls', '-l') gives the words ls and -l.
                effect(args.size() > 3 ? Effect::Words : Effect::Shell,
                       args.size() > 3 ? words : QStringList{words.join(QLatin1Char(' '))});
            } else if (mode.startsWith(QLatin1String(">>"))) {
                pathEffect(Effect::Append, args, 2);
            } else if (mode.contains(QLatin1Char('>')) || mode.contains(QLatin1Char('+'))
                       || mode.contains(unknownChar)) {
                pathEffect(Effect::Write, args, 2);
            }
            return;
        }
        if (args.size() != 2)
            return;
        // With two arguments, mode and target share one string. A bar at either end makes it a
        // command: "| sort" feeds one and "ls |" reads from one. ">>log" appends to log and ">log"
        // overwrites it. A plain name is opened for reading and gives no effect.
        const QString spec = value(args[1]).trimmed();
        if (spec.startsWith(QLatin1Char('|')))
            effect(Effect::Shell, {spec.mid(1)});
        else if (spec.endsWith(QLatin1Char('|')))
            effect(Effect::Shell, {spec.chopped(1)});
        else if (spec.startsWith(QLatin1String(">>")))
            effect(Effect::Append, {path(spec.mid(2).trimmed())});
        else if (spec.startsWith(QLatin1Char('>')) || spec.startsWith(QLatin1String("+>"))
                 || spec.startsWith(QLatin1String("+<")))
            effect(Effect::Write, {path(spec.mid(spec.indexOf(QLatin1Char('>')) + 1).trimmed())});
    }

    void pathEffect(Effect::Kind kind, const QVector<QPair<int, int>> &args, int index)
    {
        // A missing argument becomes the unknown mark, so the effect is still listed and effect()
        // clears understood for it.
        effect(kind, {index < args.size() ? value(args[index]) : QString(unknownChar)});
    }

    static QString path(QString text)
    {
        // Only ~ alone or in front of a slash is the current user's home: ~/x becomes the home
        // mark and /x, while ~bob/x and ~x stay as they are.
        if (text.startsWith(QLatin1Char('~')) && (text.size() == 1 || text[1] == QLatin1Char('/')))
            text.replace(0, 1, homeChar);
        return text;
    }

    void effect(Effect::Kind kind, const QStringList &values)
    {
        // The list is full, so this effect is lost; clearing the flag keeps the caller from taking
        // the list as complete.
        if (effects.size() >= maxEffects) {
            understood = false;
            return;
        }
        Effect e;
        e.kind = kind;
        e.values = values;
        for (const QString &v : values)
            if (v.contains(unknownChar))
                understood = false; // what it runs or touches is decided at run time
        // The words and paths get their ~ replaced, but only at their start. Shell text is left
        // alone, because it is a whole command line and not a path.
        if (kind != Effect::Shell)
            for (QString &v : e.values)
                v = path(v);
        effects.append(e);
    }

    // The words of a list ([a, b], qw(a b), or one value).
    QStringList list(QPair<int, int> range) const
    {
        int from = range.first, to = range.second;
        // For a bracketed list the range becomes what lies between the brackets. Otherwise it
        // stays, and from - 1 below makes arguments() start exactly at from: the range 5 to 8 is
        // passed as 4 and 8, and reading begins at 5.
        if ((punct(from, "[") || punct(from, "(")) && match[from] > from) {
            to = match[from];
            ++from;
        }
        QStringList out;
        for (const auto &a : arguments(from - 1, to))
            if (a.first < a.second)
                out << value(a);
        return out;
    }

    // The text an expression gives, when it is made of literals, the home
    // folder and calls that build paths; the unknown mark from the first
    // part it cannot tell.
    QString value(QPair<int, int> range) const
    {
        // Adds up the parts from left to right. Path('a') / 'b' gives a, then the slash, then b,
        // so a/b; 'a' + x + 'b' gives a and the unknown mark and stops there, so text behind an
        // unknown part is not kept.
        QString out;
        int i = range.first;
        const int to = range.second;
        while (i < to) {
            const Token &k = t[i];
            if (k.kind == Token::Text) {
                out += k.value;
                ++i;
                continue;
            }
            // The joining operators add nothing themselves, and strings side by side are joined
            // without one. A point before a method is stepped over too, but the method then reads
            // as unknown: 'rm {}'.format(x) ends in the mark.
            if (k.kind == Token::Punct
                && (listed("+ . ..", k.value)
                    || (k.value == QLatin1String("/") && lang == Language::Python))) {
                if (k.value == QLatin1String("/"))
                    out += QLatin1Char('/');
                ++i;
                continue;
            }
            if (k.kind == Token::Punct && k.value == QLatin1String("\n")) {
                ++i;
                continue;
            }
            int used = 0;
            const QString part = primary(i, to, &used);
            // Nothing usable starts here, for example a number or a * sign. Without this return
            // the loop would stay at the same token for good.
            if (used == 0)
                return out + unknownChar;
            out += part;
            if (part.contains(unknownChar))
                return out;
            i += used;
        }
        return out;
    }

    // A name, variable or call at i: the home folder, a path-building call,
    // or unknown. *used is how many tokens it spans.
    QString primary(int i, int to, int *used) const
    {
        int j = i;
        // Zero tokens used tells value() that this is no expression it can go on from.
        if (t[j].kind != Token::Name && t[j].kind != Token::Variable) {
            *used = 0;
            return QString();
        }
        // The chain and its subscripts and calls: a.b(c)[d].e
        QString shape;
        int lastName = j;
        // Compared with lastName after the loop to see whether the expression ends in a call of
        // its last name. Path('a') does and can be read; Path('a').parent does not and stays
        // unknown.
        int lastCall = -1;
        while (j < to) {
            const Token &k = t[j];
            if (k.kind == Token::Name || k.kind == Token::Variable) {
                shape += k.value;
                lastName = j;
                ++j;
            } else {
                break;
            }
            bool more = true;
            // Takes any number of calls and subscripts in a row, as in a(b)[c]. A brace counts
            // only directly behind a variable, where it is a Perl subscript such as $ENV{HOME};
            // elsewhere it would open a block.
            while (more && j < to) {
                more = false;
                if ((punct(j, "(") || punct(j, "[")
                     || (punct(j, "{") && t[j - 1].kind == Token::Variable))
                    && match[j] > j && match[j] < to + 1) {
                    if (punct(j, "("))
                        lastCall = j;
                    // Writes the bracket's tokens back as text, with single quotes around strings,
                    // because interpolated() works on source text: the tokens of
                    // os.environ["HOME"] give os.environ['HOME'], which its pattern knows.
                    for (int m = j; m <= match[j] && m < t.size(); ++m)
                        shape += t[m].kind == Token::Text
                                     ? QLatin1Char('\'') + t[m].value + QLatin1Char('\'')
                                     : t[m].value;
                    j = match[j] + 1;
                    more = true;
                }
            }
            if (separator(j) && j + 1 < to
                && (t[j + 1].kind == Token::Name || t[j + 1].kind == Token::Variable)) {
                // All separators become a point, the only one the patterns of interpolated()
                // expect between names.
                shape += QLatin1Char('.');
                ++j;
                continue;
            }
            break;
        }
        *used = j - i;
        // Tried before the path functions, so expanduser('~') is the home folder at once.
        // expanduser('~/x') does not match and is read below, where path() replaces the ~.
        if (interpolated(shape) == QString(homeChar))
            return QString(homeChar);
        // A path-building call: Path(x), os.path.join(a, b), File.expand_path(x).
        if (lastCall == lastName + 1 && match[lastCall] == j - 1) {
            const QString chain = chainAt(lastName);
            const QString &name = t[lastName].value;
            // join needs an extra look. In ', '.join(a) the token two places before the name is a
            // string, so this is the string method and stays unknown; os.path.join('/etc', 'x')
            // has a name there and gives /etc/x.
            if (names("Path PurePath PosixPath str expanduser expandvars abspath realpath normpath "
                      "fspath expand_path absolute_path glob abs_path resolve",
                      chain, name)
                || (names("join path.join catfile catdir", chain, name)
                    && !(lastName >= 2 && t[lastName - 2].kind == Token::Text))) {
                QStringList parts;
                // The arguments go through value() in turn, so nested calls work: in
                // os.path.join(Path.home(), 'x') the first part is the home mark, and the result
                // is the mark followed by /x.
                for (const auto &a : arguments(lastCall, j - 1))
                    parts << path(value(a));
                if (parts.isEmpty())
                    return QString(unknownChar);
                if (name == QLatin1String("resolve") && parts.size() > 1)
                    return parts.join(QLatin1Char('/'));
                return names("join path.join catfile catdir", chain, name)
                           ? parts.join(QLatin1Char('/'))
                           : parts.first();
            }
        }
        return QString(unknownChar);
    }

    Language lang;
    const QVector<Token> &t;
    Table rules;
    QVector<int> match;
    QSet<QString> defined;
    QHash<QString, QString> aliases; // local name: what it stands for
    // Starts out true and is only ever cleared, so one unreadable spot counts for the whole
    // script.
    bool understood = true;
    QVector<Effect> effects;
};

// ---------------------------------------------------------------------------
// awk: system(…), print > "file", print | "command", "command" | getline.

Reading readAwk(const QString &code)
{
    // awk has its own walk because its effects hang on operators more than on calls: a > or a |
    // after print opens a file or starts a command. Only system() is handled as a call with an
    // effect.
    const QVector<Token> t = Lexer(Language::Awk, code).tokens();
    Reading r;
    r.understood = true;
    // Names that may stand before a bracket without clearing understood. Keywords such as if and
    // while are among them, since they are followed by one too.
    static const char *const builtins
        = "length substr index split sub gsub match sprintf sin cos atan2 exp log sqrt int rand "
          "srand tolower toupper close fflush getline strftime systime mktime gensub asort "
          "asorti patsplit and or xor lshift rshift compl strtonum typeof isarray print printf "
          "if while for do return delete exit next nextfile in function func";
    QSet<QString> defined;
    for (int i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == Token::Name && listed("function func", t[i].value)
            && t[i + 1].kind == Token::Name)
            defined.insert(t[i + 1].value);
    auto punct = [&](int i, const char *v) {
        return i >= 0 && i < t.size() && t[i].kind == Token::Punct
               && t[i].value == QLatin1String(v);
    };
    auto full = [&]() {
        // Has to be asked before an effect is added, as effect below does not test the limit. The
        // callers put it last in their conditions, because asking on a full list clears
        // understood, which must happen only when an effect is really lost.
        if (r.effects.size() < maxEffects)
            return false;
        r.understood = false;
        return true;
    };
    auto effect = [&](Effect::Kind kind, const QString &value) {
        Effect e;
        e.kind = kind;
        e.values << value;
        if (value.contains(unknownChar))
            r.understood = false;
        r.effects.append(e);
    };
    // The value of an expression from i: strings put side by side, anything
    // else unknown.
    auto value = [&](int i, bool forward) {
        // Scans to the right or to the left from i, leaving out parentheses. For system("rm " $1)
        // it collects the string, meets the $ sign, adds the unknown mark and stops. Going left,
        // pieces are put in front, so the text keeps its order.
        QString out;
        const int stop = forward ? qMin(int(t.size()), i + maxArgumentTokens)
                                 : qMax(-1, i - maxArgumentTokens);
        for (; i >= 0 && i < t.size() && i != stop; i += forward ? 1 : -1) {
            const Token &k = t[i];
            if (k.kind == Token::Text) {
                if (forward)
                    out += k.value;
                else
                    out.prepend(k.value);
            } else if (k.kind == Token::Punct && listed("( )", k.value)) {
                continue;
            } else if (k.kind == Token::Punct
                       && (listed("; } { \n > | ,", k.value) || k.value == QLatin1String("\n")
                           || k.value == QLatin1String(">>"))) {
                break;
            } else if (k.kind == Token::Name && listed("print printf getline", k.value)) {
                break;
            } else {
                if (forward)
                    out += unknownChar;
                else
                    out.prepend(unknownChar);
                break;
            }
        }
        // An empty result means that nothing readable stood there, so it is unknown and not an
        // empty command.
        return out.isEmpty() ? QString(unknownChar) : out;
    };
    // Tells a redirection from a comparison, together with the count of open parentheses. print a
    // > "f" writes f; in print (a > b) the parenthesis makes it a comparison, and in $1 > 5 { n++
    // } no print has begun.
    bool inPrint = false;
    int parens = 0;
    for (int i = 0; i < t.size(); ++i) {
        const Token &k = t[i];
        if (k.kind == Token::Punct) {
            const QString &v = k.value;
            if (v == QLatin1String("(")) {
                ++parens;
            } else if (v == QLatin1String(")")) {
                --parens;
            } else if (listed("; { }", v) || v == QLatin1String("\n")) {
                // The statement is over. Setting the count back to 0 as well keeps a stray
                // parenthesis from hiding redirections in later statements.
                inPrint = false;
                parens = 0;
            } else if ((v == QLatin1String("|") || v == QLatin1String("|&")) && !full()) {
                // The command is on the other side of the bar depending on its use: in "date" |
                // getline d it stands before the bar, in print x | "sort" behind it.
                if (i + 1 < t.size() && t[i + 1].kind == Token::Name
                    && t[i + 1].value == QLatin1String("getline"))
                    effect(Effect::Shell, value(i - 1, false)); // "cmd" | getline
                else
                    effect(Effect::Shell, value(i + 1, true)); // print | "cmd"
            } else if (inPrint && parens == 0
                       && (v == QLatin1String(">") || v == QLatin1String(">>")) && !full()) {
                effect(v == QLatin1String(">") ? Effect::Write : Effect::Append,
                       value(i + 1, true));
            }
            continue;
        }
        if (k.kind != Token::Name)
            continue;
        if (listed("print printf", k.value)) {
            inPrint = true;
            continue;
        }
        if (!punct(i + 1, "("))
            continue;
        if (k.value == QLatin1String("system")) {
            // The scan starts on the opening parenthesis, which the value lambda steps over.
            if (!full())
                effect(Effect::Shell, value(i + 1, true));
        } else if (!listed(builtins, k.value) && !defined.contains(k.value)) {
            // Neither built in nor defined in the script, so what the call does is not known.
            r.understood = false;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// sed: the commands that reach beyond the text: e (runs a command), the s
// command's e flag, w and W (write a file), s///w file.

Reading readSed(const QString &script)
{
    // Steps through the script with one cursor, i: addresses are passed over, then a command
    // letter is read together with whatever belongs to it. Where a command ends depends on its
    // letter, so once the place is lost nothing behind it can be trusted, and the function returns
    // with understood cleared.
    Reading r;
    r.understood = true;
    auto effect = [&](Effect::Kind kind, const QString &value) {
        if (r.effects.size() >= maxEffects)
            return;
        Effect e;
        e.kind = kind;
        e.values << value;
        r.effects.append(e);
    };
    const QString &s = script;
    int i = 0;
    auto restOfLine = [&]() {
        // Leaves i on the newline. A semicolon does not end the text, because in sed a file name
        // or an e command reaches to the end of its line: w out; p writes to a file named out; p.
        const int nl = s.indexOf(QLatin1Char('\n'), i);
        const QString text = s.mid(i, nl < 0 ? -1 : nl - i);
        i = nl < 0 ? s.size() : nl;
        return text.trimmed();
    };
    auto skipDelimited = [&](QChar d) { // from after an opening delimiter to after its closer
        while (i < s.size() && s[i] != d) {
            // Together with the step at the end of the loop this passes over the escaped
            // character, so s/a\/b/c/ keeps its inner slash in the pattern. A bare newline inside
            // means the command is broken off, while an escaped one is allowed.
            if (s[i] == QLatin1Char('\\'))
                ++i;
            else if (s[i] == QLatin1Char('\n') && d != QLatin1Char('\n'))
                return false;
            ++i;
        }
        if (i >= s.size())
            return false;
        ++i;
        return true;
    };
    int rounds = 0;
    while (i < s.size() && ++rounds < 100000) {
        const QChar c = s[i];
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}')
            || c == QLatin1Char('!')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('#')) {
            restOfLine();
            continue;
        }
        // Addresses: numbers, $, /re/, \cREc, ranges and steps.
        if (c.isDigit() || c == QLatin1Char('$') || c == QLatin1Char(',') || c == QLatin1Char('~')
            || c == QLatin1Char('+')) {
            // One character at a time is enough, since addresses only choose lines: in 2,5w out
            // the loop steps over 2, the comma and 5 and then meets w. The digit in q5 is passed
            // over in the same way in the next round.
            ++i;
            continue;
        }
        if (c == QLatin1Char('/')) {
            ++i;
            if (!skipDelimited(QLatin1Char('/'))) {
                r.understood = false;
                return r;
            }
            // These letters change how the address matches. Left in place, they would be taken for
            // commands and end the reading as not understood.
            while (i < s.size() && (s[i] == QLatin1Char('I') || s[i] == QLatin1Char('M')))
                ++i;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            // Any character can delimit this form: in \%a/b%d the delimiter is %, the slash is
            // ordinary text, and the command is d.
            const QChar d = s[i + 1];
            i += 2;
            if (!skipDelimited(d)) {
                r.understood = false;
                return r;
            }
            continue;
        }
        ++i;
        switch (c.unicode()) {
        case 's':
        case 'y': {
            if (i >= s.size()) {
                r.understood = false;
                return r;
            }
            // The character behind the letter is the delimiter, and the middle one both ends the
            // first part and begins the second. In s/a/b/w out, i is 2 after this line, 4 after
            // the first skip and 6 after the second, where the flag w stands.
            const QChar d = s[i++];
            if (!skipDelimited(d) || !skipDelimited(d)) {
                r.understood = false;
                return r;
            }
            if (c == QLatin1Char('y'))
                break;
            while (i < s.size()) {
                const QChar f = s[i];
                if (f == QLatin1Char('e')) {
                    // The command is whatever the line holds after the replacement, which depends
                    // on the input, so it is unknown.
                    effect(Effect::Shell, QString(unknownChar)); // runs the pattern space
                    ++i;
                } else if (f == QLatin1Char('w')) {
                    ++i;
                    // The file name takes the rest of the line, so no further flags can follow.
                    effect(Effect::Write, restOfLine());
                    break;
                } else if (f.isLetterOrNumber()) {
                    ++i;
                } else {
                    break;
                }
            }
            break;
        }
        case 'e': {
            const QString command = restOfLine();
            // Without a command of its own, e runs the current line of input, which cannot be
            // known here.
            effect(Effect::Shell, command.isEmpty() ? QString(unknownChar) : command);
            break;
        }
        case 'w':
        case 'W': effect(Effect::Write, restOfLine()); break;
        case 'r':
        case 'R':
        case 'a':
        case 'i':
        case 'c':
        case 'b':
        case 't':
        case 'T':
        case ':':
        case 'l':
        case 'q':
        case 'Q':
        case 'L':
        case 'v':
        case 'F':
        case 'z': {
            // Text, a label or a file to read to the end of the command.
            if (listed("a i c r R b t T :", QString(c))) {
                const int nl = s.indexOf(QLatin1Char('\n'), i);
                // A label after b, t or T ends at a semicolon too, so in b end;p the p is read as
                // a command again. Text and file names of the other letters go on to the end of
                // the line.
                const int semi = listed("b t T", QString(c)) ? s.indexOf(QLatin1Char(';'), i) : -1;
                int stop = nl < 0 ? s.size() : nl;
                if (semi >= 0 && semi < stop)
                    stop = semi;
                i = stop;
            }
            break;
        }
        default:
            // Commands of a single letter that touch only the text in memory or the output. Any
            // other letter ends the reading, because how much of the script belongs to it is not
            // known.
            if (!QStringLiteral("pPdDnNgGhHxz=").contains(c)) {
                r.understood = false;
                return r;
            }
        }
    }
    return r;
}

} // namespace

bool CodeReader::languageOf(const QString &program, Language *language)
{
    // Expects the bare program name without a folder. python3.11 matches, python-config does not,
    // since only digits and points may follow; Ruby, PHP and Lua are matched by their beginning,
    // so luajit counts as Lua. When nothing fits, *language is left as it was.
    static const QRegularExpression python(QStringLiteral("^(?:python|pypy)[0-9.]*$"));
    if (python.match(program).hasMatch())
        *language = Language::Python;
    else if (listed("perl perl5", program) || program.startsWith(QLatin1String("perl5.")))
        *language = Language::Perl;
    else if (listed("ruby jruby truffleruby", program) || program.startsWith(QLatin1String("ruby")))
        *language = Language::Ruby;
    else if (listed("node nodejs bun deno", program))
        *language = Language::JavaScript;
    else if (program.startsWith(QLatin1String("php")))
        *language = Language::Php;
    else if (program.startsWith(QLatin1String("lua")))
        *language = Language::Lua;
    else if (listed("awk gawk mawk nawk busybox-awk", program))
        *language = Language::Awk;
    else if (listed("sed gsed", program))
        *language = Language::Sed;
    else
        return false;
    return true;
}

QString CodeReader::languageName(Language language)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // language without a name. The empty string below is for values outside the enum.
    switch (language) {
    case Language::Python: return QStringLiteral("Python");
    case Language::Perl: return QStringLiteral("Perl");
    case Language::Ruby: return QStringLiteral("Ruby");
    case Language::JavaScript: return QStringLiteral("JavaScript");
    case Language::Php: return QStringLiteral("PHP");
    case Language::Lua: return QStringLiteral("Lua");
    case Language::Awk: return QStringLiteral("awk");
    case Language::Sed: return QStringLiteral("sed");
    }
    return QString();
}

CodeReader::Reading CodeReader::read(Language language, const QString &code)
{
    if (language == Language::Awk)
        return readAwk(code);
    if (language == Language::Sed)
        return readSed(code);
    // Kept in a variable because Analysis refers to the tokens while it runs. The lexer may go at
    // the end of this line, as the tokens hold their own strings.
    const QVector<Token> tokens = Lexer(language, code).tokens();
    return Analysis(language, tokens).run();
}
