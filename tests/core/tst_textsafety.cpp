/*
 * Checks the TextSafety functions that tell hidden characters from ink, write them out as visible
 * escapes, flatten text to one line and name the ASCII character that another one imitates. Two
 * tests walk every code point from 0 to 0x10FFFF against ICU's property data. The others are
 * driven by tables: a _data method adds named rows, and the method of the same name runs once for
 * each row and fetches its columns by name. Column names and types must agree between the two, or
 * the fetch fails at run time. The tests share no state.
 */
#include "core/textsafety.h"

#include "testenvironment.h"

#include <unicode/uchar.h>

// What counts as hidden and what imitates ASCII, checked against the Unicode
// data of ICU where Unicode says it, and by example where it does not.
class TestTextSafety : public QObject
{
    Q_OBJECT

private slots:
    void defaultIgnorableIsUnicodes();
    void everyInvisibleKindIsHidden();
    void characters_data();
    void characters();
    void firstHidden_data();
    void firstHidden();
    void escaped_data();
    void escaped();
    void inLine_data();
    void inLine();
    void lookAlike_data();
    void lookAlike();
};

namespace {

// No length is passed, so the string ends at the first zero unit and a row cannot hold U+0000 this
// way. A character beyond the first plane takes two units of the result, which the index columns
// below count.
QString text(const char16_t *units)
{
    return QString::fromUtf16(units);
}

} // namespace

