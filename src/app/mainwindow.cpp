#include "mainwindow.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "assist/analysisprompt.h"
#include "core/settingsmanager.h"
#include "core/updatechecker.h"
#include "detect/errordetector.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "ui/aipanel.h"
#include "ui/feedbackdialog.h"
#include "ui/settingsdialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <array>

#ifdef __x86_64__
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int MaxCommandHistory = 50;
constexpr int MaxCaptionLength = 30;
constexpr int MaxDirectoryLength = 50;
constexpr int DropZoneShowDistance = 30;
constexpr int DropZoneMoveDistance = 50;

const std::array<QLatin1String, 19> &historyCommandWords()
{
    static const std::array<QLatin1String, 19> words{
        QLatin1String("npm"),    QLatin1String("yarn"), QLatin1String("pip"),
        QLatin1String("python"), QLatin1String("node"), QLatin1String("git"),
        QLatin1String("cd"),     QLatin1String("ls"),   QLatin1String("pwd"),
        QLatin1String("mkdir"),  QLatin1String("rm"),   QLatin1String("cp"),
        QLatin1String("mv"),     QLatin1String("cat"),  QLatin1String("vim"),
        QLatin1String("nano"),   QLatin1String("code"), QLatin1String("docker"),
        QLatin1String("kubectl")};
    return words;
}

// Whether some command word begins with this character.
bool startsLikeCommandWord(QChar c)
{
    static const std::array<bool, 128> firsts = [] {
        std::array<bool, 128> table{};
        for (const QLatin1String &word : historyCommandWords())
            table[uchar(word.at(0).toLatin1()) & 0x7f] = true;
        return table;
    }();
    return c.unicode() < 128 && firsts[c.unicode()];
}

// Calls take(start, end, hasPromptSign) for every line of the text, split
// at line feeds with empty parts kept, in order. Heavy output comes in
// batches of thousands of lines, nearly all of them plain output: one pass
// compares a block of characters with the line feed and both prompt signs
// ("$", "#") at once and, where a block holds a line feed, walks its bit
// masks rather than its characters.
struct LineSplitter
{
    const ushort *units;
    int length;
    int lineStart = 0;
    bool sign = false;

    // Masks of one block at position i, two bits per character as the
    // processor's byte masks give them.
    template<typename Take> void block(int i, unsigned feeds, unsigned signs, Take &take)
    {
        while (feeds) {
            const int bit = __builtin_ctz(feeds);
            if (signs & ((1u << bit) - 1))
                sign = true;
            const int at = i + bit / 2;
            take(lineStart, at, sign);
            lineStart = at + 1;
            sign = false;
            // Drop everything up to and including this line feed.
            const unsigned passed = bit + 2 >= 32 ? ~0u : (1u << (bit + 2)) - 1;
            feeds &= ~passed;
            signs &= ~passed;
        }
        if (signs)
            sign = true;
    }

    template<typename Take> void step(int i, Take &take)
    {
        const ushort u = units[i];
        if (u == '\n') {
            take(lineStart, i, sign);
            lineStart = i + 1;
            sign = false;
        } else if (u == '$' || u == '#') {
            sign = true;
        }
    }
};

#ifdef __x86_64__
bool hasAvx2()
{
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

// Sixteen characters at a time; returns where it stopped.
template<typename Take>
__attribute__((target("avx2"))) int splitLinesAvx2(LineSplitter &splitter, Take &take)
{
    const __m256i feed = _mm256_set1_epi16('\n');
    const __m256i dollar = _mm256_set1_epi16('$');
    const __m256i hash = _mm256_set1_epi16('#');
    int i = 0;
    for (; i + 16 <= splitter.length; i += 16) {
        const __m256i block
            = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(splitter.units + i));
        const __m256i feeds = _mm256_cmpeq_epi16(block, feed);
        const __m256i signs
            = _mm256_or_si256(_mm256_cmpeq_epi16(block, dollar), _mm256_cmpeq_epi16(block, hash));
        if (_mm256_testz_si256(_mm256_or_si256(feeds, signs), _mm256_or_si256(feeds, signs)))
            continue;
        splitter.block(i, unsigned(_mm256_movemask_epi8(feeds)),
                       unsigned(_mm256_movemask_epi8(signs)), take);
    }
    return i;
}
#endif

template<typename Take> void forEachLine(const QString &text, Take take)
{
    LineSplitter splitter{text.utf16(), text.size()};
    int i = 0;
#ifdef __x86_64__
    if (hasAvx2())
        i = splitLinesAvx2(splitter, take);
#endif
#ifdef __SSE2__
    const __m128i feed = _mm_set1_epi16('\n');
    const __m128i dollar = _mm_set1_epi16('$');
    const __m128i hash = _mm_set1_epi16('#');
    for (; i + 8 <= splitter.length; i += 8) {
        const __m128i block
            = _mm_loadu_si128(reinterpret_cast<const __m128i *>(splitter.units + i));
        const __m128i feeds = _mm_cmpeq_epi16(block, feed);
        const __m128i signs
            = _mm_or_si128(_mm_cmpeq_epi16(block, dollar), _mm_cmpeq_epi16(block, hash));
        const unsigned feedBits = unsigned(_mm_movemask_epi8(feeds));
        const unsigned signBits = unsigned(_mm_movemask_epi8(signs));
        if (feedBits | signBits)
            splitter.block(i, feedBits, signBits, take);
    }
#endif
    for (; i < splitter.length; ++i)
        splitter.step(i, take);
    take(splitter.lineStart, splitter.length, splitter.sign);
}

