/*
 * Holds the colours of a dark and a light theme and turns them into the forms widgets use: a
 * QPalette, a table of named colours, style sheet strings, plus a fixed-width font. A theme name
 * becomes a bool through isDark, and that bool picks the branch or table everywhere else. The
 * named colours are built once and shared by reference, while the palette is built anew on each
 * call. textPairs draws on both sources to list which text colour stands on which background, and
 * contrast gives the ratio for two such colours.
 */
#include "theme.h"

#include <QFontDatabase>

#include <cmath>

namespace {

// Buttons carry their own background, so both themes share them.
void setButtonColors(Theme::Colors &c)
{
    c.commandButton = QColor(0x2e, 0x7d, 0x32);
    c.commandButtonText = Qt::white;
    c.knownFixButton = QColor(0x15, 0x65, 0xc0);
    c.knownFixButtonText = Qt::white;
    // Amber is too bright for the white text of the other buttons: by contrast(), white on it
    // reaches only about 1.8, this near-black about 9.7.
    c.cautionButton = QColor(0xff, 0xb3, 0x00);
    c.cautionButtonText = QColor(0x1a, 0x1a, 0x1a);
    c.dangerButton = QColor(0xc6, 0x28, 0x28);
    c.dangerButtonText = Qt::white;
    c.accentButton = QColor(0x4f, 0x62, 0xd8);
    c.accentButtonText = Qt::white;
}

// The zones lie over the terminal, whose colours are its own scheme's, not
// the theme's: both themes share them.
void setDropZoneColors(Theme::Colors &c)
{
    // Alpha 76 of 255 is about 30 % opaque, so the terminal shows through the fill. The border is
    // the same red, green and blue (0x42, 0xa5, 0xf5 = 66, 165, 245) at full opacity.
    c.dropZoneFill = QColor(66, 165, 245, 76);
    c.dropZoneBorder = QColor(0x42, 0xa5, 0xf5);
}

// Fills the struct field by field, and nothing checks for one left out: a colour added to
// Theme::Colors needs a line both here and in lightColors, or in a helper both call.
Theme::Colors darkColors()
{
    Theme::Colors c;
    c.background = QColor(0x1e, 0x1e, 0x1e);
    c.text = QColor(0xe6, 0xe6, 0xe6);
    c.muted = QColor(0xb4, 0xb4, 0xb4);
    c.cardBackground = QColor(0x26, 0x26, 0x26);
    c.cardBorder = QColor(0x44, 0x44, 0x44);
    c.activeBorder = QColor(0x5a, 0xa9, 0xff);
    c.errorText = QColor(0xff, 0x7b, 0x72);
    c.successText = QColor(0x6f, 0xcf, 0x73);
    c.warningText = QColor(0xf0, 0xb8, 0x49);
    c.codeBackground = QColor(0x33, 0x33, 0x33);
    c.codeText = QColor(0xf0, 0xf0, 0xf0);
    c.inlineCodeText = QColor(0xff, 0x9e, 0xc4);
    c.link = QColor(0x79, 0xb8, 0xff);
    setButtonColors(c);
    c.statusReady = QColor(0x7b, 0xd1, 0x7f);
    c.statusBusy = QColor(0xff, 0xb7, 0x4d);
    c.statusFailed = QColor(0xff, 0x8a, 0x80);
    // Same value as QPalette::Window in the dark palette; the light theme matches its own Window
    // (240) likewise. Change them together to keep the two surfaces alike.
    c.statusBackground = QColor(53, 53, 53);
    setDropZoneColors(c);
    return c;
}

Theme::Colors lightColors()
{
    Theme::Colors c;
    c.background = Qt::white;
    c.text = QColor(0x1a, 0x1a, 0x1a);
    c.muted = QColor(0x55, 0x55, 0x55);
    c.cardBackground = QColor(0xf7, 0xf7, 0xf7);
    c.cardBorder = QColor(0xcc, 0xcc, 0xcc);
    c.activeBorder = QColor(0x2c, 0x6f, 0xb0);
    c.errorText = QColor(0xb3, 0x26, 0x1e);
    c.successText = QColor(0x1e, 0x6b, 0x24);
    c.warningText = QColor(0x8a, 0x53, 0x00);
    c.codeBackground = QColor(0xec, 0xec, 0xec);
    c.codeText = QColor(0x1a, 0x1a, 0x1a);
    c.inlineCodeText = QColor(0xa3, 0x00, 0x4f);
    c.link = QColor(0x0b, 0x57, 0xd0);
    setButtonColors(c);
    // Ready and failed repeat successText and errorText here. The dark theme has lighter shades
    // for them instead, on a status background (53) lighter than its cards (0x26 = 38).
    c.statusReady = QColor(0x1e, 0x6b, 0x24);
    c.statusBusy = QColor(0x8a, 0x4b, 0x00);
    c.statusFailed = QColor(0xb3, 0x26, 0x1e);
    c.statusBackground = QColor(240, 240, 240);
    setDropZoneColors(c);
    return c;
}

// Undoes the sRGB encoding of one channel, given as 0 to 1. Very dark values take the straight
// part: 10/255 = 0.0392 gives about 0.0030. Others take the power curve: 0x1e/255 = 0.118 gives
// about 0.013.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Relative luminance from 0 for black to 1 for white. The weights add up to 1, so a grey yields
// just its linear channel value. Alpha plays no part.
double luminance(const QColor &c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

// The match is exact and case-sensitive: an empty or unknown name, or "Dark", selects the light
// theme.
bool Theme::isDark(const QString &theme)
{
    return theme == QLatin1String("dark");
}

QPalette Theme::palette(bool dark)
{
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(53, 53, 53));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(25, 25, 25));
        palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
        // A dark tip with light text, readable against the dark window.
        palette.setColor(QPalette::ToolTipBase, QColor(32, 32, 32));
        palette.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, QColor(0x5a, 0xa9, 0xff));
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        // Black reads better than white on this blue: contrast() gives about 5.3 against 4.0. The
        // light theme's highlight is darker and takes white.
        palette.setColor(QPalette::HighlightedText, Qt::black);
        // Equals the muted colour of the same theme. It has to be readable on Window as well as
        // Base, since textPairs lists it on both.
        palette.setColor(QPalette::PlaceholderText, QColor(0xb4, 0xb4, 0xb4));
    } else {
        palette.setColor(QPalette::Window, QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
        palette.setColor(QPalette::ToolTipBase, Qt::white);
        palette.setColor(QPalette::ToolTipText, Qt::black);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Button, QColor(240, 240, 240));
        palette.setColor(QPalette::ButtonText, Qt::black);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, QColor(0, 0, 0xee));
        palette.setColor(QPalette::Highlight, QColor(0x2c, 0x6f, 0xb0));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::PlaceholderText, QColor(0x55, 0x55, 0x55));
    }
    // Without this every group has the same colours and a disabled button
    // looks exactly like an enabled one.
    const QColor dimmed = dark ? QColor(0x8c, 0x8c, 0x8c) : QColor(0x80, 0x80, 0x80);
    // Must come after the calls above: setColor without a group writes the active, inactive and
    // disabled groups alike and would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    // Styles that etch disabled text draw an offset copy of it in Light; giving that the window's
    // colour makes the copy vanish into the background.
    palette.setColor(QPalette::Disabled, QPalette::Light, palette.color(QPalette::Window));
    return palette;
}

