#pragma once

#include <QList>
#include <QString>

// Placeholder until the rule catalogue lands.
struct QuickFix
{
    QString title;
    QString command;
};

class QuickFixRules
{
public:
    static QList<QuickFix> suggest(const QString &errorText, const QString &lastCommand,
                                   const QString &workingDirectory);
};
