/*
 * Classifies code points as visible, hidden or imitating ASCII, using Qt's Unicode categories and
 * the constant tables below. Text reaches these tests through two walkers: forEachCode() decodes
 * UTF-16, and forEachVerdict() builds on it by remembering whether a combining mark has something
 * to sit on. firstHidden() and escaped() both take their answers from forEachVerdict(), so for the
 * same allowed flags they agree on what hides. inLine() uses forEachCode() and isHidden() alone,
 * so a misplaced combining mark passes through it unchanged. The functions keep no state between
 * calls but the sorted copy of the imitation table.
 */
#include "textsafety.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Both ends belong to the range. A table of these must ascend and must not overlap, because
// inRanges() bisects it and looks at one candidate only.
struct Range
{
    char32_t first;
    char32_t last;
};

// Default_Ignorable_Code_Point, from DerivedCoreProperties.txt of Unicode
// 15.0: characters a renderer draws as nothing unless it knows better.
const Range defaultIgnorable[] = {
    {0x00AD, 0x00AD},   // soft hyphen
    {0x034F, 0x034F},   // combining grapheme joiner
    {0x061C, 0x061C},   // Arabic letter mark
    {0x115F, 0x1160},   // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},   // Khmer inherent vowels
    {0x180B, 0x180F},   // Mongolian variation selectors, vowel separator
    {0x200B, 0x200F},   // zero-width space, joiners, direction marks
    {0x202A, 0x202E},   // bidi embeddings and overrides
    {0x2060, 0x206F},   // word joiner, invisible operators, isolates, deprecated formats
    {0x3164, 0x3164},   // Hangul filler
    {0xFE00, 0xFE0F},   // variation selectors 1-16
    {0xFEFF, 0xFEFF},   // zero-width no-break space
    {0xFFA0, 0xFFA0},   // half-width Hangul filler
    {0xFFF0, 0xFFF8},   // reserved
    {0x1BCA0, 0x1BCA3}, // shorthand format controls
    {0x1D173, 0x1D17A}, // musical format controls
    {0xE0000, 0xE0FFF}, // tags, variation selectors 17-256, reserved
};

// Symbols and letters outside that list that fonts draw as a blank or as
// nothing at all.
const char32_t blankSymbols[] = {
    0x2800,  // braille pattern blank
    0xFFFC,  // object replacement character
    0x16FE4, // Khitan small script filler
    0x1D159, // musical symbol null notehead
};

// One row of the table below. Rows may stand in any order, since lookAlike() searches a sorted
// copy, but a code may appear only once: with two rows for one code, which of them is found would
// be left to the sort.
struct Imitation
{
    char32_t code;
    char ascii;
    const char *kind;
};

