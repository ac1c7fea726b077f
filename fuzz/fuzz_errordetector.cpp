// The error detector against the plain reference: for any text, detection
// and cleaning must give exactly what testing every keyword and expression
// one by one gives, with either candidate filter; the cleaned text holds no
// control character but tab and line feed; and processOutput() must keep
// what cleaning returns, unless nothing of it is visible.
//
// Input: one flag byte, then the text (see FuzzSupport::textInput).
// Flag bit 1 set: the portable candidate filter instead of the vectorised one.

#include "detect/errordetector.h"
#include "detect/foldedliteralsearch.h"
#include "detect/terminaltext.h"

#include "errordetectorprobe.h"
#include "fuzzsupport.h"
#include "literaldetector.h"

using FuzzSupport::fail;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const LiteralDetector reference;
    static ErrorDetector *const detector = new ErrorDetector;

    const FuzzSupport::TextInput input = FuzzSupport::textInput(data, size);
    const QString &text = input.text;
    // Two flag bits choose the filter; one the processor lacks falls back
    // to the portable one.
    using Filter = FoldedLiteralSearch::Filter;
    static const Filter filters[]
        = {Filter::Vector32, Filter::Vector16, Filter::Portable, Filter::Vector32};
    FoldedLiteralSearch::setFilter(filters[(input.flags >> 1) & 3]);

    const bool expected = reference.detectError(text);
    const bool actual = ErrorDetectorProbe::detectError(*detector, text);
    if (actual != expected)
        fail("detectError differs from the reference", text,
             expected ? QStringLiteral("true") : QStringLiteral("false"),
             actual ? QStringLiteral("true") : QStringLiteral("false"));

    const QString cleaned = reference.cleanErrorText(text);
    const QString fastCleaned = ErrorDetectorProbe::cleanErrorText(*detector, text);
    if (fastCleaned != cleaned)
        fail("cleanErrorText differs from the reference", text, cleaned, fastCleaned);
    const QString shown = TerminalText::plain(text);
    if (!TerminalText::isPlain(shown) || !TerminalText::isPlain(cleaned))
        fail("cleaned text holds a control character", text, QString(), cleaned);
    if (shown.size() > 2 * text.size())
        fail("the text as shown is more than twice as long", text, QString(), shown);

    // The pane's text doubles as the context here.
    const QString before = ErrorDetectorProbe::pendingError(*detector);
    detector->processOutput(text, text);
    const QString pending = ErrorDetectorProbe::pendingError(*detector);
    if (expected && !cleaned.trimmed().isEmpty()) {
        if (pending != cleaned)
            fail("processOutput keeps another error text", text, cleaned, pending);
        if (ErrorDetectorProbe::pendingContext(*detector) != text.right(2000))
            fail("processOutput keeps another context", text);
    } else if (pending != before) {
        fail("processOutput replaced the pending error without a hit", text, before, pending);
    }
    return 0;
}
