#pragma once

#include <QString>

// Writing text as one word for the shell, so that the shell hands exactly
// that text to the program: nothing in it is expanded, split or run.
class ShellQuoting final
{
public:
    // The text in single quotes, a single quote inside written as '\''.
    static QString singleQuoted(const QString &text);
    // The text as it is when the shell takes it literally (letters, digits
    // and @%+=:,./_- only, not empty), else single-quoted.
    static QString word(const QString &text);
};
