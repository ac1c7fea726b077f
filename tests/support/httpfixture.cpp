/*
 * Serves scripted HTTP replies on a loopback port and records the requests that come in. A
 * connection passes from onNewConnection() to onReadyRead(), which gathers bytes until a request
 * is whole, and then to answer(), which picks a reply and sends it at once, after a delay or
 * through sendPieces(). All of this runs on signals and timers, so the test's event loop must keep
 * running. Call listen() before using port() or baseUrl(), and set up a reply before its request
 * arrives.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray HttpFixture::Request::path() const
{
    // Splits at the first question mark: "/v1/chat?x=1" has the path "/v1/chat" and the query
    // "x=1".
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpFixture::Request::query() const
{
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray HttpFixture::Request::header(const QByteArray &name) const
{
    // Header names ignore case, and the first of several equal ones wins. A missing header and an
    // empty one both give an empty value; hasHeader() tells them apart.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpFixture::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpFixture::Reply HttpFixture::Reply::json(const QByteArray &body, int status)
{
    Reply r;
    r.body = body;
    r.status = status;
    return r;
}

HttpFixture::Reply HttpFixture::Reply::streamed(const QList<QByteArray> &pieces, int delayMs,
                                                const QByteArray &contentType)
{
    Reply r;
    r.mode = Mode::Pieces;
    r.contentType = contentType;
    // The delay comes before each piece, counted from the one before: three pieces at 50 ms take
    // about 150 ms.
    for (const QByteArray &bytes : pieces)
        r.pieces.append({delayMs, bytes});
    return r;
}

HttpFixture::HttpFixture(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &HttpFixture::onNewConnection);
}

HttpFixture::~HttpFixture() = default;

bool HttpFixture::listen()
{
    // Port 0 lets the system choose a free port, so tests running side by side don't clash.
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 HttpFixture::port() const
{
    return server.serverPort();
}

QString HttpFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpFixture::enqueue(const Reply &reply)
{
    queue.append(reply);
}

void HttpFixture::setDefaultReply(const Reply &reply)
{
    defaultReply = reply;
}

void HttpFixture::setHandler(std::function<Reply(const Request &)> h)
{
    handler = std::move(h);
}

const QList<HttpFixture::Request> &HttpFixture::requests() const
{
    return received;
}

int HttpFixture::requestCount() const
{
    return received.size();
}

HttpFixture::Request HttpFixture::lastRequest() const
{
    return received.isEmpty() ? Request() : received.last();
}

void HttpFixture::clearRequests()
{
    received.clear();
}

int HttpFixture::closedConnections() const
{
    return closedCount;
}

quint16 HttpFixture::closedPort()
{
    // Binds a port only to learn a free number, then releases it. Nothing reserves it afterwards,
    // so it should be used soon.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void HttpFixture::onNewConnection()
{
    // One signal can stand for several waiting connections, so the loop runs until none is left.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Counts each disconnect, whichever side closed the connection.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            ++closedCount;
            emit connectionClosed();
        });
        // The socket goes away once disconnected, which is why delayed sends hold it through a
        // QPointer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpFixture::onReadyRead(QTcpSocket *socket)
{
    // Everything read so far is kept on the socket until a whole request is in.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // The buffer may hold several requests or only part of one; each pass takes out one whole
    // request.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        // "POST /v1/x HTTP/1.1" splits into method, target and version. value() gives an empty
        // array for a missing part, so a malformed line does not stop the parsing.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        // Stays 0 without a Content-Length header, so such a request is taken to have no body.
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        const int bodyStart = headerEnd + 4;
        // The buffer is not cut yet, so the headers are parsed again when more bytes arrive. With
        // the blank line at byte 100 and a length of 50, the body starts at 104 and the request is
        // whole at 154 bytes.
        if (buffer.size() - bodyStart < length)
            break;
        request.body = buffer.mid(bodyStart, int(length));
        buffer = buffer.mid(bodyStart + int(length));
        // Recorded before the signal and the answer, so a slot or a handler already finds it in
        // lastRequest().
        received.append(request);
        emit requestReceived();
        answer(socket, request);
    }
    socket->setProperty("buffer", buffer);
}

void HttpFixture::answer(QTcpSocket *socket, const Request &request)
{
    // A queued reply goes before the handler, and the default is used only when there is neither.
    // Each queued reply serves one request.
    Reply reply = defaultReply;
    if (!queue.isEmpty())
        reply = queue.takeFirst();
    else if (handler)
        reply = handler(request);

    // The connection stays open with nothing written, so the client is left waiting.
    if (reply.mode == Reply::Mode::NeverAnswer)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason)
                      + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    QPointer<QTcpSocket> guard(socket);
    if (reply.mode == Reply::Mode::Pieces) {
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        socket->flush();
        sendPieces(guard, reply, 0);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    auto send = [guard, head, reply] {
        if (!guard)
            return;
        // The head still announces the full length: a body of 10 bytes is promised as 10 but cut
        // after 5. The flush must come first, because abort() throws away what is still buffered.
        if (reply.mode == Reply::Mode::CloseMidBody) {
            guard->write(head + reply.body.left(reply.body.size() / 2));
            guard->flush();
            guard->abort();
            return;
        }
        guard->write(head + reply.body);
        // Unlike abort(), this closes only after the pending bytes have been written.
        guard->disconnectFromHost();
    };
    if (reply.mode == Reply::Mode::Slow && reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

void HttpFixture::sendPieces(const QPointer<QTcpSocket> &socket, const Reply &reply, int next)
{
    if (!socket)
        return;
    // All pieces are out, so the ending decides what the client sees. Complete closes in order,
    // after the final zero-size chunk if chunked; Break drops the connection without that chunk;
    // Hang leaves it open.
    if (next == reply.pieces.size()) {
        switch (reply.ending) {
        case Reply::Ending::Complete:
            if (reply.chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            break;
        case Reply::Ending::Break: socket->abort(); break;
        case Reply::Ending::Hang: break;
        }
        return;
    }
    const Reply::Piece &piece = reply.pieces.at(next);
    // The lambda copies the reply and the pointer, since answer() has returned by the time the
    // timer fires. The next piece is scheduled only after this one is written, which keeps them in
    // order.
    QTimer::singleShot(piece.delayMs, this, [this, socket, reply, next] {
        if (!socket)
            return;
        // A chunk starts with its size in hexadecimal: 26 bytes are sent as "1a", a line break,
        // the bytes and another line break.
        const QByteArray &bytes = reply.pieces.at(next).bytes;
        // An empty chunk would end the body.
        if (reply.chunked && !bytes.isEmpty())
            socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        else if (!reply.chunked)
            socket->write(bytes);
        socket->flush();
        sendPieces(socket, reply, next + 1);
    });
}

QByteArray HttpFixture::reasonPhrase(int status)
{
    // Used only when the reply has no reason of its own; an unlisted code still gets a word, so
    // the status line keeps its three parts.
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