// Characters of other scripts and blocks that pass for ASCII ones: the
// letters first (the risk rules name them), then shell punctuation. Full-width
// forms and mathematical letters and digits are whole blocks, in lookAlike().
const Imitation imitations[] = {
    // Letters.
    {0x0430, 'a', "Cyrillic"},
    {0x0435, 'e', "Cyrillic"},
    {0x043E, 'o', "Cyrillic"},
    {0x0440, 'p', "Cyrillic"},
    {0x0441, 'c', "Cyrillic"},
    {0x0443, 'y', "Cyrillic"},
    {0x0445, 'x', "Cyrillic"},
    {0x0456, 'i', "Cyrillic"},
    {0x0458, 'j', "Cyrillic"},
    {0x0455, 's', "Cyrillic"},
    {0x04BB, 'h', "Cyrillic"},
    {0x0501, 'd', "Cyrillic"},
    {0x051B, 'q', "Cyrillic"},
    {0x051D, 'w', "Cyrillic"},
    {0x04CF, 'l', "Cyrillic"},
    {0x0410, 'A', "Cyrillic"},
    {0x0412, 'B', "Cyrillic"},
    {0x0415, 'E', "Cyrillic"},
    {0x041A, 'K', "Cyrillic"},
    {0x041C, 'M', "Cyrillic"},
    {0x041D, 'H', "Cyrillic"},
    {0x041E, 'O', "Cyrillic"},
    {0x0420, 'P', "Cyrillic"},
    {0x0421, 'C', "Cyrillic"},
    {0x0422, 'T', "Cyrillic"},
    {0x0425, 'X', "Cyrillic"},
    {0x0406, 'I', "Cyrillic"},
    {0x0408, 'J', "Cyrillic"},
    {0x0405, 'S', "Cyrillic"},
    {0x04AE, 'Y', "Cyrillic"},
    {0x03BF, 'o', "Greek"},
    {0x03B1, 'a', "Greek"},
    {0x03BD, 'v', "Greek"},
    {0x03B9, 'i', "Greek"},
    {0x03BA, 'k', "Greek"},
    {0x03C1, 'p', "Greek"},
    {0x03C5, 'u', "Greek"},
    {0x0391, 'A', "Greek"},
    {0x0392, 'B', "Greek"},
    {0x0395, 'E', "Greek"},
    {0x0396, 'Z', "Greek"},
    {0x0397, 'H', "Greek"},
    {0x0399, 'I', "Greek"},
    {0x039A, 'K', "Greek"},
    {0x039C, 'M', "Greek"},
    {0x039D, 'N', "Greek"},
    {0x039F, 'O', "Greek"},
    {0x03A1, 'P', "Greek"},
    {0x03A4, 'T', "Greek"},
    {0x03A5, 'Y', "Greek"},
    {0x03A7, 'X', "Greek"},
    {0x0131, 'i', "Latin dotless"},
    {0x0251, 'a', "Latin alpha"},
    {0x0261, 'g', "Latin script"},
    {0x0585, 'o', "Armenian"},
    {0x0578, 'n', "Armenian"},
    {0x057D, 'u', "Armenian"},
    {0x13A0, 'D', "Cherokee"},
    {0x13A1, 'R', "Cherokee"},
    {0x13A2, 'T', "Cherokee"},
    {0x2160, 'I', "Roman numeral"},
    {0x2170, 'i', "Roman numeral"},
    {0x217C, 'l', "Roman numeral"},
    // Shell punctuation.
    {0x037E, ';', "Greek"}, // question mark
    {0xFE54, ';', "small"},
    {0xFE60, '&', "small"},
    {0x01C0, '|', "Latin"}, // dental click
    {0x05C0, '|', "Hebrew"},
    {0x2223, '|', "mathematical"},
    {0x23D0, '|', "symbol"},
    {0x2502, '|', "box-drawing"},
    {0x2758, '|', "ornamental"},
    {0xFFE8, '|', "half-width"},
    {0x02C2, '<', "modifier"},
    {0x2039, '<', "typographic"},
    {0x2329, '<', "bracket"},
    {0x27E8, '<', "mathematical"},
    {0x3008, '<', "CJK"},
    {0xFE64, '<', "small"},
    {0x02C3, '>', "modifier"},
    {0x203A, '>', "typographic"},
    {0x232A, '>', "bracket"},
    {0x27E9, '>', "mathematical"},
    {0x3009, '>', "CJK"},
    {0xFE65, '>', "small"},
    {0x207D, '(', "superscript"},
    {0x208D, '(', "subscript"},
    {0x2768, '(', "ornamental"},
    {0x276A, '(', "ornamental"},
    {0xFE59, '(', "small"},
    {0x207E, ')', "superscript"},
    {0x208E, ')', "subscript"},
    {0x2769, ')', "ornamental"},
    {0x276B, ')', "ornamental"},
    {0xFE5A, ')', "small"},
    {0x2774, '{', "ornamental"},
    {0xFE5B, '{', "small"},
    {0x2775, '}', "ornamental"},
    {0xFE5C, '}', "small"},
    {0xFE69, '$', "small"},
    {0x02CB, '`', "modifier"},
    {0x02F4, '`', "modifier"},
    {0x1FEF, '`', "Greek"},
    {0x2035, '`', "typographic"},
    {0x02B9, '\'', "modifier"},
    {0x02BC, '\'', "modifier"},
    {0x02C8, '\'', "modifier"},
    {0x055A, '\'', "Armenian"},
    {0x05F3, '\'', "Hebrew"},
    {0x2018, '\'', "typographic"},
    {0x2019, '\'', "typographic"},
    {0x201B, '\'', "typographic"},
    {0x2032, '\'', "typographic"}, // prime
    {0xA78C, '\'', "Latin"},
    {0x02BA, '"', "modifier"},
    {0x02DD, '"', "modifier"},
    {0x05F4, '"', "Hebrew"},
    {0x201C, '"', "typographic"},
    {0x201D, '"', "typographic"},
    {0x201F, '"', "typographic"},
    {0x2033, '"', "typographic"}, // double prime
    {0x2216, '\\', "mathematical"},
    {0x29F5, '\\', "mathematical"},
    {0x29F9, '\\', "mathematical"},
    {0xFE68, '\\', "small"},
    {0x266F, '#', "musical"},
    {0xFE5F, '#', "small"},
    {0x066D, '*', "Arabic"},
    {0x204E, '*', "typographic"},
    {0x2217, '*', "mathematical"},
    {0x2731, '*', "ornamental"},
    {0xFE61, '*', "small"},
    {0xFE56, '?', "small"},
    {0x02DC, '~', "modifier"},
    {0x1FC0, '~', "Greek"},
    {0x2053, '~', "typographic"},
    {0x223C, '~', "mathematical"},
    {0x301C, '~', "CJK"},
    {0x01C3, '!', "Latin"}, // retroflex click
    {0xFE57, '!', "small"},
    {0x1400, '=', "Canadian syllabics"},
    {0xA78A, '=', "modifier"},
    {0xFE66, '=', "small"},
    {0x02D7, '-', "modifier"},
    {0x2010, '-', "typographic"},
    {0x2011, '-', "typographic"},
    {0x2012, '-', "typographic"},
    {0x2013, '-', "typographic"},
    {0x2014, '-', "typographic"},
    {0x2015, '-', "typographic"},
    {0x2043, '-', "typographic"},
    {0x2212, '-', "mathematical"},
    {0x2796, '-', "ornamental"},
    {0xFE58, '-', "small"},
    {0xFE63, '-', "small"},
    {0x2044, '/', "typographic"}, // fraction slash
    {0x2215, '/', "mathematical"},
    {0x2571, '/', "box-drawing"},
    {0x29F8, '/', "mathematical"},
    {0x2024, '.', "typographic"}, // one dot leader
    {0xFE52, '.', "small"},
};

