#pragma once

// Widget tests only: include from tests under tests/gui.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

// Answers every message box the code under test opens, so a modal box can
// never leave a test waiting. Each box is recorded and then closed with its
// OK button (or its first button); an optional hook sees the box while it is
// still open, inside the box's own event loop.
class MessageBoxCatcher final
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };

    explicit MessageBoxCatcher(std::function<void(QMessageBox *)> onShown = {})
        : hook(std::move(onShown))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { poll(); });
        timer.start();
    }

    QList<Box> boxes;

    QStringList titles() const
    {
        QStringList result;
        for (const Box &box : boxes)
            result << box.title;
        return result;
    }

private:
    void poll()
    {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || !box->isVisible() || box->property("quillonCaught").toBool())
                continue;
            box->setProperty("quillonCaught", true);
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            if (hook)
                hook(box);
            QAbstractButton *button = box->button(QMessageBox::Ok);
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().constFirst();
            if (button)
                button->click();
            else
                box->done(0);
        }
    }

    std::function<void(QMessageBox *)> hook;
    QTimer timer;
};
