#pragma once

#include <QTextBrowser>

class QUrl;

// A read-only text view that is as tall as its text, for the cards of the
// assistant panel: an answer rendered from Markdown, or plain text such as an
// error. An answer comes from a model that read untrusted output, so nothing
// in it is loaded or opened by itself: raw HTML shows as text, images show as
// their address, and a link shows its address beside its text and opens in
// the browser only when clicked, and only for http and https. A thinking
// model's reasoning shows folded under "Reasoning", opened by a click.
//
// The document is built from the answer's CommonMark tree (MarkdownTree):
// the same text always gives the same blocks, so an answer that grows (as
// it streams) keeps the blocks of what it already showed, and the view
// takes its new height once per rendering.
class AnswerView final : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerView)

public:
    explicit AnswerView(QWidget *parent = nullptr);
    ~AnswerView() override;

    void showMarkdown(const QString &markdown, bool dark);
    void showPlain(const QString &text, bool monospace, bool dark);

    // The document an answer renders to, decorated for the theme, its
    // reasoning folded or shown.
    static void renderMarkdown(QTextDocument *document, const QString &markdown, bool dark,
                               bool showReasoning = false);
    // Whether a click on this address may open it.
    static bool isWebAddress(const QUrl &url);
    // The address of the "Reasoning" line, which folds and opens it.
    static QUrl reasoningAddress();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void fitHeight();
    void applyColors(bool dark);

    QString markdown;
    bool dark = true;
    bool showReasoning = false;
    bool rendering = false;
};