QString shortenedCaption(const QString &title)
{
    if (title.size() <= MaxCaptionLength)
        return title;
    return title.left(MaxCaptionLength - 3) + QStringLiteral("...");
}

// The text a tab shows for a title: shortened, and with "&" doubled so that
// the tab bar shows it rather than taking it for a mnemonic ("R&D" would
// show "RD" and make Alt+D switch tabs).
QString tabCaption(const QString &title)
{
    QString caption = shortenedCaption(title);
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

// A key shown beside a menu entry that does not hold the key itself: a
// second action holding it would make the key ambiguous, and Qt would then
// run neither.
QString keyHint(const QKeySequence &keys)
{
    return keys.isEmpty() ? QString() : QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

QPalette themePalette(bool dark)
{
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(53, 53, 53));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(25, 25, 25));
        palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
        // A dark tip with light text, readable against the dark window.
        palette.setColor(QPalette::ToolTipBase, QColor(32, 32, 32));
        palette.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, QColor(42, 130, 218));
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(QPalette::HighlightedText, Qt::black);
    } else {
        palette.setColor(QPalette::Window, QColor(240, 240, 240));
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
        palette.setColor(QPalette::ToolTipBase, Qt::white);
        palette.setColor(QPalette::ToolTipText, Qt::black);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Button, QColor(240, 240, 240));
        palette.setColor(QPalette::ButtonText, Qt::black);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, QColor(0, 0, 255));
        palette.setColor(QPalette::Highlight, QColor(76, 163, 224));
        palette.setColor(QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

QFont terminalFont(const SettingsManager *settings)
{
    return QFont(settings->fontFamily(), settings->fontSize(), -1, false);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillon"));
    resize(1200, 700);

    updateChecker = new UpdateChecker(this);
    connect(updateChecker, &UpdateChecker::updateAvailable, this, &MainWindow::onUpdateAvailable);

    setupStatusBar();
    setupUI();
    createMenuBar();

    errorDetector = new ErrorDetector(this);

    setupAIProviders();

    auto *settings = SettingsManager::instance();
    connect(settings, &SettingsManager::settingsChanged, this, &MainWindow::onSettingsChanged);
    connect(settings, &SettingsManager::fontChanged, this, &MainWindow::onSettingsChanged);

    connectSignals();
    onSettingsChanged();

    if (settings->value(QStringLiteral("app/firstLaunch"), true).toBool()) {
        QTimer::singleShot(500, this, &MainWindow::showWelcomeMessage);
        settings->setValue(QStringLiteral("app/firstLaunch"), false);
    }

    QTimer::singleShot(3000, Qt::CoarseTimer, this, [this] {
        if (updateChecker)
            updateChecker->checkForUpdates();
    });

    createDropZones();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------
// Construction

void MainWindow::setupUI()
{
    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *splitter = new QSplitter(Qt::Horizontal, this);

    tabWidget = new QTabWidget(this);
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setDocumentMode(false);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->tabBar()->installEventFilter(this);

    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::onCloseTab);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);

    createNewTab();

    const int plusIndex = tabWidget->addTab(new QWidget(tabWidget), QStringLiteral("+"));
    tabWidget->tabBar()->setTabButton(plusIndex, QTabBar::LeftSide, nullptr);
    tabWidget->tabBar()->setTabButton(plusIndex, QTabBar::RightSide, nullptr);
    tabWidget->setTabToolTip(plusIndex, QStringLiteral("New Tab (Ctrl+T)"));

    connect(tabWidget->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == tabWidget->count() - 1)
            createNewTab();
    });
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        const int count = tabWidget->count();
        if (index == count - 1 && count > 1)
            tabWidget->setCurrentIndex(count - 2);
    });
    connect(tabWidget->tabBar(), &QTabBar::tabMoved, this, &MainWindow::onTabMoved);

    aiPanel = new AIPanel(this);

    splitter->addWidget(tabWidget);
    splitter->addWidget(aiPanel);
    splitter->setSizes({700, 300});
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);

    layout->addWidget(splitter);
    setCentralWidget(central);
}