// The table is Unicode's Default_Ignorable_Code_Point, every code point of it.
void TestTextSafety::defaultIgnorableIsUnicodes()
{
    // The scan stops at ten differences, so a table that is wrong throughout does not pile up a
    // million entries. Only the first is printed. value(0) gives 0 for an empty list, so the
    // message can be built on the passing path too.
    QList<uint> differ;
    for (UChar32 c = 0; c <= 0x10FFFF && differ.size() < 10; ++c) {
        // The cast reduces ICU's UBool to true or false before it is compared with a bool. The
        // comparison works both ways: a code point missing from the table fails, and so does one
        // too many.
        if (bool(u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            != TextSafety::isDefaultIgnorable(char32_t(c)))
            differ << uint(c);
    }
    QVERIFY2(differ.isEmpty(), qPrintable(QString::number(differ.value(0), 16)));
}

// Whatever the characters are called, a kind Unicode draws as nothing or as
// a blank is hidden: controls, formats, separators, spaces but the blank,
// surrogates, private use, unassigned, default-ignorable.
void TestTextSafety::everyInvisibleKindIsHidden()
{
    // This check goes one way only: it collects invisible code points that isHidden() lets
    // through. A character hidden beyond these kinds does not fail here. The braille blank U+2800
    // is such a case, being a symbol by category, so characters() checks it by example.
    QList<uint> shown;
    for (UChar32 c = 0; c <= 0x10FFFF && shown.size() < 10; ++c) {
        const int8_t type = u_charType(c);
        // U_UNASSIGNED also takes in noncharacters such as U+FFFF, and it follows the Unicode
        // version of the ICU in use. U+0020 is the one space separator left out, because it is the
        // ordinary blank.
        const bool invisible
            = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE
              || type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED || type == U_LINE_SEPARATOR
              || type == U_PARAGRAPH_SEPARATOR || (type == U_SPACE_SEPARATOR && c != ' ')
              || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        if (invisible && !TextSafety::isHidden(char32_t(c)))
            shown << uint(c);
    }
    QVERIFY2(shown.isEmpty(), qPrintable(QString::number(shown.value(0), 16)));
}

void TestTextSafety::characters_data()
{
    // A row value must have exactly the type of its column. That is why the code points carry the
    // u suffix and the letter is written uint('a').
    QTest::addColumn<uint>("point");
    QTest::addColumn<bool>("hidden");
    // Drawn as nothing or as a blank, in no category that says so.
    QTest::newRow("combining grapheme joiner") << 0x034Fu << true;
    QTest::newRow("Hangul choseong filler") << 0x115Fu << true;
    QTest::newRow("Hangul jungseong filler") << 0x1160u << true;
    QTest::newRow("Hangul filler") << 0x3164u << true;
    QTest::newRow("half-width Hangul filler") << 0xFFA0u << true;
    // Its neighbour U+2801, one dot, stands among the visible rows below, so a test for the whole
    // braille block would fail one of the two.
    QTest::newRow("braille pattern blank") << 0x2800u << true;
    QTest::newRow("variation selector 16") << 0xFE0Fu << true;
    QTest::newRow("variation selector 17") << 0xE0100u << true;
    QTest::newRow("Khmer inherent vowel aq") << 0x17B4u << true;
    QTest::newRow("Khmer inherent vowel aa") << 0x17B5u << true;
    QTest::newRow("object replacement character") << 0xFFFCu << true;
    QTest::newRow("Mongolian vowel separator") << 0x180Eu << true;
    QTest::newRow("tag letter a") << 0xE0061u << true;
    QTest::newRow("musical null notehead") << 0x1D159u << true;
    QTest::newRow("soft hyphen") << 0x00ADu << true;
    QTest::newRow("zero-width joiner") << 0x200Du << true;
    QTest::newRow("no-break space") << 0x00A0u << true;
    QTest::newRow("ideographic space") << 0x3000u << true;
    QTest::newRow("tab") << 0x09u << true;
    QTest::newRow("line feed") << 0x0Au << true;
    QTest::newRow("NEL") << 0x85u << true;
    QTest::newRow("private use") << 0xE000u << true;
    // One past the last code point. The two scans above end at 0x10FFFF, so only this row asks
    // about a value out of range.
    QTest::newRow("beyond Unicode") << 0x110000u << true;
    // Ink.
    QTest::newRow("ASCII blank") << 0x20u << false;
    QTest::newRow("letter") << uint('a') << false;
    QTest::newRow("accented letter") << 0xE9u << false;
    QTest::newRow("CJK ideograph") << 0x4E2Du << false;
    QTest::newRow("check mark") << 0x2713u << false;
    QTest::newRow("emoji beyond the first plane") << 0x1F389u << false;
    QTest::newRow("braille dot 1") << 0x2801u << false;
    QTest::newRow("Hangul syllable") << 0xAC00u << false;
    QTest::newRow("Cyrillic letter") << 0x0430u << false;
}

void TestTextSafety::characters()
{
    QFETCH(uint, point);
    QFETCH(bool, hidden);
    QCOMPARE(TextSafety::isHidden(point), hidden);
}

void TestTextSafety::firstHidden_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("allowed");
    // The index counts UTF-16 units, not characters, and -1 means that nothing is hidden.
    QTest::addColumn<int>("index");
    // Held as uint because the column is uint; an enumerator streamed directly would have another
    // type. escaped_data() casts for the same reason.
    const uint nothing = TextSafety::AllowNothing;
    const uint lines = TextSafety::AllowLineFeed | TextSafety::AllowTab;
    QTest::newRow("plain") << text(u"git status") << nothing << -1;
    QTest::newRow("empty") << QString() << nothing << -1;
    QTest::newRow("accent on a letter") << text(u"cafe\u0301") << nothing << -1;
    QTest::newRow("stacked accents") << text(u"a\u0301\u0323") << nothing << -1;
    QTest::newRow("vowel sign on a consonant") << text(u"\u0928\u092E\u0947") << nothing << -1;
    QTest::newRow("mark on a digit") << text(u"1\u20E3") << nothing << -1;
    // "rm " fills units 0 to 2, so the mark is unit 3. A combining mark passes on a letter or a
    // digit, as in the rows above, but counts as hidden on a blank, on a quote or at the start.
    QTest::newRow("mark on a blank") << text(u"rm \u0301-rf") << nothing << 3;
    QTest::newRow("mark at the start") << text(u"\u0301ls") << nothing << 0;
    QTest::newRow("mark on a quote") << text(u"echo '\u0336'") << nothing << 6;
    // The zero-width space at index 1 is reported, not the mark behind it: the first hidden
    // character wins.
    QTest::newRow("mark after a hidden one") << text(u"x\u200B\u0301") << nothing << 1;
    QTest::newRow("mark after a symbol") << text(u"#\u20E3") << nothing << 1;
    QTest::newRow("braille blank glues a comment")
        << text(u"make test\u2800#; make") << nothing << 9;
    // The emoji takes units 0 and 1 and the blank unit 2, so the variation selector starts at 3.
    // Counting characters would give 2.
    QTest::newRow("surrogate pair is one character")
        << text(u"\U0001F389 \U000E0100") << nothing << 3;
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << nothing << 0;
    QTest::newRow("lone low surrogate") << text(u"ab") + QChar(0xDC00) << nothing << 2;
    QTest::newRow("tab") << text(u"ls\t-l") << nothing << 2;
    QTest::newRow("tab allowed") << text(u"ls\t-l") << lines << -1;
    QTest::newRow("line feed allowed") << text(u"ls\nls") << lines << -1;
    QTest::newRow("carriage return never allowed") << text(u"ls\rls") << lines << 2;
    // "ls" and the line feed fill units 0 to 2. The feed itself is allowed, yet it gives the mark
    // nothing to sit on, so index 3 is reported.
    QTest::newRow("mark after a line feed") << text(u"ls\n\u0301") << lines << 3;
}

