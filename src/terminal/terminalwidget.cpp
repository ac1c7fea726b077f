#include "terminalwidget.h"

#include "core/settingsmanager.h"
#include "detect/unitranges.h"
#include "shell/shellintegration.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTextCodec>
#include <QTimer>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What the emulator understands: xterm's sequences and 256 colours.
const char TerminalType[] = "xterm-256color";

// A shell that lived at least this long counts as healthy: it is restarted
// at once when it ends.
constexpr qint64 HealthyShellMs = 2000;
constexpr int FirstRestartDelayMs = 250;
constexpr int MaxRestartDelayMs = 8000;
// Programs write a whole title or link at once; one still open after output
// has paused this long was cut off.
constexpr int OpenStringQuietMs = 1000;
// A string that went wrong is ended once output has paused this long: a
// terminator written while a program still writes could split a character
// of its output.
constexpr int InterruptedStringQuietMs = 250;
constexpr int TerminatorRetryMs = 100;
// Room for the chunk that takes a batch past the cap.
constexpr int FloodChunkRoom = 16 * 1024;
const char StringTerminator[] = "\x1b\\";

} // namespace

TerminalWidget::TerminalWidget(QWidget *parent)
    : TerminalWidget(QString(), parent)
{
}

TerminalWidget::TerminalWidget(const QString &directory, QWidget *parent)
    : QWidget(parent)
    , markParser(ShellIntegration::token())
{
    qRegisterMetaType<CommandContext>();
    setupTerminal(directory);
}

TerminalWidget::~TerminalWidget() = default;

void TerminalWidget::setupTerminal(const QString &directory)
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
    emulator->setMargin(TextMargin);
    if (!directory.isEmpty() && QFileInfo(directory).isDir())
        emulator->setWorkingDirectory(directory);
    // The emulator starts $SHELL, as read when it is made.
    shellProgram = qEnvironmentVariable("SHELL");
    configureShell();
    emulator->startShellProgram();
    shellUptime.start();

    connect(emulator, &QTermWidget::receivedData, this, &TerminalWidget::onReceivedData);
    connect(emulator, &QTermWidget::activity, this, &TerminalWidget::onTerminalActivity);
    connect(emulator, &QTermWidget::titleChanged, this, &TerminalWidget::onTitleChanged);
    connect(emulator, &QTermWidget::finished, this, &TerminalWidget::onFinished);
    connect(emulator, &QTermWidget::copyAvailable, this, &TerminalWidget::checkSelection);
    if (QWidget *display = emulator->focusProxy())
        display->installEventFilter(this);

    outputTimer = new QTimer(this);
    outputTimer->setSingleShot(true);
    applyDebounceInterval();
    connect(outputTimer, &QTimer::timeout, this, &TerminalWidget::onOutputTimeout);

    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);
    connect(restartTimer, &QTimer::timeout, this, &TerminalWidget::restartShell);

    terminatorTimer = new QTimer(this);
    terminatorTimer->setSingleShot(true);
    connect(terminatorTimer, &QTimer::timeout, this, &TerminalWidget::onTerminatorTimeout);

    layout->addWidget(emulator);
    emulator->setFocus(Qt::OtherFocusReason);
    withdrawHighlightAllOption();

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
        // Output that never pauses is read as well: once its batch has
        // waited long enough, its complete lines go.
        const qint64 longest = std::max(MaxBatchWaitMs, debounceMs);
        const qint64 waited = batchStart.isValid() ? batchStart.elapsed() : 0;
        if (waited < longest) {
            outputTimer->start(int(std::min(debounceMs - quiet, longest - waited)));
            return;
        }
        const int end = completeLinesEnd(outputBuffer.size());
        if (end > 0)
            raiseBatch(end);
        if (!outputBuffer.isEmpty())
            outputTimer->start(int(debounceMs - quiet));
        return;
    }
    // The new output of a command that never ends may be another shell's
    // prompt: one that took the integrated shell's place.
    if (commandRunning)
        checkShellReplaced();
    flushOutput();
}

QTermWidget *TerminalWidget::termWidget() const
{
    return emulator;
}

