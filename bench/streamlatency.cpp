// How soon a streamed answer's pieces show on the card: a whole Quillon
// window asks LM Studio (a loopback server on a thread of its own, which
// notes when it writes each piece) about an error, and the time from a
// piece's writing to the first paint of the card's answer that holds it is
// taken, once with the panes quiet and once while another pane prints
// heavy output. Run by run-stream-latency.sh.
//
//   bench_stream_latency [PIECES [INTERVAL_MS [HEAVY_COMMAND]]]
//       PIECES pieces INTERVAL_MS apart (default 40, 150); the heavy output
//       is HEAVY_COMMAND in the second pane (default `yes`)

#include "app/mainwindow.h"
#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/answerview.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <qtermwidget.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The clock both threads read: nanoseconds since the start.
QElapsedTimer sinceStart;

QString pieceText(int i)
{
    // A paragraph every few pieces, so the answer is Markdown that grows
    // the way a model's does.
    return QStringLiteral("Piece %1 of the answer. ").arg(i) + (i % 4 == 3 ? "\n\n" : "");
}

// Answers each request with a chat-completions stream, chunked, one piece
// every interval, noting when each piece was written. Lives on its own
// thread, so that its timing does not depend on the GUI thread's load.
class StreamServer final : public QObject
{
public:
    StreamServer(int pieces, int intervalMs)
        : pieces(pieces)
        , intervalMs(intervalMs)
    {
    }

    void start()
    {
        server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                accept(socket);
        });
        QMutexLocker lock(&mutex);
        port = server->serverPort();
    }

    quint16 listeningPort()
    {
        QMutexLocker lock(&mutex);
        return port;
    }

    // When each piece of the last answer was written, in ns; -1 for those not yet.
    std::vector<qint64> written()
    {
        QMutexLocker lock(&mutex);
        return times;
    }

private:
    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const int at = buffer->toLower().indexOf("content-length:");
            const int length
                = at < 0
                      ? 0
                      : buffer->mid(at + 15, buffer->indexOf('\r', at) - at - 15).trimmed().toInt();
            if (buffer->size() < end + 4 + length)
                return;
            buffer->clear();
            answer(socket);
        });
    }

    void answer(QTcpSocket *socket)
    {
        {
            QMutexLocker lock(&mutex);
            times.assign(size_t(pieces), -1);
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        auto next = std::make_shared<int>(0);
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(intervalMs);
        QObject::connect(timer, &QTimer::timeout, socket, [this, guard, next, timer] {
            if (!guard)
                return;
            const int i = (*next)++;
            QByteArray event;
            if (i < pieces) {
                const QByteArray content = pieceText(i).toUtf8().replace("\n", "\\n");
                event = "data: {\"model\":\"bench\",\"choices\":[{\"delta\":{\"content\":\""
                        + content + "\"}}]}\n\n";
            } else {
                event = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                        "data: [DONE]\n\n";
            }
            // Noted before it goes: the GUI thread may paint it before this
            // thread runs on.
            if (i < pieces) {
                QMutexLocker lock(&mutex);
                times[size_t(i)] = sinceStart.nsecsElapsed();
            }
            guard->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
            guard->flush();
            if (i >= pieces) {
                timer->stop();
                guard->write("0\r\n\r\n");
                guard->disconnectFromHost();
            }
        });
        timer->start();
    }

    const int pieces;
    const int intervalMs;
    QTcpServer *server = nullptr;
    QMutex mutex;
    quint16 port = 0;
    std::vector<qint64> times;
};

// Notes when the first paint of a card's answer that holds each piece began.
class PaintWatcher final : public QObject
{
public:
    explicit PaintWatcher(int pieces)
        : times(size_t(pieces), -1)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *view = qobject_cast<AnswerView *>(watched->parent());
        if (!view || view->objectName() != QLatin1String("answerView")
            || watched != view->viewport())
            return false;
        const qint64 now = sinceStart.nsecsElapsed();
        const QString text = view->toPlainText();
        while (next < times.size() && text.contains(QStringLiteral("Piece %1 ").arg(next))) {
            times[next] = now;
            ++next;
        }
        return false;
    }

    std::vector<qint64> times;
    size_t next = 0;
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        settle(10);
    return condition();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

