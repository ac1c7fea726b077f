/*
 * Finds the first character that could make a command read differently from what the shell takes.
 * check() scans the raw text for hidden characters, quoted parts included, and only then calls
 * lookAlike(). That one lets ShellReader walk the line and report to a Reading, which keeps the
 * first finding. If the reader reports a problem and nothing was found, the raw text is scanned
 * instead.
 */
#include "showncommand.h"

#include "shell/shellreader.h"

namespace {

using Finding = ShownCommand::Finding;
using Flaw = ShownCommand::Flaw;

// The reader's stand-ins for expansions and the home folder.
bool isReaderMark(char32_t code)
{
    return code == ShellReader::unknownMark || code == ShellReader::homeMark;
}

template<typename Test> Finding firstIn(const QString &text, Flaw flaw, Test test)
{
    // Whole code points, so a character beyond the BMP is tested once and not as two surrogates.
    const QVector<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        if (test(char32_t(code)))
            return {flaw, char32_t(code), TextSafety::lookAlike(code)};
    }
    return {};
}

Finding foreignName(const QString &name)
{
    return firstIn(name, Flaw::ForeignName, [](char32_t code) {
        // Marks are the reader's own, not typed text; hidden characters are left to check().
        return code >= 0x80 && !isReaderMark(code) && !TextSafety::isHidden(code);
    });
}

Finding fakePunctuation(const ShellReader::Word &word)
{
    if (word.quoted)
        return {};
    return firstIn(word.text, Flaw::FakePunctuation, [](char32_t code) {
        const TextSafety::LookAlike imitated = TextSafety::lookAlike(code);
        return imitated && !imitated.isLetterOrDigit();
    });
}

class Reading final : public ShellReader::Visitor
{
public:
    void command(const ShellReader::Command &c) override
    {
        // The reader may report several commands for one line; a later one must not replace the
        // first finding.
        if (found)
            return;
        found = foreignName(c.nameWord.text);
        if (!found)
            found = fakePunctuation(c.nameWord);
        // For --author=Zoë the name test sees only "--author"; the punctuation test still gets the
        // whole word.
        for (const ShellReader::Word &w : c.args) {
            if (found)
                return;
            // --name=value and -n: the name is the program's to read.
            if (w.text.startsWith(QLatin1Char('-')))
                found = foreignName(w.text.section(QLatin1Char('='), 0, 0));
            if (!found)
                found = fakePunctuation(w);
        }
        for (const ShellReader::Redirect &r : c.redirects) {
            if (!found)
                found = fakePunctuation(r.target);
        }
    }

    void problem(ShellReader::Problem) override { unreadable = true; }

    Finding found;
    bool unreadable = false;
};

} // namespace

Finding ShownCommand::check(const QString &command)
{
    const int hidden = TextSafety::firstHidden(command);
    if (hidden >= 0) {
        const QChar c = command.at(hidden);
        // Joins a surrogate pair, so DB40 DC01 is reported as U+E0001; a lone surrogate is
        // reported as its own value.
        const char32_t code = c.isHighSurrogate() && hidden + 1 < command.size()
                                      && command.at(hidden + 1).isLowSurrogate()
                                  ? QChar::surrogateToUcs4(c, command.at(hidden + 1))
                                  : char32_t(c.unicode());
        return {Flaw::Hidden, code, TextSafety::lookAlike(code)};
    }
    return lookAlike(command);
}

Finding ShownCommand::lookAlike(const QString &command)
{
    Reading reading;
    ShellReader::read(command, reading);
    // A finding made before the reader gave up still stands.
    if (reading.found || !reading.unreadable)
        return reading.found;
    const Finding any = firstIn(command, Flaw::ForeignName,
                                [](char32_t code) { return bool(TextSafety::lookAlike(code)); });
    // Without words to go by, what the character imitates decides the flaw: a letter or digit
    // stays ForeignName.
    if (any && !any.lookAlike.isLetterOrDigit())
        return {Flaw::FakePunctuation, any.character, any.lookAlike};
    return any;
}
