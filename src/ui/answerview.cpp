/*
 * Shows an answer, as Markdown or plain text, in a browser widget that grows to the height of its
 * content and leaves vertical scrolling to whatever encloses it. renderMarkdown() has Qt parse the
 * text, restyles the result in place, then writes out link addresses and image names; it needs
 * only a document, so it also works without the widget. New content and resizing both lead to
 * fitHeight(), which sets the height. Clicked links go to the desktop only if isWebAddress()
 * accepts them.
 */
#include "answerview.h"

#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Either property is enough, and only its presence counts: a code block that names no language is
// still recognised.
bool isCodeBlock(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    return format.hasProperty(QTextFormat::BlockCodeFence)
           || format.hasProperty(QTextFormat::BlockCodeLanguage);
}

bool isCodeSpan(const QTextCharFormat &format)
{
    return format.fontFixedPitch() || format.fontStyleHint() == QFont::TypeWriter;
}

// A piece of text to put after a fragment: a link's address, or what an
// image stands for.
struct Addition
{
    // Counted in the document as it stands before any addition is applied.
    int position;
    int length; // of the text it replaces, 0 to insert
    QString text;
    QTextCharFormat format;
};

} // namespace

AnswerView::AnswerView(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    // Keeps the browser from following a link itself, which would replace the answer with the
    // link's target. anchorClicked() is still emitted and handled below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                            | Qt::LinksAccessibleByMouse);
    // Keyboard focus stays with the terminal unless the user clicks here.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (isWebAddress(url))
            QDesktopServices::openUrl(url);
    });
    // Tied to the layout of the present document. The show methods refill that document;
    // installing another with setDocument() would lose this connection.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AnswerView::fitHeight);
}

AnswerView::~AnswerView() = default;

// Needs a host as well as the scheme, so file: and mailto: links and relative ones are refused.
bool AnswerView::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QVariant AnswerView::loadResource(int, const QUrl &)
{
    // Nothing an answer names is fetched: no local file, no network.
    return QVariant();
}

// Works in two passes. The first only changes formats, which moves no text, and notes the
// additions; the second inserts them. Inserting during the walk would shift the positions still to
// be visited.
void AnswerView::renderMarkdown(QTextDocument *document, const QString &markdown, bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    // Replaces the document's former content. With MarkdownNoHTML, tags in the answer are not
    // interpreted as HTML.
    document->setMarkdown(markdown,
                          QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                          | QTextDocument::MarkdownNoHTML));
    const QFont mono = Theme::monospaceFont();

    QList<Addition> additions;
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const bool code = isCodeBlock(block);
        if (code) {
            QTextBlockFormat format = block.blockFormat();
            format.setBackground(colors.codeBackground);
            // Code lines are not wrapped; a long one brings up the horizontal scroll bar, which
            // fitHeight() allows for.
            format.setNonBreakableLines(true);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            bool touched = false;
            if (code || isCodeSpan(format)) {
                // Only properties set explicitly in mono are taken over; the fragment keeps its
                // own values for the rest.
                format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                format.setFontFamily(mono.family());
                format.setFontFixedPitch(true);
                format.setForeground(code ? colors.codeText : colors.inlineCodeText);
                format.setBackground(colors.codeBackground);
                touched = true;
            }
            // Comes after the code step, so a link inside code gets the link colour but keeps the
            // code background.
            if (format.isAnchor()) {
                format.setForeground(colors.link);
                format.setFontUnderline(true);
                touched = true;
                const QString href = format.anchorHref();
                // A link whose text is its address is not given it twice. For "see docs" with
                // "docs" linked, the fragment starts at 4 and is 4 long, so the address goes in at
                // 8, after the word.
                if (!href.isEmpty() && fragment.text() != href) {
                    // A fresh format, so the added address is neither underlined nor part of the
                    // link.
                    QTextCharFormat plain;
                    plain.setForeground(colors.muted);
                    additions.append({fragment.position() + fragment.length(), 0,
                                      QStringLiteral(" (%1)").arg(href), plain});
                }
            }
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                QTextCharFormat plain;
                plain.setForeground(colors.muted);
                additions.append({fragment.position(), fragment.length(),
                                  QStringLiteral("[image: %1]").arg(image.name()), plain});
                // The image's characters will be replaced by the note, so formatting them is
                // pointless.
                continue;
            }
            if (touched) {
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(),
                                   QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
    // From the end, so earlier positions stay right.
    std::sort(additions.begin(), additions.end(),
              [](const Addition &a, const Addition &b) { return a.position > b.position; });
    for (const Addition &addition : qAsConst(additions)) {
        // Also drops the selection left by the previous round. A length above 0 then selects the
        // image, which insertText() replaces; with length 0 it merely inserts.
        cursor.setPosition(addition.position);
        if (addition.length > 0)
            cursor.setPosition(addition.position + addition.length, QTextCursor::KeepAnchor);
        cursor.insertText(addition.text, addition.format);
    }
}

void AnswerView::applyColors(bool dark)
{
    const Theme::Colors &colors = Theme::colors(dark);
    setStyleSheet(
        QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; }")
            .arg(colors.text.name()));
}

// The colours are written into the document's formats, so a change of theme needs another call
// with the text.
void AnswerView::showMarkdown(const QString &markdown, bool dark)
{
    applyColors(dark);
    renderMarkdown(document(), markdown, dark);
    fitHeight();
}

void AnswerView::showPlain(const QString &text, bool monospace, bool dark)
{
    applyColors(dark);
    document()->clear();
    QTextCursor cursor(document());
    QTextCharFormat format;
    if (monospace) {
        format.setFont(Theme::monospaceFont());
        format.setFontFixedPitch(true);
    }
    format.setForeground(Theme::colors(dark).text);
    // Inserted literally: Markdown signs and tags show as typed.
    cursor.insertText(text, format);
    fitHeight();
}

void AnswerView::resizeEvent(QResizeEvent *event)
{
    // The base class lays the text out for the new width first; only then does the document's
    // height fit it.
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void AnswerView::fitHeight()
{
    // Rounded up so that the last line is not clipped: a document 100.2 high with frame width 0
    // gives 101, and a visible scroll bar 14 high makes it 115.
    int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->sizeHint().height();
    // setFixedHeight() can bring on another resizeEvent() and so another call of this method; the
    // comparison ends that cycle. An empty text still gets the height of one line.
    if (height != this->height())
        setFixedHeight(std::max(height, fontMetrics().height()));
}

QSize AnswerView::sizeHint() const
{
    // The height is the one fitHeight() set, so a layout is asked for room for the whole text.
    return QSize(200, height());
}

QSize AnswerView::minimumSizeHint() const
{
    return QSize(50, height());
}
