#include "commandrisk.h"

CommandRisk::Assessment CommandRisk::assess(const QString &command)
{
    Assessment a;
    if (command.contains(QLatin1String("rm -rf"))) {
        a.level = Danger;
        a.reasons << QStringLiteral("Deletes files recursively");
    } else if (command.startsWith(QLatin1String("sudo "))) {
        a.level = Caution;
        a.reasons << QStringLiteral("Runs as another user (sudo)");
    }
    return a;
}