namespace {

// Shells whose line editor clears the screen and redraws the prompt and the
// line being typed on Ctrl+L.
const char *const RedrawingShells[]
    = {"bash", "zsh", "fish", "ksh", "mksh", "tcsh", "yash", "elvish", "nu"};
const char RedrawKey[] = "\x0c"; // Ctrl+L
// Gives up waiting for the shell's redraw after this long.
constexpr int RedrawWaitMs = 2000;

} // namespace

void TerminalWidget::clear()
{
    outputBuffer.clear();
    noBreakBefore = 0;
    if (!emulator)
        return;
    // Not the emulator's own clear: that resets the terminal, which takes a
    // full-screen program off its screen (the shell's screen shows its last
    // page afterwards) and leaves the shell's prompt gone until Enter.
    clearScrollback();
    if (!runningPrograms().isEmpty() || !shellRedrawsOnCtrlL())
        return;
    disconnect(redrawWatch);
    redrawWatch = connect(emulator, &QTermWidget::receivedData, this, [this](const QString &text) {
        // The screen goes into the scrollback as the shell clears it.
        if (!text.contains(QLatin1String("\x1b[")))
            return;
        clearScrollback();
        disconnect(redrawWatch);
    });
    const QMetaObject::Connection watch = redrawWatch;
    QTimer::singleShot(RedrawWaitMs, this, [watch] { QObject::disconnect(watch); });
    emulator->sendText(QLatin1String(RedrawKey));
}

void TerminalWidget::clearScrollback()
{
    // Without history the lines go; the size the user had comes back empty.
    // Only the shell's own screen keeps a history: a program's screen is
    // left as it is.
    const int lines = emulator->historySize();
    emulator->setHistorySize(0);
    emulator->setHistorySize(lines);
}

bool TerminalWidget::shellRedrawsOnCtrlL() const
{
    const int shell = emulator ? emulator->getShellPID() : 0;
    if (shell <= 0)
        return false;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(shell));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // argv[0]: a login shell's starts with "-".
    QString name = QString::fromUtf8(file.read(4096).split('\0').value(0));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return std::any_of(std::begin(RedrawingShells), std::end(RedrawingShells),
                       [&name](const char *shellName) { return name == QLatin1String(shellName); });
}

void TerminalWidget::sendText(const QString &text)
{
    if (emulator)
        emulator->sendText(text);
}

QString TerminalWidget::getCurrentDirectory() const
{
    if (!reportedDirectory.isEmpty())
        return reportedDirectory;
    return emulator ? emulator->workingDirectory() : QString();
}

QString TerminalWidget::startDirectoryForNew() const
{
    // The shell's folder as the system knows it is where this machine's
    // shell is, also while it runs ssh and the remote shell reports another.
    const QString own = emulator ? emulator->workingDirectory() : QString();
    if (!own.isEmpty() && QFileInfo(own).isDir())
        return own;
    if (!reportedDirectory.isEmpty() && QFileInfo(reportedDirectory).isDir())
        return reportedDirectory;
    return QString();
}

bool TerminalWidget::hasSelection() const
{
    return emulator && !emulator->selectedText().isEmpty();
}

QString TerminalWidget::selectedText() const
{
    // Not the emulator's default: for a selection made through its interface
    // (selectAll) that one drops the line breaks.
    return emulator ? emulator->selectedText(true) : QString();
}

