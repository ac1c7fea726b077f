#include "shellintegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// Outside any namespace, as Qt's resource registration asks.
static void initShellIntegrationResources()
{
    Q_INIT_RESOURCE(shellintegration);
}

namespace {

enum class Shell { Other, Bash, Zsh, Fish };

// The scripts as they are written: resource, then path in the folder.
struct Script
{
    const char *resource;
    const char *path;
};
const Script Scripts[] = {
    {":/shellintegration/bashrc", "bashrc"},          {":/shellintegration/zshenv", "zsh/.zshenv"},
    {":/shellintegration/zprofile", "zsh/.zprofile"}, {":/shellintegration/zshrc", "zsh/.zshrc"},
    {":/shellintegration/fish", "quillon.fish"},
};

// Why the integration is off: the codes of the scripts' off marks and the
// pane's own, each with its phrase.
struct Reason
{
    const char *code;
    const char *text;
};
const Reason Reasons[] = {
    // bash -c 'readonly PROMPT_COMMAND=…' in ~/.bashrc
    {"readonly-PROMPT_COMMAND", "PROMPT_COMMAND is read-only"},
    {"readonly-PS0", "PS0 is read-only"},
    {"readonly-PS2", "PS2 is read-only"},
    // shopt -u promptvars, in ~/.bashrc or typed later
    {"promptvars", "bash's promptvars option is off"},
    // PROMPT_COMMAND='…' typed later, without the hook
    {"prompt-command", "PROMPT_COMMAND was set anew without the hook"},
    {"bash-version", "bash is older than 4.4"},
    {"not-interactive", "the shell is not interactive"},
    // typeset -r precmd_functions in ~/.zshrc
    {"readonly-precmd_functions", "precmd_functions is read-only"},
    {"readonly-preexec_functions", "preexec_functions is read-only"},
    // The pane's: `exec bash`, `exec zsh` and the like
    {"replaced", "the shell was replaced by another program (exec)"},
    {"folder", "its scripts could not be written"},
    {"env", "env(1), which starts zsh with them, is missing"},
};

const QByteArray TokenPlaceholder = QByteArrayLiteral("@QUILLON_TOKEN@");

Shell shellOf(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("bash"))
        return Shell::Bash;
    if (name == QLatin1String("zsh"))
        return Shell::Zsh;
    if (name == QLatin1String("fish"))
        return Shell::Fish;
    return Shell::Other;
}

std::unique_ptr<QTemporaryDir> &folder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

bool writeScript(const QDir &dir, const Script &script)
{
    QFile source(QString::fromLatin1(script.resource));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = source.readAll();
    text.replace(TokenPlaceholder, ShellIntegration::token().toLatin1());
    const QString path = dir.filePath(QString::fromLatin1(script.path));
    if (!dir.mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(text) == text.size() && file.flush();
}

// The folder holding the scripts, made and written at first use and written
// again should something have removed a script; empty when that fails.
QString scriptFolder()
{
    static bool warned = false;
    const auto fail = [](const char *what) {
        if (!warned)
            qWarning("Shell integration is off for this run: %s", what);
        warned = true;
        return QString();
    };
    std::unique_ptr<QTemporaryDir> &dir = folder();
    if (dir) {
        const QDir root(dir->path());
        bool complete = true;
        for (const Script &script : Scripts)
            complete = complete && QFileInfo::exists(root.filePath(QLatin1String(script.path)));
        if (complete)
            return dir->path();
    } else {
        // A runtime folder that is not there counts as none.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString base
            = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
        // Made with the owner's permissions alone.
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillon-shell-XXXXXX"));
        if (!made->isValid())
            return fail("no private folder for its scripts");
        dir = std::move(made);
    }
    initShellIntegrationResources();
    const QDir root(dir->path());
    for (const Script &script : Scripts) {
        if (!writeScript(root, script))
            return fail("its scripts could not be written");
    }
    return dir->path();
}

} // namespace

QString ShellIntegration::token()
{
    static const QString value = [] {
        QString text;
        for (int i = 0; i < 4; ++i)
            text += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                             QLatin1Char('0'));
        return text;
    }();
    return value;
}

QString ShellIntegration::clearLineKeys()
{
    return QStringLiteral("\x1b[9973~");
}

bool ShellIntegration::marksEveryPromptLine(const QString &shell)
{
    const Shell kind = shellOf(shell);
    return kind == Shell::Bash || kind == Shell::Zsh;
}

QString ShellIntegration::unavailableReason(const QString &code)
{
    for (const Reason &reason : Reasons) {
        if (code == QLatin1String(reason.code))
            return QString::fromLatin1(reason.text);
    }
    return QStringLiteral("the shell could not install it");
}

namespace {

// fish reads its argument to --init-command as fish code.
QString fishQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

ShellIntegration::Launch ShellIntegration::launch(const QString &shell,
                                                  const QStringList &environment)
{
    Launch plain;
    plain.program = shell;
    plain.environment = environment;
    const Shell kind = shellOf(shell);
    if (kind == Shell::Other)
        return plain;
    const QString dir = scriptFolder();
    if (dir.isEmpty()) {
        plain.problem = unavailableReason(QStringLiteral("folder"));
        return plain;
    }

    Launch launch = plain;
    launch.integrated = true;
    if (kind == Shell::Bash) {
        launch.arguments = QStringList{QStringLiteral("--rcfile"), dir + QStringLiteral("/bashrc")};
        return launch;
    }
    if (kind == Shell::Fish) {
        launch.arguments = QStringList{QStringLiteral("--init-command"),
                                       QStringLiteral("source ")
                                           + fishQuoted(dir + QStringLiteral("/quillon.fish"))};
        return launch;
    }
    // zsh reads its start-up files from ZDOTDIR; the user's own value waits
    // in QUILLON_ZDOTDIR for the scripts to give it back. Both go through
    // env(1): the emulator adds each start's environment to the last one's,
    // so a variable given there would stay for a later plain start.
    const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    if (env.isEmpty()) {
        plain.problem = unavailableReason(QStringLiteral("env"));
        return plain;
    }
    launch.program = env;
    launch.arguments = QStringList{QStringLiteral("ZDOTDIR=") + dir + QStringLiteral("/zsh")};
    const QLatin1String zdotdir("ZDOTDIR=");
    for (const QString &entry : environment) {
        if (entry.startsWith(zdotdir))
            launch.arguments << QStringLiteral("QUILLON_") + entry;
    }
    launch.arguments << shell;
    return launch;
}
