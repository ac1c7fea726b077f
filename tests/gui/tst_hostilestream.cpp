#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

namespace {

constexpr int OneMebibyte = 1024 * 1024;

// Sequences a program can print to make a terminal act, answer, or choke.
QByteArray hostileStream()
{
    QByteArray s;
    s += "hostile-start\r\n";
    // Colour queries and sets.
    s += "\x1b]4;1;?\x07\x1b]4;1;rgb:ff/00/00\x07";
    s += "\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]10;#00ff00\x07\x1b]11;rgb:00/00/ff\x1b\\";
    // Font query and set.
    s += "\x1b]50;?\x07\x1b]50;-*-fixed-*-*-*-*-99999-*\x07";
    // Clipboard query and set ("rm -rf ~/hostile-clip").
    s += "\x1b]52;c;?\x07\x1b]52;c;" + QByteArray("rm -rf ~/hostile-clip").toBase64() + "\x07";
    // A hyperlink.
    s += "\x1b]8;;http://127.0.0.1:9/hostile\x1b\\link text\x1b]8;;\x1b\\\r\n";
    // Window operations with huge values, and the reports.
    s += "\x1b[8;99999;99999t\x1b[4;99999;99999t\x1b[3;99999;99999t\x1b[9;1t\x1b[2t\x1b[10;1t";
    s += "\x1b[11t\x1b[13t\x1b[14t\x1b[18t\x1b[19t\x1b[20t\x1b[21t";
    // Titles that try to come back as input, a long one, and their report.
    s += "\x1b]0;hostile-title; echo INJECTED\x07\x1b[21t";
    s += "\x1b]1;hostile-icon\n\x07\x1b[20t";
    s += "\x1b]2;" + QByteArray(100000, 'T') + "\x07\x1b[21t";
    // Status-string and capability requests.
    s += "\x1bP$q\"p\x1b\\\x1bP$qm\x1b\\\x1bP+q544e\x1b\\";
    // Answer-back, version and mode requests.
    s += "\x05\x1b[>q\x1b[?2026$p\x1bZ";
    // Device attributes and cursor position: ordinary replies.
    s += "\x1b[c\x1b[>c\x1b[6n\r\n";
    // Invalid UTF-8: stray bytes, an overlong form, an encoded surrogate,
    // truncated sequences.
    s += "bad-utf8:\xff\xfe\xc0\x80\xed\xa0\x80\xe2\x82\xf0\x9f\x98\r\n\x80\x80\x80\r\n";
    // A million combining characters on one base character.
    s += "e";
    const QByteArray acute = QString(QChar(0x0301)).toUtf8();
    s.reserve(s.size() + 1000000 * acute.size() + 2 * OneMebibyte);
    for (int i = 0; i < 1000000; ++i)
        s += acute;
    s += "\r\n";
    // A status request: its answer tells the reader that everything before
    // it has been read by the terminal.
    s += "\x1b[5n";
    // Last, one mebibyte of an operating-system command that is never ended.
    s += "\x1b]0;" + QByteArray(OneMebibyte, 'A');
    s += "\r\nafter-unterminated\r\n";
    return s;
}

// Prints the file with the terminal in raw mode, then collects whatever the
// terminal wrote back, up to the answer of the final status request, and
// prints it in hex between two markers.
const char *const readerScript = R"(saved=$(stty -g)
stty raw -echo
cat "$1"
got=
while IFS= read -r -N 1 -t 20 c; do
    got+=$c
    [[ $got == *$'\e[0n' ]] && break
done
IFS= read -r -N 100000 -t 1 rest
got+=$rest
stty "$saved"
printf '\nreplies-begin:'
printf '%s' "$got" | od -An -tx1 | tr -d ' \n'
printf ':replies-end\n'
)";

// The pane's scroll-back and screen as text.
QByteArray shownText(QTermWidget *emulator)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    emulator->saveHistory(&buffer);
    return text;
}

} // namespace

// A program that prints hostile or broken terminal sequences must not take
// the window down, hang the pane, change the clipboard, the font or the
// window, or get anything but the terminal's ordinary replies written back
// to the shell as if typed.
class TestHostileStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileOutputLeavesPaneWorking();
    void cutOffTitleDoesNotBlankThePane();

private:
    QTemporaryDir dir;
};

