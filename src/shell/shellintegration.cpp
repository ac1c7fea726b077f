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

enum class Shell { Other, Bash, Zsh };

// The scripts as they are written: resource, then path in the folder.
struct Script
{
    const char *resource;
    const char *path;
};
const Script Scripts[] = {
    {":/shellintegration/bashrc", "bashrc"},
    {":/shellintegration/zshenv", "zsh/.zshenv"},
    {":/shellintegration/zprofile", "zsh/.zprofile"},
    {":/shellintegration/zshrc", "zsh/.zshrc"},
};

const QByteArray TokenPlaceholder = QByteArrayLiteral("@QUILLON_TOKEN@");

Shell shellOf(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    if (name == QLatin1String("bash"))
        return Shell::Bash;
    if (name == QLatin1String("zsh"))
        return Shell::Zsh;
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
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString base = runtime.isEmpty() ? QDir::tempPath() : runtime;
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
    if (dir.isEmpty())
        return plain;

    Launch launch = plain;
    launch.integrated = true;
    if (kind == Shell::Bash) {
        launch.arguments = QStringList{QStringLiteral("--rcfile"), dir + QStringLiteral("/bashrc")};
        return launch;
    }
    // zsh reads its start-up files from ZDOTDIR; the user's own value waits
    // in QUILLON_ZDOTDIR for the scripts to give it back. Both go through
    // env(1): the emulator adds each start's environment to the last one's,
    // so a variable given there would stay for a later plain start.
    const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    if (env.isEmpty())
        return plain;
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
