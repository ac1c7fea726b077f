#include "detect/errordetector.h"

#include "detect/terminaltext.h"

#include <QStringRef>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace {

constexpr int reportDelayMs = 500;
constexpr int contextTail = 2000;
constexpr int maxErrorLines = 5;
constexpr int excerptLength = 500;

// One row per word, as lower case, capitalised and upper case.
// clang-format off
const char *const keywordTable[] = {
    "error", "Error", "ERROR",
    "failed", "Failed", "FAILED",
    "fatal", "Fatal", "FATAL",
    "critical", "Critical", "CRITICAL",
    "exception", "Exception", "EXCEPTION",
    "warning", "Warning", "WARNING",
    "panic", "Panic", "PANIC",
    "denied", "Denied", "DENIED",
    "refused", "Refused", "REFUSED",
    "cannot", "Cannot", "CANNOT",
    "unable", "Unable", "UNABLE",
    "not found", "Not found", "NOT FOUND",
    "no such", "No such", "NO SUCH",
    "invalid", "Invalid", "INVALID",
    "illegal", "Illegal", "ILLEGAL",
    "undefined", "Undefined", "UNDEFINED",
    "missing", "Missing", "MISSING",
    "timeout", "Timeout", "TIMEOUT",
    "aborted", "Aborted", "ABORTED",
    "crashed", "Crashed", "CRASHED",
    "segmentation fault", "Segmentation fault",
    "core dumped", "Core dumped",
    "killed", "Killed", "KILLED",
};
// clang-format on

const char *const patternTable[] = {
    // shell and file system
    "Permission denied",
    "command not found",
    "bash: .*: command not found",
    "zsh: command not found: .*",
    "No such file or directory",
    "cannot access",
    "Operation not permitted",
    // npm and Node.js
    "npm ERR!",
    "error An unexpected error occurred",
    "Module not found",
    "Cannot find module",
    "ENOENT: no such file",
    "EACCES: permission denied",
    "EADDRINUSE: address already in use",
    // JavaScript
    "SyntaxError:",
    "TypeError:",
    "ReferenceError:",
    // Python
    "ModuleNotFoundError:",
    "ImportError:",
    "SyntaxError:",
    "IndentationError:",
    "NameError:",
    "AttributeError:",
    "KeyError:",
    "ValueError:",
    "FileNotFoundError:",
    "No module named",
    "pip install",
    "Could not find a version",
    // Git
    "fatal: .*",
    "error: failed to push",
    "Updates were rejected",
    "refusing to merge unrelated histories",
    "CONFLICT \\(.*\\):",
    "not a git repository",
    "Your branch is behind",
    // Docker
    "docker: Error response from daemon",
    "Cannot connect to the Docker daemon",
    "docker: command not found",
    "No such container:",
    "No such image:",
    "pull access denied",
    "Bind for .* failed: port is already allocated",
    // Rust and Cargo
    "error\\[E\\d+\\]:",
    "error: could not compile",
    "error: failed to run custom build command",
    "thread '.*' panicked at",
    "cargo: command not found",
    "help: cargo add",
    // Go
    "go: cannot find package",
    "undefined:",
    "imported but not used",
    "go.mod file not found",
    // build tools and Java
    "build failed:",
    "BUILD FAILURE",
    "BUILD FAILED",
    "ClassNotFoundException:",
    "NoClassDefFoundError:",
    "NullPointerException",
    "package .* does not exist",
    // C and C++
    "error: .*",
    "undefined reference to",
    "No such file or directory",
    "make: \\*\\*\\* \\[.*\\] Error",
    "CMake Error",
    "collect2: error:",
    "segmentation fault",
    // databases
    "Connection refused",
    "Access denied for user",
    "Unknown database",
    "Table .* doesn't exist",
    "Syntax error in SQL",
    // network
    "Connection timed out",
    "Network is unreachable",
    "Could not resolve host",
    "SSL certificate problem",
    "443: Connection refused",
};

