#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "shell/commandcontext.h"
#include "shell/shellmarkparser.h"
#include "terminal/oscguard.h"

class QTermWidget;
class QTextDecoder;
class QTimer;
class QVBoxLayout;

// One terminal pane: a QTermWidget running the user's shell, plus output
// batching (a burst of output is raised once, after it has been quiet for the
// debounce interval; output that never pauses is raised at a line break once
// it has waited MaxBatchWaitMs), title forwarding, and a new shell whenever
// the old one ends, shown and given the keyboard in the same pane at once.
// The emulator sits inside a margin of FrameWidth pixels that is always
// there, so the frame marking the active pane of a split tab can come and go
// without resizing the terminal; that margin and the emulator's own around
// the character cells make the pane's border strip, where a drag splits the
// pane instead of selecting text. A bash or zsh started with the shell
// integration marks its prompts, commands and directory in its output (see
// ShellIntegration); the pane follows the marks and takes them out of what
// it raises: with them, the prompt and the line typed at it are never
// raised, and each batch names the command that printed it. It also knows
// where the shell's line editor is (at its prompt, at a continuation prompt,
// in vi command mode) and types a command there only when that is safe
// (typeCommand).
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
    QString selectedText() const;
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

    // Whether this pane's current shell has sent integration marks and has
    // not lost its integration since.
    bool hasShellIntegration() const;
    // Why this pane's shell runs without the integration although the
    // setting is on (see ShellIntegration::unavailableReason): its
    // configuration left no room for the hooks, or it was replaced (`exec
    // bash`). Empty while it has the integration, when the setting is off,
    // or for a shell the integration does not know.
    QString integrationUnavailableReason() const;
    // The command line running now (between its start and end marks); empty
    // at a prompt, without integration, and for a command whose line the
    // shell could not tell (isCommandRunning() tells these apart).
    QString runningCommand() const;
    // Whether the integration says that a command runs, its line known or not.
    bool isCommandRunning() const;

    // Where the shell's line editor is, as the integration reports it.
    enum class PromptState {
        Unknown,      // no integration, or nothing said yet
        Primary,      // at its prompt: a command typed now runs alone
        Continuation, // at a continuation prompt: a command is half typed
        Running,      // a command runs
    };
    struct LineEditorState
    {
        PromptState prompt = PromptState::Unknown;
        // vi command mode (Esc pressed): typed keys are editing commands.
        bool viCommandMode = false;
        // The integration's key that empties the line and leaves vi command
        // mode is bound (the shell edits its lines with readline, zle or fish).
        bool clearKeyBound = false;
    };
    LineEditorState lineEditorState() const;
    // Types `command` and Enter for the shell to run. With integration, only
    // at the primary prompt, after the key that empties the line and puts
    // the editor in insert mode; returns false, typing nothing, while a
    // command runs, at a continuation prompt, or before the shell said where
    // it is (the caller may wait for lineEditorStateChanged()). Without
    // integration, ends and empties the line first (Ctrl+E, Ctrl+U) and
    // types it. What is typed is exactly the command and a line feed.
    bool typeCommand(const QString &command);

    // Output buffered beyond this many characters is raised without waiting
    // for a quiet period, up to its last line break, so endless output cannot
    // grow memory and no line is split between two batches.
    static constexpr int MaxBufferedOutput = 256 * 1024;
    // Output that never pauses is raised up to its last line break once its
    // batch has waited this long (or the debounce interval, when longer), so
    // that an error in it is read.
    static constexpr int MaxBatchWaitMs = 1000;
    // A single line longer than this is cut: memory stays bounded.
    static constexpr int MaxBatchOutput = 2 * MaxBufferedOutput;
    // commandFinished() carries at most this much of a command's output.
    static constexpr int MaxCommandOutput = 64 * 1024;

signals:
    // A batch of output, and the command that printed it. With shell
    // integration the prompt and the line typed at it are left out, and a
    // mark that changes the command raises what came before it first: a
    // batch holds the output of one command, or of the shell alone.
    void outputReceived(const QString &text, const CommandContext &command);
    // The selection came or went (by the mouse, the keyboard or selectAll).
    void selectionChanged();
    // Empty when the program cleared its title.
    void titleChanged(const QString &title);
    // Raised at the command-start mark, with the exact command line the user
    // ran, or an empty one for a command whose line the shell could not tell
    // (hidden from the history); never the line of an earlier command. An
    // empty line typed at the prompt raises nothing.
    void commandStarted(const QString &commandLine);
    // Raised at the command-end mark: the command line (empty when unknown),
    // its exit status, and the text it printed between its start and end
    // (marks removed; the last MaxCommandOutput characters at most,
    // uncleaned), and its number (CommandContext::number). The batch holding
    // the text printed before the end mark has been raised already.
    void commandFinished(const QString &commandLine, int exitStatus, const QString &output,
                         quint64 commandNumber);
    // The line editor's state changed (lineEditorState()).
    void lineEditorStateChanged();
    // The current shell sent its first integration mark.
    void integrationAvailable();
    // The current shell runs without the integration although the setting
    // is on; `reason` as integrationUnavailableReason() gives it. The pane
    // then follows no mark of that shell's but the directory.
    void integrationUnavailable(const QString &reason);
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
    int completeLinesEnd(int limit);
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
    void setPromptState(PromptState state);
    void endIntegration(const QString &reason);
    QByteArray readShellIdentity() const;
    void checkShellReplaced();

    QTermWidget *emulator = nullptr;
    QVBoxLayout *layout = nullptr;
    QTimer *outputTimer = nullptr;
    QString outputBuffer;
    // The buffer holds no line break before this index.
    int noBreakBefore = 0;
    int debounceMs = 0;
    QElapsedTimer lastChunk;
    // Since the first character of the buffer came (about: a cut batch
    // leaves its unfinished line, counted from the cut).
    QElapsedTimer batchStart;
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
    // The shell said its integration is off, or was replaced.
    bool integrationOff = false;
    QString unavailableReason;
    LineEditorState editorState;
    // The shell's command line and starting environment when it first sent
    // a mark: another program (`exec bash`) has other ones.
    QByteArray shellIdentity;
    bool commandRunning = false;
    QString nextCommandLine;
    QString currentCommand;
    // Where the output stands between the marks. The prompt (from its start
    // until the line editor says where the typed line begins) and that line
    // (up to its line break) are no program's output and are dropped; what
    // follows the line is the shell's reply to it, kept unless the command
    // starts.
    enum class OutputPlace { Untold, Shell, Prompt, TypedLine, Reply, Command };
    OutputPlace outputPlace = OutputPlace::Untold;
    void setOutputPlace(OutputPlace place);
    // What the buffered output belongs to.
    CommandContext bufferCommand;
    quint64 commandCount = 0;
    // Whether the shell's reply to a line it did not run is read.
    bool repliesReadable = false;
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
