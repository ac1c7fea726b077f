#include "quickfixrules.h"

QList<QuickFix> QuickFixRules::suggest(const QString &, const QString &, const QString &)
{
    return {};
}
