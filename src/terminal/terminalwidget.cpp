#include "terminalwidget.h"

#include "core/settingsmanager.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A shell that lived at least this long counts as healthy: it is restarted
// at once when it ends.
constexpr qint64 HealthyShellMs = 2000;
constexpr int FirstRestartDelayMs = 250;
constexpr int MaxRestartDelayMs = 8000;
// Programs write a whole title or link at once; one still open after output
// has paused this long was cut off.
constexpr int OpenStringQuietMs = 1000;
constexpr int TerminatorRetryMs = 100;
// Room for the chunk that takes a batch past the cap.
constexpr int FloodChunkRoom = 16 * 1024;
const char StringTerminator[] = "\x1b\\";

} // namespace

TerminalWidget::TerminalWidget(QWidget *parent)
    : QWidget(parent)
{
    setupTerminal();
}

TerminalWidget::~TerminalWidget() = default;

void TerminalWidget::setupTerminal()
{
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(FrameWidth, FrameWidth, FrameWidth, FrameWidth);
    layout->setSpacing(0);

    try {
        emulator = new QTermWidget(0, this);
    } catch (...) {
        emulator = nullptr;
        qWarning("Failed to create QTermWidget");
        return;
    }

    auto *settings = SettingsManager::instance();
    emulator->setColorScheme(settings->colorScheme());
    emulator->setTerminalFont(QFont(settings->fontFamily(), settings->fontSize(), -1, false));
    emulator->setScrollBarPosition(QTermWidget::ScrollBarRight);
    emulator->setTerminalOpacity(1.0);
    emulator->setFlowControlEnabled(true);
    emulator->setFlowControlWarningEnabled(true);
    emulator->setEnvironment(QProcess::systemEnvironment());
    emulator->startShellProgram();
    shellUptime.start();

    connect(emulator, &QTermWidget::receivedData, this, &TerminalWidget::onReceivedData);
    connect(emulator, &QTermWidget::activity, this, &TerminalWidget::onTerminalActivity);
    connect(emulator, &QTermWidget::titleChanged, this, &TerminalWidget::onTitleChanged);
    connect(emulator, &QTermWidget::finished, this, &TerminalWidget::onFinished);

    outputTimer = new QTimer(this);
    outputTimer->setSingleShot(true);
    applyDebounceInterval();
    connect(outputTimer, &QTimer::timeout, this, &TerminalWidget::onOutputTimeout);

    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);
    connect(restartTimer, &QTimer::timeout, this, &TerminalWidget::restartShell);

    openStringTimer = new QTimer(this);
    openStringTimer->setSingleShot(true);
    openStringTimer->setInterval(OpenStringQuietMs);
    connect(openStringTimer, &QTimer::timeout, this, [this] {
        if (oscGuard.insideString())
            endEmulatorString();
        oscGuard.reset();
    });

    layout->addWidget(emulator);
    emulator->setFocus(Qt::OtherFocusReason);

    connect(settings, &SettingsManager::settingsChanged, this, [this] {
        if (outputTimer)
            applyDebounceInterval();
    });
}

void TerminalWidget::applyDebounceInterval()
{
    // A hand-edited store can hold a negative value, which a timer refuses;
    // output must still be raised, so such a value counts as zero.
    debounceMs = std::max(0, SettingsManager::instance()->debounceInterval());
    outputTimer->setInterval(debounceMs);
}

void TerminalWidget::onOutputTimeout()
{
    // The timer is not restarted for every chunk (a flood brings thousands
    // a second); it runs out an interval after the first, and the quiet
    // period is then measured from the last one.
    const qint64 quiet = lastChunk.elapsed();
    if (quiet < debounceMs) {
        outputTimer->start(int(debounceMs - quiet));
        return;
    }
    flushOutput();
}

QTermWidget *TerminalWidget::termWidget() const
{
    return emulator;
}

void TerminalWidget::clear()
{
    if (emulator)
        emulator->clear();
    outputBuffer.clear();
}

void TerminalWidget::sendText(const QString &text)
{
    if (emulator)
        emulator->sendText(text);
}

QString TerminalWidget::getCurrentDirectory() const
{
    return emulator ? emulator->workingDirectory() : QString();
}

bool TerminalWidget::hasSelection() const
{
    return emulator && !emulator->selectedText().isEmpty();
}

