/*
 * Sets up the process once, then splits each input into flags and text, and ends the process with
 * a printed report when a check fails. startApplication() runs before the first input, and its
 * message handler stays installed. Reports go straight to stderr, past that handler.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "testenvironment.h"

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qUtf8Printable(message));
        std::abort();
    }
}

} // namespace

namespace FuzzSupport {

void startApplication(int *argc, char ***argv, ApplicationFactory factory)
{
    // Must precede the factory: a QGuiApplication picks its platform while it is constructed.
    TestEnvironment::isolate();
    // Left alive for the process: objects kept between inputs need it.
    if (factory)
        factory(argc, argv);
    else
        new QCoreApplication(*argc, *argv);
    if (qEnvironmentVariableIsEmpty("QUILLON_FUZZ_VERBOSE"))
        qInstallMessageHandler(quietHandler);
}

TextInput textInput(const std::uint8_t *data, std::size_t size)
{
    TextInput input;
    // Leaves flags 0 and a null text; data[0] needs a byte.
    if (size == 0)
        return input;
    input.flags = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    if (input.flags & 1) {
        input.text.resize(length / 2);
        // The casts stop sign extension: E9 00 gives U+00E9, not U+FFE9.
        for (int i = 0; i < length / 2; ++i)
            input.text[i]
                = QChar(ushort(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8));
    } else {
        input.text = QString::fromUtf8(bytes, length);
    }
    return input;
}

QString visible(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != '\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out;
}

void fail(const char *what, const QString &input, const QString &expected, const QString &actual)
{
    std::fprintf(stderr, "\n*** %s\n    input:    \"%s\"\n", what, qUtf8Printable(visible(input)));
    // Null means not given; an empty value still prints as "".
    if (!expected.isNull())
        std::fprintf(stderr, "    expected: \"%s\"\n", qUtf8Printable(visible(expected)));
    if (!actual.isNull())
        std::fprintf(stderr, "    actual:   \"%s\"\n", qUtf8Printable(visible(actual)));
    std::fflush(stderr);
    std::abort();
}

} // namespace FuzzSupport
