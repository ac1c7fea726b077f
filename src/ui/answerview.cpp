/*
 * Turns an answer's Markdown into a QTextDocument and shows it in a view as tall as its content.
 * renderMarkdown() splits off the reasoning, parses the rest into a tree, and has a Writer walk
 * that tree, appending at one cursor. The Writer's methods share two pieces of state: whether the
 * cursor's block is still unclaimed, and whether a list item still waits for its first block.
 * Blocks outside frames therefore go through startBlock() or insertBoxed(), and finish() comes
 * last. The view keeps the Markdown, theme and fold state, so that a click on the reasoning line
 * can render again.
 */
#include "answerview.h"

#include "assist/answertext.h"
#include "assist/markdowntree.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QHash>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

using Kind = MarkdownTree::Kind;
using Node = MarkdownTree::Node;

// Spacing, in pixels.
constexpr int ParagraphSpacing = 6;
constexpr int ItemSpacing = 2;
constexpr int QuoteIndent = 14;
constexpr int IndentWidth = 24; // a list level
constexpr int CodePadding = 6;
constexpr int CellPadding = 4;
constexpr int TableSpacing = 6;

// NULs are shown as the replacement character, as CommonMark says.
QString shownText(const QString &text)
{
    // The change is made on a copy: the tree's own text stays as parsed, and links are compared by
    // that text.
    QString out = text;
    out.replace(QChar(0), QChar(0xfffd));
    return out;
}

// The text of a node's inline content, for comparing a link's text with
// its address.
void plainText(const MarkdownTree &tree, int index, QString &out)
{
    // An image adds nothing, so a link around nothing but an image yields an empty string, which
    // inlines() answers by showing the address as the link's text. Either kind of break counts as
    // one space.
    const Node &node = tree.node(index);
    if (node.kind == Kind::Text || node.kind == Kind::Code)
        out += node.text;
    else if (node.kind == Kind::SoftBreak || node.kind == Kind::LineBreak)
        out += QLatin1Char(' ');
    else if (node.kind != Kind::Image)
        for (int child : node.children)
            plainText(tree, child, out);
}

// Writes the blocks of a MarkdownTree into a document at its end.
class Writer final
{
public:
    // The tree and the colours are kept by reference and must outlive the Writer. The indent width
    // is read once here, so it has to be set on the document before.
    Writer(QTextDocument *document, const MarkdownTree &tree, const Theme::Colors &colors)
        : tree(tree)
        , colors(colors)
        , cursor(document)
        , indentWidth(document->indentWidth())
    {
        cursor.movePosition(QTextCursor::End);
        // Even an empty document has one block. Marking it unclaimed lets the first startBlock()
        // use it instead of leaving a blank line above the answer.
        fresh = document->isEmpty();
        text.setForeground(colors.text);
        muted.setForeground(colors.muted);
    }

    // The walk starts from the children of node 0, with no indentation and no quote.
    void write() { blocks(0, Place()); }

    // The reasoning, folded to its line or shown under it as plain text.
    void reasoning(const QString &reasoning, bool shown)
    {
        QTextCharFormat toggle = muted;
        toggle.setAnchor(true);
        // The click handler in AnswerView compares the clicked address with this same value to
        // fold or unfold.
        toggle.setAnchorHref(AnswerView::reasoningAddress().toString());
        startBlock(paragraphFormat(Place(), false), toggle);
        cursor.insertText(shown ? QStringLiteral("▾ Reasoning") : QStringLiteral("▸ Reasoning"),
                          toggle);
        if (!shown)
            return;
        QTextBlockFormat format = paragraphFormat(Place(), false);
        format.setLeftMargin(QuoteIndent);
        startBlock(format, muted);
        // The reasoning is not parsed as Markdown. insertText() turns its newlines into further
        // blocks, which take over this block's format and so its left margin.
        cursor.insertText(shownText(reasoning), muted);
    }

private:
    // Where a block goes: its indentation and what it is inside.
    struct Place
    {
        int indent = 0;     // list levels
        int quote = 0;      // block quote levels
        bool tight = false; // in an item of a tight list
        int container = 0;  // the node whose children these blocks are
    };

