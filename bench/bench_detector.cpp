// Detection and cleaning throughput of ErrorDetector and of LiteralDetector
// (the plain procedure) on the same 1 MiB outputs, and the speed-up of one
// over the other.

#include "errordetectorprobe.h"
#include "literaldetector.h"

#include "detect/errordetector.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds a set of synthetic terminal outputs, requires both detectors to give the same verdict and
// the same cleaned text on each, and only then registers a timed benchmark for every step, input
// and implementation. SummaryReporter picks the times out of the benchmark library's reports and
// stores them in the map behind timings(), which main reads after the run to print the comparison.
// The benchmark name carries the link: what follows its first slash is the key of both the timing
// and the byte count. Lengths here count UTF-16 units, while throughput is based on UTF-8 bytes.
constexpr int inputLength = 1 << 20;

struct Input
{
    // Last part of the benchmark name, so it must be unique: two inputs with one name would share
    // a single row and byte count.
    std::string name;
    QString text;
    qint64 bytes = 0; // as UTF-8, the way the terminal received it
};

// The list is built on the first call and shared afterwards. A line added here that trips the
// detectors stops nothing; it only shows as "detected: yes" in main's printout.
const QStringList &quietLines()
{
    static const QStringList lines = {
        QStringLiteral(
            "[ 42%] Building CXX object src/core/CMakeFiles/quillon_core.dir/settings.cpp.o"),
        QStringLiteral("-rw-r--r--  1 dev  staff   4096 Mar 14 09:12 main.cpp"),
        QStringLiteral("drwxr-xr-x  5 dev  staff    160 Mar 14 09:12 src"),
        QStringLiteral("commit 3f2a9c1b7d8e4f60a5b2c9d1e7f3a8b6c4d2e0f1"),
        QStringLiteral("Author: Dana Example <dana@example.org>"),
        QStringLiteral("   Compiling serde_json v1.0.108"),
        QStringLiteral("Downloading numpy-1.26.2-cp311-cp311-manylinux_2_17_x86_64.whl (18.2 MB)"),
        QStringLiteral("added 214 packages, and audited 215 packages in 3s"),
        QStringLiteral("ok  \tgithub.com/example/service/internal/store\t0.412s"),
        QStringLiteral("64 bytes from 127.0.0.1: icmp_seq=3 ttl=64 time=0.041 ms"),
        QStringLiteral("Receiving objects: 100% (1534/1534), 2.31 MiB | 4.20 MiB/s, done."),
        QStringLiteral("2024-03-14 09:12:44 INFO  [main] c.e.app.Server - listening on port 8080"),
        QStringLiteral("  inflating: assets/images/logo@2x.png"),
        QStringLiteral("test result: ok. 128 passed; 0 ignored; 0 measured"),
        QStringLiteral("[INFO] Building jar: /home/dev/app/target/app-1.4.2.jar"),
        QStringLiteral("mysql> SELECT id, name FROM users WHERE id < 10;"),
        QStringLiteral("   src/lib/parser.rs | 12 ++++++------"),
    };
    return lines;
}

// With fifteen insert positions in a full-length text, sprinkle uses the first three of these
// lines three times and the others twice.
const QStringList &errorLines()
{
    static const QStringList lines = {
        QStringLiteral("src/main.c:14:5: error: 'count' undeclared (first use in this function)"),
        QStringLiteral("make: *** [Makefile:12: all] Error 2"),
        QStringLiteral("fatal: not a git repository (or any of the parent directories): .git"),
        QStringLiteral("ValueError: invalid literal for int() with base 10: 'abc'"),
        QStringLiteral("bash: foo: command not found"),
        QStringLiteral("ls: cannot access 'missing.txt': No such file or directory"),
    };
    return lines;
}

// Cycles through the lines until the length is reached, then cuts, so the last line is usually
// partial and lacks its line feed. The list must not be empty, because the index is taken modulo
// its size.
QString fill(const QStringList &lines, int length, const QString &prefix = QString(),
             const QString &suffix = QString())
{
    QString text;
    // The spare room takes the overshoot of the last line, so the text need not be reallocated
    // before the cut.
    text.reserve(length + 256);
    int i = 0;
    while (text.size() < length) {
        text += prefix % lines.at(i % lines.size()) % suffix % QLatin1Char('\n');
        ++i;
    }
    text.truncate(length);
    return text;
}

