/*
 * Detects and extracts error text by trying the whole catalogue in plain loops, with no index or
 * shortcut between keywords and patterns. The constructor copies the keywords and compiles the
 * patterns once; after that both methods are const and only read those lists. detectError answers
 * yes or no from keywords and then patterns, while cleanErrorText picks lines by keyword alone. A
 * text can therefore be detected through a pattern and still have no line picked, in which case
 * the start of the text is returned.
 */
#include "literaldetector.h"

#include "detect/terminaltext.h"

LiteralDetector::LiteralDetector()
    : keywordList(catalogueKeywords())
{
    // The compiled list keeps the order and the repeated entries of the source list, so a position
    // in one is the same position in the other.
    const QStringList sources = cataloguePatterns();
    for (const QString &source : sources) {
        // Case is ignored here as it is in the keyword search, so "PERMISSION DENIED" matches
        // "Permission denied".
        QRegularExpression expression(source, QRegularExpression::CaseInsensitiveOption);
        // Compiles the expression now, so the cost falls on construction and not on the first
        // matches.
        expression.optimize();
        patternList.append(expression);
    }
}

// Both searches ignore case, so the spelling variants of a word all match the same texts and
// repeat work without changing a result. Removing one variant changes nothing in detection, but
// removing all variants of a word does. Keywords match anywhere, even inside longer words.
QStringList LiteralDetector::catalogueKeywords()
{
    // clang-format off
    return {
        QStringLiteral("error"), QStringLiteral("Error"), QStringLiteral("ERROR"),
        QStringLiteral("failed"), QStringLiteral("Failed"), QStringLiteral("FAILED"),
        QStringLiteral("fatal"), QStringLiteral("Fatal"), QStringLiteral("FATAL"),
        QStringLiteral("critical"), QStringLiteral("Critical"), QStringLiteral("CRITICAL"),
        QStringLiteral("exception"), QStringLiteral("Exception"), QStringLiteral("EXCEPTION"),
        QStringLiteral("warning"), QStringLiteral("Warning"), QStringLiteral("WARNING"),
        QStringLiteral("panic"), QStringLiteral("Panic"), QStringLiteral("PANIC"),
        QStringLiteral("denied"), QStringLiteral("Denied"), QStringLiteral("DENIED"),
        QStringLiteral("refused"), QStringLiteral("Refused"), QStringLiteral("REFUSED"),
        QStringLiteral("cannot"), QStringLiteral("Cannot"), QStringLiteral("CANNOT"),
        QStringLiteral("unable"), QStringLiteral("Unable"), QStringLiteral("UNABLE"),
        QStringLiteral("not found"), QStringLiteral("Not found"), QStringLiteral("NOT FOUND"),
        QStringLiteral("no such"), QStringLiteral("No such"), QStringLiteral("NO SUCH"),
        QStringLiteral("invalid"), QStringLiteral("Invalid"), QStringLiteral("INVALID"),
        QStringLiteral("illegal"), QStringLiteral("Illegal"), QStringLiteral("ILLEGAL"),
        QStringLiteral("undefined"), QStringLiteral("Undefined"), QStringLiteral("UNDEFINED"),
        QStringLiteral("missing"), QStringLiteral("Missing"), QStringLiteral("MISSING"),
        QStringLiteral("timeout"), QStringLiteral("Timeout"), QStringLiteral("TIMEOUT"),
        QStringLiteral("aborted"), QStringLiteral("Aborted"), QStringLiteral("ABORTED"),
        QStringLiteral("crashed"), QStringLiteral("Crashed"), QStringLiteral("CRASHED"),
        QStringLiteral("segmentation fault"), QStringLiteral("Segmentation fault"),
        QStringLiteral("core dumped"), QStringLiteral("Core dumped"),
        QStringLiteral("killed"), QStringLiteral("Killed"), QStringLiteral("KILLED"),
    };
    // clang-format on
}

