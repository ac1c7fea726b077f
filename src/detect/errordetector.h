#pragma once

#include "detect/foldedliteralsearch.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QTimer;

// Watches terminal output for error messages. processOutput() tests each batch
// against a fixed catalogue: 67 keywords, compared as case-insensitive
// substrings, then 77 case-insensitive regular expressions, on the output as
// it came. A hit becomes the pending error with the last 2000 characters of its
// context: the batch as the terminal shows it (TerminalText::plain(): no escape
// sequence, no control but tab and line feed, lines as carriage returns left
// them), reduced to its first five keyword lines, trimmed, or else to its first
// 500 characters; a hit with nothing visible is dropped. The pending error is
// reported by errorDetected() once no further hit has come for 500 ms. A newer
// hit replaces the pending one. Each detector (there is one per pane) has its
// own pending error; the catalogue and its index are built once and shared.
//
// The answers are those of testing every keyword with QString::indexOf and then
// every expression with QRegularExpression::match on the whole text; an index
// over the catalogue gets them without reading the text more than a few times.
class ErrorDetector final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorDetector)

public:
    explicit ErrorDetector(QObject *parent = nullptr);
    ~ErrorDetector() override;

    // True when the text holds an error: it is the pending one now.
    bool processOutput(const QString &text, const QString &context);
    // The error text for the output of a command that failed, whether or not
    // it holds a keyword: its keyword lines, else its last lines (at most 500
    // characters), as the terminal showed them. Empty for empty output.
    QString failureText(const QString &output) const;
    // Only processOutput() reads the flag: a pending error is still reported.
    void setEnabled(bool enabled);

signals:
    void errorDetected(const QString &errorText, const QString &context);

private:
    // How the index checks one pattern that no keyword can stand in for.
    struct PatternPlan
    {
        int pattern = 0;
        QVector<QByteArray> segments; // folded literal runs, in order, inside one line
    };

    // The keywords, the patterns and the index over them: the same for
    // every detector, so built once and shared (the compiled expressions
    // take most of the memory and of the time to build).
    struct Catalogue
    {
        QVector<QRegularExpression> patterns;
        QStringList keywords;
        FoldedLiteralSearch keywordSearch;
        // The keywords, then one anchor literal per plan.
        FoldedLiteralSearch detectionSearch;
        QVector<PatternPlan> plans;
        // Patterns the index cannot reason about; they are matched on the
        // whole text.
        QVector<int> unplannedPatterns;
    };
    static std::shared_ptr<const Catalogue> sharedCatalogue();
    static std::shared_ptr<const Catalogue> buildCatalogue();
    static void buildIndex(Catalogue &catalogue);

    // Builds a catalogue of this detector's own.
    void initializePatterns();
    bool detectError(const QString &text) const;
    QString cleanErrorText(const QString &text) const;
    void emitPendingError();

    static bool segmentsInOrder(const PatternPlan &plan, const QChar *text, int from, int to);

    std::shared_ptr<const Catalogue> catalogue;
    bool enabled = true;
    QTimer *reportTimer = nullptr;
    // The error of the last hit, or the output it is to be cleaned from.
    QString pendingErrorText() const;
    QString pendingError;
    QString pendingOutput;
    QString pendingContext;

    friend class ErrorDetectorProbe;
};
