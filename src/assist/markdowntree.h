#pragma once

#include <QString>
#include <QVector>

// A model's answer read as CommonMark, with GitHub's tables, strikethrough,
// task lists and bare http(s) addresses as links, by md4c, the parser made
// for it. Raw HTML is not recognised: it stays text. The tree is what the
// panel renders and what the suggested commands are taken from, so both see
// the same code blocks (also those inside list items and quotes).
//
// Nodes live in one array, the document first; each knows its children.
// Nesting deeper than MaxDepth keeps its text but not its containers, so
// that whoever walks the tree recursively stays within a small stack.
// Text keeps the answer's characters as written, a NUL included (the view
// shows it as U+FFFD); an unpaired surrogate is read as a NUL.
class MarkdownTree final
{
public:
    static constexpr int MaxDepth = 48;

    enum class Kind : quint8 {
        // Blocks.
        Document,
        Quote,
        BulletList,
        OrderedList,
        Item,
        Rule,
        Heading,
        CodeBlock,
        Paragraph,
        Table,
        TableHead,
        TableBody,
        Row,
        HeaderCell,
        Cell,
        // Inline.
        Emphasis,
        Strong,
        Strikethrough,
        Link,
        Image,
        Code,
        Text,
        SoftBreak,
        LineBreak,
    };

    enum class Align : quint8 { Default, Left, Center, Right };

    struct Node
    {
        Kind kind = Kind::Document;
        // Text and Code: the characters. CodeBlock: its lines, each ended by
        // a line feed. Link and Image: the address.
        QString text;
        QString language;    // CodeBlock: the first word of its info string, as written
        int number = 0;      // Heading: its level, 1 to 6; OrderedList: its first number
        QChar mark;          // BulletList: - + *; OrderedList: . or ); Item: the task's ' ' or 'x'
        bool tight = false;  // lists without blank lines between their items
        bool fenced = false; // CodeBlock: ``` or ~~~ rather than indented
        bool multiline = false;       // Code: written across lines
        Align align = Align::Default; // HeaderCell, Cell
        QVector<int> children;

        bool isInline() const { return kind >= Kind::Emphasis; }
    };

    static MarkdownTree parse(const QString &markdown);

    const Node &node(int index) const { return nodes.at(index); }
    const Node &root() const { return nodes.at(0); }
    int size() const { return nodes.size(); }

private:
    QVector<Node> nodes;
};
