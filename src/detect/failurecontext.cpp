#include "detect/failurecontext.h"

#include <QRegularExpression>
#include <QStringRef>
#include <QVector>

#include <algorithm>

namespace {

// How far above the first error line a failure's start is looked for.
constexpr int MaxSearchLines = 500;

// How one kind of failure looks in a terminal: a line it begins with, which
// may come before the error lines (a traceback's frame) or be the first of
// them (a Java exception); the lines right above that line that still belong
// to it (its lead: the frames above the last one, up to the traceback's
// header); and the lines after the error lines that still belong to it.
// Null: no such lines.
struct ContextShape
{
    const char *name;
    const char *start;
    const char *lead;
    const char *follows;
};

// A compiler's source, gutter, caret, fix-it and note lines.
constexpr char sourceLines[] = R"(^(\s*\d*\s*\|.*|\s+\S.*|\S+:\d+:\d+: note: .*)$)";

const ContextShape shapes[] = {
    // Traceback (most recent call last):
    //   File "/srv/app/fetch.py", line 8, in main
    //     data = load("config.json")
    // FileNotFoundError: [Errno 2] No such file or directory: 'config.json'
    // and, for a syntax error, no header and no function:
    //   File "/srv/app/setup.py", line 3
    //     print("a"
    //          ^
    // SyntaxError: '(' was never closed
    {"Python traceback", R"(^(Traceback \(most recent call last\):|\s*File "[^"]+", line \d+.*)$)",
     R"(^(Traceback \(most recent call last\):|\s+\S.*)$)", nullptr},
    // hello.c: In function ‘main’:
    // hello.c:2:13: error: ‘x’ undeclared (first use in this function)
    //     2 |     int y = x + 1;
    //       |             ^
    {"gcc and clang", R"(^\S+:\d+:\d+: (fatal error|error|warning): .*$)",
     R"(^(In file included from \S+|\s+from \S+:\d+[:,]|\S+: In .+:|At top level:)$)", sourceLines},
    // /srv/app/server.js:2
    // console.log(cfg.port);
    //                 ^
    //
    // TypeError: Cannot read properties of undefined (reading 'port')
    //     at Object.<anonymous> (/srv/app/server.js:2:17)
    {"Node", R"(^\S+\.[cm]?[jt]sx?:\d+$)", nullptr, R"(^\s+at .*$)"},
    // Exception in thread "main" java.lang.NullPointerException: Cannot invoke ...
    // 	at Main.main(Main.java:4)
    // Caused by: java.io.FileNotFoundException: config.json
    {"Java exception", R"(^Exception in thread ".*" \S+)", nullptr,
     R"(^(\s+at .*|\s+\.\.\. \d+ more|Caused by: .*|\s+Suppressed: .*)$)"},
    // Main.java:4: error: cannot find symbol
    //     System.out.println(y);
    //                        ^
    //   symbol:   variable y
    {"javac", R"(^\S+\.java:\d+: error: )", nullptr, sourceLines},
    // panic: runtime error: index out of range [5] with length 3
    //
    // goroutine 1 [running]:
    // main.main()
    // 	/srv/app/main.go:8 +0x1d
    // exit status 2
    {"Go panic", R"(^panic: )", nullptr,
     R"(^(|goroutine \d+ \[.*\]:|\S.*\(.*\)|\t.*|created by .*|\[signal .*|exit status \d+)$)"},
    // # example.com/app
    // ./main.go:4:2: undefined: x
    {"Go build", R"(^# (command-line-arguments|\S*[./]\S*)$)", nullptr,
     R"(^\S+\.go:\d+(:\d+)?: .*$)"},
    // error[E0425]: cannot find value `x` in this scope
    //  --> src/main.rs:2:20
    //   |
    // 2 |     println!("{}", x);
    //   |                    ^ not found in this scope
    {"Rust compiler", R"(^(error|warning)(\[E\d+\])?: )", nullptr,
     R"(^(\s*-->.*|\s*\d*\s*\|.*|\s*= .*|\s*\.\.\.)$)"},
    // thread 'main' panicked at src/main.rs:4:21:
    // index out of bounds: the len is 3 but the index is 5
    // note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace
    {"Rust panic", R"(^thread '.*' (\(\d+\) )?panicked at )", nullptr, R"(^.*\S.*$)"},
};

struct CompiledShape
{
    QRegularExpression start;
    QRegularExpression lead;
    QRegularExpression follows;
    bool hasLead = false;
    bool hasFollows = false;
};

