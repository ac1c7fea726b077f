#include "commandbutton.h"

namespace {

// Room the style takes around the label (padding of the button style sheets).
constexpr int LabelMargin = 32;

} // namespace

CommandButton::CommandButton(const QString &label, QWidget *parent)
    : QPushButton(parent)
    , fullLabel(label)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The keyboard stays with the terminal: a button takes focus only
    // from a click, and hands it back (the window does).
    setFocusPolicy(Qt::ClickFocus);
    // Whole until a layout gives the button its width.
    QString shown = label;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    setText(shown);
}

CommandButton::~CommandButton() = default;

void CommandButton::setLabel(const QString &label)
{
    fullLabel = label;
    elide();
}

void CommandButton::setElideMode(Qt::TextElideMode mode)
{
    elideMode = mode;
    elide();
}

QSize CommandButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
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

void CommandButton::elide()
{
    const int room = qMax(20, width() - LabelMargin);
    QString shown = fontMetrics().elidedText(fullLabel, elideMode, room);
    // A lone '&' would be taken for a mnemonic: hidden from the label and
    // bound to Alt+key.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (shown != text())
        setText(shown);
}
