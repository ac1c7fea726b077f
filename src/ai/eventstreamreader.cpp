/*
 * Cuts incoming bytes into lines and gathers the lines into events. read() passes each ended line
 * to line(), which emits a JSON line at once or collects fields until a blank line makes
 * dispatch() close the event. Unfinished bytes and fields wait in the members between calls, so
 * one reader serves one stream, and finish() comes last.
 */
#include "eventstreamreader.h"

EventStreamReader::EventStreamReader(Format format)
    : kind(format)
{
}

QVector<EventStreamReader::Event> EventStreamReader::read(const QByteArray &bytes)
{
    QVector<Event> out;
    int from = 0;
    // After "data: a\r", a next piece starting with "\n" only completes that line end; taken as a
    // line of its own, it would be blank and close the event too early.
    if (afterCR && bytes.startsWith('\n'))
        from = 1;
    afterCR = false;
    for (int i = from; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        pending.append(bytes.constData() + from, i - from);
        line(pending, out);
        pending.clear();
        if (c == '\r') {
            if (i + 1 == bytes.size())
                afterCR = true;
            else if (bytes.at(i + 1) == '\n')
                ++i;
        }
        from = i + 1;
    }
    pending.append(bytes.constData() + from, bytes.size() - from);
    return out;
}

QVector<EventStreamReader::Event> EventStreamReader::finish()
{
    QVector<Event> out;
    if (!pending.isEmpty()) {
        line(pending, out);
        pending.clear();
    }
    // Comes after the pending line, whose data may belong to this event.
    if (kind == Format::ServerSentEvents)
        dispatch(out);
    afterCR = false;
    return out;
}

void EventStreamReader::line(const QByteArray &text, QVector<Event> &out)
{
    if (kind == Format::JsonLines) {
        if (!text.trimmed().isEmpty())
            out.append({QByteArray(), text});
        return;
    }
    if (text.isEmpty()) {
        dispatch(out);
        return;
    }
    if (text.startsWith(':')) // a comment, such as a keep-alive
        return;
    const int colon = text.indexOf(':');
    const QByteArray field = colon < 0 ? text : text.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : text.mid(colon + 1);
    // One space belongs to the separator; further ones are data.
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (field == "event") {
        name = value;
    } else if (field == "data") {
        if (hasData)
            data += '\n';
        data += value;
        hasData = true;
    }
}

void EventStreamReader::dispatch(QVector<Event> &out)
{
    if (hasData)
        out.append({name, data});
    name.clear();
    data.clear();
    hasData = false;
}
