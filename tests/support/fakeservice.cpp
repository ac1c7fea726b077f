/*
 * Records each prompt and leaves its request open until the test settles it. sendRequest() puts
 * the id from beginRequest() into `open`; answer() and fail() remove one through take() before
 * raising the result, while progress() leaves it there.
 */
#include "fakeservice.h"

FakeService::FakeService(QObject *parent)
    : AIService(parent)
{
}

FakeService::~FakeService() = default;

void FakeService::sendRequest(const QString &prompt)
{
    prompts.append(prompt);
    open.append(beginRequest());
}

QString FakeService::providerName() const
{
    return QStringLiteral("Fake");
}

bool FakeService::isAvailable() const
{
    return true;
}

void FakeService::abortRequests()
{
    open.clear();
}

QUrl FakeService::endpoint() const
{
    return address;
}

quint64 FakeService::take(quint64 id)
{
    // An id of 0 means the oldest. With 7 and 8 open, take(0) gives 7 and leaves 8; with none open
    // the result is 0, and answer() and fail() then do nothing.
    if (open.isEmpty())
        return 0;
    if (id == 0)
        return open.takeFirst();
    open.removeOne(id);
    return id;
}

void FakeService::answer(const QString &text, quint64 id, bool cutOff)
{
    if (const quint64 request = take(id))
        raiseResponse(request, text, QString(), cutOff);
}

void FakeService::progress(const QString &textSoFar, quint64 id)
{
    const quint64 request = id == 0 ? open.value(0) : id;
    if (request != 0 && open.contains(request))
        raiseProgress(request, textSoFar);
}

void FakeService::fail(const QString &text, quint64 id)
{
    if (const quint64 request = take(id))
        raiseError(request, text);
}
