#pragma once

#include <QList>
#include <QPushButton>

// A button that shows a command: elided in the middle to the width it has
// (the whole command is in the tool tip), never asking for more room, so a
// long command cannot widen the panel or the window. "&" shows as itself.
// Its label may hold code (a command named in a sentence), drawn in the
// fixed-width font. It never takes the keyboard: that stays with the
// terminal.
class CommandButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandButton)

public:
    // A piece of the label: text, or code.
    struct Part
    {
        QString text;
        bool code = false;
    };

    explicit CommandButton(const QString &label, QWidget *parent = nullptr);
    ~CommandButton() override;

    // The label as text, code between backticks.
    QString label() const;
    void setLabel(const QString &label);
    const QList<Part> &parts() const { return labelParts; }
    void setParts(const QList<Part> &parts);
    // Where the label loses characters when it is too long (the middle by
    // default, so that a command's start and end stay; there the longest
    // part loses them).
    void setElideMode(Qt::TextElideMode mode);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void elide();
    bool hasCode() const;
    QFont codeFont() const;
    // Where the label is drawn, and the parts that fit there.
    QRect labelArea() const;
    QList<Part> shownParts(int room) const;

    QList<Part> labelParts;
    Qt::TextElideMode elideMode = Qt::ElideMiddle;
};