    // A list item whose first block is still to come.
    struct Entry
    {
        // Points at the local variable in list() that holds the Qt list, so the first item can
        // create the list and later ones find it. Null means that no item is pending.
        QTextList **list = nullptr;
        // Used just when the item has to create the list; an item added to an existing list takes
        // that list's format.
        QTextListFormat format;
    };

    int leftMargin(const Place &place) const
    {
        // Frames and tables have no indent in levels as blocks do, so levels are turned into
        // pixels here. One quote and two list levels at a width of 24 give 14 + 2 * 24 = 62.
        return place.quote * QuoteIndent + int(place.indent * indentWidth);
    }

    QTextBlockFormat paragraphFormat(const Place &place, bool tight) const
    {
        QTextBlockFormat format;
        // Quote depth goes in as a margin in pixels and list depth as an indent in levels; Qt adds
        // the two up. An item's first block loses the indent again in startBlock().
        format.setLeftMargin(place.quote * QuoteIndent);
        format.setIndent(place.indent);
        format.setBottomMargin(tight ? ItemSpacing : ParagraphSpacing);
        if (place.quote > 0)
            format.setProperty(QTextFormat::BlockQuoteLevel, place.quote);
        return format;
    }

    QTextCharFormat baseFormat(const Place &place) const { return place.quote > 0 ? muted : text; }

    // A block of its own: the document's first one, the one after a table
    // or frame, or a new one. It becomes the pending list item's.
    void startBlock(const QTextBlockFormat &format, const QTextCharFormat &charFormat)
    {
        // An unclaimed block is already there and empty, so it is reformatted. Inserting another
        // would leave an empty line before the text.
        if (fresh) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(charFormat);
            fresh = false;
        } else {
            cursor.insertBlock(format, charFormat);
        }
        if (entry.list) {
            // The list's own indent places its items.
            QTextBlockFormat item = format;
            item.setIndent(0);
            cursor.setBlockFormat(item);
            // The first item finds a null list and creates it from its own block; the pointer
            // carries the new list back to list(), where the next items join it.
            if (*entry.list)
                (*entry.list)->add(cursor.block());
            else
                *entry.list = cursor.createList(entry.format);
            // Cleared at once, so that the item's later blocks, such as a second paragraph, get no
            // number or bullet of their own.
            entry = Entry();
        }
    }

    // Qt keeps a block before and after every frame and table: one that
    // holds nothing takes no room.
    void collapse(QTextCursor at)
    {
        // The cursor is passed by value, so the caller's position does not move. The block keeps a
        // height of one pixel, which is also what makes the line that rule() draws visible.
        QTextBlockFormat format = at.blockFormat();
        format.setLineHeight(1, QTextBlockFormat::FixedHeight);
        format.setTopMargin(0);
        format.setBottomMargin(0);
        at.setBlockFormat(format);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        at.setBlockCharFormat(tiny);
    }

    // A frame or table goes here; the cursor is then after it.
    template<typename Insert> void insertBoxed(Insert insert)
    {
        // Still unclaimed here means that nothing was written since the document's start or the
        // last frame, so the block above the new frame stays empty and is shrunk.
        if (fresh)
            collapse(cursor);
        fresh = false;
        QTextFrame *frame = insert();
        // The insert function may leave the cursor anywhere inside the frame. Going to the frame's
        // last position and one block on leads out of it, to the block Qt keeps behind it.
        cursor = frame->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
        // That block is empty. The next startBlock() takes it over, another insertBoxed()
        // collapses it, and if neither comes, finish() does.
        fresh = true;
    }

public:
    // The empty block after the last frame or table.
    void finish()
    {
        if (fresh)
            collapse(cursor);
    }

