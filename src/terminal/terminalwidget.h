#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "terminal/oscguard.h"

class QTermWidget;
class QTimer;
class QVBoxLayout;

// One terminal pane: a QTermWidget running the user's shell, plus output
// batching (a burst of output is raised once, after it has been quiet for the
// debounce interval), title forwarding, and a new shell whenever the old one
// ends. The emulator sits inside a margin of FrameWidth pixels that is
// always there, so the frame marking the active pane of a split tab can come
// and go without resizing the terminal.
class TerminalWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalWidget)

public:
    explicit TerminalWidget(QWidget *parent = nullptr);
    ~TerminalWidget() override;

    // Null when the emulator could not be created.
    QTermWidget *termWidget() const;

    void clear();
    void sendText(const QString &text);
    QString getCurrentDirectory() const;

    // The selection, line breaks included; copy() leaves the clipboard alone
    // when nothing is selected.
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

    // Output buffered beyond this many characters is raised at once, without
    // waiting for a quiet period, so endless output cannot grow memory.
    static constexpr int MaxBufferedOutput = 256 * 1024;

signals:
    void outputReceived(const QString &text);
    // Empty when the program cleared its title.
    void titleChanged(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onTerminalActivity();
    void onTitleChanged();
    void onFinished();
    void onReceivedData(const QString &text);

private:
    void setupTerminal();
    void flushOutput();
    void applyDebounceInterval();
    void onOutputTimeout();
    void restartShell();
    void endEmulatorString();
    void writeStringTerminator();

    QTermWidget *emulator = nullptr;
    QVBoxLayout *layout = nullptr;
    QTimer *outputTimer = nullptr;
    QString outputBuffer;
    int debounceMs = 0;
    QElapsedTimer lastChunk;

    // A shell that dies right after it starts (a broken start-up file,
    // `exec false`) is restarted with a growing delay instead of at once.
    QTimer *restartTimer = nullptr;
    QElapsedTimer shellUptime;
    int restartDelayMs = 0;

    // Ends an operating-system command that went wrong or was left open,
    // so that the emulator shows output again (see OscGuard).
    OscGuard oscGuard;
    QTimer *openStringTimer = nullptr;
    // Bytes of the terminator still to write: the pseudo-terminal refuses
    // them while a flood keeps it full, so they go in once it pauses.
    int terminatorPending = 0;

    bool activeFrameShown = false;

public:
    // The programs of the terminal's foreground job (an editor, a build,
    // `sleep`), by name, in the order of their process ids; empty while the
    // shell itself is in the foreground, at its prompt. Read from /proc.
    QStringList runningPrograms() const;
};
