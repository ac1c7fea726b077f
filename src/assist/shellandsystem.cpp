/*
 * Builds one line naming the user's shell and system: description() gathers the facts once and
 * keeps the result, and describe() joins them from its arguments alone, starting no process.
 */
#include "shellandsystem.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace {

// Shells that answer `--version` at once, without reading any file of the
// user's.
bool answersVersion(const QString &name)
{
    return name == QLatin1String("bash") || name == QLatin1String("zsh")
           || name == QLatin1String("fish");
}

QString versionOutputOf(const QString &shell)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(shell, {QStringLiteral("--version")});
    // Blocks the caller for up to two seconds, then up to half a second more for the killed
    // process to end; a shell that fails to start also gives an empty text here.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

QString ShellAndSystem::describe(const QString &shell, const QString &versionOutput,
                                 const QString &system)
{
    QString name = QFileInfo(shell).fileName();
    static const QRegularExpression version(QStringLiteral("\\b(\\d+\\.\\d+)"));
    // Only the first line is searched, so a number further down is never taken for the version:
    // "zsh 5.9 (x86_64)" gives "5.9".
    const QRegularExpressionMatch match
        = version.match(versionOutput.section(QLatin1Char('\n'), 0, 0));
    if (!name.isEmpty() && match.hasMatch())
        name += QLatin1Char(' ') + match.captured(1);
    if (name.isEmpty())
        return system;
    if (system.isEmpty())
        return name;
    return name + QStringLiteral(" on ") + system;
}

QString ShellAndSystem::description()
{
    static const QString text = [] {
        const QString shell = qEnvironmentVariable("SHELL");
        const QString name = QFileInfo(shell).fileName();
        // The file name decides, but the full path from $SHELL is run.
        return describe(shell, answersVersion(name) ? versionOutputOf(shell) : QString(),
                        QSysInfo::prettyProductName());
    }();
    return text;
}