private:
    // A list item that starts with a list, a table or code gets a line of
    // its own for its number.
    void settleEntry(const Place &place)
    {
        // Without this the pending item would be claimed by the first block written inside the
        // nested content, and the outer number would end up on the wrong line. It does nothing
        // when no item is pending.
        if (entry.list)
            startBlock(paragraphFormat(place, true), baseFormat(place));
    }

    void blocks(int parent, Place place)
    {
        // Recorded before any child is written, because list() uses it to tell which earlier lists
        // are siblings.
        place.container = parent;
        const QVector<int> &children = tree.node(parent).children;
        for (int i = 0; i < children.size(); ++i) {
            const Node &node = tree.node(children[i]);
            if (!node.isInline()) {
                block(children[i], place);
                continue;
            }
            // A tight list's item holds its text without a paragraph.
            int end = i;
            // Neighbouring inline nodes are gathered into one run and share one block; a block
            // node ends the run. For text, code, text, list the run covers the first three and the
            // loop goes on at the list.
            while (end + 1 < children.size() && tree.node(children[end + 1]).isInline())
                ++end;
            startBlock(paragraphFormat(place, place.tight), baseFormat(place));
            for (int j = i; j <= end; ++j)
                inlines(children[j], baseFormat(place));
            i = end;
        }
    }

    void block(int index, const Place &place)
    {
        const Node &node = tree.node(index);
        switch (node.kind) {
        case Kind::Paragraph:
            startBlock(paragraphFormat(place, place.tight), baseFormat(place));
            for (int child : node.children)
                inlines(child, baseFormat(place));
            break;
        case Kind::Heading: heading(node, place); break;
        case Kind::Quote: {
            Place inner = place;
            ++inner.quote;
            // A quote inside a tight list is spaced normally again, since tightness belongs to the
            // list's own items.
            inner.tight = false;
            blocks(index, inner);
            break;
        }
        case Kind::BulletList:
        case Kind::OrderedList: list(index, place); break;
        case Kind::CodeBlock: code(node, place); break;
        case Kind::Table: table(index, place); break;
        case Kind::Rule: rule(place); break;
        // A kind without a case of its own adds no formatting, but its children are still written
        // at the same place.
        default: blocks(index, place); break;
        }
    }

    // A line across: a frame around a collapsed block (the ruler Qt draws takes the
    // palette's colour, which a style sheet overrides).
    void rule(const Place &place)
    {
        settleEntry(place);
        QTextFrameFormat format;
        format.setBackground(colors.cardBorder);
        format.setBorder(0);
        format.setPadding(0);
        format.setLeftMargin(leftMargin(place));
        format.setTopMargin(ParagraphSpacing);
        format.setBottomMargin(ParagraphSpacing);
        insertBoxed([&] {
            QTextFrame *frame = cursor.insertFrame(format);
            // insertFrame() leaves the cursor inside the new frame, so this shrinks the frame's
            // only block to one pixel. The frame's background then shows as a thin line.
            collapse(cursor);
            return frame;
        });
    }

    void heading(const Node &node, const Place &place)
    {
        QTextBlockFormat format = paragraphFormat(place, false);
        format.setHeadingLevel(node.number);
        format.setTopMargin(ParagraphSpacing);
        QTextCharFormat charFormat = baseFormat(place);
        charFormat.setFontWeight(QFont::Bold);
        // Steps above the normal font size: level 1 gives 2, level 2 gives 1, and from level 3 on
        // it stays at 0, where only the bold weight marks the heading.
        charFormat.setProperty(QTextFormat::FontSizeAdjustment, std::max(0, 3 - node.number));
        startBlock(format, charFormat);
        for (int child : node.children)
            inlines(child, charFormat);
    }

    void list(int index, const Place &place)
    {
        // When this list is the first thing in an outer item, that item takes its line now, before
        // the entry is overwritten below.
        settleEntry(place);
        const Node &node = tree.node(index);
        const bool ordered = node.kind == Kind::OrderedList;
        QTextListFormat format;
        format.setIndent(place.indent + 1);
        static const QTextListFormat::Style bullets[]
            = {QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
        // Bullets repeat every three levels: disc, circle, square, then disc again. Ordered levels
        // around the list count too, as they also raise the indent.
        format.setStyle(ordered ? QTextListFormat::ListDecimal : bullets[place.indent % 3]);
        if (ordered)
            format.setNumberSuffix(node.mark == QLatin1Char(')') ? QStringLiteral(")")
                                                                 : QStringLiteral("."));
        // Steps that a code block between them split into two lists ("1."
        // and its block, then "2.") go on counting; another start is shown
        // as written.
        QTextList *list = nullptr;
        bool numbersWritten = false;
        if (ordered && node.number != 1) {
            // Siblings are found by container and level, so a list inside another item is never
            // continued. If the previous list has one item and this one starts at 2, 1 + 1 matches
            // and the items join it; a start at 5 does not match and its numbers are written as
            // text. The suffix must agree too, so "2)" does not continue "1.".
            const auto previous = lastOrdered.constFind(qMakePair(place.container, place.indent));
            if (previous != lastOrdered.constEnd() && previous.value()->count() + 1 == node.number
                && previous.value()->format().numberSuffix() == format.numberSuffix())
                list = previous.value();
            else
                numbersWritten = true;
        }
        // Qt then draws no marker of its own beside the written number, while the list still
        // indents its items.
        if (numbersWritten)
            format.setStyle(QTextListFormat::ListStyleUndefined);
        Place inner = place;
        ++inner.indent;
        inner.tight = node.tight;
        int number = node.number;
        for (int item : node.children) {
            // The item is only announced here. Whichever block is written first, by whatever
            // method, becomes the item through startBlock().
            entry = Entry{&list, format};
            const Node &itemNode = tree.node(item);
            if (numbersWritten || !itemNode.mark.isNull()) {
                // A number Qt cannot count from, or a task's box.
                startBlock(paragraphFormat(inner, inner.tight), baseFormat(inner));
                QString lead;
                // Counts on from the list's first number, so a list starting at 5 shows 5, 6, 7
                // whatever its items say.
                if (numbersWritten)
                    lead = QString::number(number++) + format.numberSuffix() + QLatin1Char(' ');
                if (!itemNode.mark.isNull())
                    lead += itemNode.mark == QLatin1Char(' ') ? QStringLiteral("☐ ")
                                                              : QStringLiteral("☑ ");
                cursor.insertText(lead, baseFormat(inner));
                // The line is already started, so blocks() would open a second one below the
                // number or box; this continues on it instead.
                itemContinues(item, inner);
            } else {
                blocks(item, inner);
            }
            // An item without content has started no block yet. It gets an empty one, so that its
            // number shows and the entry does not point to this item past its turn.
            settleEntry(inner);
        }
        // Kept for a later sibling that may go on counting. A list with written numbers is left
        // out, since its items hold the numbers as text and its count says nothing about them.
        if (ordered && list && !numbersWritten)
            lastOrdered.insert(qMakePair(place.container, place.indent), list);
    }

    // The item's first text goes on the line its lead started.
    void itemContinues(int item, const Place &place)
    {
        const QVector<int> &children = tree.node(item).children;
        int i = 0;
        // Only a leading paragraph is unwrapped onto the line. If the item starts with something
        // else, such as code, the lead stays alone on its line and the rest follows below.
        if (!children.isEmpty() && tree.node(children[0]).kind == Kind::Paragraph) {
            for (int child : tree.node(children[0]).children)
                inlines(child, baseFormat(place));
            i = 1;
        }
        // The direct inline children of a tight item go on the same line, up to the first block.
        for (; i < children.size() && tree.node(children[i]).isInline(); ++i)
            inlines(children[i], baseFormat(place));
        Place inner = place;
        // blocks() is bypassed here, so the container is set by hand; ordered lists in this item
        // would otherwise be matched with those outside it.
        inner.container = item;
        for (; i < children.size(); ++i) {
            if (tree.node(children[i]).isInline()) {
                startBlock(paragraphFormat(inner, inner.tight), baseFormat(inner));
                inlines(children[i], baseFormat(inner));
            } else {
                block(children[i], inner);
            }
        }
    }

    // A code block: its lines in a padded frame, never wrapped; no empty
    // line after the last one.
    void code(const Node &node, const Place &place)
    {
        settleEntry(place);
        QTextFrameFormat frameFormat;
        frameFormat.setBackground(colors.codeBackground);
        frameFormat.setPadding(CodePadding);
        frameFormat.setBorder(0);
        frameFormat.setLeftMargin(leftMargin(place));
        frameFormat.setTopMargin(2);
        frameFormat.setBottomMargin(ParagraphSpacing);
        insertBoxed([&] { return codeLines(node, frameFormat); });
    }

    QTextFrame *codeLines(const Node &node, const QTextFrameFormat &frameFormat)
    {
        QTextFrame *frame = cursor.insertFrame(frameFormat);
        QTextBlockFormat format;
        // A long line makes the document wider than the view. The horizontal scroll bar then
        // appears, and fitHeight() makes room for it.
        format.setNonBreakableLines(true);
        format.setProperty(QTextFormat::BlockCodeFence,
                           node.fenced ? QStringLiteral("`") : QString());
        if (!node.language.isEmpty())
            format.setProperty(QTextFormat::BlockCodeLanguage, node.language);
        QTextCharFormat charFormat;
        const QFont mono = Theme::monospaceFont();
        charFormat.setFont(mono);
        charFormat.setFontFamily(mono.family());
        charFormat.setFontFixedPitch(true);
        charFormat.setForeground(colors.codeText);
        QString lines = shownText(node.text);
        // Just one line end is dropped: "a\n" gives one line, and "a\n\n" gives two, the second
        // being a blank line that belongs to the code. Empty code still gives one empty line.
        if (lines.endsWith(QLatin1Char('\n')))
            lines.chop(1);
        const QStringList split = lines.split(QLatin1Char('\n'));
        for (int i = 0; i < split.size(); ++i) {
            if (i == 0) {
                // The frame comes with one block, which takes the first line; each further line
                // adds a block.
                cursor.setBlockFormat(format);
                cursor.setBlockCharFormat(charFormat);
            } else {
                cursor.insertBlock(format, charFormat);
            }
            cursor.insertText(split[i], charFormat);
        }
        return frame;
    }

    void table(int index, const Place &place)
    {
        settleEntry(place);
        // Rows sit one level down, under the table's parts. They are put in one list so that the
        // index in it is the row number in the Qt table.
        QVector<int> rows;
        for (int part : tree.node(index).children)
            for (int row : tree.node(part).children)
                rows << row;
        int columns = 0;
        // The widest row sets the width: rows of 2 and 3 cells make 3 columns, and the shorter row
        // leaves its last cell empty.
        for (int row : qAsConst(rows))
            columns = std::max(columns, int(tree.node(row).children.size()));
        // Past this check there is at least one row, and so at least one part, which the access to
        // the first part below relies on.
        if (rows.isEmpty() || columns == 0)
            return;
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(colors.cardBorder);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellPadding(CellPadding);
        format.setCellSpacing(0);
        format.setTopMargin(TableSpacing);
        format.setBottomMargin(TableSpacing);
        format.setLeftMargin(leftMargin(place));
        const QVector<int> &parts = tree.node(index).children;
        format.setHeaderRowCount(tree.node(parts[0]).kind == Kind::TableHead ? 1 : 0);
        insertBoxed([&] { return cells(rows, columns, format, place); });
    }

    QTextFrame *cells(const QVector<int> &rows, int columns, const QTextTableFormat &format,
                      const Place &place)
    {
        QTextTable *table = cursor.insertTable(int(rows.size()), columns, format);
        for (int r = 0; r < rows.size(); ++r) {
            const QVector<int> &cells = tree.node(rows[r]).children;
            for (int c = 0; c < cells.size(); ++c) {
                const Node &cell = tree.node(cells[c]);
                // The shared cursor jumps from cell to cell, so that inlines() writes into the
                // right one. insertBoxed() moves it out of the table afterwards.
                cursor = table->cellAt(r, c).firstCursorPosition();
                QTextBlockFormat cellBlock;
                switch (cell.align) {
                case MarkdownTree::Align::Center: cellBlock.setAlignment(Qt::AlignHCenter); break;
                case MarkdownTree::Align::Right: cellBlock.setAlignment(Qt::AlignRight); break;
                default: cellBlock.setAlignment(Qt::AlignLeft); break;
                }
                cursor.setBlockFormat(cellBlock);
                QTextCharFormat charFormat = baseFormat(place);
                if (cell.kind == Kind::HeaderCell)
                    charFormat.setFontWeight(QFont::Bold);
                for (int child : cell.children)
                    inlines(child, charFormat);
            }
        }
        return table;
    }

    // The format comes by value and is passed on with each change, so nested styles add up: strong
    // inside emphasis is bold and italic, and the change is gone once the node is done.
    void inlines(int index, QTextCharFormat format)
    {
        const Node &node = tree.node(index);
        switch (node.kind) {
        case Kind::Text: cursor.insertText(shownText(node.text), format); return;
        case Kind::SoftBreak: cursor.insertText(QStringLiteral(" "), format); return;
        // A line separator breaks the line within the block. A new block would bring paragraph
        // spacing and lose the heading or item it belongs to.
        case Kind::LineBreak: cursor.insertText(QString(QChar::LineSeparator), format); return;
        case Kind::Code: {
            const QFont mono = Theme::monospaceFont();
            format.setFontFamily(mono.family());
            format.setFontFixedPitch(true);
            format.setFontStyleHint(QFont::TypeWriter);
            format.setForeground(colors.inlineCodeText);
            format.setBackground(colors.codeBackground);
            cursor.insertText(shownText(node.text), format);
            return;
        }
        case Kind::Image: {
            // Based on the surrounding format, so an image inside a link stays clickable and only
            // its colour changes.
            QTextCharFormat plain = format;
            plain.setForeground(colors.muted);
            cursor.insertText(QStringLiteral("[image: %1]").arg(shownText(node.text)), plain);
            return;
        }
        case Kind::Link: {
            QTextCharFormat link = format;
            link.setAnchor(true);
            link.setAnchorHref(node.text);
            link.setForeground(colors.link);
            link.setFontUnderline(true);
            QString shown;
            // Collected before anything is written, since it decides between the three forms
            // below: address only, text only, or text with the address behind it.
            for (int child : node.children)
                plainText(tree, child, shown);
            if (shown.isEmpty()) {
                cursor.insertText(shownText(node.text), link);
                return;
            }
            for (int child : node.children)
                inlines(child, link);
            // The address beside the text, so that a click holds no surprise.
            if (shown != node.text) {
                // Built from the surrounding format, not the link's, so it is neither underlined
                // nor made an anchor by this link. A link whose text already equals its address
                // skips it.
                QTextCharFormat address = format;
                address.setForeground(colors.muted);
                cursor.insertText(QStringLiteral(" (%1)").arg(shownText(node.text)), address);
            }
            return;
        }
        case Kind::Emphasis: format.setFontItalic(true); break;
        case Kind::Strong: format.setFontWeight(QFont::Bold); break;
        case Kind::Strikethrough: format.setFontStrikeOut(true); break;
        default: break;
        }
        for (int child : node.children)
            inlines(child, format);
    }

    const MarkdownTree &tree;
    const Theme::Colors &colors;
    QTextCursor cursor;
    qreal indentWidth;
    bool fresh = true; // the cursor's block is empty and no block's yet
    Entry entry;
    QTextCharFormat text;
    QTextCharFormat muted;
    // The last ordered list of each container and level.
    QHash<QPair<int, int>, QTextList *> lastOrdered;
};

} // namespace