// Both tables are built on the first call, whichever is asked for, and live until the program
// ends, so the returned reference stays valid.
const Theme::Colors &Theme::colors(bool dark)
{
    static const Colors darkTheme = darkColors();
    static const Colors lightTheme = lightColors();
    return dark ? darkTheme : lightTheme;
}

// Each entry is a label, the text colour, then the background it is drawn on. Values are read from
// the live tables, so a changed colour shows up here by itself, but a new combination has to be
// added by hand.
QList<Theme::TextPair> Theme::textPairs(bool dark)
{
    const Colors &c = colors(dark);
    // color(role) reads the palette's current group, which is not the disabled one, so the dimmed
    // colours do not appear in the list.
    const QPalette p = palette(dark);
    QList<TextPair> pairs = {
        {QStringLiteral("panel text"), c.text, c.background},
        {QStringLiteral("panel muted text"), c.muted, c.background},
        {QStringLiteral("card text"), c.text, c.cardBackground},
        {QStringLiteral("card muted text"), c.muted, c.cardBackground},
        {QStringLiteral("failure text"), c.errorText, c.cardBackground},
        {QStringLiteral("success text"), c.successText, c.cardBackground},
        {QStringLiteral("warning text"), c.warningText, c.cardBackground},
        {QStringLiteral("code"), c.codeText, c.codeBackground},
        {QStringLiteral("inline code"), c.inlineCodeText, c.codeBackground},
        {QStringLiteral("link"), c.link, c.cardBackground},
        {QStringLiteral("command button"), c.commandButtonText, c.commandButton},
        {QStringLiteral("known fix button"), c.knownFixButtonText, c.knownFixButton},
        {QStringLiteral("caution button"), c.cautionButtonText, c.cautionButton},
        {QStringLiteral("danger button"), c.dangerButtonText, c.dangerButton},
        {QStringLiteral("feedback submit button"), c.accentButtonText, c.accentButton},
        {QStringLiteral("dialog note"), p.color(QPalette::PlaceholderText),
         p.color(QPalette::Window)},
        {QStringLiteral("status ready"), c.statusReady, c.statusBackground},
        {QStringLiteral("status busy"), c.statusBusy, c.statusBackground},
        {QStringLiteral("status failed"), c.statusFailed, c.statusBackground},
        {QStringLiteral("status text"), p.color(QPalette::WindowText), c.statusBackground},
        {QStringLiteral("window text"), p.color(QPalette::WindowText), p.color(QPalette::Window)},
        {QStringLiteral("field text"), p.color(QPalette::Text), p.color(QPalette::Base)},
        {QStringLiteral("button text"), p.color(QPalette::ButtonText), p.color(QPalette::Button)},
        // Drawn by ThemeStyle on the tab.
        {QStringLiteral("tab close mark"), p.color(QPalette::ButtonText),
         p.color(QPalette::Window)},
        {QStringLiteral("tool tip"), p.color(QPalette::ToolTipText),
         p.color(QPalette::ToolTipBase)},
        {QStringLiteral("selection"), p.color(QPalette::HighlightedText),
         p.color(QPalette::Highlight)},
        {QStringLiteral("dialog link"), p.color(QPalette::Link), p.color(QPalette::Base)},
        {QStringLiteral("placeholder"), p.color(QPalette::PlaceholderText),
         p.color(QPalette::Base)},
    };
    return pairs;
}

// Ratio from 1 for equal colours to 21 for black and white (1.05 / 0.05). The order of arguments
// does not matter, and the added 0.05 keeps black from dividing by zero. The dark panel text on
// its background gives about 13.4.
double Theme::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// name() yields #rrggbb, so any alpha is dropped: the dark errorText becomes "QLabel { color:
// #ff7b72; }".
QString Theme::labelStyle(const QColor &color)
{
    return QStringLiteral("QLabel { color: %1; }").arg(color.name());
}

QString Theme::dropZoneStyle(const Colors &colors)
{
    const QColor &fill = colors.dropZoneFill;
    // Each arg() fills the lowest-numbered marker left, so the calls must keep this order. The
    // result starts with rgba(66, 165, 245, 76), alpha being on the 0 to 255 scale.
    return QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); border: 3px solid %5; "
                          "border-radius: 4px; }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(fill.alpha())
        .arg(colors.dropZoneBorder.name());
}

// Starts from the system's fixed font to keep its size, then replaces the family. The TypeWriter
// hint and fixed pitch steer font matching to another fixed-width face where no family answers to
// "monospace".
QFont Theme::monospaceFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}