// One answer streamed onto a card; prints the latencies, and how much the
// other pane printed meanwhile.
bool measure(MainWindow *window, StreamServer *server, int pieces, const QString &what, int round,
             const qint64 *printed = nullptr)
{
    PaintWatcher paints(pieces);
    const qint64 printedBefore = printed ? *printed : 0;
    QElapsedTimer clock;
    clock.start();
    window->assistant()->reportError(QStringLiteral("bash: tool%1: command not found").arg(round),
                                     QStringLiteral("/tmp"));
    if (!waitUntil([&] { return paints.next >= size_t(pieces); }, 120000)) {
        std::fprintf(stderr, "%s: only %zu of %d pieces were painted\n", qPrintable(what),
                     paints.next, pieces);
        return false;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const std::vector<qint64> written = server->written();
    std::vector<double> latency;
    for (int i = 0; i < pieces; ++i)
        latency.push_back(double(paints.times[size_t(i)] - written[size_t(i)]) / 1e6);
    std::printf("%s: first piece %.1f ms; all %d pieces: median %.1f ms, p90 %.1f ms, max %.1f ms",
                qPrintable(what), latency.front(), pieces, percentile(latency, 50),
                percentile(latency, 90), *std::max_element(latency.begin(), latency.end()));
    if (printed)
        std::printf(" (the other pane printed %.1f MB/s)",
                    double(*printed - printedBefore) / seconds / 1e6);
    std::printf("\n");
    std::fflush(stdout);
    // The answer ends; the next one starts on a quiet card list.
    settle(1000);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::isolate();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        qputenv(name, "http://127.0.0.1:9");
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    sinceStart.start();

    const QStringList args = QCoreApplication::arguments().mid(1);
    const int pieces = std::max(1, args.value(0, QStringLiteral("40")).toInt());
    const int interval = std::max(1, args.value(1, QStringLiteral("150")).toInt());
    const QString heavy = args.value(2, QStringLiteral("yes"));

    QThread serverThread;
    StreamServer server(pieces, interval);
    server.moveToThread(&serverThread);
    serverThread.start();
    QMetaObject::invokeMethod(
        &server, [&server] { server.start(); }, Qt::BlockingQueuedConnection);

    auto *settings = SettingsManager::instance();
    settings->setValue(QStringLiteral("app/firstLaunch"), false);
    settings->setAIProvider(QStringLiteral("lmstudio"));
    settings->setLMStudioUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(server.listeningPort()));
    settings->setStreamAnswers(true);

    int status = 0;
    {
        MainWindow window;
        WindowFixture::isolateUpdateCheck(&window);
        window.resize(1400, 800);
        window.show();
        TerminalWidget *first = WindowFixture::activeTerminal(&window);
        if (!first || !WindowFixture::waitForShell(first)) {
            std::fprintf(stderr, "the shell did not start\n");
            return 1;
        }
        settle(1000);
        std::printf("%d pieces %d ms apart, LM Studio's stream on loopback; time from a piece's "
                    "writing to the first paint of the card's answer holding it\n",
                    pieces, interval);
        if (!measure(&window, &server, pieces, QStringLiteral("panes quiet"), 1))
            status = 1;

        // A second pane beside the first prints heavy output all along.
        WindowFixture::currentTab(&window)->splitWidget()->splitHorizontal();
        TerminalWidget *second = WindowFixture::activeTerminal(&window);
        if (second == first || !WindowFixture::waitForShell(second)) {
            std::fprintf(stderr, "the second pane did not start\n");
            return 1;
        }
        qint64 printed = 0;
        QObject::connect(second->termWidget(), &QTermWidget::receivedData, &window,
                         [&printed](const QString &text) { printed += text.size(); });
        second->sendText(heavy + QStringLiteral("\n"));
        settle(2000);
        if (!measure(&window, &server, pieces,
                     QStringLiteral("while `%1` runs in another pane").arg(heavy), 2, &printed))
            status = 1;
        second->sendText(QStringLiteral("\x03"));
        settle(500);
    }
    serverThread.quit();
    serverThread.wait();
    return status;
}