AnswerView::AnswerView(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    // The browser then only reports a click through anchorClicked and never moves to the address
    // itself; the handler below decides what happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The width comes from the layout alone, and the height from setFixedHeight() in fitHeight().
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse);
    // Keyboard focus stays with the terminal unless the user clicks here.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    document()->setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // showPlain() leaves the Markdown null, so there is nothing to render again while plain
        // text is shown.
        if (url == reasoningAddress() && !markdown.isNull()) {
            showReasoning = !showReasoning;
            render();
        } else if (isWebAddress(url)) {
            QDesktopServices::openUrl(url);
        }
    });
    // Catches changes of height that come from the layout itself. During a rendering fitHeight()
    // returns at once, and render() calls it at the end.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AnswerView::fitHeight);
}

AnswerView::~AnswerView() = default;

bool AnswerView::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A host is required as well, so a bare "http:" without one is refused, like any other scheme.
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QUrl AnswerView::reasoningAddress()
{
    return QUrl(QStringLiteral("about:reasoning"));
}

QVariant AnswerView::loadResource(int, const QUrl &)
{
    // Nothing an answer names is fetched: no local file, no network.
    return QVariant();
}

void AnswerView::renderMarkdown(QTextDocument *document, const QString &markdown, bool dark,
                                bool showReasoning)
{
    const AnswerText::Parts parts = AnswerText::split(markdown);
    document->clear();
    // Has to come before the Writer is built, which copies the value for the margins of frames and
    // tables.
    document->setIndentWidth(IndentWidth);
    // One change for the layout, not one per block.
    QTextCursor edit(document);
    // The edit block counts for the whole document, so it also covers what the Writer does through
    // its own cursor.
    edit.beginEditBlock();
    const MarkdownTree tree = MarkdownTree::parse(parts.answer);
    Writer writer(document, tree, Theme::colors(dark));
    if (!parts.reasoning.isEmpty())
        writer.reasoning(parts.reasoning, showReasoning);
    writer.write();
    // Called after the last block, as only then is it known that the block behind a closing table
    // or frame stays empty.
    writer.finish();
    edit.endEditBlock();
}

