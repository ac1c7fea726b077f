#pragma once

#include <QString>
#include <QStringList>

// Starts bash and zsh so that they mark their prompts, commands, exit
// statuses and working directory in their output (ShellMarkParser reads
// the marks). The shell first reads exactly the start-up files it would
// have read on its own: bash gets `--rcfile` with a script that reads
// ~/.bashrc (bash reads /etc/bash.bashrc itself); zsh starts through env(1)
// with ZDOTDIR pointing at scripts that give back the user's ZDOTDIR and
// read the user's files from it. The hooks come after those files. The scripts are the program's
// own, written once per run into a private folder (under $XDG_RUNTIME_DIR,
// else the temporary folder); nothing of the user's is written.
class ShellIntegration final
{
public:
    struct Launch
    {
        QString program;
        QStringList arguments;
        QStringList environment;
        bool integrated = false;
    };

    // How to start `shell` (a path, as $SHELL holds it) in `environment`
    // (NAME=value entries) with the hooks; the environment stays as given.
    // For a shell other than bash or zsh, or when the scripts cannot be
    // written, the launch is the shell as it is, with no arguments.
    static Launch launch(const QString &shell, const QStringList &environment);

    // The token this run's scripts put in their marks.
    static QString token();

    ShellIntegration() = delete;
};
