#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "shell/shellmarkparser.h"
#include "terminal/oscguard.h"

class QTermWidget;
class QTextDecoder;
class QTimer;
class QVBoxLayout;

// One terminal pane: a QTermWidget running the user's shell, plus output
// batching (a burst of output is raised once, after it has been quiet for the
// debounce interval), title forwarding, and a new shell whenever the old one
// ends, shown and given the keyboard in the same pane at once. The emulator
// sits inside a margin of FrameWidth pixels that is always there, so the
// frame marking the active pane of a split tab can come and go without
// resizing the terminal; that margin and the emulator's own around the
// character cells make the pane's border strip, where a drag splits the pane
// instead of selecting text. A bash or zsh started with the shell
// integration marks its prompts, commands and directory in its output (see
// ShellIntegration); the pane follows the marks and takes them out of what
// it raises.
class TerminalWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalWidget)

public:
    explicit TerminalWidget(QWidget *parent = nullptr);
    // The shell starts in `directory` when that is a folder, else where the
    // program was started.
    TerminalWidget(const QString &directory, QWidget *parent);
    ~TerminalWidget() override;

    // Null when the emulator could not be created.
    QTermWidget *termWidget() const;

    // Empties the scrollback. At the shell's prompt the shell then clears
    // the screen and redraws its prompt and what is typed, as for Ctrl+L
    // (bash, zsh, fish, ksh...); while a program runs (less, vim on their own
    // screen) only the scrollback goes. Never resets the terminal.
    void clear();
    void sendText(const QString &text);
    // The directory the shell last reported (OSC 7) since it started, else
    // the emulator's idea of it.
    QString getCurrentDirectory() const;
    // Where a pane or tab made from this one starts: the shell's own folder
    // (not a folder a remote shell reported), else the reported one; empty
    // when neither is a folder here.
    QString startDirectoryForNew() const;

    // The selection, line breaks included; copy() leaves the clipboard alone
    // when nothing is selected and copies no blanks at the end of a line and
    // no empty lines at the end.
    bool hasSelection() const;
    void copy();
    void paste();
    // Selects the whole scrollback and screen, up to the last line that holds
    // anything.
    void selectAll();
    // Opens the emulator's search bar, or puts the keyboard into its field
    // when it is open already.
    void showSearchBar();
    // Whether the program in the pane asked for mouse reports (vim, mc, htop):
    // plain clicks then belong to the program.
    bool programUsesMouse() const;

    void setActiveFrameShown(bool shown);
    bool isActiveFrameShown() const { return activeFrameShown; }
    static constexpr int FrameWidth = 2;
    // The emulator's margin around its character cells.
    static constexpr int TextMargin = 4;
    // Whether a point (in the pane's coordinates) lies on the border strip:
    // in the pane, outside its character cells and its scroll bar.
    bool isOnBorderStrip(const QPoint &pos) const;

    // Whether this pane's current shell has sent integration marks.
    bool hasShellIntegration() const;
    // The command line running now (between its start and end marks); empty
    // at a prompt or without integration.
    QString runningCommand() const;

    // Output buffered beyond this many characters is raised without waiting
    // for a quiet period, up to its last line break, so endless output cannot
    // grow memory and no line is split between two batches.
    static constexpr int MaxBufferedOutput = 256 * 1024;
    // A single line longer than this is cut: memory stays bounded.
    static constexpr int MaxBatchOutput = 2 * MaxBufferedOutput;
    // commandFinished() carries at most this much of a command's output.
    static constexpr int MaxCommandOutput = 64 * 1024;

signals:
    void outputReceived(const QString &text);
    // The selection came or went (by the mouse, the keyboard or selectAll).
    void selectionChanged();
    // Empty when the program cleared its title.
    void titleChanged(const QString &title);
    // Raised at the command-start mark, with the exact command line the user
    // ran. A command whose line the shell could not tell, and an empty line,
    // raise nothing.
    void commandStarted(const QString &commandLine);
    // Raised at the command-end mark: the command line, its exit status, and
    // the text it printed between its start and end (marks removed; the last
    // MaxCommandOutput characters at most, uncleaned). The batch holding the
    // text printed before the end mark has been raised already.
    void commandFinished(const QString &commandLine, int exitStatus, const QString &output);
    // Raised when an OSC 7 report changes the directory.
    void directoryChanged(const QString &directory);

public:
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onTerminalActivity();
    void onTitleChanged();
    void onFinished();
    void onReceivedData(const QString &text);

private:
    void setupTerminal(const QString &directory);
    void showViewAgain();
    void withdrawHighlightAllOption();
    // The text copy() puts on the clipboard for a selection.
    static QString copiedText(const QString &selection);
    void clearScrollback();
    bool shellRedrawsOnCtrlL() const;
    void appendOutput(const QString &text);
    void flushCompleteLines();
    void raiseBatch(int end);
    void flushOutput();
    void applyDebounceInterval();
    void onOutputTimeout();
    void restartShell();
    void watchOpenStrings(const QString &text);
    void onTerminatorTimeout();
    void writeStringTerminator();
    void configureShell();
    void followMarks(const QString &text);
    void onShellMark(const ShellMarkParser::Mark &mark);
    void keepCommandOutput(const QString &text);
    QString takeCommandOutput();
    void resetShellState();

    QTermWidget *emulator = nullptr;
    QVBoxLayout *layout = nullptr;
    QTimer *outputTimer = nullptr;
    QString outputBuffer;
    // The buffer holds no line break before this index.
    int noBreakBefore = 0;
    int debounceMs = 0;
    QElapsedTimer lastChunk;
    // The emulator hands its output over as Latin-1, one character per byte,
    // whatever it decodes for the screen; the pane reads it as the UTF-8 the
    // screen shows. A character may be split between two chunks.
    QString decodedOutput(const QString &raw);
    std::unique_ptr<QTextDecoder> utf8Decoder;
    bool utf8Pending = false;

    // A shell that dies right after it starts (a broken start-up file,
    // `exec false`) is restarted with a growing delay instead of at once.
    QTimer *restartTimer = nullptr;
    QElapsedTimer shellUptime;
    int restartDelayMs = 0;

    // Ends an operating-system command that went wrong or was left open,
    // so that the emulator shows output again (see OscGuard). The terminator
    // goes in only while output is quiet, so that it cannot land inside the
    // program's output; one timer per pane makes every attempt.
    OscGuard oscGuard;
    QTimer *terminatorTimer = nullptr;
    // Bytes of the terminator still to write.
    int terminatorPending = 0;

    // The shell as $SHELL named it when the pane was made; whether the last
    // start had the integration.
    QString shellProgram;
    bool shellIntegrated = false;
    // What the integration's marks told of the current shell.
    ShellMarkParser markParser;
    bool integrationSeen = false;
    bool commandRunning = false;
    QString nextCommandLine;
    QString currentCommand;
    QStringList commandOutput;
    int commandOutputSize = 0;
    QString reportedDirectory;
    bool activeFrameShown = false;
    // After Clear has asked the shell to redraw: the screen it clears goes
    // into the scrollback, which is emptied once more when that arrives.
    QMetaObject::Connection redrawWatch;
    // Whether there was a selection when last looked: the emulator says
    // nothing when the mouse makes or ends one.
    bool selectionSeen = false;
    void checkSelection();

public:
    // The programs of the terminal's foreground job (an editor, a build,
    // `sleep`), by name, in the order of their process ids; empty while the
    // shell itself is in the foreground, at its prompt. Read from /proc.
    QStringList runningPrograms() const;
};
