#pragma once

#include <QString>

// What a text shows: which characters are visible ink, which are drawn as
// nothing or as a blank and so hide what the text really holds, and which
// imitate an ASCII letter, digit or piece of shell punctuation. The one home
// of this knowledge: command buttons, the confirmation box, the risk rules,
// the known fixes, the AI clients' messages and every message that quotes a
// name a program chose ask here (ShownCommand in src/shell adds what the
// shell makes of the words).
//
// Hidden: every control character, format character (bidi controls,
// zero-width characters), line and paragraph separator, space but the ASCII
// blank, half surrogate pair, private-use or unassigned code point (a
// character newer than the program's Unicode tables cannot be told from
// one), every Default_Ignorable_Code_Point of the Unicode standard (Hangul
// fillers, variation selectors, the combining grapheme joiner, the Khmer
// inherent vowels, tags, …), and the symbols that are drawn as a blank or
// not at all (U+2800 BRAILLE PATTERN BLANK, U+FFFC OBJECT REPLACEMENT
// CHARACTER, …). A combining mark hides too where it does not sit on a
// letter or digit: on a blank, at the start, after punctuation.
class TextSafety final
{
public:
    // White space a caller lets through; everything else of the above is
    // hidden whatever the caller allows.
    enum Allowed : unsigned {
        AllowNothing = 0,
        AllowLineFeed = 1, // a command of several lines
        AllowTab = 2,
    };

    // A character that imitates an ASCII one: that character, and the kind
    // of the imitation as a reason names it ("Cyrillic", "full-width").
    struct LookAlike
    {
        char ascii = 0; // 0: the character imitates none
        const char *kind = "";

        explicit operator bool() const { return ascii != 0; }
        bool isLetterOrDigit() const;
    };

    static bool isDefaultIgnorable(char32_t code);
    // Whether the character, on its own, shows as nothing or as a blank
    // (see above); the ASCII blank is not hidden, tab and line feed are.
    static bool isHidden(char32_t code);
    static bool isCombiningMark(char32_t code);
    static LookAlike lookAlike(char32_t code);

    // Index in UTF-16 units of the first character that hides what the
    // text holds, hidden characters and misplaced combining marks alike;
    // -1 when every character is ink or the ASCII blank.
    static int firstHidden(const QString &text, unsigned allowed = AllowNothing);
    // The text with each character that firstHidden() finds written as
    // \u{XXXX}, so that every character of it can be seen.
    static QString escaped(const QString &text, unsigned allowed = AllowNothing);
    // The text as one line of a message: white space (tabs, line feeds,
    // other spaces) as blanks and each other hidden character as the
    // replacement, or dropped when the replacement is null.
    static QString inLine(const QString &text, QChar replacement = QLatin1Char('?'));
};
