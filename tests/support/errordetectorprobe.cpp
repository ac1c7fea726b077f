/*
 * Forwards calls to an ErrorDetector's internal steps and reads its pattern catalogue and report
 * timer. It holds no state: each method works on the detector passed in, and only
 * initializePatterns() takes one it may change. Pattern numbers are shifted from the catalogue's
 * 0-based indexes to 1-based ones on the way out.
 */
#include "errordetectorprobe.h"

#include "detect/errordetector.h"

#include <QTimer>

#include <algorithm>

bool ErrorDetectorProbe::detectError(const ErrorDetector &detector, const QString &text)
{
    return detector.detectError(text);
}

QString ErrorDetectorProbe::cleanErrorText(const ErrorDetector &detector, const QString &text)
{
    return detector.cleanErrorText(text);
}

void ErrorDetectorProbe::initializePatterns(ErrorDetector &detector)
{
    detector.initializePatterns();
}

QStringList ErrorDetectorProbe::keywords(const ErrorDetector &detector)
{
    return detector.catalogue->keywords;
}

QVector<QRegularExpression> ErrorDetectorProbe::patterns(const ErrorDetector &detector)
{
    return detector.catalogue->patterns;
}

QVector<int> ErrorDetectorProbe::patternsNeedingOwnCheck(const ErrorDetector &detector)
{
    // Joins the planned patterns with the unplanned ones and sorts them, since the two lists are
    // separate. Plans for patterns 4 and 0 with 2 unplanned give 1, 3, 5.
    QVector<int> numbers;
    for (const auto &plan : detector.catalogue->plans)
        numbers.append(plan.pattern + 1);
    for (const int i : detector.catalogue->unplannedPatterns)
        numbers.append(i + 1);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QVector<int> ErrorDetectorProbe::unplannedPatterns(const ErrorDetector &detector)
{
    // These keep the catalogue's order; unlike above, nothing is sorted.
    QVector<int> numbers;
    for (const int i : detector.catalogue->unplannedPatterns)
        numbers.append(i + 1);
    return numbers;
}

bool ErrorDetectorProbe::isReportPending(const ErrorDetector &detector)
{
    return detector.reportTimer->isActive();
}

QString ErrorDetectorProbe::pendingError(const ErrorDetector &detector)
{
    return detector.pendingErrorText();
}

QString ErrorDetectorProbe::pendingContext(const ErrorDetector &detector)
{
    return detector.pendingContext;
}

int ErrorDetectorProbe::reportInterval(const ErrorDetector &detector)
{
    // The interval the timer is set to, whether or not it is running.
    return detector.reportTimer->interval();
}

int ErrorDetectorProbe::reportRemainingTime(const ErrorDetector &detector)
{
    return detector.reportTimer->remainingTime();
}