void TerminalWidget::copy()
{
    // Not the emulator's own copy: for a selection made through its
    // interface (selectAll) that one drops the line breaks.
    const QString text = emulator ? emulator->selectedText(true) : QString();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalWidget::paste()
{
    if (emulator)
        emulator->pasteClipboard();
}

void TerminalWidget::selectAll()
{
    if (!emulator)
        return;
    // Rows count from the oldest line of the scrollback; the screen follows it.
    const int rows = emulator->historyLinesCount() + emulator->screenLinesCount();
    const int lastColumn = emulator->screenColumnsCount() - 1;
    if (rows <= 0 || lastColumn < 0)
        return;
    emulator->setSelectionStart(0, 0);
    emulator->setSelectionEnd(rows - 1, lastColumn);
    // Every row ends in a line break; the empty rows below the last line
    // written are left out.
    const QString text = emulator->selectedText(true);
    int blankRows = 0;
    for (int i = text.size() - 2; i >= 0 && text.at(i) == QLatin1Char('\n'); --i)
        ++blankRows;
    if (blankRows > 0)
        emulator->setSelectionEnd(std::max(0, rows - 1 - blankRows), lastColumn);
    // The display draws from a copy of the screen that a selection made this
    // way does not renew; moving the view does. Its class is not among the
    // library's headers: its updateImage() slot is reached by name.
    QWidget *display = emulator->focusProxy();
    auto *scroll = display ? display->findChild<QScrollBar *>() : nullptr;
    const int position = scroll ? scroll->value() : 0;
    emulator->scrollToEnd();
    if (display)
        QMetaObject::invokeMethod(display, "updateImage", Qt::DirectConnection);
    if (scroll && scroll->value() != position)
        scroll->setValue(position);
}

void TerminalWidget::showSearchBar()
{
    if (!emulator)
        return;
    // The bar is the emulator's own widget; only its name tells it apart.
    auto *bar = emulator->findChild<QWidget *>(QStringLiteral("SearchBar"));
    if (bar && !bar->isHidden()) {
        if (auto *field = bar->findChild<QLineEdit *>()) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
        return;
    }
    emulator->toggleShowSearchBar();
}

bool TerminalWidget::programUsesMouse() const
{
    // The display's class is not among the library's headers; its
    // usesMouse() slot is true while the terminal keeps the mouse for
    // selecting, false once a program has asked for mouse reports.
    // Where the slot is missing, the terminal counts as keeping the mouse.
    QWidget *display = emulator ? emulator->focusProxy() : nullptr;
    bool terminalKeepsMouse = true;
    if (display)
        QMetaObject::invokeMethod(display, "usesMouse", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, terminalKeepsMouse));
    return !terminalKeepsMouse;
}

void TerminalWidget::setActiveFrameShown(bool shown)
{
    if (shown == activeFrameShown)
        return;
    activeFrameShown = shown;
    update();
}

void TerminalWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!activeFrameShown)
        return;
    // Only the margin is painted: the emulator covers the rest.
    QPainter painter(this);
    const QColor accent = palette().color(QPalette::Highlight);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, FrameWidth, accent);
    painter.fillRect(0, h - FrameWidth, w, FrameWidth, accent);
    painter.fillRect(0, FrameWidth, FrameWidth, h - 2 * FrameWidth, accent);
    painter.fillRect(w - FrameWidth, FrameWidth, FrameWidth, h - 2 * FrameWidth, accent);
}

void TerminalWidget::changeEvent(QEvent *event)
{
    // A theme change brings another accent colour.
    if (event->type() == QEvent::PaletteChange && activeFrameShown)
        update();
    QWidget::changeEvent(event);
}

void TerminalWidget::onTerminalActivity()
{
}

void TerminalWidget::onTitleChanged()
{
    if (!emulator)
        return;
    // For an empty title the emulator makes up its own name ("QTermWidget");
    // the output tells it apart from a program that sets that very name.
    emit titleChanged(oscGuard.titleEmpty() ? QString() : emulator->title());
}