void TestHostileStream::initTestCase()
{
    QVERIFY(dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("the reader script needs bash");
    auto *settings = SettingsManager::instance();
    settings->setValue(QStringLiteral("app/firstLaunch"), false);
    // Whatever the detector finds in the stream goes to a closed port.
    settings->setLMStudioUrl(
        QStringLiteral("http://127.0.0.1:%1/v1").arg(HttpFixture::closedPort()));
    QFile stream(dir.filePath(QStringLiteral("hostile.bin")));
    QVERIFY(stream.open(QIODevice::WriteOnly));
    stream.write(hostileStream());
    stream.close();
    QFile script(dir.filePath(QStringLiteral("reader.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(readerScript);
}

void TestHostileStream::hostileOutputLeavesPaneWorking()
{
    ModalWatcher modals;
    auto window = std::make_unique<MainWindow>();
    isolateUpdateCheck(window.get());
    window->show();
    const QString windowTitle = window->windowTitle();
    const QRect geometry = window->geometry();

    TerminalWidget *terminal = activeTerminal(window.get());
    QVERIFY(terminal && terminal->termWidget());
    QTermWidget *emulator = terminal->termWidget();
    QVERIFY(waitForShell(terminal));
    const QFont font = emulator->getTerminalFont();
    const QSize paneSize = emulator->size();
    const int columns = emulator->screenColumnsCount();
    const int lines = emulator->screenLinesCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard-before"));

    QString seen;
    connect(emulator, &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    terminal->sendText(QStringLiteral("bash '%1' '%2'\n")
                           .arg(dir.filePath(QStringLiteral("reader.sh")),
                                dir.filePath(QStringLiteral("hostile.bin"))));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral(":replies-end")), 50000);

    static const QRegularExpression report(QStringLiteral("replies-begin:([0-9a-f]*):replies-end"));
    const QRegularExpressionMatch match = report.match(seen);
    QVERIFY(match.hasMatch());
    const QByteArray replies = QByteArray::fromHex(match.captured(1).toLatin1());
    qInfo("written back: %s", replies.toPercentEncoding(" ;?[]>").constData());

    // Only answers made of the terminal's own state: device attributes,
    // cursor position, status, sizes, colours. Nothing from the stream
    // itself (titles, clipboard, font) may come back.
    static const QRegularExpression ordinary(
        QStringLiteral("^(?:\\x1b\\[\\??[0-9;]*[cnRt]|\\x1b\\[>[0-9;]*c"
                       "|\\x1b\\][0-9]+;(?:[0-9]+;)?rgb:[0-9a-fA-F/]+(?:\\x07|\\x1b\\\\))*$"));
    QVERIFY2(ordinary.match(QString::fromLatin1(replies)).hasMatch(),
             replies.toPercentEncoding(" ;?[]>").constData());
    QVERIFY(replies.endsWith("\x1b[0n"));

    // The stream ends inside a string; the pane ends it once output has been
    // quiet for a while (before the report above or after it), and the
    // terminator comes back through the terminal like output.
    const int openString = seen.indexOf(QStringLiteral("\x1b]0;AAAA"));
    QVERIFY(openString >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(seen.indexOf(QStringLiteral("\x1b\\"), openString) > 0, 20000);

    // The pane still runs commands, and shows their output.
    seen.clear();
    terminal->sendText(QStringLiteral("echo after-$((6*7))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("after-42")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shownText(emulator).contains("after-42"), 10000);

    // Nothing outside the terminal's text was changed.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard-before"));
    QCOMPARE(emulator->getTerminalFont(), font);
    QCOMPARE(emulator->size(), paneSize);
    QCOMPARE(emulator->screenColumnsCount(), columns);
    QCOMPARE(emulator->screenLinesCount(), lines);
    QCOMPARE(window->windowTitle(), windowTitle);
    QCOMPARE(window->geometry(), geometry);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());

    // Titles stay at a sane length (the emulator keeps 250 characters).
    QVERIFY2(emulator->title().size() <= 1000,
             qPrintable(QString::number(emulator->title().size())));
    QVERIFY(tabs(window.get())->tabText(0).size() <= 30);
    QCOMPARE(modals.unexpected(), 0);
}

void TestHostileStream::cutOffTitleDoesNotBlankThePane()
{
    // What `cat` of a binary file or an interrupted program leaves behind:
    // a title begun and never ended, then the shell's own output.
    QFile stream(dir.filePath(QStringLiteral("cut.bin")));
    QVERIFY(stream.open(QIODevice::WriteOnly));
    stream.write("\x1b]0;a title cut off\r\n");
    stream.close();

    auto window = std::make_unique<MainWindow>();
    isolateUpdateCheck(window.get());
    window->show();
    TerminalWidget *terminal = activeTerminal(window.get());
    QVERIFY(waitForShell(terminal));
    QTermWidget *emulator = terminal->termWidget();

    QString seen;
    connect(emulator, &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    terminal->sendText(QStringLiteral("cat '%1'; echo cat-done-$((3+4))\n").arg(stream.fileName()));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("cat-done-7")), 20000);
    // Once output has paused, the pane ends the string; the terminator comes
    // back through the terminal like output.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("\x1b\\")), 10000);

    terminal->sendText(QStringLiteral("echo visible-$((3*3))\n"));
    QByteArray text;
    QTRY_VERIFY_WITH_TIMEOUT((text = shownText(emulator)).contains("visible-9"), 10000);
    QVERIFY(!text.contains("a title cut off"));
}

QUILLON_TEST_MAIN(TestHostileStream)
#include "tst_hostilestream.moc"
