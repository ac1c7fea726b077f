#pragma once

#include <QProxyStyle>

// Fusion, as the window uses it, with the × of a tab's close button drawn in
// the theme's button text colour: Fusion's own mark is a dark grey that
// vanishes on the dark theme's tabs. Hovered or pressed, the button gets a
// tint of that colour behind the mark.
class ThemeStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeStyle)

public:
    ThemeStyle();
    ~ThemeStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