void TerminalWidget::onFinished()
{
    if (!emulator || !restartTimer)
        return;
    if (shellUptime.isValid() && shellUptime.elapsed() >= HealthyShellMs) {
        restartDelayMs = 0;
        restartShell();
        return;
    }
    restartDelayMs = restartDelayMs == 0 ? FirstRestartDelayMs
                                         : std::min(restartDelayMs * 2, MaxRestartDelayMs);
    restartTimer->start(restartDelayMs);
}

void TerminalWidget::restartShell()
{
    if (!emulator)
        return;
    oscGuard.reset();
    terminatorPending = 0;
    emulator->startShellProgram();
    shellUptime.start();
}

void TerminalWidget::endEmulatorString()
{
    if (terminatorPending == 0)
        terminatorPending = int(sizeof StringTerminator) - 1;
    writeStringTerminator();
}

void TerminalWidget::writeStringTerminator()
{
    // The terminator goes in where the program's output does, so that the
    // emulator reads it in order and as output, through a descriptor of our
    // own that never blocks (output may be stopped, or full).
    const int slave = emulator ? emulator->getPtySlaveFd() : -1;
    char name[256];
    if (terminatorPending == 0 || slave < 0 || ttyname_r(slave, name, sizeof name) != 0) {
        terminatorPending = 0;
        return;
    }
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int offset = int(sizeof StringTerminator) - 1 - terminatorPending;
        const ssize_t written = ::write(fd, StringTerminator + offset, size_t(terminatorPending));
        if (written > 0)
            terminatorPending -= int(written);
        ::close(fd);
    }
    if (terminatorPending > 0)
        QTimer::singleShot(TerminatorRetryMs, this, &TerminalWidget::writeStringTerminator);
}

void TerminalWidget::onReceivedData(const QString &text)
{
    if (oscGuard.feed(text))
        endEmulatorString();
    if (oscGuard.insideString())
        openStringTimer->start();
    else if (openStringTimer->isActive())
        openStringTimer->stop();

    outputBuffer += text;
    lastChunk.start();
    if (outputBuffer.size() >= MaxBufferedOutput) {
        flushOutput();
        // A flood goes on: give the next batch its room at once rather than
        // growing it step by step.
        outputBuffer.reserve(MaxBufferedOutput + FloodChunkRoom);
        return;
    }
    if (!outputTimer->isActive())
        outputTimer->start(debounceMs);
}

void TerminalWidget::flushOutput()
{
    if (outputBuffer.isEmpty())
        return;
    const QString text = outputBuffer;
    outputBuffer.clear();
    emit outputReceived(text);
}

// ---------------------------------------------------------------------------
// What runs in the pane

namespace {

// The fields of /proc/<pid>/stat this needs. The command name is in
// parentheses and may hold anything, spaces and parentheses too, so the
// fields are counted from the last ')'.
struct ProcessStat
{
    QString comm;
    qint64 pgrp = -1;
    qint64 tpgid = -1;
};

bool readProcessStat(const QString &pid, ProcessStat &stat)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // After the name: state ppid pgrp session tty_nr tpgid ...
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 6)
        return false;
    stat.comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    stat.pgrp = fields.at(2).toLongLong();
    stat.tpgid = fields.at(5).toLongLong();
    return true;
}

// argv[0] without its folder: the kernel's command name is cut at 15 bytes.
QString programName(const QString &pid, const QString &comm)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray first = file.read(4096).split('\0').value(0);
        const QString name = QString::fromUtf8(first.mid(first.lastIndexOf('/') + 1));
        if (!name.isEmpty())
            return name;
    }
    return comm;
}

} // namespace

QStringList TerminalWidget::runningPrograms() const
{
    QStringList names;
    const int shell = emulator ? emulator->getShellPID() : 0;
    ProcessStat shellStat;
    if (shell <= 0 || !readProcessStat(QString::number(shell), shellStat))
        return names;
    // The terminal's foreground process group: the shell's own while it
    // waits at its prompt, a job's while that runs.
    const qint64 foreground = shellStat.tpgid;
    if (foreground <= 0 || foreground == shellStat.pgrp)
        return names;

    QList<QPair<qint64, QString>> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        ProcessStat stat;
        if (!numeric || !readProcessStat(entry, stat) || stat.pgrp != foreground)
            continue;
        members.append({pid, programName(entry, stat.comm)});
    }
    std::sort(members.begin(), members.end());
    for (const auto &member : qAsConst(members))
        names.append(member.second);
    return names;
}
