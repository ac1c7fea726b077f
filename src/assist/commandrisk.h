#pragma once

#include <QString>
#include <QStringList>

// Placeholder until the assessment lands.
class CommandRisk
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