// The literal runs an expression needs, in order, when it is made only of
// literal characters, escaped punctuation, ".", ".*" and "\d+": none of these
// can match a line break, so a match lies inside one line and holds every run
// in order. Returns false for anything else.
bool literalRuns(const QString &source, QStringList *runs)
{
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty())
            runs->append(current);
        current.clear();
    };
    const int n = source.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            const QChar e = source.at(i + 1);
            if (e == QLatin1Char('d') && i + 2 < n && source.at(i + 2) == QLatin1Char('+')) {
                flush();
                i += 2;
                continue;
            }
            const ushort u = e.unicode();
            if (u < 0x21 || u > 0x7e || e.isLetterOrNumber())
                return false;
            current.append(e);
            ++i;
            continue;
        }
        if (c == QLatin1Char('.')) {
            // Any one character but a line break, or with "*" any run of them.
            flush();
            if (i + 1 < n && source.at(i + 1) == QLatin1Char('*'))
                ++i;
            continue;
        }
        const ushort u = c.unicode();
        if (u < 0x20 || u > 0x7e || QStringLiteral("^$.[]|()?*+{}").contains(c))
            return false;
        current.append(c);
    }
    flush();
    return true;
}

// QRegularExpression matches nothing in text holding an unpaired surrogate,
// and QString::remove() with an expression then leaves the text alone.
bool isWellFormedUtf16(const QString &text)
{
    const ushort *units = text.utf16();
    const int n = text.size();
    // Most output has no surrogate at all; this loop vectorises.
    bool anySurrogate = false;
    for (int i = 0; i < n; ++i)
        anySurrogate |= (units[i] & 0xf800) == 0xd800;
    if (!anySurrogate)
        return true;
    for (int i = 0; i < n; ++i) {
        const ushort u = units[i];
        if ((u & 0xf800) != 0xd800)
            continue;
        if (u >= 0xdc00 || i + 1 == n || (units[i + 1] & 0xfc00) != 0xdc00)
            return false;
        ++i;
    }
    return true;
}

} // namespace

ErrorDetector::ErrorDetector(QObject *parent)
    : QObject(parent)
    , catalogue(sharedCatalogue())
{
    reportTimer = new QTimer(this);
    reportTimer->setSingleShot(true);
    reportTimer->setInterval(reportDelayMs);
    connect(reportTimer, &QTimer::timeout, this, &ErrorDetector::emitPendingError);
}

ErrorDetector::~ErrorDetector() = default;

bool ErrorDetector::processOutput(const QString &text, const QString &context)
{
    if (!enabled)
        return false;
    if (!detectError(text))
        return false;
    // Only output with escape sequences or backspaces can hide its keyword
    // from the screen (inside a title, say): such a hit is cleaned now, and
    // with nothing visible around it is no error to report. Other output is
    // cleaned once, when the error is reported: a flood of log lines hits in
    // every batch, and cleaning each would cost more than finding the hits.
    if (text.contains(QChar(0x1b)) || text.contains(QChar(0x08))) {
        QString error = cleanErrorText(text);
        if (error.trimmed().isEmpty())
            return false;
        pendingError = std::move(error);
        pendingOutput.clear();
    } else {
        pendingError.clear();
        pendingOutput = text;
    }
    pendingContext = context.right(contextTail);
    reportTimer->start();
    return true;
}

void ErrorDetector::setEnabled(bool enabled)
{
    this->enabled = enabled;
}

std::shared_ptr<const ErrorDetector::Catalogue> ErrorDetector::sharedCatalogue()
{
    static const std::shared_ptr<const Catalogue> shared = buildCatalogue();
    return shared;
}

void ErrorDetector::initializePatterns()
{
    catalogue = buildCatalogue();
}

