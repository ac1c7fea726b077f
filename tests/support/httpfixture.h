#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that stands in for the outside
// services. It records every request as it arrived and answers each with the
// next queued reply, or with the handler's reply, or with the default one.
class HttpFixture final : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target;                            // path and query, as sent
        QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
        QByteArray body;

        QByteArray path() const;
        QByteArray query() const;
        QByteArray header(const QByteArray &name) const; // case-insensitive
        bool hasHeader(const QByteArray &name) const;
    };

    struct Reply
    {
        enum class Mode {
            Normal,       // status line, headers, whole body, then close
            NeverAnswer,  // read the request, answer nothing, keep the socket open
            CloseMidBody, // promise the whole body, send half of it, close
            Slow,         // send the whole answer after delayMs
            Pieces,       // status line and headers at once, then each piece after its delay
        };
        // Pieces: how the body ends after its last piece.
        enum class Ending {
            Complete, // the end of the body, and the connection closed
            Break,    // the connection dropped, the body unfinished
            Hang,     // nothing more: the connection stays open
        };
        struct Piece
        {
            int delayMs = 0; // after the piece before (or the headers)
            QByteArray bytes;
        };

        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Mode mode = Mode::Normal;
        int delayMs = 0;
        QByteArray reason; // status line text; empty: the usual phrase for the status

        // Pieces: the body, piece by piece.
        QList<Piece> pieces;
        // Pieces: in HTTP chunks, or without any length, the body ending
        // when the connection closes.
        bool chunked = true;
        Ending ending = Ending::Complete;

        static Reply json(const QByteArray &body, int status = 200);
        // The pieces, each `delayMs` after the one before.
        static Reply streamed(const QList<QByteArray> &pieces, int delayMs,
                              const QByteArray &contentType = "text/event-stream");
    };

    explicit HttpFixture(QObject *parent = nullptr);
    ~HttpFixture() override;

    bool listen();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void enqueue(const Reply &reply);
    void setDefaultReply(const Reply &reply);
    void setHandler(std::function<Reply(const Request &)> handler);

    const QList<Request> &requests() const;
    int requestCount() const;
    Request lastRequest() const;
    void clearRequests();

    // How many connections have been closed, by either side.
    int closedConnections() const;

    // A port on 127.0.0.1 with nothing listening: connections are refused.
    static quint16 closedPort();

signals:
    void requestReceived();
    void connectionClosed();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void sendPieces(const QPointer<QTcpSocket> &socket, const Reply &reply, int next);
    static QByteArray reasonPhrase(int status);

    QTcpServer server;
    QList<Request> received;
    QList<Reply> queue;
    Reply defaultReply;
    std::function<Reply(const Request &)> handler;
    int closedCount = 0;
};