void MainWindow::setupStatusBar()
{
    auto *bar = new QStatusBar(this);
    setStatusBar(bar);

    statusLabel = new QLabel(QStringLiteral("Ready"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Commands, search words and directory names are shown as typed, never
    // taken for markup.
    statusLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(statusLabel, 0);

    directoryLabel = new QLabel(this);
    directoryLabel->setObjectName(QStringLiteral("directoryLabel"));
    directoryLabel->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(directoryLabel, 0);

    providerLabel = new QLabel(QStringLiteral("● LM Studio"), this);
    providerLabel->setObjectName(QStringLiteral("providerLabel"));
    providerLabel->setTextFormat(Qt::PlainText);
    providerLabel->setStyleSheet(QStringLiteral("QLabel { color: green; }"));
    bar->addPermanentWidget(providerLabel, 0);

    auto *refresh = new QTimer(this);
    refresh->setInterval(2000);
    connect(refresh, &QTimer::timeout, this, &MainWindow::updateStatusBar);
    refresh->start();
}

void MainWindow::createMenuBar()
{
    auto *bar = new QMenuBar(this);
    setMenuBar(bar);

    auto addEntry = [this](QMenu *menu, const QString &text, const QString &keys, auto &&slot) {
        QAction *action = menu->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(QKeySequence(keys, QKeySequence::PortableText));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu *file = bar->addMenu(tr("&File"));
    addEntry(file, tr("&New Tab"), QStringLiteral("Ctrl+T"), [this] { onNewTab(); });
    addEntry(file, tr("&Close Tab"), QStringLiteral("Ctrl+W"),
             [this] { onCloseTab(tabWidget->currentIndex()); });
    addEntry(file, tr("&Rename Tab"), QStringLiteral("Ctrl+R"), [this] { onRenameTab(); });
    file->addSeparator();
    clearAction = addEntry(file, tr("Clear Terminal"), QStringLiteral("Ctrl+L"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->clear();
    });
    file->addSeparator();
    addEntry(file, tr("&Quit"), QStringLiteral("Ctrl+Q"), [this] { close(); });

    QMenu *edit = bar->addMenu(tr("&Edit"));
    copyAction = addEntry(edit, tr("&Copy"), QStringLiteral("Ctrl+Shift+C"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->copy();
    });
    pasteAction = addEntry(edit, tr("&Paste"), QStringLiteral("Ctrl+Shift+V"), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->paste();
    });
    selectAllAction = addEntry(edit, tr("Select &All"), QString(), [this] {
        if (TerminalWidget *terminal = activePane())
            terminal->selectAll();
    });
    findAction
        = addEntry(edit, tr("&Find..."), QStringLiteral("Ctrl+F"), [this] { showSearchBar(); });
    // Ctrl+L stays with File's entry; this one only shows it.
    addEntry(edit, tr("C&lear") + keyHint(clearAction->shortcut()), QString(),
             [this] { clearAction->trigger(); });
    edit->addSeparator();
    addEntry(edit, tr("&Settings..."), QStringLiteral("Ctrl+,"), [this] { openSettings(); });

    QMenu *view = bar->addMenu(tr("&View"));
    addEntry(view, tr("Toggle AI Panel"), QStringLiteral("Ctrl+I"), [this] {
        if (aiPanel)
            aiPanel->setVisible(aiPanel->isHidden());
    });
    view->addSeparator();
    addEntry(view, tr("Next Tab"), QStringLiteral("Ctrl+Tab"), [this] {
        const int count = tabWidget->count();
        if (count > 0)
            tabWidget->setCurrentIndex((tabWidget->currentIndex() + 1) % count);
    });
    addEntry(view, tr("Previous Tab"), QStringLiteral("Ctrl+Shift+Tab"), [this] {
        const int count = tabWidget->count();
        if (count > 0)
            tabWidget->setCurrentIndex((tabWidget->currentIndex() + count - 1) % count);
    });
    view->addSeparator();
    splitAboveAction
        = addEntry(view, tr("Split Horizontally"), QStringLiteral("Ctrl+Shift+H"), [this] {
              if (TerminalTab *tab = currentTab())
                  tab->splitWidget()->splitHorizontal();
          });
    splitSideBySideAction
        = addEntry(view, tr("Split Vertically"), QStringLiteral("Ctrl+Shift+D"), [this] {
              if (TerminalTab *tab = currentTab())
                  tab->splitWidget()->splitVertical();
          });
    closePaneAction = addEntry(view, tr("Close Pane"), QStringLiteral("Ctrl+Shift+W"), [this] {
        if (TerminalTab *tab = currentTab())
            tab->splitWidget()->closePane();
    });
    view->addSeparator();
    addEntry(view, tr("Command History"), QStringLiteral("Ctrl+H"),
             [this] { showCommandHistory(); });

    QMenu *help = bar->addMenu(tr("&Help"));
    addEntry(help, tr("📝 Send &Feedback..."), QString(), [this] { openFeedbackDialog(); });
    help->addSeparator();
    addEntry(help, tr("&About"), QString(), [this] { showAboutDialog(); });

    setupTabMenus();
}

void MainWindow::setupTabMenus()
{
    QTabBar *tabBar = tabWidget->tabBar();
    tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar, &QWidget::customContextMenuRequested, this, &MainWindow::showTabContextMenu);
    // Runs after the press on "+" has made its tab.
    connect(tabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (freshTab && tabWidget->widget(index) == freshTab) {
            tabMadeByPress = freshTab;
            tabMadeByPressAge.start();
        }
    });
    connect(tabWidget, &QTabWidget::tabBarDoubleClicked, this, [this](int index) {
        // Not on "+", which is no terminal tab.
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(index));
        if (tab && !madeByThisClick(tab))
            renameTab(tab);
    });
}

bool MainWindow::madeByThisClick(TerminalTab *tab) const
{
    return tab && tab == tabMadeByPress
           && tabMadeByPressAge.elapsed() < QApplication::doubleClickInterval();
}

