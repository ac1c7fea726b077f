// Throughput of the scans every batch of terminal output goes through before
// the detector, on 1 MiB outputs: the command history's look for command
// lines, the check whether output holds any control character, and the
// pane's look at each chunk it receives (an escape? anything beyond ASCII?),
// the last with UnitRanges' block search beside its one-unit-at-a-time form.

#include "assist/commandhistory.h"
#include "detect/terminaltext.h"
#include "detect/unitranges.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds five large texts and times three scans over them, one of the scans in a vector and a
// portable form. The texts are made once at start-up and kept until exit, because the registered
// benchmarks hold only pointers to them. Registration just queues the work; the timing happens
// later, when the library runs whatever was registered. Lengths count UTF-16 units, so a text of 1
// << 20 units is reported as 2 MiB per pass.
constexpr int inputLength = 1 << 20;

// Cycles through the lines until the text is long enough, then cuts it to the exact length, so the
// last line may be partial. The list must not be empty, since its size is the divisor of the
// index. The suffix goes before the line feed.
QString fill(const QStringList &lines, const QString &suffix = QString())
{
    QString text;
    // The loop can overshoot by up to one line; the extra 256 units hold that overshoot for the
    // lines used here, so the text doesn't reallocate while growing.
    text.reserve(inputLength + 256);
    for (int i = 0; text.size() < inputLength; ++i)
        text += lines.at(i % lines.size()) + suffix + QLatin1Char('\n');
    text.truncate(inputLength);
    return text;
}

struct Input
{
    std::string name;
    QString text;
};

std::vector<Input> makeInputs()
{
    const QStringList quiet = {
        QStringLiteral(
            "[ 42%] Building CXX object src/core/CMakeFiles/quillon_core.dir/settings.cpp.o"),
        QStringLiteral("-rw-r--r--  1 dev  staff   4096 Mar 14 09:12 main.cpp"),
        QStringLiteral("commit 3f2a9c1b7d8e4f60a5b2c9d1e7f3a8b6c4d2e0f1"),
        QStringLiteral("   Compiling serde_json v1.0.108"),
        QStringLiteral("added 214 packages, and audited 215 packages in 3s"),
        QStringLiteral("ok  \tgithub.com/example/service/internal/store\t0.412s"),
        QStringLiteral("64 bytes from 127.0.0.1: icmp_seq=3 ttl=64 time=0.041 ms"),
        QStringLiteral("mysql> SELECT id, name FROM users WHERE id < 10;"),
        QStringLiteral("dev@box:~/app$ git status"),
    };
    std::vector<Input> inputs;
    inputs.push_back({"quiet_lines", fill(quiet)});
    inputs.push_back({"short_lines", fill({QStringLiteral("y")})});
    // simplified() turns each run of whitespace, line feeds included, into one space, so this text
    // comes out somewhat shorter than the others.
    inputs.push_back({"one_long_line", fill(quiet).simplified().left(inputLength)});
    inputs.push_back(
        {"non_ascii_lines", fill({QStringLiteral("编译完成：用时 3.2 秒，共 418 个文件 ✅"),
                                  QStringLiteral("🚀 шаг 3/7 выполнен, ожидание")})});
    inputs.push_back({"crlf_lines", fill(quiet, QStringLiteral("\r"))});
    return inputs;
}

// What the pane asks of each chunk of output, in chunks as the emulator
// hands them over.
template<bool Vector> int chunkQuestion(const QString &text)
{
    static constexpr UnitRanges escape{{0x1b, 0x1b}};
    static constexpr UnitRanges beyondAscii{{0x80, 0xffff}};
    // The union of the two ranges above, so a chunk with neither kind of unit is settled in one
    // pass.
    static constexpr UnitRanges either{{0x1b, 0x1b}, {0x80, 0xffff}};
    constexpr int chunk = 4096;
    const ushort *units = text.utf16();
    int answers = 0;
    for (int start = 0; start < text.size(); start += chunk) {
        const int end = std::min(int(text.size()), start + chunk);
        const int first
            = Vector ? either.find(units, start, end) : either.findPortable(units, start, end);
        if (first == end)
            continue;
        // Everything before first is already known to match neither range, so both searches resume
        // just after it. If first is the chunk's last unit, the range is empty.
        const int nextEscape = Vector ? escape.find(units, first + 1, end)
                                      : escape.findPortable(units, first + 1, end);
        const int nextBeyond = Vector ? beyondAscii.find(units, first + 1, end)
                                      : beyondAscii.findPortable(units, first + 1, end);
        // The unit at first answers one question and the searches cover the other. With 0x7f16 at
        // 10 and an escape at 50, nextEscape is 50 and both lines add 1.
        answers += units[first] == 0x1b || nextEscape < end;
        answers += units[first] >= 0x80 || nextBeyond < end;
    }
    return answers;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Must not change once registration starts, as the lambdas keep addresses of its elements.
    static const std::vector<Input> inputs = makeInputs();
    for (const Input &input : inputs) {
        const QString *text = &input.text;
        // Two bytes per UTF-16 unit, taken from the real size because the inputs differ in length.
        const qint64 bytes = qint64(input.text.size()) * 2;
        benchmark::RegisterBenchmark(("history_scan/" + input.name).c_str(),
                                     [text, bytes](benchmark::State &state) {
                                         for (auto _ : state) {
                                             // A new history for each iteration keeps entries from
                                             // earlier scans out of the measurement; constructing
                                             // it is timed too.
                                             CommandHistory history;
                                             history.scan(*text);
                                             benchmark::DoNotOptimize(history.entries());
                                         }
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("is_plain/" + input.name).c_str(),
                                     [text, bytes](benchmark::State &state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(TerminalText::isPlain(*text));
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("chunk_question/vector/" + input.name).c_str(),
                                     [text, bytes](benchmark::State &state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(chunkQuestion<true>(*text));
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("chunk_question/portable/" + input.name).c_str(),
                                     [text, bytes](benchmark::State &state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(chunkQuestion<false>(*text));
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