std::shared_ptr<const ErrorDetector::Catalogue> ErrorDetector::buildCatalogue()
{
    auto built = std::make_shared<Catalogue>();
    for (const char *keyword : keywordTable)
        built->keywords.append(QString::fromLatin1(keyword));
    for (const char *pattern : patternTable) {
        QRegularExpression expression(QString::fromLatin1(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
        expression.optimize();
        built->patterns.append(expression);
    }
    buildIndex(*built);
    return built;
}

void ErrorDetector::buildIndex(Catalogue &catalogue)
{
    const QStringList &keywords = catalogue.keywords;
    const QVector<QRegularExpression> &patterns = catalogue.patterns;
    FoldedLiteralSearch &keywordSearch = catalogue.keywordSearch;
    QVector<PatternPlan> &plans = catalogue.plans;
    QVector<int> &unplannedPatterns = catalogue.unplannedPatterns;
    // Matching depends only on the folded form, so the three casings of a
    // keyword are one literal for the index.
    QStringList distinctKeywords;
    QVector<QByteArray> seen;
    for (const QString &keyword : qAsConst(keywords)) {
        const QByteArray folded = FoldedLiteralSearch::foldedLiteral(keyword);
        if (folded.size() < 3) {
            qWarning("ErrorDetector: keyword \"%s\" cannot be indexed", qPrintable(keyword));
            continue;
        }
        if (!seen.contains(folded)) {
            seen.append(folded);
            distinctKeywords.append(keyword);
        }
    }
    keywordSearch = FoldedLiteralSearch(distinctKeywords);

    // A pattern whose literal text holds a keyword can only match where that
    // keyword is found first; detection need not try it.
    plans.clear();
    unplannedPatterns.clear();
    QStringList detectionLiterals = distinctKeywords;
    for (int i = 0; i < patterns.size(); ++i) {
        const QRegularExpression &expression = patterns.at(i);
        if (!expression.isValid())
            continue;
        QStringList runs;
        if (!literalRuns(expression.pattern(), &runs)) {
            unplannedPatterns.append(i);
            continue;
        }
        bool impliedByKeyword = false;
        for (const QString &run : qAsConst(runs)) {
            keywordSearch.scan(run.constData(), 0, run.size(), [&](int, int) {
                impliedByKeyword = true;
                return false;
            });
        }
        if (impliedByKeyword)
            continue;
        PatternPlan plan;
        plan.pattern = i;
        QString anchor;
        for (const QString &run : qAsConst(runs)) {
            plan.segments.append(FoldedLiteralSearch::foldedLiteral(run));
            if (plan.segments.constLast().size() != run.size()) {
                anchor.clear();
                break;
            }
            if (run.size() > anchor.size())
                anchor = run;
        }
        if (anchor.size() < 3) {
            unplannedPatterns.append(i);
            continue;
        }
        plans.append(plan);
        detectionLiterals.append(anchor);
    }
    catalogue.detectionSearch = FoldedLiteralSearch(detectionLiterals);
}

bool ErrorDetector::segmentsInOrder(const PatternPlan &plan, const QChar *text, int from, int to)
{
    int position = from;
    for (const QByteArray &segment : plan.segments) {
        const int found = FoldedLiteralSearch::indexOf(text, position, to, segment);
        if (found < 0)
            return false;
        position = found + segment.size();
    }
    return true;
}

bool ErrorDetector::detectError(const QString &text) const
{
    const QVector<QRegularExpression> &patterns = catalogue->patterns;
    const QVector<PatternPlan> &plans = catalogue->plans;
    const FoldedLiteralSearch &detectionSearch = catalogue->detectionSearch;
    const QChar *data = text.constData();
    const int n = text.size();
    const int keywordCount = catalogue->keywordSearch.size();

    bool found = false;
    int wellFormed = -1; // not looked at yet
    int lineStart = 0;
    int lineEnd = -1; // the line last located is [lineStart, lineEnd)
    QVarLengthArray<int, 32> examinedUpTo(plans.size());
    std::fill(examinedUpTo.begin(), examinedUpTo.end(), -1);

    detectionSearch.scan(data, 0, n, [&](int literal, int start) {
        if (literal < keywordCount) {
            found = true;
            return false;
        }
        const int planIndex = literal - keywordCount;
        if (start < examinedUpTo[planIndex])
            return true;
        if (wellFormed < 0)
            wellFormed = isWellFormedUtf16(text) ? 1 : 0;
        if (wellFormed == 0)
            return true;
        if (start >= lineEnd) {
            // Occurrences come line by line, so the search back stops at the
            // line located before.
            const int floor = lineEnd + 1;
            lineStart = start;
            while (lineStart > floor && data[lineStart - 1] != QLatin1Char('\n'))
                --lineStart;
            lineEnd = text.indexOf(QLatin1Char('\n'), start);
            if (lineEnd < 0)
                lineEnd = n;
        }
        examinedUpTo[planIndex] = lineEnd;
        const PatternPlan &plan = plans.at(planIndex);
        if (plan.segments.size() > 1 && !segmentsInOrder(plan, data, lineStart, lineEnd))
            return true;
        const QStringRef line(&text, lineStart, lineEnd - lineStart);
        if (patterns.at(plan.pattern).match(line).hasMatch()) {
            found = true;
            return false;
        }
        return true;
    });
    if (found)
        return true;

    for (const int i : catalogue->unplannedPatterns) {
        if (patterns.at(i).match(text).hasMatch())
            return true;
    }
    return false;
}

QString ErrorDetector::cleanErrorText(const QString &text) const
{
    // Lines are chosen from what the terminal shows, so a keyword line built
    // by carriage returns is the one the user saw; the keyword index finds
    // them in one pass over the cleaned text.
    const QString cleaned = TerminalText::plain(text);
    const FoldedLiteralSearch &keywordSearch = catalogue->keywordSearch;
    const QChar *data = cleaned.constData();
    const int n = cleaned.size();

    QString result;
    int lines = 0;
    int position = 0;
    while (lines < maxErrorLines && position < n) {
        int hit = -1;
        keywordSearch.scan(data, position, n, [&](int, int start) {
            hit = start;
            return false;
        });
        if (hit < 0)
            break;
        int lineStart = hit;
        while (lineStart > position && data[lineStart - 1] != QLatin1Char('\n'))
            --lineStart;
        int lineEnd = cleaned.indexOf(QLatin1Char('\n'), hit);
        if (lineEnd < 0)
            lineEnd = n;
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += QStringRef(&cleaned, lineStart, lineEnd - lineStart).trimmed();
        ++lines;
        position = lineEnd + 1;
    }
    if (result.isEmpty())
        return cleaned.left(excerptLength);
    return result;
}

QString ErrorDetector::failureText(const QString &output) const
{
    const QString cleaned = TerminalText::plain(output).trimmed();
    if (cleaned.isEmpty())
        return QString();
    if (detectError(cleaned)) {
        const QString lines = cleanErrorText(cleaned);
        if (!lines.trimmed().isEmpty())
            return lines;
    }
    // What a failing command printed last is what matters most.
    int start = qMax(0, cleaned.size() - excerptLength);
    const int feed = start > 0 ? cleaned.indexOf(QLatin1Char('\n'), start) : -1;
    if (feed >= 0 && feed + 1 < cleaned.size())
        start = feed + 1;
    if (start > 0 && cleaned.at(start).isLowSurrogate())
        ++start;
    return cleaned.mid(start);
}

QString ErrorDetector::pendingErrorText() const
{
    return pendingOutput.isEmpty() ? pendingError : cleanErrorText(pendingOutput);
}

void ErrorDetector::emitPendingError()
{
    const QString error = pendingErrorText();
    const QString context = pendingContext;
    pendingError.clear();
    pendingOutput.clear();
    pendingContext.clear();
    if (error.trimmed().isEmpty())
        return;
    emit errorDetected(error, context);
}
