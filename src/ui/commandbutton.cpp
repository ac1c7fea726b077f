/*
 * A push button whose label can mix plain text with code in a monospace font, shortened to the
 * width it is given. Any change of label, elide mode or size leads to elide(), which sets the
 * shortened text on the base class. A label without code is then painted by QPushButton; one with
 * code is painted piece by piece in paintEvent(). For those, both methods take their measures from
 * labelArea(), codeFont() and shownParts(), so the stored text and the painted one agree.
 */
#include "commandbutton.h"

#include "ui/theme.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVector>

namespace {

// Room the style takes around the label (padding of the button style sheets).
constexpr int LabelMargin = 32;

// With marked set, "Run " and the code part "ls" give "Run `ls`"; without it they give "Run ls".
QString joined(const QList<CommandButton::Part> &parts, bool marked)
{
    QString text;
    for (const CommandButton::Part &part : parts) {
        if (part.code && marked)
            text += QLatin1Char('`') + part.text + QLatin1Char('`');
        else
            text += part.text;
    }
    return text;
}

} // namespace

CommandButton::CommandButton(const QString &label, QWidget *parent)
    : QPushButton(parent)
    , labelParts{{label, false}}
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The keyboard stays with the terminal, even on a click.
    setFocusPolicy(Qt::NoFocus);
    // Whole until a layout gives the button its width.
    QString shown = label;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    setText(shown);
}

CommandButton::~CommandButton() = default;

QString CommandButton::label() const
{
    // Gives the whole label with its code marked, whereas text() holds the shortened one with
    // doubled '&'.
    return joined(labelParts, true);
}

void CommandButton::setLabel(const QString &label)
{
    setParts({{label, false}});
}

void CommandButton::setParts(const QList<Part> &parts)
{
    labelParts = parts;
    elide();
    // Needed besides elide(): if only the division into code and plain changes, the joined text
    // can stay the same, so setText() is skipped and nothing else would repaint.
    update();
}

void CommandButton::setElideMode(Qt::TextElideMode mode)
{
    elideMode = mode;
    elide();
}

QSize CommandButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    // A long label asks for 200 pixels at most; what does not fit is elided.
    return QSize(qMin(hint.width(), 200), hint.height());
}

QSize CommandButton::minimumSizeHint() const
{
    return QSize(40, QPushButton::minimumSizeHint().height());
}

void CommandButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    elide();
}

bool CommandButton::hasCode() const
{
    for (const Part &part : labelParts) {
        if (part.code)
            return true;
    }
    return false;
}

QFont CommandButton::codeFont() const
{
    QFont mono = Theme::monospaceFont();
    // A font holds its size in points or in pixels, and the point size is not positive when pixels
    // were set. The unit in use is the one copied.
    if (font().pointSizeF() > 0)
        mono.setPointSizeF(font().pointSizeF());
    else
        mono.setPixelSize(font().pixelSize());
    mono.setWeight(font().weight());
    // As the painter will draw it.
    return mono.resolve(font());
}

QRect CommandButton::labelArea() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QList<CommandButton::Part> CommandButton::shownParts(int room) const
{
    const QFontMetrics plain(font(), this);
    const QFontMetrics code(codeFont(), this);
    const auto elided = [&](const Part &part, Qt::TextElideMode mode, int space) {
        // The space is kept from going below zero on a very narrow button.
        return Part{(part.code ? code : plain).elidedText(part.text, mode, qMax(0, space)),
                    part.code};
    };
    QVector<int> widths;
    int total = 0;
    int longest = 0;
    for (const Part &part : labelParts) {
        widths << (part.code ? code : plain).horizontalAdvance(part.text);
        total += widths.last();
        // On equal widths the first part stays the longest.
        if (widths.last() > widths.at(longest))
            longest = widths.size() - 1;
    }
    // Past this point there is at least one part, so the accesses by index below are valid.
    if (total <= room || labelParts.isEmpty())
        return labelParts;
    QList<Part> shown = labelParts;
    if (elideMode == Qt::ElideMiddle) {
        // The longest part (the command, as a rule) gives up its middle.
        const int rest = total - widths.at(longest);
        // Parts of 30 and 120 in a room of 100 leave 70 for the second, which is elided to that.
        // If the remainder could not show even two characters on each side, the label is cut from
        // its end instead.
        if (room - rest > code.horizontalAdvance(QStringLiteral("ab…yz"))) {
            shown[longest] = elided(labelParts.at(longest), Qt::ElideMiddle, room - rest);
            return shown;
        }
    }
    // What fits from the start, the part that does not fit cut at its end.
    shown.clear();
    int used = 0;
    for (int i = 0; i < labelParts.size(); ++i) {
        if (used + widths.at(i) <= room) {
            shown << labelParts.at(i);
            used += widths.at(i);
            continue;
        }
        // The first part that does not fit gets the space left over, and the parts after it are
        // dropped.
        shown << elided(labelParts.at(i), Qt::ElideRight, room - used);
        break;
    }
    return shown;
}

void CommandButton::elide()
{
    QString shown;
    if (hasCode()) {
        shown = joined(shownParts(labelArea().width()), false);
    } else {
        // Width 200 leaves 168 for the text. The lower limit of 20 covers a button that is very
        // narrow or not laid out yet.
        const int room = qMax(20, width() - LabelMargin);
        shown = fontMetrics().elidedText(joined(labelParts, false), elideMode, room);
    }
    // A lone '&' would be taken for a mnemonic: hidden from the label and
    // bound to Alt+key.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (shown != text())
        setText(shown);
}

void CommandButton::paintEvent(QPaintEvent *event)
{
    if (!hasCode()) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button without its text, then the label piece by piece.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style then draws only the button itself; the stored text would otherwise appear under
    // the pieces.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect area = labelArea();
    const QFont plainFont = font();
    const QFont monoFont = codeFont();
    const QFontMetrics plain(plainFont, this);
    const QFontMetrics code(monoFont, this);
    // Both fonts stand on one baseline, taken from the plain font centred in the area: top 4,
    // height 30, font height 16 and ascent 12 give 4 + 7 + 12 = 23.
    const int baseline = area.top() + (area.height() - plain.height()) / 2 + plain.ascent();
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setClipRect(area);
    int x = area.left();
    for (const Part &part : shownParts(area.width())) {
        painter.setFont(part.code ? monoFont : plainFont);
        painter.drawText(QPoint(x, baseline), part.text);
        // Advances by the width in the font just drawn, the same measure shownParts() used to
        // decide what fits.
        x += (part.code ? code : plain).horizontalAdvance(part.text);
    }
}