void MainWindow::showTabContextMenu(const QPoint &pos)
{
    QTabBar *tabBar = tabWidget->tabBar();
    QPointer<TerminalTab> tab = qobject_cast<TerminalTab *>(tabWidget->widget(tabBar->tabAt(pos)));
    if (!tab || madeByThisClick(tab))
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("&Rename Tab...")), &QAction::triggered, this, [this, tab] {
        if (tab)
            renameTab(tab);
    });
    QAction *close = menu->addAction(tr("&Close Tab"));
    // The last terminal tab stays.
    close->setEnabled(tabWidget->count() > 2);
    connect(close, &QAction::triggered, this, [this, tab] {
        if (tab)
            onCloseTab(tabWidget->indexOf(tab));
    });
    menu->popup(tabBar->mapToGlobal(pos));
}

void MainWindow::showPaneContextMenu(TerminalTab *tab, TerminalWidget *terminal,
                                     const QPoint &globalPos)
{
    if (!tab || !terminal || tabWidget->indexOf(tab) < 0)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TerminalTab> page(tab);
    QPointer<TerminalWidget> pane(terminal);
    // Each entry runs the window's own entry, on this pane: the click made it
    // the active one, and it is made so again in case that has changed.
    auto addEntry = [this, menu, page, pane](const QString &text, QAction *action) {
        QAction *entry = menu->addAction(text + keyHint(action->shortcut()));
        connect(entry, &QAction::triggered, this, [this, page, pane, action] {
            if (!page || !pane || tabWidget->indexOf(page) < 0)
                return;
            tabWidget->setCurrentWidget(page);
            page->splitWidget()->focusTerminal(pane);
            action->trigger();
        });
        return entry;
    };
    addEntry(tr("&Copy"), copyAction)->setEnabled(terminal->hasSelection());
    addEntry(tr("&Paste"), pasteAction);
    addEntry(tr("Select &All"), selectAllAction);
    addEntry(tr("&Find..."), findAction);
    addEntry(tr("C&lear"), clearAction);
    menu->addSeparator();
    addEntry(tr("Split &Side by Side"), splitSideBySideAction);
    addEntry(tr("Split One A&bove the Other"), splitAboveAction);
    addEntry(tr("Close Pa&ne"), closePaneAction)
        ->setEnabled(tab->splitWidget()->allTerminals().size() > 1);
    menu->popup(globalPos);
}

void MainWindow::connectSignals()
{
    connect(errorDetector, &ErrorDetector::errorDetected, this, &MainWindow::onErrorDetected);
    connect(aiPanel, &AIPanel::commandSelected, this, &MainWindow::onCommandSuggested);

    const std::array<AIService *, 6> clients{lmStudioClient,  ollamaClient,     openAIClient,
                                             anthropicClient, openRouterClient, geminiClient};
    for (AIService *client : clients) {
        connect(client, &AIService::responseReceived, this, &MainWindow::onAIResponse);
        connect(client, &AIService::errorOccurred, this, &MainWindow::onAIError);
    }
}

// ---------------------------------------------------------------------------
// Providers

void MainWindow::setupAIProviders()
{
    lmStudioClient = new LMStudioClient(this);
    ollamaClient = new OllamaClient(this);
    openAIClient = new OpenAIClient(this);
    anthropicClient = new AnthropicClient(this);
    openRouterClient = new OpenRouterClient(this);
    geminiClient = new GeminiClient(this);

    auto *settings = SettingsManager::instance();
    lmStudioClient->setBaseUrl(settings->lmStudioUrl());
    lmStudioClient->setModelName(settings->lmStudioModel());
    ollamaClient->setBaseUrl(settings->ollamaUrl());
    ollamaClient->setModelName(settings->ollamaModel());
    openAIClient->setApiKey(settings->openaiApiKey());
    openAIClient->setModel(QStringLiteral("gpt-4"));
    anthropicClient->setApiKey(settings->anthropicApiKey());
    anthropicClient->setModel(QStringLiteral("claude-3-5-sonnet-20241022"));
    openRouterClient->setApiKey(settings->openrouterApiKey());
    openRouterClient->setModel(QStringLiteral("anthropic/claude-3.5-sonnet"));
    geminiClient->setApiKey(settings->geminiApiKey());
    geminiClient->setModel(QStringLiteral("models/gemini-2.5-flash"));

    selectAIService(settings->aiProvider());

    if (settings->debugMode() && geminiClient->isAvailable()) {
        GeminiClient *client = geminiClient;
        QTimer::singleShot(1000, client, [client] { client->listAvailableModels(); });
    }
}

void MainWindow::selectAIService(const QString &provider)
{
    AIService *requested = nullptr;
    bool matched = true;
    if (provider == QLatin1String("ollama"))
        requested = ollamaClient;
    else if (provider == QLatin1String("openai"))
        requested = openAIClient;
    else if (provider == QLatin1String("anthropic"))
        requested = anthropicClient;
    else if (provider == QLatin1String("openrouter"))
        requested = openRouterClient;
    else if (provider == QLatin1String("gemini"))
        requested = geminiClient;
    else
        matched = false;

    if (matched && requested && requested->isAvailable()) {
        currentService = requested;
        return;
    }
    // Everything else falls back to the local LM Studio server.
    if (lmStudioClient)
        currentService = lmStudioClient;
}

