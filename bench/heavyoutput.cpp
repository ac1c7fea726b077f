// Heavy terminal output through a whole Quillon window (its first tab's pane,
// with batching, history, detection and reports) beside a bare QTermWidget
// set up the way a pane sets up its emulator, plus a soak of endless output
// and a pane whose shell dies at once. One measurement per run; the scripts
// beside this file run the rounds and print medians.
//
//   bench_heavy_output size
//       the Quillon pane's emulator size, "WxH"
//   bench_heavy_output cat quillon|bare FILE [WxH]
//       seconds until `cat FILE` has been shown
//   bench_heavy_output yes quillon|bare SECONDS [WxH]
//       lines per second of `yes` for SECONDS
//   bench_heavy_output soak SECONDS [LINE]
//       resident memory and GUI-thread timer lateness while `yes` runs
//   bench_heavy_output dying SECONDS
//       CPU use and shell starts of a pane whose shell ends at once

#include "app/mainwindow.h"
#include "core/settingsmanager.h"
#include "detect/errordetector.h"
#include "httpfixture.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStyle>
#include <QTimer>

#include <qtermwidget.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString DoneCommand = QStringLiteral("; echo bench-done-$((40+2))\n");
const QString DoneMarker = QStringLiteral("bench-done-42");

// Watches what an emulator receives: bytes, line feeds, and whether a marker
// has arrived (it may be split across chunks).
class Receiver
{
public:
    explicit Receiver(QTermWidget *emulator)
    {
        QObject::connect(emulator, &QTermWidget::receivedData, &context,
                         [this](const QString &text) { take(text); });
    }

    void expect(const QString &text)
    {
        marker = text;
        seen = false;
        tail.clear();
        lineFeeds = 0;
        characters = 0;
        chunks = 0;
    }

    // Runs the event loop (sleeping when idle, as the program does) until the
    // marker has come or the time is up.
    bool waitFor(int timeoutMs)
    {
        if (seen)
            return true;
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        waiting = nullptr;
        return seen;
    }

    bool seen = false;
    bool countLines = false;
    qint64 chunks = 0;
    qint64 lineFeeds = 0;
    qint64 characters = 0;

private:
    void take(const QString &text)
    {
        ++chunks;
        characters += text.size();
        if (countLines)
            lineFeeds += text.count(QLatin1Char('\n'));
        if (seen || marker.isEmpty())
            return;
        const QString window = tail + text.right(marker.size() + 64);
        if (window.contains(marker) || text.contains(marker)) {
            seen = true;
            if (waiting)
                waiting->quit();
        }
        tail = window.right(marker.size());
    }

    QObject context;
    QString marker;
    QString tail;
    QEventLoop *waiting = nullptr;
};

QByteArray chatAnswer(const QString &content)
{
    const QJsonObject message{{"content", content}, {"role", "assistant"}};
    const QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson();
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// User and system time of this process, in seconds.
double cpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Instructions the GUI thread retires: unlike time, they hardly depend on
// what else the machine is doing. -1 where the kernel offers no counter.
class InstructionCounter
{
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd >= 0)
            close(fd);
    }
    InstructionCounter(const InstructionCounter &) = delete;
    InstructionCounter &operator=(const InstructionCounter &) = delete;

    void start()
    {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    long long stop()
    {
        long long count = -1;
        if (fd < 0)
            return count;
        ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
        if (read(fd, &count, sizeof count) != sizeof count)
            count = -1;
        return count;
    }

private:
    int fd = -1;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

// How late a repeating timer's ticks come. A tick delayed by a stall makes
// the ticks that were due during the stall count too, each with its own
// lateness, so one long freeze cannot hide among hundreds of punctual ticks.
class LatenessProbe
{
public:
    explicit LatenessProbe(int intervalMs)
        : interval(intervalMs)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { tick(); });
    }

    void start()
    {
        clock.start();
        last = 0;
        timer.start();
    }
    void stop() { timer.stop(); }

    std::vector<double> lateness;
    std::function<void()> onTick;

private:
    void tick()
    {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        for (double late = now - last - interval; late > 0; late -= interval)
            lateness.push_back(late);
        if (now - last - interval <= 0)
            lateness.push_back(0);
        last = now;
        if (onTick)
            onTick();
    }

    QTimer timer;
    QElapsedTimer clock;
    double interval = 0;
    double last = 0;
};

// Counts the paint events of the whole application, and of the emulator's
// display among them: a window that repaints more during a flood shows here.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QTermWidget *emulator)
        : display(emulator->focusProxy())
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++all;
            if (watched == display)
                ++displayOnly;
        }
        return false;
    }

    qint64 all = 0;
    qint64 displayOnly = 0;

private:
    QObject *display = nullptr;
};

// The thing under test: a whole window or a bare emulator.
struct Target
{
    std::unique_ptr<QWidget> window;
    QTermWidget *emulator = nullptr;
    TerminalWidget *pane = nullptr;
};

QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return QSize(1000, 700);
    return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

void prepareSettings(HttpFixture *provider)
{
    auto *settings = SettingsManager::instance();
    settings->setValue(QStringLiteral("app/firstLaunch"), false);
    settings->setAIProvider(QStringLiteral("lmstudio"));
    settings->setLMStudioUrl(provider->baseUrl() + QStringLiteral("/v1"));
}

Target makeQuillon()
{
    Target target;
    auto *window = new MainWindow;
    target.window.reset(window);
    WindowFixture::isolateUpdateCheck(window);
    window->setWindowTitle(QStringLiteral("Quillon - Intelligent Command Line"));
    window->resize(1400, 800);
    window->show();
    target.pane = WindowFixture::activeTerminal(window);
    target.emulator = target.pane ? target.pane->termWidget() : nullptr;
    return target;
}

// The same calls a pane makes on its emulator.
Target makeBare(const QSize &size)
{
    Target target;
    auto *emulator = new QTermWidget(0);
    target.window.reset(emulator);
    target.emulator = emulator;
    auto *settings = SettingsManager::instance();
    emulator->setColorScheme(settings->colorScheme());
    emulator->setTerminalFont(QFont(settings->fontFamily(), settings->fontSize(), -1, false));
    emulator->setScrollBarPosition(QTermWidget::ScrollBarRight);
    emulator->setTerminalOpacity(1.0);
    emulator->setFlowControlEnabled(true);
    emulator->setFlowControlWarningEnabled(true);
    emulator->setEnvironment(QProcess::systemEnvironment());
    emulator->setWindowTitle(QStringLiteral("bare"));
    if (qEnvironmentVariableIsSet("BENCH_PRINT_STYLE"))
        std::printf("style=%s\n", qPrintable(QApplication::style()->objectName()));
    emulator->resize(size);
    emulator->show();
    emulator->startShellProgram();
    return target;
}

bool waitForShell(QTermWidget *emulator, Receiver &receiver)
{
    receiver.expect(QStringLiteral("bench-ready-42"));
    emulator->sendText(QStringLiteral("echo bench-ready-$((20+22))\n"));
    return receiver.waitFor(30000);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds, checking it every few
// milliseconds, or the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        settle(10);
    return condition();
}

int usage()
{
    std::fprintf(stderr, "usage: bench_heavy_output size | cat quillon|bare FILE [WxH] | "
                         "yes quillon|bare SECONDS [WxH] | soak SECONDS [LINE] | dying SECONDS\n");
    return 2;
}

int runSize()
{
    Target target = makeQuillon();
    if (!target.emulator)
        return 1;
    settle(1500);
    std::printf("%dx%d\n", target.emulator->width(), target.emulator->height());
    return 0;
}

