#pragma once

#include <QString>

// The output around an error that belongs to the same failure: what a person
// would paste with the error lines. A Python traceback from "Traceback (most
// recent call last):" to the exception line, a compiler's source and caret
// lines, Node's location line above a TypeError, a Java, Go or Rust stack
// trace.
//
// A table of context shapes (failurecontext.cpp) says how each begins. The
// failure starts at the nearest line, at or above the first error line, that
// begins a shape (with the lines of the same kind right above it, such as
// gcc's "In function" above its message); it runs to the last error line and
// on over the lines that shape says follow it (at most MaxFollowingLines).
// What is kept is bounded: at most MaxLines lines and MaxCharacters
// characters, the end kept, with a first line saying how much was left out.
class FailureContext final
{
public:
    static constexpr int MaxLines = 60;
    static constexpr int MaxCharacters = 6000;
    static constexpr int MaxFollowingLines = 20;

    // `output` as the terminal shows it (TerminalText::plain()), `errorLines`
    // the error lines found in it, one a line, as ErrorDetector gives them.
    // Empty when the error lines are not in the output, or when the failure
    // holds nothing but them.
    static QString around(const QString &output, const QString &errorLines);

    FailureContext() = delete;
};
