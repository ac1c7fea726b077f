#pragma once

#include <QString>

// Where the user's commands run, as the prompt tells it: the shell ($SHELL,
// which every pane starts) with its version, and the system (os-release's
// PRETTY_NAME): "bash 5.2 on Debian GNU/Linux 12 (bookworm)".
class ShellAndSystem final
{
public:
    // Found once per run, at the first call: bash, zsh and fish are asked
    // for `--version` (which reads no start-up file and takes milliseconds);
    // another shell is named without its version.
    static QString description();

    // The description from $SHELL, what the shell's `--version` printed
    // ("GNU bash, version 5.2.15(1)-release ..." gives "5.2") and the
    // system's name; what is empty is left out.
    static QString describe(const QString &shell, const QString &versionOutput,
                            const QString &system);

    ShellAndSystem() = delete;
};