void TerminalWidget::copy()
{
    // Not the emulator's own copy: for a selection made through its
    // interface (selectAll) that one drops the line breaks.
    const QString text = emulator ? copiedText(emulator->selectedText(true)) : QString();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString TerminalWidget::copiedText(const QString &selection)
{
    // The emulator gives every row up to the selection's last column, so a
    // row ends in the blanks of the empty cells after its text.
    QStringList lines = selection.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        int end = line.size();
        while (end > 0
               && (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t')))
            --end;
        line.truncate(end);
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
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
    checkSelection();
}

bool TerminalWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        // Once the display has acted on it.
        QTimer::singleShot(0, this, &TerminalWidget::checkSelection);
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalWidget::checkSelection()
{
    const bool selected = hasSelection();
    if (selected == selectionSeen)
        return;
    selectionSeen = selected;
    emit selectionChanged();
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

void TerminalWidget::withdrawHighlightAllOption()
{
    // The search bar offers "Highlight all matches", but the emulator only
    // ever marks the current match: the entry goes rather than promise what
    // does not happen. The bar is the emulator's own widget, its entry found
    // by the text the emulator gives it.
    auto *bar = emulator->findChild<QWidget *>(QStringLiteral("SearchBar"));
    const QString text = QCoreApplication::translate("SearchBar", "Highlight all matches");
    const auto entries = bar ? bar->findChildren<QAction *>() : QList<QAction *>();
    for (QAction *entry : entries) {
        if (entry->text() == text)
            entry->setVisible(false);
    }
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

bool TerminalWidget::isOnBorderStrip(const QPoint &pos) const
{
    QWidget *display = emulator ? emulator->focusProxy() : nullptr;
    if (!display || !rect().contains(pos))
        return false;
    const QRect view(display->mapTo(this, QPoint(0, 0)), display->size());
    const int margin = emulator->getMargin();
    QRect cells = view.adjusted(margin, margin, -margin, -margin);
    // The scroll bar is no border: a press there scrolls.
    if (auto *scroll = display->findChild<QScrollBar *>(); scroll && scroll->isVisible()) {
        const QRect bar(scroll->mapTo(this, QPoint(0, 0)), scroll->size());
        if (bar.contains(pos))
            return false;
        cells.setRight(std::min(cells.right(), bar.left() - 1 - margin));
    }
    return !cells.contains(pos);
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
    showViewAgain();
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
    // The emulator outlives the shell: a string the old shell left open
    // would swallow the new one's output. Nothing writes to the terminal
    // now, and what the new shell writes follows the terminator.
    if (oscGuard.insideString() && terminatorPending == 0)
        terminatorPending = int(sizeof StringTerminator) - 1;
    if (terminatorPending > 0) {
        writeStringTerminator();
        if (terminatorPending > 0)
            terminatorTimer->start(TerminatorRetryMs);
    }
    oscGuard.reset();
    resetShellState();
    configureShell();
    emulator->startShellProgram();
    shellUptime.start();
    showViewAgain();
}

void TerminalWidget::showViewAgain()
{
    // The emulator hides its view when the shell ends, and the keyboard
    // stays with the hidden view: typing would go to the next shell unseen.
    // The pane shows it again at once (the old shell's last screen until
    // the next one starts), with the keyboard where it was.
    QWidget *display = emulator ? emulator->focusProxy() : nullptr;
    if (!display || !display->isHidden())
        return;
    const bool focused = QApplication::focusWidget() == display;
    display->show();
    if (focused)
        display->setFocus(Qt::OtherFocusReason);
}

void TerminalWidget::watchOpenStrings(const QString &text)
{
    if (oscGuard.feed(text) && terminatorPending == 0)
        terminatorPending = int(sizeof StringTerminator) - 1;
    // The timer is not restarted for every chunk; it measures the quiet
    // time from the last one when it runs out.
    if ((terminatorPending > 0 || oscGuard.insideString()) && !terminatorTimer->isActive())
        terminatorTimer->start(terminatorPending > 0 ? InterruptedStringQuietMs
                                                     : OpenStringQuietMs);
}

void TerminalWidget::onTerminatorTimeout()
{
    if (terminatorPending == 0 && !oscGuard.insideString())
        return;
    const int needed = terminatorPending > 0 ? InterruptedStringQuietMs : OpenStringQuietMs;
    const qint64 quiet = lastChunk.isValid() ? lastChunk.elapsed() : needed;
    if (quiet < needed) {
        terminatorTimer->start(int(needed - quiet));
        return;
    }
    if (terminatorPending == 0)
        terminatorPending = int(sizeof StringTerminator) - 1;
    // The emulator leaves the string when it reads the terminator, which
    // comes back as output.
    oscGuard.reset();
    writeStringTerminator();
    if (terminatorPending > 0)
        terminatorTimer->start(TerminatorRetryMs);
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
    if (fd < 0)
        return;
    const int offset = int(sizeof StringTerminator) - 1 - terminatorPending;
    const ssize_t written = ::write(fd, StringTerminator + offset, size_t(terminatorPending));
    if (written > 0)
        terminatorPending -= int(written);
    ::close(fd);
}

namespace {

// What one look at a chunk tells: whether it holds an escape, and whether
// any of its characters lies beyond ASCII. Heavy output is one chunk after
// another of plain ASCII, so the look goes a block of characters at a time.
struct ChunkScan
{
    bool escape = false;
    bool nonAscii = false;
};

ChunkScan scanChunk(const QString &text)
{
    static constexpr UnitRanges escape{{0x1b, 0x1b}};
    static constexpr UnitRanges beyondAscii{{0x80, 0xffff}};
    static constexpr UnitRanges either{{0x1b, 0x1b}, {0x80, 0xffff}};
    const ushort *units = text.utf16();
    const int n = text.size();
    ChunkScan scan;
    const int first = either.find(units, 0, n);
    if (first < n) {
        scan.escape = units[first] == 0x1b || escape.find(units, first + 1, n) < n;
        scan.nonAscii = units[first] >= 0x80 || beyondAscii.find(units, first + 1, n) < n;
    }
    return scan;
}

// Whether the bytes end inside a UTF-8 sequence.
bool endsInsideSequence(const QByteArray &bytes)
{
    for (int back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar byte = uchar(bytes.at(bytes.size() - back));
        if ((byte & 0xc0) == 0x80)
            continue; // a continuation byte: look further back
        if (byte < 0x80)
            return false;
        const int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        return back < length;
    }
    return false;
}

} // namespace

QString TerminalWidget::decodedOutput(const QString &raw)
{
    if (!utf8Decoder)
        utf8Decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    const QByteArray bytes = raw.toLatin1();
    utf8Pending = endsInsideSequence(bytes);
    return utf8Decoder->toUnicode(bytes);
}

void TerminalWidget::onReceivedData(const QString &raw)
{
    lastChunk.start();
    // One look serves the decoding, the guard and the mark reader. An escape
    // is one byte of its own in UTF-8: decoding keeps or drops none.
    const ChunkScan scan = scanChunk(raw);
    const QString text = scan.nonAscii || utf8Pending ? decodedOutput(raw) : raw;
    // Most output holds no escape at all.
    if (oscGuard.idle() && markParser.idle() && !scan.escape) {
        appendOutput(text);
        return;
    }
    // The guard follows what the emulator reads, marks included.
    watchOpenStrings(text);
    const QString rest = markParser.feed(text);
    if (markParser.marks().isEmpty())
        appendOutput(rest);
    else
        followMarks(rest);
}

void TerminalWidget::appendOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    if (outputPlace == OutputPlace::Prompt || outputPlace == OutputPlace::TypedLine) {
        // The prompt, and the line typed at it up to its line break, are no
        // program's output.
        const int lineEnd
            = outputPlace == OutputPlace::TypedLine ? text.indexOf(QLatin1Char('\n')) : -1;
        if (lineEnd < 0)
            return;
        // Where the shell's reply cannot be told from a prompt drawn again,
        // nothing is read until the command starts or a prompt comes.
        setOutputPlace(repliesReadable ? OutputPlace::Reply : OutputPlace::Prompt);
        appendOutput(text.mid(lineEnd + 1));
        return;
    }
    if (commandRunning)
        keepCommandOutput(text);
    if (outputBuffer.isEmpty())
        batchStart = lastChunk;
    outputBuffer += text;
    if (outputBuffer.size() >= MaxBufferedOutput)
        flushCompleteLines();
    if (!outputTimer->isActive() && !outputBuffer.isEmpty())
        outputTimer->start(debounceMs);
}

void TerminalWidget::flushCompleteLines()
{
    while (outputBuffer.size() >= MaxBufferedOutput) {
        const int limit = std::min(int(outputBuffer.size()), MaxBatchOutput);
        int end = completeLinesEnd(limit);
        if (end == 0) {
            // One line so far: it waits for its end, unless it is too long.
            if (outputBuffer.size() < MaxBatchOutput)
                return;
            end = MaxBatchOutput;
        }
        raiseBatch(end);
    }
}

int TerminalWidget::completeLinesEnd(int limit)
{
    // Only what came since the last look can hold a new line break.
    const QChar *units = outputBuffer.constData();
    int end = limit;
    while (end > noBreakBefore && units[end - 1] != QLatin1Char('\n'))
        --end;
    if (end > noBreakBefore)
        return end;
    noBreakBefore = limit;
    return 0;
}

void TerminalWidget::raiseBatch(int end)
{
    // The unfinished line stays for the next batch; the batch itself keeps
    // the buffer's storage, and a flood's next batch gets its room at once.
    QString rest = outputBuffer.mid(end);
    outputBuffer.truncate(end);
    const QString text = std::move(outputBuffer);
    outputBuffer = std::move(rest);
    outputBuffer.reserve(MaxBufferedOutput + FloodChunkRoom);
    noBreakBefore = 0;
    // The unfinished line came with the last chunks.
    batchStart = lastChunk;
    // A copy: a slot may run an event loop, in which the command changes.
    const CommandContext command = bufferCommand;
    emit outputReceived(text, command);
}

void TerminalWidget::flushOutput()
{
    if (outputBuffer.isEmpty())
        return;
    const QString text = outputBuffer;
    outputBuffer.clear();
    noBreakBefore = 0;
    const CommandContext command = bufferCommand;
    emit outputReceived(text, command);
}

void TerminalWidget::setOutputPlace(OutputPlace place)
{
    outputPlace = place;
    switch (place) {
    case OutputPlace::Untold: bufferCommand = CommandContext(); break;
    case OutputPlace::Command:
        bufferCommand.source = CommandContext::Source::Command;
        bufferCommand.line = currentCommand;
        bufferCommand.number = commandCount;
        break;
    case OutputPlace::Shell:
    case OutputPlace::Prompt:
    case OutputPlace::TypedLine:
    case OutputPlace::Reply:
        bufferCommand = CommandContext();
        bufferCommand.source = CommandContext::Source::Shell;
        break;
    }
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

// Shell integration: how the shell starts, and what its marks say.

void TerminalWidget::configureShell()
{
    QStringList environment = QProcess::systemEnvironment();
    // The pane's programs learn what they talk to from TERM: whatever the
    // program was started from (a desktop launcher sets none, an editor's
    // shell says "dumb"), they talk to this emulator.
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const QString &entry) {
                                         return entry.startsWith(QLatin1String("TERM="));
                                     }),
                      environment.end());
    environment.append(QStringLiteral("TERM=") + QLatin1String(TerminalType));
    ShellIntegration::Launch launch;
    if (SettingsManager::instance()->shellIntegration())
        launch = ShellIntegration::launch(shellProgram, environment);
    unavailableReason = launch.problem;
    if (!unavailableReason.isEmpty()) {
        // Raised once the pane's maker had a chance to connect.
        const QString reason = unavailableReason;
        QTimer::singleShot(0, this, [this, reason] {
            if (unavailableReason == reason && !integrationSeen)
                emit integrationUnavailable(reason);
        });
    }
    if (launch.integrated) {
        emulator->setShellProgram(launch.program);
        emulator->setArgs(launch.arguments);
        emulator->setEnvironment(launch.environment);
    } else {
        // As the emulator starts a shell on its own.
        if (shellIntegrated) {
            emulator->setShellProgram(shellProgram);
            emulator->setArgs(QStringList());
        }
        emulator->setEnvironment(environment);
    }
    shellIntegrated = launch.integrated;
    repliesReadable = ShellIntegration::marksEveryPromptLine(shellProgram);
}

void TerminalWidget::followMarks(const QString &text)
{
    // A copy: a slot of one of the signals may run an event loop, and the
    // parser's list belongs to the next chunk then.
    const QVector<ShellMarkParser::Mark> marks = markParser.marks();
    int from = 0;
    for (const ShellMarkParser::Mark &mark : marks) {
        appendOutput(text.mid(from, mark.position - from));
        from = mark.position;
        onShellMark(mark);
    }
    appendOutput(text.mid(from));
}

void TerminalWidget::onShellMark(const ShellMarkParser::Mark &mark)
{
    using Kind = ShellMarkParser::Kind;
    if (mark.kind == Kind::Directory) {
        if (mark.text != reportedDirectory) {
            reportedDirectory = mark.text;
            emit directoryChanged(reportedDirectory);
        }
        return;
    }
    // A shell that lost its integration may still print some of its marks
    // (bash's PS0 hook, when PROMPT_COMMAND was set anew): none counts.
    if (integrationOff)
        return;
    if (mark.kind == Kind::IntegrationOff) {
        endIntegration(ShellIntegration::unavailableReason(mark.text));
        return;
    }
    if (!integrationSeen) {
        integrationSeen = true;
        unavailableReason.clear();
        shellIdentity = readShellIdentity();
        // What came before the first mark the shell did not tell.
        flushOutput();
        setOutputPlace(OutputPlace::Shell);
        emit integrationAvailable();
    }
    // Between the prompt's start and the command's: the line editor and the
    // shell's reply to a line that did not run.
    const bool atPrompt = outputPlace == OutputPlace::Prompt
                          || outputPlace == OutputPlace::TypedLine
                          || outputPlace == OutputPlace::Reply;
    switch (mark.kind) {
    case Kind::PromptStart:
        // What came before: a command's output, or the shell's reply to a
        // line it did not run.
        flushOutput();
        setOutputPlace(OutputPlace::Prompt);
        // A command whose end mark never came (the line did not parse, or
        // the shell stopped it) is over without a status.
        commandRunning = false;
        currentCommand.clear();
        nextCommandLine.clear();
        commandOutput.clear();
        commandOutputSize = 0;
        setPromptState(PromptState::Primary);
        break;
    case Kind::PromptEnd: break;
    case Kind::CommandLine:
        if (!commandRunning)
            nextCommandLine = mark.text;
        break;
    case Kind::CommandStart:
        if (commandRunning)
            break;
        // After the typed line, the command starts: what came between is
        // the line editor's leaving (its escapes), not output.
        if (atPrompt) {
            outputBuffer.clear();
            noBreakBefore = 0;
        } else {
            flushOutput();
        }
        commandRunning = true;
        // No line (or an unknown one) is a command of its own, never the
        // one before.
        currentCommand = std::exchange(nextCommandLine, QString());
        ++commandCount;
        setOutputPlace(OutputPlace::Command);
        commandOutput.clear();
        commandOutputSize = 0;
        setPromptState(PromptState::Running);
        emit commandStarted(currentCommand);
        break;
    case Kind::CommandEnd: {
        // What the command printed before its end goes out first.
        flushOutput();
        // An end without a start: a command ran whose start no hook saw.
        const bool started = std::exchange(commandRunning, false);
        const QString line = std::exchange(currentCommand, QString());
        const QString output = started ? takeCommandOutput() : QString();
        setOutputPlace(OutputPlace::Shell);
        setPromptState(PromptState::Unknown);
        emit commandFinished(line, mark.exitStatus, output, started ? commandCount : 0);
        break;
    }
    case Kind::Continuation:
        // The line goes on: what followed its line break was the
        // continuation prompt.
        if (atPrompt) {
            outputBuffer.clear();
            noBreakBefore = 0;
            setOutputPlace(OutputPlace::TypedLine);
        }
        setPromptState(PromptState::Continuation);
        break;
    case Kind::EditorMode:
        // The line editor draws its prompt line, where the typed line
        // begins; after a line it did not run, the shell has replied.
        if (atPrompt) {
            flushOutput();
            setOutputPlace(OutputPlace::TypedLine);
        }
        if (!editorState.clearKeyBound || editorState.viCommandMode != mark.commandMode) {
            editorState.clearKeyBound = true;
            editorState.viCommandMode = mark.commandMode;
            emit lineEditorStateChanged();
        }
        break;
    case Kind::IntegrationOff:
    case Kind::Directory: break;
    }
}

void TerminalWidget::setPromptState(PromptState state)
{
    if (editorState.prompt == state)
        return;
    editorState.prompt = state;
    emit lineEditorStateChanged();
}

void TerminalWidget::endIntegration(const QString &reason)
{
    // What the marks said no longer holds; the pane works as for a shell
    // without integration from here on.
    flushOutput();
    setOutputPlace(OutputPlace::Untold);
    integrationOff = true;
    integrationSeen = false;
    commandRunning = false;
    nextCommandLine.clear();
    currentCommand.clear();
    commandOutput.clear();
    commandOutputSize = 0;
    editorState = LineEditorState();
    unavailableReason = reason;
    emit lineEditorStateChanged();
    emit integrationUnavailable(reason);
}

QByteArray TerminalWidget::readShellIdentity() const
{
    const int pid = emulator ? emulator->getShellPID() : 0;
    if (pid <= 0)
        return QByteArray();
    QByteArray identity;
    for (const char *name : {"cmdline", "environ"}) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        identity += file.readAll();
        identity += '\n';
    }
    return identity;
}

void TerminalWidget::checkShellReplaced()
{
    if (!integrationSeen || shellIdentity.isEmpty())
        return;
    // exec keeps the process and changes its program, arguments and
    // starting environment: `exec bash` starts without --rcfile, `exec zsh`
    // without the integration's ZDOTDIR.
    const QByteArray now = readShellIdentity();
    if (!now.isEmpty() && now != shellIdentity)
        endIntegration(ShellIntegration::unavailableReason(QStringLiteral("replaced")));
}

void TerminalWidget::keepCommandOutput(const QString &text)
{
    // The chunks themselves are kept, shared rather than copied, and the
    // oldest go once the others hold enough.
    commandOutput.append(text);
    commandOutputSize += text.size();
    while (commandOutputSize - commandOutput.first().size() >= MaxCommandOutput) {
        commandOutputSize -= commandOutput.first().size();
        commandOutput.removeFirst();
    }
}

QString TerminalWidget::takeCommandOutput()
{
    const QString text = commandOutput.join(QString()).right(MaxCommandOutput);
    commandOutput.clear();
    commandOutputSize = 0;
    return text;
}

void TerminalWidget::resetShellState()
{
    // What the old shell printed last goes out as it was told.
    flushOutput();
    setOutputPlace(OutputPlace::Untold);
    markParser.reset();
    integrationSeen = false;
    integrationOff = false;
    unavailableReason.clear();
    shellIdentity.clear();
    if (editorState.prompt != PromptState::Unknown || editorState.clearKeyBound) {
        editorState = LineEditorState();
        emit lineEditorStateChanged();
    }
    commandRunning = false;
    nextCommandLine.clear();
    currentCommand.clear();
    commandOutput.clear();
    commandOutputSize = 0;
    reportedDirectory.clear();
}

bool TerminalWidget::hasShellIntegration() const
{
    return integrationSeen && !integrationOff;
}

QString TerminalWidget::integrationUnavailableReason() const
{
    return unavailableReason;
}

QString TerminalWidget::runningCommand() const
{
    return commandRunning ? currentCommand : QString();
}

bool TerminalWidget::isCommandRunning() const
{
    return commandRunning;
}

TerminalWidget::LineEditorState TerminalWidget::lineEditorState() const
{
    return editorState;
}

bool TerminalWidget::typeCommand(const QString &command)
{
    if (!emulator)
        return false;
    // End of line, then kill to its start: what the user had typed and not
    // entered must not be glued onto the command.
    QString keys = QStringLiteral("\x05\x15");
    if (hasShellIntegration()) {
        if (editorState.prompt != PromptState::Primary)
            return false;
        // In vi command mode Ctrl+E and Ctrl+U are not what they are in
        // insert mode: the integration's own key empties the line there too.
        if (editorState.clearKeyBound)
            keys = ShellIntegration::clearLineKeys();
    }
    emulator->sendText(keys + command + QLatin1Char('\n'));
    return true;
}
