#pragma once

#include <QString>
#include <QStringList>

// How much harm a suggested command can do, judged from its text alone.
//
// The command is read as a shell would read it (see ShellReader): every
// simple command in it counts, including those behind sudo, env or xargs,
// inside substitutions, in shell text handed to sh -c or eval, and what
// programs that run others are given (find -exec, docker run, git -c alias,
// tmux, at, …). Code given to an interpreter on the line (python -c, perl -e,
// node -e, awk, sed) is read by CodeReader for the commands it runs and the
// files it deletes or writes, which are then judged as those commands. What
// the line leaves to run later (start-up files, crontab, prompt variables,
// git settings, a script it writes) is judged as if it ran now. Each finding
// has a level and one short sentence for a tool tip or a confirmation box
// ("Deletes your home folder recursively", "Runs as another user (sudo)");
// the assessment's level is the highest of them, and its reasons list each
// finding once, the Danger ones first.
//
// Safe: every program in it is on the table of programs the rules know, the
// reader saw all of it, and no rule found anything. Caution: part of it is
// beyond what the rules read (a program they do not know, a script, code
// they cannot read in full, text that cannot be read reliably, a name or
// value decided at run time), or it runs as another user, installs from an
// address on the command line, changes a system file in the usual way, or
// holds look-alike letters. Danger: it deletes, overwrites, stops or erases
// widely or for good, now or later. Safe is a judgement, not a promise: the
// confirmation box always shows the exact command.
class CommandRisk final
{
public:
    enum Level { Safe, Caution, Danger };

    struct Assessment
    {
        Level level = Safe;
        QStringList reasons;
    };

    static Assessment assess(const QString &command);
};
