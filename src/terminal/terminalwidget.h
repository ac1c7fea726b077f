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
// ends.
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

    // Output buffered beyond this many characters is raised at once, without
    // waiting for a quiet period, so endless output cannot grow memory.
    static constexpr int MaxBufferedOutput = 256 * 1024;

signals:
    void outputReceived(const QString &text);
    void titleChanged(const QString &title);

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

public:
    // The programs of the terminal's foreground job (an editor, a build,
    // `sleep`), by name, in the order of their process ids; empty while the
    // shell itself is in the foreground, at its prompt. Read from /proc.
    QStringList runningPrograms() const;
};
