#pragma once

#include <QPushButton>

// A button that shows a command: elided in the middle to the width it has
// (the whole command is in the tool tip), never asking for more room, so a
// long command cannot widen the panel or the window. "&" shows as itself.
class CommandButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandButton)

public:
    explicit CommandButton(const QString &label, QWidget *parent = nullptr);
    ~CommandButton() override;

    QString label() const { return fullLabel; }
    void setLabel(const QString &label);
    // Where the label loses characters when it is too long (the middle by
    // default, so that a command's start and end stay).
    void setElideMode(Qt::TextElideMode mode);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString fullLabel;
    Qt::TextElideMode elideMode = Qt::ElideMiddle;
};