// Runs `command; echo marker` in the target and prints how long it took and
// what came through.
int runTimed(const QStringList &args, bool isCat, const HttpFixture &provider)
{
    if (args.size() < 3)
        return usage();
    const bool quillon = args.at(1) == QLatin1String("quillon");
    const QSize size = parseSize(args.value(3));
    Target target = quillon ? makeQuillon() : makeBare(size);
    if (!target.emulator)
        return 1;
    Receiver receiver(target.emulator);
    if (!waitForShell(target.emulator, receiver)) {
        std::fprintf(stderr, "the shell did not answer\n");
        return 1;
    }
    // Let the start-up output and its batch pass before the clock starts.
    settle(1000);

    int batches = 0;
    int reports = 0;
    bool batchHadMarker = false;
    QObject context;
    if (target.pane) {
        QObject::connect(target.pane, &TerminalWidget::outputReceived, &context,
                         [&](const QString &text) {
                             ++batches;
                             if (text.contains(DoneMarker))
                                 batchHadMarker = true;
                         });
        // Each pane's detector; the pane has printed, so its own is there.
        const auto detectors = target.window->findChildren<ErrorDetector *>();
        for (ErrorDetector *detector : detectors) {
            QObject::connect(detector, &ErrorDetector::errorDetected, &context,
                             [&reports] { ++reports; });
        }
    }

    const QString command = isCat ? QStringLiteral("cat '%1'").arg(args.at(2))
                                  : QStringLiteral("timeout %1 yes").arg(args.at(2).toInt());
    receiver.expect(DoneMarker);
    // Counting lines costs the same in both targets, but only `yes` needs it.
    receiver.countLines = !isCat;
    InstructionCounter instructions;
    PaintCounter paints(target.emulator);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    instructions.start();
    target.emulator->sendText(command + DoneCommand);
    if (!receiver.waitFor(30 * 60 * 1000)) {
        std::fprintf(stderr, "the command did not finish\n");
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const long long guiInstructions = instructions.stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 lines = receiver.lineFeeds;
    const qint64 characters = receiver.characters;
    const qint64 chunks = receiver.chunks;
    const qint64 allPaints = paints.all;
    const qint64 displayPaints = paints.displayOnly;

    // The window still raises the last batch and reports what it found.
    double settledSeconds = seconds;
    if (target.pane) {
        waitUntil([&batchHadMarker] { return batchHadMarker; }, 10000);
        settledSeconds = double(clock.nsecsElapsed()) / 1e9;
        settle(1500);
    }

    std::printf("target=%s seconds=%.3f cpu_seconds=%.3f gui_instructions=%lld settled=%.3f "
                "lines=%lld characters=%lld "
                "chunks=%lld lines_per_second=%.0f batches=%d reports=%d requests=%d "
                "paints=%lld display_paints=%lld\n",
                quillon ? "quillon" : "bare", seconds, cpu, guiInstructions, settledSeconds, lines,
                characters, chunks, double(lines) / seconds, batches, reports,
                provider.requestCount(), allPaints, displayPaints);
    return 0;
}

int runSoak(const QStringList &args)
{
    const int seconds = args.value(1, QStringLiteral("60")).toInt();
    // `yes` prints this line, if given, instead of "y".
    const QString line = args.value(2);
    Target target = makeQuillon();
    if (!target.emulator)
        return 1;
    Receiver receiver(target.emulator);
    if (!waitForShell(target.emulator, receiver))
        return 1;
    settle(2000);

    const double before = residentMiB();
    double peak = before;
    LatenessProbe probe(100);
    probe.onTick = [&peak] {
        peak = std::max(peak, residentMiB());
    };

    // The same probe while idle, for comparison.
    probe.start();
    settle(3000);
    probe.stop();
    const std::vector<double> idle = probe.lateness;
    probe.lateness.clear();

    receiver.expect(DoneMarker);
    receiver.countLines = true;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    probe.start();
    QString command = QStringLiteral("timeout %1 yes").arg(seconds);
    if (!line.isEmpty())
        command += QStringLiteral(" '%1'").arg(line);
    target.emulator->sendText(command + DoneCommand);
    const bool finished = receiver.waitFor((seconds + 120) * 1000);
    probe.stop();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const double during = residentMiB();
    settle(2000);
    const double after = residentMiB();

    std::printf("soak_seconds=%.1f finished=%d lines=%lld history_lines=%d\n", wall,
                finished ? 1 : 0, receiver.lineFeeds, target.emulator->historyLinesCount());
    std::printf("rss_before_mib=%.1f rss_end_of_run_mib=%.1f rss_after_mib=%.1f "
                "rss_peak_mib=%.1f rss_growth_mib=%.1f\n",
                before, during, after, peak, std::max(during, after) - before);
    std::printf("timer_ticks=%zu lateness_p50_ms=%.1f lateness_p99_ms=%.1f lateness_max_ms=%.1f\n",
                probe.lateness.size(), percentile(probe.lateness, 50),
                percentile(probe.lateness, 99), percentile(probe.lateness, 100));
    std::printf("idle_lateness_p99_ms=%.1f cpu_percent=%.0f\n", percentile(idle, 99),
                100.0 * cpu / wall);
    return finished ? 0 : 1;
}

int runDying(const QStringList &args)
{
    const int seconds = args.value(1, QStringLiteral("30")).toInt();
    // Every shell the pane starts ends at once, like one whose start-up
    // file says `exec false`.
    qputenv("SHELL", "/bin/false");
    Target target = makeQuillon();
    if (!target.emulator)
        return 1;
    const double cpuBefore = cpuSeconds();
    int starts = 1;
    QObject context;
    QObject::connect(target.emulator, &QTermWidget::finished, &context, [&starts] { ++starts; });

    LatenessProbe probe(100);
    QElapsedTimer clock;
    clock.start();
    probe.start();
    settle(seconds * 1000);
    probe.stop();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("dying_seconds=%.1f shells_ended=%d cpu_percent=%.1f lateness_p99_ms=%.1f "
                "rss_mib=%.1f\n",
                wall, starts - 1, 100.0 * cpu / wall, percentile(probe.lateness, 99),
                residentMiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A private home and config, so neither the user's settings nor the
    // user's shell start-up files take part.
    TestEnvironment::isolate();
    // Hosts other than loopback go to a closed port.
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        qputenv(name, "http://127.0.0.1:9");
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("YourCompany"));

    HttpFixture provider;
    if (!provider.listen())
        return 1;
    provider.setDefaultReply(HttpFixture::Reply::json(chatAnswer(
        QStringLiteral("The connection was refused.\n\nCheck it with `ping -c 1 db`."))));
    prepareSettings(&provider);

    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("size"))
        return runSize();
    if (mode == QLatin1String("cat"))
        return runTimed(args, true, provider);
    if (mode == QLatin1String("yes"))
        return runTimed(args, false, provider);
    if (mode == QLatin1String("soak"))
        return runSoak(args);
    if (mode == QLatin1String("dying"))
        return runDying(args);
    return usage();
}
