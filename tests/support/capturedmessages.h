#pragma once

#include <QStringList>
#include <QtGlobal>

// Catches everything written to Qt's message log while it lives, so tests can
// check the program's diagnostics (and that no secret reaches them). Nothing
// is passed on to the previous handler. One at a time.
class CapturedMessages final
{
    Q_DISABLE_COPY_MOVE(CapturedMessages)

public:
    CapturedMessages();
    ~CapturedMessages();

    // Warnings, in the order written.
    QStringList warnings() const;
    // Every message of any type, in the order written.
    QStringList all() const;

    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QtMessageHandler previous = nullptr;
    QList<QPair<QtMsgType, QString>> messages;
};