void TestTextSafety::firstHidden()
{
    QFETCH(QString, text);
    QFETCH(uint, allowed);
    QFETCH(int, index);
    QCOMPARE(TextSafety::firstHidden(text, allowed), index);
}

void TestTextSafety::escaped_data()
{
    // An escape is a backslash, u and the code point in braces, in upper-case hexadecimal with at
    // least four digits: a tab gives 0009, while U+E0100 keeps its five.
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("allowed");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("ordinary text as it is")
        << text(u"git commit -m 'caf\u00e9 \u2713'") << uint(TextSafety::AllowNothing)
        << text(u"git commit -m 'caf\u00e9 \u2713'");
    QTest::newRow("braille blank") << text(u"make test\u2800#") << uint(TextSafety::AllowNothing)
                                   << QStringLiteral("make test\\u{2800}#");
    QTest::newRow("beyond the first plane")
        << text(u"a\U000E0100") << uint(TextSafety::AllowNothing) << QStringLiteral("a\\u{E0100}");
    QTest::newRow("mark on a blank")
        << text(u"a \u0301") << uint(TextSafety::AllowNothing) << QStringLiteral("a \\u{0301}");
    // Only the line feed is allowed here, so the tab is written out while the feed stays a real
    // one.
    QTest::newRow("tab, line feed kept")
        << text(u"a\tb\nc") << uint(TextSafety::AllowLineFeed) << QStringLiteral("a\\u{0009}b\nc");
    QTest::newRow("lone surrogate")
        << QString(QChar(0xDBFF)) << uint(TextSafety::AllowNothing) << QStringLiteral("\\u{DBFF}");
}

void TestTextSafety::escaped()
{
    QFETCH(QString, text);
    QFETCH(uint, allowed);
    QFETCH(QString, escaped);
    QCOMPARE(TextSafety::escaped(text, allowed), escaped);
}

void TestTextSafety::inLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("line");
    // Each of the four white-space characters becomes one blank, whatever the replacement is; the
    // question mark does not appear.
    QTest::newRow("white space as blanks")
        << text(u"a\tb\nc\u00a0d\u2028e") << QStringLiteral("?") << QStringLiteral("a b c d e");
    // Three characters give three question marks. U+E0041 takes two units but is replaced once.
    QTest::newRow("invisible as the replacement")
        << text(u"vim\u200B\u2800\U000E0041") << QStringLiteral("?") << QStringLiteral("vim???");
    QTest::newRow("invisible dropped")
        << text(u"Bad\u202E request\x1b") << QString() << QStringLiteral("Bad request");
    QTest::newRow("ink kept") << text(u"\u7F16\u8BD1 \U0001F680 e\u0301") << QStringLiteral("?")
                              << text(u"\u7F16\u8BD1 \U0001F680 e\u0301");
}