AIService *MainWindow::currentAIService()
{
    return currentService;
}

// ---------------------------------------------------------------------------
// Tabs

TerminalTab *MainWindow::createNewTab()
{
    try {
        auto *tab = new TerminalTab(this);
        const QString title = QStringLiteral("Terminal %1").arg(tabCounter);
        ++tabCounter;
        // Until the shell's folder is known or a title is set.
        tab->setDefaultTitle(title);

        const int count = tabWidget->count();
        const int index
            = tabWidget->insertTab(count == 0 ? 0 : count - 1, tab, tabCaption(tab->title()));
        tabWidget->setCurrentIndex(index);
        connectTabSignals(tab);

        QTimer::singleShot(200, tab, [tab] {
            TerminalWidget *terminal
                = tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
            if (terminal && terminal->termWidget())
                terminal->termWidget()->setFocus(Qt::OtherFocusReason);
        });
        return tab;
    } catch (...) {
        qWarning("Failed to create new tab");
        return nullptr;
    }
}

void MainWindow::onNewTab()
{
    createNewTab();
}

void MainWindow::connectTabSignals(TerminalTab *tab)
{
    if (!tab || !tab->splitWidget() || !tab->splitWidget()->activeTerminal())
        return;

    connect(tab->splitWidget()->activeTerminal(), &TerminalWidget::outputReceived, this,
            &MainWindow::onTerminalOutput);
    connect(tab, &TerminalTab::titleChanged, this, [this, tab](const QString &title) {
        const int index = tabWidget->indexOf(tab);
        if (index >= 0)
            tabWidget->setTabText(index, tabCaption(title));
    });
    freshTab = tab;
    QTimer::singleShot(0, this, [this] { freshTab.clear(); });
    connect(tab->splitWidget(), &SplitTerminalWidget::contextMenuRequested, this,
            [this, tab](TerminalWidget *terminal, const QPoint &globalPos) {
                showPaneContextMenu(tab, terminal, globalPos);
            });
}

TerminalWidget *MainWindow::activePane()
{
    TerminalTab *tab = currentTab();
    return tab && tab->splitWidget() ? tab->splitWidget()->activeTerminal() : nullptr;
}

TerminalTab *MainWindow::currentTab()
{
    if (!tabWidget || tabWidget->count() == 0)
        return nullptr;
    return qobject_cast<TerminalTab *>(tabWidget->currentWidget());
}

void MainWindow::onCloseTab(int index)
{
    const int count = tabWidget->count();
    if (count <= 2)
        return;
    if (index < 0 || index >= count - 1)
        return;
    QWidget *page = tabWidget->widget(index);
    tabWidget->removeTab(index);
    delete page;
}

