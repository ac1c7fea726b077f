#pragma once

#include "core/textsafety.h"

#include <QString>

// Whether a command reads on a button exactly as the shell will take it.
// Buttons, the known fixes and the risk rules ask here before a command is
// offered or judged.
//
// A command is refused when it holds a character that hides what is there
// (TextSafety::firstHidden, tab and line feed included), or a look-alike where
// the shell acts on the characters themselves, as ShellReader reads the
// line: a character beyond ASCII in the name of a program or of an option
// ("git" with a Cyrillic i, "--force" with a Greek o, the words inside
// sh -c '...' included), or an imitation of shell punctuation in a word
// written without quotes (a full-width number sign, U+FF03, starts no
// comment). Text in quotes and words of other scripts are left alone (an
// accented letter or a check mark in a commit message). Where the reader
// cannot read the line, every look-alike counts.
class ShownCommand final
{
public:
    enum class Flaw {
        None,
        Hidden,          // shows as nothing or as a blank, or a misplaced combining mark
        ForeignName,     // beyond ASCII in the name of a program or of an option
        FakePunctuation, // imitates shell punctuation in a word without quotes
    };

    struct Finding
    {
        Flaw flaw = Flaw::None;
        char32_t character = 0;          // the first character at fault
        TextSafety::LookAlike lookAlike; // what it imitates, if anything

        explicit operator bool() const { return flaw != Flaw::None; }
    };

    // The first reason to keep the command off a button; none for a
    // command a button may show.
    static Finding check(const QString &command);
    // The look-alikes alone (for the risk rules, which read commands of
    // several lines too).
    static Finding lookAlike(const QString &command);
};