void TestTextSafety::inLine()
{
    QFETCH(QString, text);
    QFETCH(QString, replacement);
    QFETCH(QString, line);
    // A null QChar asks for invisible characters to be dropped. The row writes that as an empty
    // string, which must be tested first because at(0) needs at least one character.
    QCOMPARE(TextSafety::inLine(text, replacement.isEmpty() ? QChar() : replacement.at(0)), line);
}

void TestTextSafety::lookAlike_data()
{
    QTest::addColumn<uint>("point");
    // An empty string means that the character imitates nothing; its kind is then empty as well
    // and the flag is false.
    QTest::addColumn<QString>("ascii");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("letterOrDigit");
    QTest::newRow("Cyrillic a") << 0x0430u << QStringLiteral("a") << QStringLiteral("Cyrillic")
                                << true;
    QTest::newRow("Greek capital omicron")
        << 0x039Fu << QStringLiteral("O") << QStringLiteral("Greek") << true;
    QTest::newRow("full-width digit")
        << 0xFF11u << QStringLiteral("1") << QStringLiteral("full-width") << true;
    QTest::newRow("mathematical bold small a")
        << 0x1D41Au << QStringLiteral("a") << QStringLiteral("mathematical") << true;
    QTest::newRow("mathematical digit nine")
        << 0x1D7D7u << QStringLiteral("9") << QStringLiteral("mathematical") << true;
    QTest::newRow("full-width number sign")
        << 0xFF03u << QStringLiteral("#") << QStringLiteral("full-width") << false;
    QTest::newRow("Greek question mark")
        << 0x037Eu << QStringLiteral(";") << QStringLiteral("Greek") << false;
    QTest::newRow("fraction slash")
        << 0x2044u << QStringLiteral("/") << QStringLiteral("typographic") << false;
    QTest::newRow("em dash") << 0x2014u << QStringLiteral("-") << QStringLiteral("typographic")
                             << false;
    QTest::newRow("right single quotation mark")
        << 0x2019u << QStringLiteral("'") << QStringLiteral("typographic") << false;
    // U+01C0 is itself a letter by Unicode's categories, yet the flag is false, because it speaks
    // of the imitated ASCII character, here a vertical bar.
    QTest::newRow("Latin dental click")
        << 0x01C0u << QStringLiteral("|") << QStringLiteral("Latin") << false;
    QTest::newRow("small ampersand")
        << 0xFE60u << QStringLiteral("&") << QStringLiteral("small") << false;
    QTest::newRow("accented letter imitates none") << 0xE9u << QString() << QString() << false;
    QTest::newRow("Cyrillic letter of its own") << 0x0436u << QString() << QString() << false;
    QTest::newRow("ASCII imitates none") << uint('a') << QString() << QString() << false;
}

void TestTextSafety::lookAlike()
{
    QFETCH(uint, point);
    QFETCH(QString, ascii);
    QFETCH(QString, kind);
    QFETCH(bool, letterOrDigit);
    const TextSafety::LookAlike found = TextSafety::lookAlike(point);
    QCOMPARE(bool(found), !ascii.isEmpty());
    // The ascii field is read only when something was found; otherwise an empty string stands in
    // for it, to match the row.
    QCOMPARE(found ? QString(QLatin1Char(found.ascii)) : QString(), ascii);
    QCOMPARE(QString::fromLatin1(found.kind), kind);
    QCOMPARE(found.isLetterOrDigit(), letterOrDigit);
}

QUILLON_TEST_GUILESS_MAIN(TestTextSafety)
#include "tst_textsafety.moc"