// Every 64 Ki characters one of `inserts` replaces the line there.
QString sprinkle(QString text, const QStringList &inserts)
{
    int k = 0;
    // For a text of 1048576 characters the positions run from 65536 to 983040; the next one equals
    // the size and ends the loop.
    for (int at = 1 << 16; at < text.size(); at += 1 << 16) {
        // The search runs backwards from the position. If it finds no line feed it returns -1, and
        // the insert goes to the very start.
        const int lineStart = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QString line = inserts.at(k++ % inserts.size()) + QLatin1Char('\n');
        // Overwrites as many characters as the insert has, which keeps the total length and the
        // later positions unchanged. The make error takes 37 characters with its line feed; what
        // remains of a longer old line follows as a line of its own, and a longer insert runs on
        // into the next lines.
        text.replace(lineStart, line.size(), line);
    }
    text.truncate(inputLength);
    return text;
}

// The piece must not be empty, or the loop would never end. The cut may fall inside the last copy.
QString repeated(const QString &piece)
{
    QString text;
    text.reserve(inputLength + piece.size());
    while (text.size() < inputLength)
        text += piece;
    text.truncate(inputLength);
    return text;
}

std::vector<Input> makeInputs()
{
    const QString esc(QChar(27));
    std::vector<Input> inputs;
    // Takes the byte count from the finished text, so inputs that are shorter or not ASCII still
    // get a correct throughput.
    const auto add = [&](const char *name, const QString &text) {
        inputs.push_back({name, text, qint64(text.toUtf8().size())});
    };

    const QString quiet = fill(quietLines(), inputLength);
    add("error_free", quiet);
    add("sparse_errors", sprinkle(quiet, errorLines()));
    add("pattern_only_errors",
        sprinkle(quiet, {QStringLiteral("npm ERR! code ELIFECYCLE"),
                         QStringLiteral("Connection timed out after 3000 ms"),
                         QStringLiteral("To push, run: pip install --upgrade wheel")}));
    const QString coloured = fill(quietLines(), inputLength, esc + QStringLiteral("[32m"),
                                  esc + QStringLiteral("[0m"));
    add("coloured_error_free", coloured);
    // In the raw text the "m" ending the colour code touches "error", so there is no word boundary
    // between them until the escapes are removed.
    add("coloured_sparse_errors",
        sprinkle(coloured,
                 {esc + QStringLiteral("[1;31merror") + esc
                      + QStringLiteral("[0m: linker command exited with code 1"),
                  esc + QStringLiteral("[31mnpm ERR!") + esc + QStringLiteral("[0m code E404")}));
    add("crlf_error_free", fill(quietLines(), inputLength, QString(), QStringLiteral("\r")));
    add("non_ascii_error_free",
        fill({QStringLiteral("编译完成：用时 3.2 秒，共 418 个文件 ✅"),
              QStringLiteral("Καλημέρα κόσμε, η εγκατάσταση ολοκληρώθηκε"),
              QStringLiteral("🚀 шаг 3/7 выполнен, ожидание следующего"),
              QStringLiteral("ıİşğüöç \u212A\u017F mixed with ascii text 12345")},
             inputLength));
    // Simplifying turns line feeds and runs of blanks into single spaces, so this text ends up
    // shorter than the others.
    add("one_long_line", quiet.simplified().left(inputLength));

    // Near misses: pieces of patterns and keywords over and over.
    add("hostile_conflict", repeated(QStringLiteral("CONFLICT (")));
    // Three characters are left free for the ending, which brings the total back to exactly
    // inputLength. The closing bracket comes only after a line feed, at the very end.
    add("hostile_conflict_closed_next_line",
        repeated(QStringLiteral("CONFLICT (")).left(inputLength - 3) + QStringLiteral("\n):"));
    add("hostile_package", repeated(QStringLiteral("package ")));
    add("hostile_bind_for", repeated(QStringLiteral("Bind for ")));
    add("hostile_thread", repeated(QStringLiteral("thread '")));
    add("hostile_table", repeated(QStringLiteral("Table ")));
    add("hostile_make", repeated(QStringLiteral("make: *** [")));
    add("hostile_npm_err", repeated(QStringLiteral("npm ERR")));
    add("hostile_keyword_prefixes", repeated(QStringLiteral("erro faile fata segmentation faul ")));
    add("hostile_escapes", repeated(esc + QStringLiteral("[1;2;3;4;5;6;7;8;9")));
    return inputs;
}

using Step = bool (*)(const ErrorDetector &, const LiteralDetector &, const QString &);

