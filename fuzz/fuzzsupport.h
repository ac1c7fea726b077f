#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: the process set-up, how an input's bytes
// become text, and how a broken promise is reported.
namespace FuzzSupport {

// Isolates the process like a test (temporary config home, no proxies, the
// offscreen platform), creates the QCoreApplication and keeps Qt's log quiet
// unless QUILLON_FUZZ_VERBOSE is set. Call from LLVMFuzzerInitialize. A
// target that needs more than Qt Core passes a factory that creates its
// application object instead.
using ApplicationFactory = void (*)(int *argc, char ***argv);
void startApplication(int *argc, char ***argv, ApplicationFactory factory = nullptr);

// The flag byte that starts every text input: bit 0 clear reads the rest as
// UTF-8, set as raw UTF-16 code units (little-endian pairs, an odd last byte
// dropped), which reaches every BMP character and lone surrogates.
struct TextInput
{
    std::uint8_t flags = 0;
    QString text;
};
TextInput textInput(const std::uint8_t *data, std::size_t size);

// The text with every character outside printable ASCII written as \uXXXX,
// for messages about an input.
QString visible(const QString &text);

// Writes what went wrong and the values involved to stderr and aborts, so
// libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what, const QString &input, const QString &expected = QString(),
                       const QString &actual = QString());

} // namespace FuzzSupport
