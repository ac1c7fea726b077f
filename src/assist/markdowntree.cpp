/*
 * Has md4c parse a Markdown text and keeps what it reports as nodes in one array, linked by index.
 * The text is first encoded as UTF-8; md4c then calls the C callbacks, which cast their user data
 * back to the MarkdownBuilder and forward to it. The builder holds a stack of open containers:
 * entering one pushes it, leaving pops it, and text lands in the one on top. It only refers to the
 * array and the UTF-8 bytes, so both must outlive the md_parse call.
 */
#include "markdowntree.h"

#include <QByteArray>

#include <md4c.h>

#include <array>
#include <cstring>

namespace {

using Kind = MarkdownTree::Kind;

// Named character references a model writes; any other name stays as
// written, as an unknown one would in a browser.
struct Entity
{
    const char *name;
    // One UTF-16 unit, so a character above U+FFFF cannot be listed here.
    char16_t value;
};
// The size must match the rows: a larger one would leave entries with a null name.
const std::array<Entity, 40> Entities = {{
    {"amp", u'&'},        {"lt", u'<'},          {"gt", u'>'},          {"quot", u'"'},
    {"apos", u'\''},      {"nbsp", u'\u00a0'},   {"copy", u'\u00a9'},   {"reg", u'\u00ae'},
    {"trade", u'\u2122'}, {"hellip", u'\u2026'}, {"mdash", u'\u2014'},  {"ndash", u'\u2013'},
    {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'},  {"ldquo", u'\u201c'},  {"rdquo", u'\u201d'},
    {"laquo", u'\u00ab'}, {"raquo", u'\u00bb'},  {"bull", u'\u2022'},   {"middot", u'\u00b7'},
    {"deg", u'\u00b0'},   {"times", u'\u00d7'},  {"divide", u'\u00f7'}, {"plusmn", u'\u00b1'},
    {"larr", u'\u2190'},  {"rarr", u'\u2192'},   {"uarr", u'\u2191'},   {"darr", u'\u2193'},
    {"harr", u'\u2194'},  {"rArr", u'\u21d2'},   {"le", u'\u2264'},     {"ge", u'\u2265'},
    {"ne", u'\u2260'},    {"euro", u'\u20ac'},   {"pound", u'\u00a3'},  {"yen", u'\u00a5'},
    {"cent", u'\u00a2'},  {"sect", u'\u00a7'},   {"para", u'\u00b6'},   {"check", u'\u2713'},
}};

// "&name;", "&#123;" or "&#x1F600;" as the character it stands for.
QString decodeEntity(const char *text, unsigned size)
{
    // The bytes include the leading "&" and the closing ";", which the offsets below cut off.
    const QByteArray raw(text, int(size));
    if (raw.size() > 3 && raw.at(1) == '#') {
        const bool hex = raw.at(2) == 'x' || raw.at(2) == 'X';
        bool ok = false;
        // "&#x1F600;" has 9 bytes, so mid(3, 5) gives "1F600"; "&#123;" has 6, so mid(2, 3) gives
        // "123".
        const uint code
            = raw.mid(hex ? 3 : 2, raw.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Numbers that overflow, zero, values past the end of Unicode and lone surrogates become
        // the replacement character.
        if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
            return QString(QChar(0xfffd));
        // A code above U+FFFF, such as 1F600, needs two QChars, which fromUcs4 makes.
        return QString::fromUcs4(&code, 1);
    }
    const QByteArray name = raw.mid(1, raw.size() - 2);
    for (const Entity &entity : Entities) {
        // Case counts: "rarr" and "rArr" are different arrows.
        if (name == entity.name)
            return QString(QChar(entity.value));
    }
    return QString::fromUtf8(raw);
}

QString attribute(const MD_ATTRIBUTE &a)
{
    QString out;
    // md4c leaves an empty attribute without its tables.
    if (a.size == 0 || !a.text || !a.substr_offsets || !a.substr_types)
        return out;
    // The offsets have one entry more than the types, and that last one equals the size. It ends
    // the loop and makes i + 1 readable for the last piece. "a&amp;b" has offsets 0, 1, 6, 7 and
    // comes out as "a&b".
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const char *piece = a.text + a.substr_offsets[i];
        const unsigned size = a.substr_offsets[i + 1] - a.substr_offsets[i];
        switch (a.substr_types[i]) {
        case MD_TEXT_ENTITY: out += decodeEntity(piece, size); break;
        case MD_TEXT_NULLCHAR: out += QChar(0); break;
        default: out += QString::fromUtf8(piece, int(size)); break;
        }
    }
    return out;
}

// Unpaired surrogates have no UTF-8 form: they become NULs, which no button
// takes and the view shows as U+FFFD.
QByteArray utf8(const QString &text)
{
    QString copy = text;
    for (int i = 0; i < copy.size(); ++i) {
        const QChar c = copy.at(i);
        // A proper pair is stepped over whole; otherwise its second half would be taken for an
        // unpaired one.
        if (c.isHighSurrogate() && i + 1 < copy.size() && copy.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            copy[i] = QChar(0);
    }
    return copy.toUtf8();
}

} // namespace

// Turns md4c's events into nodes.
struct MarkdownBuilder
{
    // Must already hold the document at index 0, where the path below starts.
    QVector<MarkdownTree::Node> &nodes;
    // The bytes md4c reads, kept to tell its pointers into them from pointers to its own strings.
    const QByteArray &source;
    QVector<int> open{0}; // the path from the document to the current node
    int skipped = 0;      // containers left out below MaxDepth

    int current() const { return open.last(); }

    // Appends a node as the last child of the current one. It returns an index because the append
    // may move the array, which invalidates references to nodes taken earlier.
    int add(Kind kind)
    {
        const int index = nodes.size();
        MarkdownTree::Node node;
        node.kind = kind;
        nodes.append(node);
        nodes[current()].children.append(index);
        return index;
    }

    void enter(Kind kind, void *detail)
    {
        // The path counts the document too, so 48 nested containers are kept and the 49th is
        // skipped. A skipped one is not pushed, so what it holds goes to the deepest container
        // kept.
        if (open.size() > MarkdownTree::MaxDepth) {
            ++skipped;
            return;
        }
        const int index = add(kind);
        // Taken only after add(), and valid to the end because nothing below appends a node.
        MarkdownTree::Node &node = nodes[index];
        switch (kind) {
        case Kind::BulletList: {
            const auto *d = static_cast<MD_BLOCK_UL_DETAIL *>(detail);
            node.tight = d->is_tight != 0;
            node.mark = QLatin1Char(d->mark);
            break;
        }
        case Kind::OrderedList: {
            const auto *d = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
            node.tight = d->is_tight != 0;
            // Nine digits are the most CommonMark allows in a list number, and they fit an int.
            node.number = int(qMin(d->start, 999999999u));
            node.mark = QLatin1Char(d->mark_delimiter);
            break;
        }
        case Kind::Item: {
            const auto *d = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            // An item that is no task keeps a null mark, which differs from the blank of an open
            // task; "X" is stored as "x".
            if (d->is_task)
                node.mark = d->task_mark == ' ' ? QLatin1Char(' ') : QLatin1Char('x');
            break;
        }
        case Kind::Heading:
            node.number = int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            break;
        case Kind::CodeBlock: {
            const auto *d = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
            node.fenced = d->fence_char != 0;
            node.language = attribute(d->lang);
            break;
        }
        // md4c describes header cells and body cells with the same struct.
        case Kind::HeaderCell:
        case Kind::Cell:
            switch (static_cast<MD_BLOCK_TD_DETAIL *>(detail)->align) {
            case MD_ALIGN_LEFT: node.align = MarkdownTree::Align::Left; break;
            case MD_ALIGN_CENTER: node.align = MarkdownTree::Align::Center; break;
            case MD_ALIGN_RIGHT: node.align = MarkdownTree::Align::Right; break;
            default: break;
            }
            break;
        case Kind::Link:
            node.text = attribute(static_cast<MD_SPAN_A_DETAIL *>(detail)->href);
            break;
        case Kind::Image:
            node.text = attribute(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src);
            break;
        default: break;
        }
        open.append(index);
    }

    void leave()
    {
        // Skipped containers are the innermost, so they close first: with two skipped, the next
        // two leaves only count down and the third pops the path. The document itself is never
        // popped.
        if (skipped > 0)
            --skipped;
        else if (open.size() > 1)
            open.removeLast();
    }

    // Adjacent pieces of text are one node.
    void addText(Kind kind, const QString &text)
    {
        const QVector<int> &children = nodes[current()].children;
        // Entities and NULs arrive as pieces of their own, so "a &lt; b" comes in three parts and
        // ends as one node. A break or a span in between starts a new one.
        if (!children.isEmpty() && nodes[children.last()].kind == kind && kind == Kind::Text) {
            nodes[children.last()].text += text;
            return;
        }
        // The add may move the array, so the children reference above must not be used from here
        // on.
        nodes[add(kind)].text = text;
    }

    void text(MD_TEXTTYPE type, const char *text, unsigned size)
    {
        // Adding a node can invalidate this reference, so each branch that adds one returns
        // without touching it again.
        MarkdownTree::Node &here = nodes[current()];
        switch (type) {
        case MD_TEXT_CODE:
            if (here.kind == Kind::CodeBlock || here.kind == Kind::Code) {
                // A line break inside inline code comes as a blank of md4c's own.
                if (here.kind == Kind::Code
                    && (text < source.constData() || text >= source.constData() + source.size()))
                    here.multiline = true;
                here.text += QString::fromUtf8(text, int(size));
                return;
            }
            // Reached when the code container itself was skipped for depth: its characters are
            // kept as plain text.
            addText(Kind::Text, QString::fromUtf8(text, int(size)));
            return;
        case MD_TEXT_NULLCHAR:
            if (here.kind == Kind::CodeBlock || here.kind == Kind::Code)
                here.text += QChar(0);
            else
                addText(Kind::Text, QString(QChar(0)));
            return;
        case MD_TEXT_BR: add(Kind::LineBreak); return;
        case MD_TEXT_SOFTBR: add(Kind::SoftBreak); return;
        case MD_TEXT_ENTITY: addText(Kind::Text, decodeEntity(text, size)); return;
        default: addText(Kind::Text, QString::fromUtf8(text, int(size))); return;
        }
    }
};

namespace {

// The builder casts the detail pointer by the Kind chosen here, so a block may only map to a Kind
// whose struct md4c passes for it. Paragraph, the fallback, reads no detail.
Kind blockKind(MD_BLOCKTYPE type)
{
    switch (type) {
    case MD_BLOCK_QUOTE: return Kind::Quote;
    case MD_BLOCK_UL: return Kind::BulletList;
    case MD_BLOCK_OL: return Kind::OrderedList;
    case MD_BLOCK_LI: return Kind::Item;
    case MD_BLOCK_HR: return Kind::Rule;
    case MD_BLOCK_H: return Kind::Heading;
    case MD_BLOCK_CODE: return Kind::CodeBlock;
    case MD_BLOCK_TABLE: return Kind::Table;
    case MD_BLOCK_THEAD: return Kind::TableHead;
    case MD_BLOCK_TBODY: return Kind::TableBody;
    case MD_BLOCK_TR: return Kind::Row;
    case MD_BLOCK_TH: return Kind::HeaderCell;
    case MD_BLOCK_TD: return Kind::Cell;
    default: return Kind::Paragraph; // paragraphs, and raw HTML blocks were they on
    }
}

Kind spanKind(MD_SPANTYPE type)
{
    switch (type) {
    case MD_SPAN_EM: return Kind::Emphasis;
    case MD_SPAN_STRONG: return Kind::Strong;
    case MD_SPAN_A: return Kind::Link;
    case MD_SPAN_IMG: return Kind::Image;
    case MD_SPAN_CODE: return Kind::Code;
    case MD_SPAN_DEL: return Kind::Strikethrough;
    default: return Kind::Emphasis; // extensions that are not turned on
    }
}

MarkdownBuilder &builder(void *userdata)
{
    return *static_cast<MarkdownBuilder *>(userdata);
}

int enterBlock(MD_BLOCKTYPE type, void *detail, void *userdata)
{
    // The document node exists before parsing starts, so neither its enter nor its leave may reach
    // the builder.
    if (type != MD_BLOCK_DOC)
        builder(userdata).enter(blockKind(type), detail);
    // Any other value would make md4c stop parsing.
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void *, void *userdata)
{
    if (type != MD_BLOCK_DOC)
        builder(userdata).leave();
    return 0;
}

int enterSpan(MD_SPANTYPE type, void *detail, void *userdata)
{
    builder(userdata).enter(spanKind(type), detail);
    return 0;
}

int leaveSpan(MD_SPANTYPE, void *, void *userdata)
{
    // The type is not needed: spans nest, so the one that ends is the last one entered.
    builder(userdata).leave();
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    builder(userdata).text(type, text, size);
    return 0;
}

} // namespace

MarkdownTree MarkdownTree::parse(const QString &markdown)
{
    MarkdownTree tree;
    // A default node is of kind Document; it becomes the root at index 0.
    tree.nodes.append(Node());
    const QByteArray source = utf8(markdown);
    MarkdownBuilder build{tree.nodes, source};
    MD_PARSER parser;
    // Leaves the callbacks not set below null and the ABI version at 0, the value md4c expects.
    std::memset(&parser, 0, sizeof parser);
    // GitHub's dialect without its e-mail and www. links, whose addresses
    // (mailto:…, http://www.…) are not the text they show.
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS
                   | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    // The size is that of the UTF-8 bytes, not of the QString.
    md_parse(source.constData(), MD_SIZE(source.size()), &parser, &build);
    return tree;
}