bool inRanges(const Range *begin, const Range *end, char32_t code)
{
    // Finds the first range that starts after the code, so the one before it is the only range
    // that can hold the code. For 0x200D this is the range starting at 0x202A, and the one before,
    // 0x200B to 0x200F, holds it; 0x2010 leads to the same pair but lies past 0x200F.
    const Range *r = std::upper_bound(
        begin, end, code, [](char32_t c, const Range &range) { return c < range.first; });
    // A code below the first range yields begin, which has no predecessor to read, so that test
    // must come first.
    return r != begin && code <= (r - 1)->last;
}

const std::array<Imitation, std::size(imitations)> &sortedImitations()
{
    // Built on the first call and kept until the program ends, so the reference stays valid; the
    // language makes this initialisation happen once even when threads race for it.
    static const std::array<Imitation, std::size(imitations)> sorted = [] {
        std::array<Imitation, std::size(imitations)> s;
        std::copy(std::begin(imitations), std::end(imitations), s.begin());
        std::sort(s.begin(), s.end(),
                  [](const Imitation &a, const Imitation &b) { return a.code < b.code; });
        return s;
    }();
    return sorted;
}

// Calls visit(index, length, code) for each code point of the text; a half
// surrogate pair comes as itself, which is never ink.
template<typename Visit> void forEachCode(const QString &text, Visit visit)
{
    const int n = text.size();
    for (int i = 0; i < n;) {
        const QChar c = text.at(i);
        // The bounds test comes before the look at the next unit, so a high half at the very end
        // of the text goes to the other branch as a lone unit.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // Both units are reported as one code point at the index of the first: 0xD83D 0xDE00
            // gives 0x1F600 with length 2.
            visit(i, 2, QChar::surrogateToUcs4(c, text.at(i + 1)));
            i += 2;
        } else {
            visit(i, 1, char32_t(c.unicode()));
            ++i;
        }
    }
}

// Walks the text telling for each code point whether it hides something:
// hidden on its own, or a combining mark with no letter or digit to sit on.
template<typename Visit> void forEachVerdict(const QString &text, unsigned allowed, Visit visit)
{
    // Starts out false, so a combining mark at the very beginning of the text counts as hiding.
    bool markMayFollow = false;
    forEachCode(text, [&](int index, int length, char32_t code) {
        bool hides;
        // Must be asked before isHidden(), which calls line feed and tab hidden as control
        // characters. An allowed one still gives a mark nothing to sit on.
        if ((code == '\n' && (allowed & TextSafety::AllowLineFeed))
            || (code == '\t' && (allowed & TextSafety::AllowTab))) {
            hides = false;
            // Must precede the test for marks: variation selectors such as U+FE0F are combining
            // marks by category too, and would pass as ink after a letter.
            markMayFollow = false;
        } else if (TextSafety::isHidden(code)) {
            hides = true;
            markMayFollow = false;
        } else if (TextSafety::isCombiningMark(code)) {
            // Leaves markMayFollow as it was, so marks can stack: two marks after "e" are both
            // ink, two after "!" both hide.
            hides = !markMayFollow;
        } else {
            hides = false;
            markMayFollow = QChar::isLetterOrNumber(code);
        }
        visit(index, length, code, hides);
    });
}

} // namespace

