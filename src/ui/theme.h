#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>

// The colours of both themes in one place: the application palette, the
// assistant panel's, the status bar's state colours and the tab drop zones'. Every text colour
// is chosen against the background it is drawn on to meet WCAG AA (4.5:1);
// textPairs() lists those pairs so a test can hold them to it.
class Theme final
{
public:
    struct Colors
    {
        QColor background; // the panel
        QColor text;
        QColor muted; // secondary text: times, notes, counts
        QColor cardBackground;
        QColor cardBorder;
        QColor activeBorder; // the newest card
        QColor errorText;    // headings and texts of failures
        QColor successText;  // "AI Analysis", "Fixed"
        QColor warningText;  // amber notes
        QColor codeBackground;
        QColor codeText;
        QColor inlineCodeText; // inline code, on codeBackground
        QColor link;
        QColor commandButton;
        QColor commandButtonText;
        QColor knownFixButton;
        QColor knownFixButtonText;
        QColor cautionButton;
        QColor cautionButtonText;
        QColor dangerButton;
        QColor dangerButtonText;
        QColor accentButton; // the feedback form's Submit
        QColor accentButtonText;
        QColor statusReady;  // "● provider"
        QColor statusBusy;   // "⏳ provider"
        QColor statusFailed; // "⚠️ Connection Issue"
        QColor statusBackground;
        QColor dropZoneFill; // where a dragged tab would land, see-through
        QColor dropZoneBorder;
    };

    struct TextPair
    {
        QString name;
        QColor foreground;
        QColor background;
    };

    // Exactly "dark" is the dark theme; anything else is light.
    static bool isDark(const QString &theme);
    static QPalette palette(bool dark);
    static const Colors &colors(bool dark);
    // Every text colour with the background it is drawn on.
    static QList<TextPair> textPairs(bool dark);
    // WCAG contrast ratio, from 1 to 21.
    static double contrast(const QColor &a, const QColor &b);
    // A fixed-width font that stays fixed-width where the platform offers
    // no fixed font of its own.
    static QFont monospaceFont();
    // "QLabel { color: #rrggbb; }"
    static QString labelStyle(const QColor &color);
    // The style sheet of the zones that show where a dragged tab would land.
    static QString dropZoneStyle(const Colors &colors);
};