const QVector<CompiledShape> &compiledShapes()
{
    static const QVector<CompiledShape> compiled = [] {
        QVector<CompiledShape> all;
        for (const ContextShape &shape : shapes) {
            CompiledShape c;
            c.start = QRegularExpression(QString::fromUtf8(shape.start));
            c.start.optimize();
            if (shape.lead) {
                c.lead = QRegularExpression(QString::fromUtf8(shape.lead));
                c.lead.optimize();
                c.hasLead = true;
            }
            if (shape.follows) {
                c.follows = QRegularExpression(QString::fromUtf8(shape.follows));
                c.follows.optimize();
                c.hasFollows = true;
            }
            all.append(c);
        }
        return all;
    }();
    return compiled;
}

QStringRef rightTrimmed(const QStringRef &line)
{
    int n = line.size();
    while (n > 0 && line.at(n - 1).isSpace())
        --n;
    return line.left(n);
}

} // namespace

QString FailureContext::around(const QString &output, const QString &errorLines)
{
    const QVector<QStringRef> lines = output.splitRef(QLatin1Char('\n'));

    // Where the error lines are: each after the one before.
    int first = -1;
    int last = -1;
    int matched = 0;
    int from = 0;
    const QVector<QStringRef> errors = errorLines.splitRef(QLatin1Char('\n'));
    for (const QStringRef &error : errors) {
        const QStringRef wanted = error.trimmed();
        if (wanted.isEmpty())
            continue;
        int i = from;
        while (i < lines.size() && lines.at(i).trimmed() != wanted)
            ++i;
        if (i == lines.size())
            break;
        if (first < 0)
            first = i;
        last = i;
        ++matched;
        from = i + 1;
    }
    if (first < 0)
        return QString();

    // Where the failure starts: the nearest line that begins a shape, and
    // the lines of its lead above it.
    const QVector<CompiledShape> &all = compiledShapes();
    const CompiledShape *shape = nullptr;
    int start = first;
    const int top = std::max(0, first - MaxSearchLines);
    for (int i = first; i >= top && !shape; --i) {
        for (const CompiledShape &candidate : all) {
            if (candidate.start.match(lines.at(i)).hasMatch()) {
                shape = &candidate;
                start = i;
                break;
            }
        }
    }
    if (shape && shape->hasLead) {
        while (start > 0 && shape->lead.match(lines.at(start - 1)).hasMatch())
            --start;
    }

    // Where it ends: the lines its shape says follow the error lines.
    int end = last;
    if (shape && shape->hasFollows) {
        const int limit = std::min(int(lines.size()) - 1, last + MaxFollowingLines);
        while (end < limit && shape->follows.match(lines.at(end + 1)).hasMatch())
            ++end;
    }
    while (end > last && lines.at(end).trimmed().isEmpty())
        --end;

    // Nothing but the error lines themselves (and blank lines).
    int shown = 0;
    for (int i = start; i <= end; ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            ++shown;
    }
    if (shown == matched)
        return QString();

    int size = 0;
    for (int i = start; i <= end; ++i)
        size += rightTrimmed(lines.at(i)).size() + 1;
    const bool whole = end - start + 1 <= MaxLines && size - 1 <= MaxCharacters;

    // The end is kept; room is left for the line that says what was left out.
    constexpr int markerRoom = 48;
    QVector<QStringRef> kept;
    int keptSize = 0;
    for (int i = end; i >= start; --i) {
        const QStringRef line = rightTrimmed(lines.at(i));
        if (!whole
            && (kept.size() >= MaxLines - 1
                || keptSize + line.size() + 1 > MaxCharacters - markerRoom)) {
            if (kept.isEmpty()) {
                // One line longer than the bound: its end.
                int cut = line.size() - (MaxCharacters - markerRoom);
                if (line.at(cut).isLowSurrogate())
                    ++cut;
                kept.append(line.mid(cut));
            }
            break;
        }
        kept.append(line);
        keptSize += line.size() + 1;
    }
    std::reverse(kept.begin(), kept.end());

    QString text;
    text.reserve(std::min(size, MaxCharacters) + markerRoom);
    const int leftOut = end - start + 1 - kept.size();
    if (leftOut > 0)
        text += QStringLiteral("[… %1 earlier lines left out]\n").arg(leftOut);
    else if (!whole)
        text += QStringLiteral("[… the start of the line left out]\n");
    for (int i = 0; i < kept.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += kept.at(i);
    }
    return text;
}
