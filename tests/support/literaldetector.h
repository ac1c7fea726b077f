#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

// The error detector's decision and cleaning done the plain way, step by step:
// every keyword with QString::indexOf(..., Qt::CaseInsensitive), then every
// expression with QRegularExpression::match on the whole text; cleaning by
// taking the text the terminal shows (TerminalText::plain, checked on its own),
// splitting at "\n", trimming and testing each line against every keyword, or
// else taking the first 500 characters of that text. Slow, obviously right, and
// self-contained: it holds its own copy of the catalogue, so the program's
// fast detector can be checked against it.
class LiteralDetector final
{
public:
    LiteralDetector();

    // The catalogue in its order: 67 keywords, 77 expression sources.
    static QStringList catalogueKeywords();
    static QStringList cataloguePatterns();

    const QStringList &keywords() const { return keywordList; }
    const QVector<QRegularExpression> &patterns() const { return patternList; }

    bool detectError(const QString &text) const;
    QString cleanErrorText(const QString &text) const;

private:
    QStringList keywordList;
    QVector<QRegularExpression> patternList;
};
