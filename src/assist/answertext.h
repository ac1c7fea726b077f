#pragma once

#include <QString>

// A model's answer apart from the reasoning a thinking model writes before
// it. Reasoning is a <think>…</think> or <thinking>…</thinking> element that
// opens at the start of a line (one left open runs to the end, as while it
// is still being written), or, when the server opened the element itself,
// everything before a first closing tag that no opening one precedes. The
// panel shows the reasoning folded and takes no command from it.
class AnswerText final
{
public:
    struct Parts
    {
        QString reasoning; // the reasoning's text, pieces one blank line apart
        QString answer;    // the rest, as written
    };

    static Parts split(const QString &text);
    static QString withoutReasoning(const QString &text) { return split(text).answer; }

    // Whether the text ends inside a fenced code block whose closing fence
    // never came, as an answer cut off at its length limit can: md4c ends
    // such a block with the text and cannot tell. Fences are read
    // generously (behind any blanks, quote marks and list markers), so that
    // a doubtful end counts as open.
    static bool endsInOpenFence(const QString &text);
};
