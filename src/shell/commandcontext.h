#pragma once

#include <QMetaType>
#include <QString>

// Which command printed a piece of a pane's output, as the shell integration
// tells it. Each batch of output carries the command that was running when
// it was printed, so that a card never names whatever runs by the time the
// batch is read.
struct CommandContext
{
    enum class Source {
        // The shell tells nothing: no integration, or none yet.
        Untold,
        // The shell itself, no command: what it printed before its first
        // prompt or after a command ended, and its reply to a line it did not
        // run (a syntax error, a failed history expansion).
        Shell,
        // A command, between its start and end marks.
        Command,
    };

    Source source = Source::Untold;
    // A command's line; empty for one whose line the shell could not tell
    // (hidden from the history): "a command", never the one before it.
    QString line;
    // Counts the pane's commands from 1, so that two runs of one line are
    // told apart and a command's end finds the output it printed.
    quint64 number = 0;
};

Q_DECLARE_METATYPE(CommandContext)
