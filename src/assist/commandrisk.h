#pragma once

#include <QString>
#include <QStringList>

// How much harm a suggested command can do, judged from its text alone.
//
// The command is read as a shell would read it (see ShellReader): every
// simple command in it counts, including those behind sudo, env or xargs,
// inside substitutions, and in shell text handed to sh -c or eval. Each
// finding has a level and one short sentence for a tool tip or a
// confirmation box ("Deletes your home folder recursively", "Pipes a download
// into a shell", "Runs as another user (sudo)"); the assessment's level is the
// highest of them, and its reasons list each finding once, the Danger ones
// first. Text that cannot be read reliably (an unclosed quote, nesting too
// deep to follow) is at least Caution, never Safe.
//
// Safe: nothing found. Caution: the effect cannot be read from the text, it
// runs as another user, installs from an address on the command line, or the
// text holds look-alike letters. Danger: it deletes, overwrites, stops or
// erases widely or for good.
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
