/*
 * Feeds byte streams with known contents to EventStreamReader and compares the resulting events
 * with an expected list. Each table row is read several times: whole, cut in two at every offset,
 * and one byte at a time, so a reader that loses state between read() calls fails. The events are
 * flattened to strings first, which lets a failed comparison show the differing one.
 */
#include "ai/eventstreamreader.h"

#include "testenvironment.h"

namespace {

using Format = EventStreamReader::Format;

// Events as "name|data", for comparing.
QStringList shown(const QVector<EventStreamReader::Event> &events)
{
    QStringList out;
    for (const EventStreamReader::Event &event : events)
        out << QString::fromUtf8(event.name + '|' + event.data);
    return out;
}

// The cuts are offsets from the start of the stream and must ascend: with {2, 5} and eight bytes
// the reader gets bytes 0-1, 2-4 and 5-7. One reader serves the whole stream, so a half-read line
// has to survive from one call to the next.
QStringList readInPieces(Format format, const QByteArray &stream, const QList<int> &cuts)
{
    EventStreamReader reader(format);
    QVector<EventStreamReader::Event> events;
    int from = 0;
    for (int cut : cuts) {
        events += reader.read(stream.mid(from, cut - from));
        from = cut;
    }
    events += reader.read(stream.mid(from));
    // Needed for input that stops inside an event: "data: [DONE]" without its blank line must have
    // come out by now.
    events += reader.finish();
    return shown(events);
}

} // namespace

// A streamed answer's bytes into events, however the network cuts them.
class TestEventStreamReader : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
};

void TestEventStreamReader::events_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("events");

    const int sse = int(Format::ServerSentEvents);
    // Nine bytes for six characters: the accented letter takes two and the tick three, so some of
    // the cuts land inside a character.
    const QByteArray cafe = QString(QStringLiteral("caf\u00e9 \u2713")).toUtf8();
    QTest::newRow("data lines") << sse << QByteArray("data: one\n\ndata: two\n\n")
                                << QStringList{"|one", "|two"};
    QTest::newRow("named events")
        << sse
        << QByteArray(
               "event: message_start\ndata: {}\n\nevent: ping\ndata: {\"type\":\"ping\"}\n\n")
        << QStringList{"message_start|{}", "ping|{\"type\":\"ping\"}"};
    QTest::newRow("a name goes with its event only")
        << sse << QByteArray("event: error\ndata: a\n\ndata: b\n\n")
        << QStringList{"error|a", "|b"};
    QTest::newRow("CR LF and lone CR") << sse << QByteArray("data: a\r\n\r\ndata: b\r\rdata: c\n\n")
                                       << QStringList{"|a", "|b", "|c"};
    QTest::newRow("comments, ids, retries, unknown fields")
        << sse << QByteArray(": keep-alive\n\nid: 3\nretry: 10\nfoo: bar\ndata: x\n\n:\n\n")
        << QStringList{"|x"};
    QTest::newRow("data over lines")
        << sse << QByteArray("data: {\"a\":\ndata: 1}\n\n") << QStringList{"|{\"a\":\n1}"};
    QTest::newRow("no blank after colon, empty data")
        << sse << QByteArray("data:tight\n\ndata\n\ndata:\n\n") << QStringList{"|tight", "|", "|"};
    // The name is dropped along with the event that had no data, so y comes out unnamed and not as
    // "ping|y".
    QTest::newRow("an event without data is none")
        << sse << QByteArray("event: ping\n\ndata: y\n\n") << QStringList{"|y"};
    QTest::newRow("last event without its blank line")
        << sse << QByteArray("data: a\n\ndata: [DONE]") << QStringList{"|a", "|[DONE]"};
    QTest::newRow("UTF-8") << sse << QByteArray("data: " + cafe + "\n\n")
                           << QStringList{QStringLiteral("|caf\u00e9 \u2713")};
    const int lines = int(Format::JsonLines);
    QTest::newRow("JSON lines") << lines << QByteArray("{\"a\":1}\n\n{\"b\":2}\r\n{\"c\":3}")
                                << QStringList{"|{\"a\":1}", "|{\"b\":2}", "|{\"c\":3}"};
    QTest::newRow("JSON lines, blank ones skipped")
        << lines << QByteArray("\n  \n{}\n") << QStringList{"|{}"};
}

void TestEventStreamReader::events()
{
    QFETCH(int, format);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, events);

    const Format kind = Format(format);
    QCOMPARE(readInPieces(kind, stream, {}), events);
    // Cut in two at every place, and byte by byte: the same events.
    for (int cut = 0; cut <= stream.size(); ++cut)
        QCOMPARE(readInPieces(kind, stream, {cut}), events);
    QList<int> everyByte;
    // Starts at 1 to avoid an empty first piece; the last byte is the remainder that readInPieces
    // reads after its loop.
    for (int cut = 1; cut < stream.size(); ++cut)
        everyByte << cut;
    QCOMPARE(readInPieces(kind, stream, everyByte), events);
}

QUILLON_TEST_GUILESS_MAIN(TestEventStreamReader)

#include "tst_eventstreamreader.moc"
