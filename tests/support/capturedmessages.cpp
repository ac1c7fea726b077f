/*
 * Collects Qt log messages by installing a static handler, which finds the living object through a
 * file-wide pointer. The constructor sets that pointer before installing the handler, and the
 * destructor restores the earlier handler before clearing it.
 */
#include "capturedmessages.h"

namespace {

CapturedMessages *current = nullptr;

} // namespace

CapturedMessages::CapturedMessages()
{
    Q_ASSERT(!current);
    current = this;
    previous = qInstallMessageHandler(&CapturedMessages::handle);
}

CapturedMessages::~CapturedMessages()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

QStringList CapturedMessages::warnings() const
{
    QStringList list;
    for (const auto &m : messages) {
        // Critical and fatal messages are left out here; all() includes them.
        if (m.first == QtWarningMsg)
            list << m.second;
    }
    return list;
}

QStringList CapturedMessages::all() const
{
    QStringList list;
    for (const auto &m : messages)
        list << m.second;
    return list;
}

void CapturedMessages::clear()
{
    messages.clear();
}

void CapturedMessages::handle(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (current)
        current->messages.append({type, text});
}