// False as well for a result that imitates nothing, since its ascii of 0 lies outside the three
// ranges; a true answer thus separates letters and digits from imitated punctuation.
bool TextSafety::LookAlike::isLetterOrDigit() const
{
    return (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z')
           || (ascii >= '0' && ascii <= '9');
}

bool TextSafety::isDefaultIgnorable(char32_t code)
{
    return inRanges(std::begin(defaultIgnorable), std::end(defaultIgnorable), code);
}

bool TextSafety::isHidden(char32_t code)
{
    // The ASCII blank has the category Separator_Space and would be reported as hidden below, so
    // it is let through first.
    if (code == ' ')
        return false;
    if (code > 0x10FFFF)
        return true;
    switch (QChar::category(uint(code))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: break;
    }
    // The category alone misses these: the Hangul fillers count as letters and the braille blank
    // as a symbol, so both tables are asked by code.
    return isDefaultIgnorable(code)
           || std::find(std::begin(blankSymbols), std::end(blankSymbols), code)
                  != std::end(blankSymbols);
}

// Goes by category only and so is true for some characters that isHidden() reports too, such as
// U+034F; a caller that tells the two apart has to ask isHidden() first.
bool TextSafety::isCombiningMark(char32_t code)
{
    switch (QChar::category(uint(code))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: return false;
    }
}

TextSafety::LookAlike TextSafety::lookAlike(char32_t code)
{
    // An ASCII character is the real thing, not an imitation; the empty result converts to false.
    if (code < 0x80)
        return {};
    // The block repeats 0x21 to 0x7E in the same order, 0xFEE0 higher: 0xFF21 becomes 0x41, 'A'.
    if (code >= 0xFF01 && code <= 0xFF5E) // full-width ASCII
        return {char(code - 0xFEE0), "full-width"};
    if (code >= 0x1D400 && code <= 0x1D6A3) { // mathematical letters
        // The range is 13 alphabets of 52 codes, capitals before small letters, so the remainder
        // is the place within one alphabet. 0x1D41A is 26 places in and gives 'a'; 0x1D434 is 52
        // in, wraps to 0 and gives 'A'.
        const int k = int((code - 0x1D400) % 52);
        return {char(k < 26 ? 'A' + k : 'a' + k - 26), "mathematical"};
    }
    // Five runs of ten digits follow each other, so the remainder is the digit: 0x1D7D8 is 10
    // places in and gives '0' again.
    if (code >= 0x1D7CE && code <= 0x1D7FF) // mathematical digits
        return {char('0' + (code - 0x1D7CE) % 10), "mathematical"};
    const auto &table = sortedImitations();
    const auto it = std::lower_bound(table.begin(), table.end(), code,
                                     [](const Imitation &i, char32_t c) { return i.code < c; });
    // The search stops at the first row not below the code, which need not be the code itself:
    // 0x0411 is not listed and lands on 0x0412.
    if (it == table.end() || it->code != code)
        return {};
    return {it->ascii, it->kind};
}

int TextSafety::firstHidden(const QString &text, unsigned allowed)
{
    int first = -1;
    forEachVerdict(text, allowed, [&](int index, int, char32_t, bool hides) {
        // The walk has no early exit and goes on to the end of the text, so the test on first
        // keeps later finds from replacing the earliest.
        if (hides && first < 0)
            first = index;
    });
    return first;
}

QString TextSafety::escaped(const QString &text, unsigned allowed)
{
    QString out;
    out.reserve(text.size());
    forEachVerdict(text, allowed, [&](int index, int length, char32_t code, bool hides) {
        if (hides)
            out += QStringLiteral("\\u{%1}").arg(QString::number(uint(code), 16).toUpper(), 4,
                                                 QLatin1Char('0'));
        else
            out += text.midRef(index, length);
    });
    return out;
}

QString TextSafety::inLine(const QString &text, QChar replacement)
{
    QString out;
    out.reserve(text.size());
    forEachCode(text, [&](int index, int length, char32_t code) {
        // Asked before isHidden(), which also claims tabs, line feeds and no-break spaces and
        // would turn them into the replacement. Each one gives its own blank, so a carriage return
        // with a line feed leaves two.
        if (QChar::isSpace(uint(code)))
            out += QLatin1Char(' ');
        else if (!isHidden(code))
            out += text.midRef(index, length);
        else if (!replacement.isNull())
            out += replacement;
    });
    return out;
}