// Milliseconds per call. Zero means not measured, and main leaves out a row in which either value
// is zero.
struct Timing
{
    double detector = 0;
    double reference = 0;
};

// Being an ordered map, it gives the table its order: the "clean" rows come before the "detect"
// rows.
std::map<std::string, Timing> &timings()
{
    static std::map<std::string, Timing> t;
    return t;
}

// Keeps the usual console output and remembers the time per iteration.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            // Aggregates such as mean or median are skipped, as are failed runs. With repetitions,
            // each run overwrites the one before, so the last one counts.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            // The library gives the time in the run's own unit. Benchmarks here are registered in
            // milliseconds; any other unit is treated as nanoseconds.
            const double ms = run.GetAdjustedRealTime()
                              * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            // "detector/detect/error_free" splits into the implementation "detector" and the key
            // "detect/error_free"; later slashes stay in the key.
            const auto slash = name.find('/');
            const std::string impl = name.substr(0, slash);
            const std::string key = name.substr(slash + 1);
            Timing &t = timings()[key];
            (impl == "detector" ? t.detector : t.reference) = ms;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // The registered lambdas hold references to both detectors, so these must outlive the
    // benchmark run.
    const ErrorDetector detector;
    const LiteralDetector reference;
    // The lambdas also keep pointers to the texts inside this vector, so it must not grow or move
    // once registration has begun.
    static const std::vector<Input> inputs = makeInputs();
    std::map<std::string, qint64> bytesOf;

    for (const Input &input : inputs) {
        const bool expected = reference.detectError(input.text);
        if (expected != ErrorDetectorProbe::detectError(detector, input.text)
            || reference.cleanErrorText(input.text)
                   != ErrorDetectorProbe::cleanErrorText(detector, input.text)) {
            std::fprintf(stderr, "MISMATCH between detector and reference on %s\n",
                         input.name.c_str());
            return 1;
        }
        for (const char *step : {"detect", "clean"}) {
            // Decided here so that the timed loop tests a flag instead of comparing strings.
            const bool clean = std::string(step) == "clean";
            const std::string key = std::string(step) + "/" + input.name;
            bytesOf[key] = input.bytes;
            const QString *text = &input.text;
            benchmark::RegisterBenchmark(("detector/" + key).c_str(), [&detector, text, clean,
                                                                       bytes = input.bytes](
                                                                          benchmark::State &state) {
                // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise
                // unused.
                for (auto _ : state) {
                    if (clean)
                        benchmark::DoNotOptimize(
                            ErrorDetectorProbe::cleanErrorText(detector, *text));
                    else
                        benchmark::DoNotOptimize(ErrorDetectorProbe::detectError(detector, *text));
                }
                state.SetBytesProcessed(state.iterations() * bytes);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("reference/" + key).c_str(),
                [&reference, text, clean, bytes = input.bytes](benchmark::State &state) {
                    for (auto _ : state) {
                        if (clean)
                            benchmark::DoNotOptimize(reference.cleanErrorText(*text));
                        else
                            benchmark::DoNotOptimize(reference.detectError(*text));
                    }
                    state.SetBytesProcessed(state.iterations() * bytes);
                })
                ->Unit(benchmark::kMillisecond);
        }
        std::printf("%-36s %8lld bytes, detected: %s\n", input.name.c_str(),
                    static_cast<long long>(input.bytes), expected ? "yes" : "no");
    }

    SummaryReporter reporter;
    // Runs what was registered and fills timings() through the reporter, so the table can only be
    // printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-44s %12s %12s %10s %12s\n", "step/input", "detector", "reference", "speed-up",
                "detector");
    std::printf("%-44s %12s %12s %10s %12s\n", "", "MiB/s", "MiB/s", "", "ms/call");
    for (const auto &[key, t] : timings()) {
        // Happens, for instance, when a benchmark filter left one of the two implementations out.
        if (t.detector <= 0 || t.reference <= 0)
            continue;
        // For 1 MiB, 2 ms against 50 ms gives 500 and 20 MiB/s and a speed-up of 25x; the factor
        // 1e3 turns milliseconds into seconds.
        const double mib = double(bytesOf[key]) / (1 << 20);
        std::printf("%-44s %12.1f %12.1f %9.0fx %12.3f\n", key.c_str(), mib / t.detector * 1e3,
                    mib / t.reference * 1e3, t.reference / t.detector, t.detector);
    }
    return 0;
}