void AnswerView::applyColors(bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    // Covers the text that carries no colour of its own; the Writer sets colours explicitly on
    // what it inserts.
    setStyleSheet(
        QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; }")
            .arg(colors.text.name()));
}

void AnswerView::render()
{
    // One height for the whole rendering, not one per block on the way.
    rendering = true;
    // The fold state is passed along and showMarkdown() does not reset it, so reasoning that was
    // opened stays open while an answer grows.
    renderMarkdown(document(), markdown, dark, showReasoning);
    rendering = false;
    fitHeight();
}

void AnswerView::showMarkdown(const QString &markdown, bool dark)
{
    // The same text in the same theme is not laid out again. An empty document is rendered in any
    // case, as the initial member values could equal the first arguments.
    if (markdown == this->markdown && dark == this->dark && !document()->isEmpty())
        return;
    applyColors(dark);
    this->markdown = markdown;
    this->dark = dark;
    render();
}

void AnswerView::showPlain(const QString &text, bool monospace, bool dark)
{
    applyColors(dark);
    // Null marks the view as showing plain text; the click handler checks for it.
    markdown = QString();
    document()->clear();
    QTextCursor cursor(document());
    QTextCharFormat format;
    if (monospace) {
        format.setFont(Theme::monospaceFont());
        format.setFontFixedPitch(true);
    }
    format.setForeground(Theme::colors(dark).text);
    cursor.insertText(text, format);
    fitHeight();
}

void AnswerView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void AnswerView::fitHeight()
{
    // Sizes reported in the middle of a rendering belong to a half-built document and would make
    // the view jump.
    if (rendering)
        return;
    // Rounded up, because cutting off a fraction would clip the last line: 100.2 becomes 101. The
    // frame counts at the top and the bottom.
    int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    // Setting the height causes a resize, which leads back here; the comparison ends that round.
    // An empty text still gets the height of one line.
    if (height != this->height())
        setFixedHeight(std::max(height, fontMetrics().height()));
}

QSize AnswerView::sizeHint() const
{
    // Reports the height that fitHeight() last set, so the layout is asked for exactly that.
    return QSize(200, height());
}

QSize AnswerView::minimumSizeHint() const
{
    return QSize(50, height());
}
