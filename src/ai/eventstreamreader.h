#pragma once

#include <QByteArray>
#include <QVector>

// Reads a streamed answer's bytes as they arrive, in whatever pieces the
// network hands them over, into its events: server-sent events (the
// "text/event-stream" of the chat completions, Anthropic's and Gemini's
// streams) or JSON lines (Ollama's, one object a line). Only whole lines are
// read, so a line, a character's UTF-8 bytes or a CR LF pair split between
// two pieces comes out whole.
//
// Server-sent events: lines end in LF, CR LF or CR; "event:" names the
// event, "data:" lines are its data (several joined by LF), a blank line
// ends it; comments (":" first, as keep-alives are) and other fields
// ("id:", "retry:") are skipped. An event whose data never came is none.
class EventStreamReader final
{
public:
    enum class Format { ServerSentEvents, JsonLines };

    struct Event
    {
        QByteArray name; // "content_block_delta"; empty when the stream names none
        QByteArray data;
    };

    explicit EventStreamReader(Format format = Format::ServerSentEvents);

    Format format() const { return kind; }
    // The events that these bytes complete.
    QVector<Event> read(const QByteArray &bytes);
    // At the end of the stream: the event its last lines leave open, if any
    // (a server may end without the final blank line or line break).
    QVector<Event> finish();

private:
    void line(const QByteArray &text, QVector<Event> &out);
    void dispatch(QVector<Event> &out);

    Format kind;
    QByteArray pending;   // bytes of a line not yet ended
    bool afterCR = false; // the last piece ended in CR: an LF first in the next belongs to it
    QByteArray name;
    QByteArray data;
    bool hasData = false;
};
