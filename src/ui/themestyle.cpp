#include "themestyle.h"

#include <QPainter>
#include <QPen>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// How much of the button's width the × leaves free on each side, and how
// strong the tint behind it is when hovered and when pressed.
constexpr double MarkInset = 0.28;
constexpr int HoverAlpha = 60;
constexpr int PressedAlpha = 100;

} // namespace

ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    // It is Fusion, as the platform's style name says.
    setObjectName(baseStyle()->objectName());
}

ThemeStyle::~ThemeStyle() = default;

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    if (element != PE_IndicatorTabClose || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor mark = option->palette.color(QPalette::Active, QPalette::ButtonText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (option->state & (State_Sunken | State_MouseOver)) {
        QColor tint = mark;
        tint.setAlpha(option->state & State_Sunken ? PressedAlpha : HoverAlpha);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(box, 3, 3);
    }
    const double inset = box.width() * MarkInset;
    const QRectF cross = box.adjusted(inset, inset, -inset, -inset);
    painter->setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(cross.topLeft(), cross.bottomRight());
    painter->drawLine(cross.topRight(), cross.bottomLeft());
    painter->restore();
}