// Sources of the regular expressions, with backslashes doubled for C++: "error\\[E\\d+\\]:"
// becomes error\[E\d+\]: and matches "error[E12]:". Many entries contain a keyword, such as
// "fatal: .*", and can match only text the keyword search has already accepted. Others, such as
// "pip install" or "Your branch is behind", contain none and are the reason detection needs this
// list at all. A dot does not match a line feed, so ".*" stays within one line.
QStringList LiteralDetector::cataloguePatterns()
{
    return {
        QStringLiteral("Permission denied"),
        QStringLiteral("command not found"),
        QStringLiteral("bash: .*: command not found"),
        QStringLiteral("zsh: command not found: .*"),
        QStringLiteral("No such file or directory"),
        QStringLiteral("cannot access"),
        QStringLiteral("Operation not permitted"),
        QStringLiteral("npm ERR!"),
        QStringLiteral("error An unexpected error occurred"),
        QStringLiteral("Module not found"),
        QStringLiteral("Cannot find module"),
        QStringLiteral("ENOENT: no such file"),
        QStringLiteral("EACCES: permission denied"),
        QStringLiteral("EADDRINUSE: address already in use"),
        QStringLiteral("SyntaxError:"),
        QStringLiteral("TypeError:"),
        QStringLiteral("ReferenceError:"),
        QStringLiteral("ModuleNotFoundError:"),
        QStringLiteral("ImportError:"),
        QStringLiteral("SyntaxError:"),
        QStringLiteral("IndentationError:"),
        QStringLiteral("NameError:"),
        QStringLiteral("AttributeError:"),
        QStringLiteral("KeyError:"),
        QStringLiteral("ValueError:"),
        QStringLiteral("FileNotFoundError:"),
        QStringLiteral("No module named"),
        QStringLiteral("pip install"),
        QStringLiteral("Could not find a version"),
        QStringLiteral("fatal: .*"),
        QStringLiteral("error: failed to push"),
        QStringLiteral("Updates were rejected"),
        QStringLiteral("refusing to merge unrelated histories"),
        QStringLiteral("CONFLICT \\(.*\\):"),
        QStringLiteral("not a git repository"),
        QStringLiteral("Your branch is behind"),
        QStringLiteral("docker: Error response from daemon"),
        QStringLiteral("Cannot connect to the Docker daemon"),
        QStringLiteral("docker: command not found"),
        QStringLiteral("No such container:"),
        QStringLiteral("No such image:"),
        QStringLiteral("pull access denied"),
        QStringLiteral("Bind for .* failed: port is already allocated"),
        QStringLiteral("error\\[E\\d+\\]:"),
        QStringLiteral("error: could not compile"),
        QStringLiteral("error: failed to run custom build command"),
        QStringLiteral("thread '.*' panicked at"),
        QStringLiteral("cargo: command not found"),
        QStringLiteral("help: cargo add"),
        QStringLiteral("go: cannot find package"),
        QStringLiteral("undefined:"),
        QStringLiteral("imported but not used"),
        QStringLiteral("go.mod file not found"),
        QStringLiteral("build failed:"),
        QStringLiteral("BUILD FAILURE"),
        QStringLiteral("BUILD FAILED"),
        QStringLiteral("ClassNotFoundException:"),
        QStringLiteral("NoClassDefFoundError:"),
        QStringLiteral("NullPointerException"),
        QStringLiteral("package .* does not exist"),
        QStringLiteral("error: .*"),
        QStringLiteral("undefined reference to"),
        QStringLiteral("No such file or directory"),
        QStringLiteral("make: \\*\\*\\* \\[.*\\] Error"),
        QStringLiteral("CMake Error"),
        QStringLiteral("collect2: error:"),
        QStringLiteral("segmentation fault"),
        QStringLiteral("Connection refused"),
        QStringLiteral("Access denied for user"),
        QStringLiteral("Unknown database"),
        QStringLiteral("Table .* doesn't exist"),
        QStringLiteral("Syntax error in SQL"),
        QStringLiteral("Connection timed out"),
        QStringLiteral("Network is unreachable"),
        QStringLiteral("Could not resolve host"),
        QStringLiteral("SSL certificate problem"),
        QStringLiteral("443: Connection refused"),
    };
}

bool LiteralDetector::detectError(const QString &text) const
{
    // Any keyword anywhere in the text is enough, so "0 errors" counts as an error because it
    // contains "error". The order of the keywords affects only how soon the loop ends, not the
    // answer.
    for (const QString &keyword : keywordList) {
        if (text.indexOf(keyword, 0, Qt::CaseInsensitive) >= 0)
            return true;
    }
    // Reached only when no keyword occurs. "Operation not permitted" is such a text: it passes
    // every keyword and is found by its pattern. Empty text matches nothing in either loop and
    // gives false.
    for (const QRegularExpression &pattern : patternList) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

QString LiteralDetector::cleanErrorText(const QString &text) const
{
    // Lines and the fallback are both taken from this converted text, never from the raw input.
    const QString copy = TerminalText::plain(text);
    const QStringList parts = copy.split(QStringLiteral("\n"), Qt::KeepEmptyParts);
    QString result;
    for (const QString &part : parts) {
        // Trimming removes indentation and a trailing carriage return, and turns a line of blanks
        // into an empty one that is skipped below.
        const QString line = part.trimmed();
        if (line.isEmpty())
            continue;
        // Patterns are not consulted here, so a line that only a pattern would recognise is left
        // out when another line has a keyword.
        bool hasKeyword = false;
        for (const QString &keyword : keywordList) {
            if (line.indexOf(keyword, 0, Qt::CaseInsensitive) >= 0) {
                hasKeyword = true;
                break;
            }
        }
        if (hasKeyword) {
            // The separator goes only between lines, so the result neither starts nor ends with a
            // line feed.
            if (result.isEmpty())
                result = line;
            else
                result += QStringLiteral("\n") + line;
        }
        // Counts lines as line feeds plus one. Four collected lines have 3 line feeds, and 3 + 1 >
        // 4 is false, so a fifth can still be added; with it 4 + 1 > 4 ends the loop. The result
        // therefore holds at most five lines, the earliest ones in the text.
        if (result.count(QLatin1Char('\n')) + 1 > 4)
            break;
    }
    // No line held a keyword, as with "Operation not permitted" alone. The first 500 characters
    // are returned untrimmed, or the whole text if it is shorter, so the result is empty only when
    // the converted text is.
    if (result.isEmpty())
        result = copy.left(500);
    return result;
}
