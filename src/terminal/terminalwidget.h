#pragma once

#include <QElapsedTimer>
#include <QString>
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

    // Output buffered beyond this many characters is raised without waiting
    // for a quiet period, up to its last line break, so endless output cannot
    // grow memory and no line is split between two batches.
    static constexpr int MaxBufferedOutput = 256 * 1024;
    // A single line longer than this is cut: memory stays bounded.
    static constexpr int MaxBatchOutput = 2 * MaxBufferedOutput;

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

    QTermWidget *emulator = nullptr;
    QVBoxLayout *layout = nullptr;
    QTimer *outputTimer = nullptr;
    QString outputBuffer;
    // The buffer holds no line break before this index.
    int noBreakBefore = 0;
    int debounceMs = 0;
    QElapsedTimer lastChunk;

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
};