void MainWindow::onTabChanged(int index)
{
    const int count = tabWidget->count();
    if (index == count - 1 && count > 1) {
        tabWidget->setCurrentIndex(count - 2);
        return;
    }
    updateStatusBar();
    if (TerminalTab *tab = currentTab()) {
        TerminalWidget *terminal = tab->splitWidget()->activeTerminal();
        if (terminal && terminal->termWidget())
            terminal->termWidget()->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::onTabMoved(int from, int to)
{
    if (isMovingTab)
        return;
    const int count = tabWidget->count();
    if (to == count - 1) {
        isMovingTab = true;
        tabWidget->tabBar()->moveTab(to, count - 2);
        isMovingTab = false;
    } else if (from == count - 1) {
        isMovingTab = true;
        tabWidget->tabBar()->moveTab(to, from);
        isMovingTab = false;
    }
}

void MainWindow::onRenameTab()
{
    renameTab(currentTab());
}

void MainWindow::renameTab(TerminalTab *tab)
{
    if (!tab)
        return;
    QPointer<TerminalTab> target(tab);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Rename Tab"), tr("Tab name:"),
                                               QLineEdit::Normal, tab->title(), &ok);
    // The tab may have been closed while the dialog was open.
    if (ok && !text.isEmpty() && target)
        target->setTitle(text);
}

// ---------------------------------------------------------------------------
// From output to analysis

void MainWindow::rememberCommand(const QString &command)
{
    if (command.isEmpty() || commandHistory.contains(command))
        return;
    commandHistory.prepend(command);
    if (commandHistory.size() > MaxCommandHistory)
        commandHistory.removeLast();
}

void MainWindow::onTerminalOutput(const QString &text)
{
    if (text.isEmpty())
        return;

    static const QRegularExpression promptLine(QStringLiteral("[$#]\\s+(.+)$"));

    const QChar *chars = text.constData();
    forEachLine(text, [&](int lineStart, int end, bool hasPromptSign) {
        // Trimming never lengthens a line.
        if (end - lineStart <= 2)
            return;
        int first = lineStart;
        int last = end;
        while (first < last && chars[first].isSpace())
            ++first;
        while (last > first && chars[last - 1].isSpace())
            --last;
        if (last - first <= 2)
            return;
        const QStringRef line(&text, lineStart, end - lineStart);
        const QStringRef trimmed(&text, first, last - first);

        if (hasPromptSign) {
            const QRegularExpressionMatch match = promptLine.match(line);
            if (match.hasMatch()) {
                rememberCommand(match.captured(1).trimmed());
                return;
            }
        }

        if (!startsLikeCommandWord(trimmed.at(0)))
            return;
        for (const QLatin1String &word : historyCommandWords()) {
            const bool fits = trimmed == word
                              || (trimmed.size() > word.size() && trimmed.startsWith(word)
                                  && trimmed.at(word.size()) == QLatin1Char(' '));
            if (fits) {
                rememberCommand(trimmed.toString());
                return;
            }
        }
    });

    QString context;
    if (TerminalTab *tab = currentTab()) {
        if (TerminalWidget *terminal = tab->splitWidget()->activeTerminal())
            context = terminal->getCurrentDirectory();
    }
    errorDetector->processOutput(text, context);
}

void MainWindow::onErrorDetected(const QString &error, const QString &context)
{
    AIService *service = currentAIService();
    const QString name = service ? service->providerName() : QStringLiteral("Unknown");

    if (aiPanel) {
        aiPanel->showError(error);
        aiPanel->showLoading();
    }
    if (statusLabel)
        statusLabel->setText(QStringLiteral("🔍 Analyzing with ") + name + QStringLiteral("..."));
    if (providerLabel) {
        providerLabel->setText(QStringLiteral("⏳ ") + name);
        providerLabel->setStyleSheet(QStringLiteral("QLabel { color: orange; }"));
    }

    const QString prompt = AnalysisPrompt::build(error, context);
    if (service)
        service->sendRequest(prompt);
}

void MainWindow::onAIResponse(const QString &response)
{
    if (aiPanel)
        aiPanel->showAnalysis(response);
    updateStatusBar();
    if (statusLabel)
        statusLabel->setText(QStringLiteral("✅ Analysis complete"));
    if (providerLabel && currentService) {
        providerLabel->setText(QStringLiteral("● ") + currentService->providerName());
        providerLabel->setStyleSheet(QStringLiteral("QLabel { color: green; }"));
    }
    QTimer::singleShot(5000, this, [this] {
        if (statusLabel)
            statusLabel->setText(QStringLiteral("Ready"));
    });
}

void MainWindow::onAIError(const QString &error)
{
    if (aiPanel)
        aiPanel->showAnalysis(QStringLiteral("❌ AI Error:\n\n%1").arg(error));
    if (statusLabel)
        statusLabel->setText(QStringLiteral("❌ AI Error"));
    if (providerLabel) {
        providerLabel->setText(QStringLiteral("⚠️ Connection Issue"));
        providerLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    }
}

void MainWindow::onCommandSuggested(const QString &command)
{
    TerminalTab *tab = currentTab();
    TerminalWidget *terminal = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    QTermWidget *emulator = terminal ? terminal->termWidget() : nullptr;
    if (!emulator)
        return;

    QMessageBox box(QMessageBox::Question, QStringLiteral("Run Suggested Command?"),
                    QStringLiteral("Do you want to run this command?\n\n%1").arg(command),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The command comes from a model: show it as the very text that will run,
    // never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes)
        return;

    // The pane may have gone while the box was open.
    if (!tab || currentTab() != tab || tab->splitWidget()->activeTerminal() != terminal)
        return;
    emulator->sendText(command + QLatin1Char('\n'));
    if (statusLabel)
        statusLabel->setText(QStringLiteral("✅ Executed: ") + command.left(50));
    QTimer::singleShot(3000, this, [this] {
        if (statusLabel)
            statusLabel->setText(QStringLiteral("Ready"));
    });
}

// ---------------------------------------------------------------------------
// Status bar and themes

void MainWindow::updateStatusBar()
{
    TerminalTab *tab = currentTab();
    TerminalWidget *terminal = tab ? tab->splitWidget()->activeTerminal() : nullptr;
    if (!terminal || !directoryLabel)
        return;
    QString directory = terminal->getCurrentDirectory();
    if (directory.isEmpty())
        return;
    if (directory.size() > MaxDirectoryLength)
        directory = QStringLiteral("...") + directory.right(MaxDirectoryLength - 3);
    directoryLabel->setText(QStringLiteral("📁 ") + directory);
}

void MainWindow::applyTheme(const QString &theme)
{
    // Creating a style repolishes every widget; every settings change comes
    // through here, so only do it when the style is not Fusion yet.
    if (QApplication::style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive)
        != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(themePalette(theme == QLatin1String("dark")));
    if (aiPanel)
        aiPanel->updateTheme(theme);
}

void MainWindow::onSettingsChanged()
{
    auto *settings = SettingsManager::instance();
    applyTheme(settings->theme());

    const QFont font = terminalFont(settings);
    const QString scheme = settings->colorScheme();
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto *tab = qobject_cast<TerminalTab *>(tabWidget->widget(i));
        if (!tab || !tab->splitWidget())
            continue;
        TerminalWidget *terminal = tab->splitWidget()->activeTerminal();
        if (!terminal || !terminal->termWidget())
            continue;
        terminal->termWidget()->setTerminalFont(font);
        terminal->termWidget()->setColorScheme(scheme);
    }

    if (lmStudioClient) {
        lmStudioClient->setBaseUrl(settings->lmStudioUrl());
        lmStudioClient->setModelName(settings->lmStudioModel());
    }
    if (ollamaClient) {
        ollamaClient->setBaseUrl(settings->ollamaUrl());
        ollamaClient->setModelName(settings->ollamaModel());
    }
    if (openAIClient)
        openAIClient->setApiKey(settings->openaiApiKey());
    if (anthropicClient)
        anthropicClient->setApiKey(settings->anthropicApiKey());
    if (openRouterClient)
        openRouterClient->setApiKey(settings->openrouterApiKey());
    if (geminiClient)
        geminiClient->setApiKey(settings->geminiApiKey());

    selectAIService(settings->aiProvider());

    if (providerLabel && currentService)
        providerLabel->setText(QStringLiteral("● ") + currentService->providerName());
}

// ---------------------------------------------------------------------------
// Dialogs

void MainWindow::showSearchBar()
{
    // The emulator's own bar: it finds, highlights and scrolls to matches in
    // the scrollback; Escape closes it and the keyboard goes back to the pane.
    if (TerminalWidget *terminal = activePane())
        terminal->showSearchBar();
}

void MainWindow::showCommandHistory()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Command History"));
    dialog.resize(600, 400);

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Recent Commands:"), &dialog));
    auto *list = new QListWidget(&dialog);
    list->addItems(commandHistory);
    layout->addWidget(list);
    auto *copy = new QPushButton(QStringLiteral("Copy Selected"), &dialog);
    layout->addWidget(copy);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    layout->addWidget(buttons);

    connect(copy, &QPushButton::clicked, &dialog, [list] {
        if (QListWidgetItem *item = list->currentItem())
            QApplication::clipboard()->setText(item->text(), QClipboard::Clipboard);
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

void MainWindow::showWelcomeMessage()
{
    if (!isVisible())
        return;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Welcome to Quillon!"));
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.setText(QStringLiteral(
        "<h2>🎉 Welcome to Quillon v1.2.0!</h2>"
        "<p>Your intelligent command-line assistant with AI-powered error detection.</p>"
        "<h3>Quick Tips:</h3><ul>"
        "<li><b>Ctrl+T</b> - New tab</li>"
        "<li><b>Ctrl+W</b> - Close tab</li>"
        "<li><b>Ctrl+Shift+C/V</b> - Copy/Paste</li>"
        "<li><b>Ctrl+L</b> - Clear terminal</li>"
        "<li><b>Ctrl+H</b> - Command history</li>"
        "<li><b>Ctrl+I</b> - Toggle AI panel</li>"
        "<li><b>Ctrl+,</b> - Settings</li></ul>"
        "<h3>NEW in v1.2.0:</h3><ul>"
        "<li>✅ 7 AI providers (LM Studio, Ollama, OpenAI, Anthropic, OpenRouter, Gemini)</li>"
        "<li>✅ Enhanced error detection (Docker, Rust, Go, Python, Node, Git, C++, Java)</li>"
        "<li>✅ Command suggestions - Click to run fixes!</li>"
        "<li>✅ Multiple terminal tabs</li></ul>"
        "<p><i>Configure AI providers in Settings (Ctrl+,)</i></p>"));
    box.exec();
}

void MainWindow::showAboutDialog()
{
    QMessageBox::about(this, tr("About Quillon"),
                       tr("Quillon v1.2.0\n\n"
                          "An intelligent terminal with AI-powered error detection.\n\n"
                          "Shortcuts:\n"
                          "Ctrl+T - New Tab\n"
                          "Ctrl+W - Close Tab\n"
                          "Ctrl+Shift+C - Copy\n"
                          "Ctrl+Shift+V - Paste\n"
                          "Ctrl+L - Clear\n"
                          "Ctrl+H - Command History\n"
                          "Ctrl+I - Toggle AI Panel\n"
                          "Ctrl+, - Settings\n"
                          "Ctrl+Q - Quit"));
}

void MainWindow::onUpdateAvailable(const QString &latestVersion, const QString &downloadUrl)
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Update Available"));
    box.setTextFormat(Qt::RichText);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    // The version comes from the network: escaped, so it cannot add markup.
    box.setText(
        QStringLiteral("<h3>🎉 Update Available!</h3>"
                       "<p>A new version of Quillon is available.</p>"
                       "<p><b>Current version:</b> 1.2.0<br><b>Latest version:</b> %1</p>"
                       "<p>Download the latest version to get new features and bug fixes.</p>")
            .arg(latestVersion.toHtmlEscaped()));
    QPushButton *download = box.addButton(QStringLiteral("Download Now"), QMessageBox::AcceptRole);
    connect(download, &QPushButton::clicked, this, [downloadUrl] {
        // Only web addresses: the answer comes from the network and must not
        // make the desktop open a local file or another kind of handler.
        const QUrl url(downloadUrl, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            QDesktopServices::openUrl(url);
    });
    box.exec();
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(this);
    dialog.exec();
}

void MainWindow::openFeedbackDialog()
{
    FeedbackDialog dialog(this);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Dragging a tab onto an edge of the tab area

void MainWindow::createDropZones()
{
    QWidget *central = centralWidget();
    auto makeZone = [central] {
        auto *zone = new QLabel(central);
        zone->setStyleSheet(QStringLiteral("background-color: rgba(66, 165, 245, 0.3);"
                                           "border: 3px solid #42A5F5;border-radius: 4px;"));
        zone->hide();
        zone->raise();
        return zone;
    };
    dropZoneTop = makeZone();
    dropZoneBottom = makeZone();
    dropZoneLeft = makeZone();
    dropZoneRight = makeZone();
}

QWidget *MainWindow::dropZoneAt(const QPoint &pos) const
{
    const QRect r = tabWidget->geometry();
    const int h4 = r.height() / 4;
    const int w4 = r.width() / 4;
    if (pos.y() < r.top() + h4) {
        dropZoneTop->setGeometry(r.left(), r.top(), r.width(), h4);
        return dropZoneTop;
    }
    if (pos.y() > r.bottom() - h4) {
        dropZoneBottom->setGeometry(r.left(), r.bottom() - h4, r.width(), h4);
        return dropZoneBottom;
    }
    if (pos.x() < r.left() + w4) {
        dropZoneLeft->setGeometry(r.left(), r.top(), w4, r.height());
        return dropZoneLeft;
    }
    if (pos.x() > r.right() - w4) {
        dropZoneRight->setGeometry(r.right() - w4, r.top(), w4, r.height());
        return dropZoneRight;
    }
    return nullptr;
}

void MainWindow::showSplitDropZones(const QPoint &globalPos)
{
    if (!tabWidget || !dropZoneTop || !dropZoneBottom || !dropZoneLeft || !dropZoneRight)
        return;
    const QPoint pos = centralWidget()->mapFromGlobal(globalPos);
    hideSplitDropZones();
    if (QWidget *zone = dropZoneAt(pos)) {
        zone->show();
        zone->raise();
    }
}

void MainWindow::hideSplitDropZones()
{
    for (QWidget *zone : {dropZoneTop, dropZoneBottom, dropZoneLeft, dropZoneRight}) {
        if (zone)
            zone->hide();
    }
}

void MainWindow::mergeTab(TerminalTab *source, TerminalTab *target, bool below)
{
    if (source == target || tabWidget->indexOf(source) < 0 || tabWidget->indexOf(target) < 0)
        return;
    TerminalWidget *terminal = source->splitWidget()->activeTerminal();
    TerminalWidget *anchor = target->splitWidget()->activeTerminal();
    // The adopting split needs a pane in a splitter to split beside;
    // without one the pane would be left outside any container.
    if (!terminal || !anchor || !qobject_cast<QSplitter *>(anchor->parentWidget()))
        return;

    source->splitWidget()->releaseTerminal(terminal);
    if (below)
        target->splitWidget()->splitHorizontalWith(terminal);
    else
        target->splitWidget()->splitVerticalWith(terminal);
    tabWidget->setCurrentWidget(target);
    tabWidget->removeTab(tabWidget->indexOf(source));
    source->deleteLater();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!tabWidget || watched != tabWidget->tabBar())
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int index = tabWidget->tabBar()->tabAt(mouse->pos());
        if (index >= 0 && index != tabWidget->count() - 1) {
            isDraggingTab = true;
            dragTabIndex = index;
            dragSourceTab = qobject_cast<TerminalTab *>(tabWidget->widget(index));
            // The tab bar makes a tab current when the left button presses
            // it, right after this filter; the tab to merge into is the one
            // the user was looking at before the press.
            dragTargetTab = currentTab();
            dragStartPos = mouse->globalPos();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!isDraggingTab)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->globalPos() - dragStartPos).manhattanLength() > DropZoneShowDistance)
            showSplitDropZones(mouse->globalPos());
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!isDraggingTab)
            break;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint globalPos = mouse->globalPos();
        TerminalTab *source = dragSourceTab.data();
        TerminalTab *target = dragTargetTab.data();
        if (!target || tabWidget->indexOf(target) < 0)
            target = currentTab();

        isDraggingTab = false;
        dragTabIndex = -1;
        dragSourceTab.clear();
        dragTargetTab.clear();
        hideSplitDropZones();

        if ((globalPos - dragStartPos).manhattanLength() <= DropZoneMoveDistance)
            break;
        if (!source || !target || source == target || !target->splitWidget()
            || !source->splitWidget() || tabWidget->indexOf(source) < 0)
            break;
        QWidget *zone = dropZoneAt(centralWidget()->mapFromGlobal(globalPos));
        if (!zone)
            break;
        // The tab bar goes on handling this release (and a tab it may be
        // moving) after the filter; the merge waits until it is done, so it
        // never works on a tab the bar still refers to.
        const bool below = zone == dropZoneTop || zone == dropZoneBottom;
        QPointer<TerminalTab> from(source);
        QPointer<TerminalTab> into(target);
        QTimer::singleShot(0, this, [this, from, into, below] {
            if (from && into)
                mergeTab(from, into, below);
        });
        break;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}
