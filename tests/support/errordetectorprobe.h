#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

class ErrorDetector;

// Reaches the detector's internal steps for tests and benchmarks.
class ErrorDetectorProbe final
{
public:
    static bool detectError(const ErrorDetector &detector, const QString &text);
    static QString cleanErrorText(const ErrorDetector &detector, const QString &text);
    static void initializePatterns(ErrorDetector &detector);

    static QStringList keywords(const ErrorDetector &detector);
    static QVector<QRegularExpression> patterns(const ErrorDetector &detector);
    // 1-based catalogue numbers of the patterns that detection tries itself,
    // because their text holds no keyword.
    static QVector<int> patternsNeedingOwnCheck(const ErrorDetector &detector);
    // 1-based numbers of patterns the index cannot reason about.
    static QVector<int> unplannedPatterns(const ErrorDetector &detector);

    static bool isReportPending(const ErrorDetector &detector);
    static QString pendingError(const ErrorDetector &detector);
    static QString pendingContext(const ErrorDetector &detector);
    static int reportInterval(const ErrorDetector &detector);
    // Milliseconds until the pending report, or -1 when none is pending.
    static int reportRemainingTime(const ErrorDetector &detector);
};
