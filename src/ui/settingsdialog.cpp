#include "settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPair>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/lmstudioclient.h"
#include "ai/ollamaclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "core/settingsmanager.h"

namespace {

// Provider identifiers in the order of the provider box's items.
const QStringList &providerIds()
{
    static const QStringList ids = {
        QStringLiteral("lmstudio"),  QStringLiteral("ollama"),     QStringLiteral("openai"),
        QStringLiteral("anthropic"), QStringLiteral("openrouter"), QStringLiteral("gemini"),
    };
    return ids;
}

QLabel *makeNote(const QString &text, QWidget *parent)
{
    auto *note = new QLabel(text, parent);
    note->setObjectName(QStringLiteral("settingsNote"));
    note->setWordWrap(true);
    // The theme's secondary text colour, readable in both themes.
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

QLineEdit *makeField(const QString &name, const QString &placeholder, QWidget *parent,
                     bool secret = false)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

QCheckBox *makeCheck(const QString &name, const QString &text, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(name);
    return check;
}

// A section of the AI tab: a heading row across both columns of its form.
QLabel *makeHeading(const QString &name, const QString &text, QWidget *parent, bool first)
{
    auto *heading = new QLabel(text, parent);
    heading->setObjectName(name);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    if (!first)
        heading->setContentsMargins(0, 10, 0, 0);
    return heading;
}

// A key or model field's text with the white space of a paste removed.
QString fieldText(const QLineEdit *field)
{
    return field->text().trimmed();
}

// Control characters would split the request's header.
bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// What Test asks: as little as an answer can be.
const char TestPrompt[] = "This is a connection test. Reply with the single word OK.";

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUI();
    loadSettings();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setupUI()
{
    setWindowTitle(tr("Settings"));
    setMinimumSize(600, 500);

    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    tabs->addTab(createGeneralTab(), tr("General"));
    tabs->addTab(createAITab(), tr("AI Settings"));
    tabs->addTab(createAdvancedTab(), tr("Advanced"));
    layout->addWidget(tabs);

    buttonBox = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::onAccepted);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &SettingsDialog::onRejected);
    connect(buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &SettingsDialog::onApplyClicked);
}

// Controls carry object names so tests can address them.
QWidget *SettingsDialog::createGeneralTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("generalPage"));
    auto *layout = new QVBoxLayout(page);

    auto *appearance = new QGroupBox(tr("Appearance"), page);
    appearance->setObjectName(QStringLiteral("appearanceGroup"));
    auto *appearanceForm = new QFormLayout(appearance);
    themeCombo = new QComboBox(appearance);
    themeCombo->setObjectName(QStringLiteral("themeCombo"));
    themeCombo->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
    appearanceForm->addRow(tr("Theme:"), themeCombo);
    layout->addWidget(appearance);

    auto *terminal = new QGroupBox(tr("Terminal"), page);
    terminal->setObjectName(QStringLiteral("terminalGroup"));
    auto *terminalForm = new QFormLayout(terminal);
    fontCombo = new QFontComboBox(terminal);
    fontCombo->setObjectName(QStringLiteral("fontCombo"));
    fontCombo->setFontFilters(QFontComboBox::MonospacedFonts);
    terminalForm->addRow(tr("Font Family:"), fontCombo);

    fontSizeSpin = new QSpinBox(terminal);
    fontSizeSpin->setObjectName(QStringLiteral("fontSizeSpin"));
    fontSizeSpin->setRange(6, 24);
    fontSizeSpin->setSingleStep(1);
    fontSizeSpin->setValue(10);
    terminalForm->addRow(tr("Font Size:"), fontSizeSpin);

    colorSchemeCombo = new QComboBox(terminal);
    colorSchemeCombo->setObjectName(QStringLiteral("colorSchemeCombo"));
    colorSchemeCombo->addItems({QStringLiteral("Linux"), QStringLiteral("BlackOnWhite"),
                                QStringLiteral("WhiteOnBlack"), QStringLiteral("GreenOnBlack"),
                                QStringLiteral("BlackOnLightYellow")});
    terminalForm->addRow(tr("Color Scheme:"), colorSchemeCombo);

    shellIntegrationCheck
        = makeCheck(QStringLiteral("shellIntegrationCheck"),
                    tr("Shell integration (command marks, exit status, directory)"), terminal);
    shellIntegrationCheck->setToolTip(
        tr("Lets bash, zsh and fish tell Quillon where each command starts and ends, how it "
           "exited and which folder it ran in."));
    terminalForm->addRow(shellIntegrationCheck);
    terminalForm->addRow(
        makeNote(tr("Shell integration applies to shells started afterwards."), terminal));
    layout->addWidget(terminal);

    auto *assistant = new QGroupBox(tr("Assistant"), page);
    assistant->setObjectName(QStringLiteral("assistantGroup"));
    auto *assistantForm = new QFormLayout(assistant);
    autoAnalyzeCheck = makeCheck(QStringLiteral("autoAnalyzeCheck"),
                                 tr("Analyse detected errors automatically"), assistant);
    autoAnalyzeCheck->setToolTip(
        tr("When off, a detected error waits in the panel until you ask for its analysis."));
    assistantForm->addRow(autoAnalyzeCheck);
    knownFixesCheck = makeCheck(QStringLiteral("knownFixesCheck"),
                                tr("Offer known fixes for common errors (offline)"), assistant);
    knownFixesCheck->setToolTip(
        tr("Fixes Quillon knows without a model, shown as soon as an error is detected."));
    assistantForm->addRow(knownFixesCheck);
    layout->addWidget(assistant);

    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::withTestButton(const QString &provider, QWidget *field, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(provider + QStringLiteral("TestRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);

    ProviderTest &test = tests[provider];
    test.button = new QPushButton(tr("Test"), row);
    test.button->setObjectName(provider + QStringLiteral("TestButton"));
    test.button->setToolTip(
        tr("Sends one small request with the settings as they stand here, saved or not."));
    connect(test.button, &QPushButton::clicked, this, [this, provider] { startTest(provider); });
    layout->addWidget(test.button);

    // The outcome comes from the network: shown as plain text, selectable
    // so that an error can be copied.
    test.result = new QLabel(parent);
    test.result->setObjectName(provider + QStringLiteral("TestResult"));
    test.result->setTextFormat(Qt::PlainText);
    test.result->setWordWrap(true);
    test.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    test.result->hide();
    return row;
}

// One form with one label column, so the labels of all sections line up;
// the sections are heading rows. The page scrolls when the dialog is small.
QWidget *SettingsDialog::createAITab()
{
    aiScrollArea = new QScrollArea(this);
    aiScrollArea->setObjectName(QStringLiteral("aiScrollArea"));
    aiScrollArea->setWidgetResizable(true);
    aiScrollArea->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(aiScrollArea);
    page->setObjectName(QStringLiteral("aiPage"));
    auto *form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const auto addResultRow = [&](const QString &provider) {
        form->addRow(QString(), tests.value(provider).result);
    };

    form->addRow(makeHeading(QStringLiteral("providerHeading"), tr("AI Provider"), page, true));
    providerCombo = new QComboBox(page);
    providerCombo->setObjectName(QStringLiteral("providerCombo"));
    providerCombo->addItems({QStringLiteral("LM Studio (Local)"), QStringLiteral("Ollama (Local)"),
                             QStringLiteral("OpenAI"), QStringLiteral("Anthropic"),
                             QStringLiteral("OpenRouter"), QStringLiteral("Google Gemini")});
    form->addRow(tr("Provider:"), providerCombo);

    form->addRow(makeHeading(QStringLiteral("localHeading"), tr("Local AI Settings"), page, false));
    lmStudioUrlEdit = makeField(QStringLiteral("lmStudioUrlEdit"),
                                QStringLiteral("http://localhost:1234/v1"), page);
    form->addRow(tr("LM Studio URL:"), lmStudioUrlEdit);
    lmStudioModelEdit
        = makeField(QStringLiteral("lmStudioModelEdit"), QStringLiteral("default"), page);
    form->addRow(tr("LM Studio Model:"),
                 withTestButton(QStringLiteral("lmstudio"), lmStudioModelEdit, page));
    addResultRow(QStringLiteral("lmstudio"));
    ollamaUrlEdit = makeField(QStringLiteral("ollamaUrlEdit"),
                              QStringLiteral("http://localhost:11434/api"), page);
    form->addRow(tr("Ollama URL:"), ollamaUrlEdit);
    ollamaModelEdit
        = makeField(QStringLiteral("ollamaModelEdit"), QStringLiteral("llama3.2"), page);
    form->addRow(tr("Ollama Model:"),
                 withTestButton(QStringLiteral("ollama"), ollamaModelEdit, page));
    addResultRow(QStringLiteral("ollama"));

    form->addRow(makeHeading(QStringLiteral("cloudHeading"), tr("Cloud AI Settings"), page, false));
    // The model placeholders are the models used when a field is left empty.
    openaiKeyEdit
        = makeField(QStringLiteral("openaiKeyEdit"), QStringLiteral("sk-..."), page, true);
    form->addRow(tr("OpenAI API Key:"), openaiKeyEdit);
    openaiModelEdit = makeField(QStringLiteral("openaiModelEdit"), QStringLiteral("gpt-4"), page);
    form->addRow(tr("OpenAI Model:"),
                 withTestButton(QStringLiteral("openai"), openaiModelEdit, page));
    addResultRow(QStringLiteral("openai"));

    anthropicKeyEdit
        = makeField(QStringLiteral("anthropicKeyEdit"), QStringLiteral("sk-ant-..."), page, true);
    form->addRow(tr("Anthropic API Key:"), anthropicKeyEdit);
    anthropicModelEdit = makeField(QStringLiteral("anthropicModelEdit"),
                                   QStringLiteral("claude-3-5-sonnet-20241022"), page);
    form->addRow(tr("Anthropic Model:"),
                 withTestButton(QStringLiteral("anthropic"), anthropicModelEdit, page));
    addResultRow(QStringLiteral("anthropic"));

    openrouterKeyEdit
        = makeField(QStringLiteral("openrouterKeyEdit"), QStringLiteral("sk-or-..."), page, true);
    form->addRow(tr("OpenRouter API Key:"), openrouterKeyEdit);
    openrouterModelEdit = makeField(QStringLiteral("openrouterModelEdit"),
                                    QStringLiteral("anthropic/claude-3.5-sonnet"), page);
    form->addRow(tr("OpenRouter Model:"),
                 withTestButton(QStringLiteral("openrouter"), openrouterModelEdit, page));
    addResultRow(QStringLiteral("openrouter"));

    geminiKeyEdit
        = makeField(QStringLiteral("geminiKeyEdit"), QStringLiteral("AIza..."), page, true);
    listGeminiModelsButton = new QPushButton(QStringLiteral("🔍 List Gemini Models"), page);
    listGeminiModelsButton->setObjectName(QStringLiteral("listGeminiModelsButton"));
    listGeminiModelsButton->setToolTip(
        QStringLiteral("Click to see available Gemini models in console"));
    connect(listGeminiModelsButton, &QPushButton::clicked, this, &SettingsDialog::listGeminiModels);
    auto *geminiKeyRow = new QHBoxLayout;
    geminiKeyRow->addWidget(geminiKeyEdit, 1);
    geminiKeyRow->addWidget(listGeminiModelsButton);
    form->addRow(tr("Google Gemini API Key:"), geminiKeyRow);
    // Editable: any model can be typed; a listing adds the ones it found.
    geminiModelCombo = new QComboBox(page);
    geminiModelCombo->setObjectName(QStringLiteral("geminiModelCombo"));
    geminiModelCombo->setEditable(true);
    geminiModelCombo->setInsertPolicy(QComboBox::NoInsert);
    geminiModelCombo->lineEdit()->setPlaceholderText(QStringLiteral("gemini-2.5-flash"));
    form->addRow(tr("Google Gemini Model:"),
                 withTestButton(QStringLiteral("gemini"), geminiModelCombo, page));
    addResultRow(QStringLiteral("gemini"));
    form->addRow(makeNote(tr("Note: API keys are stored locally."), page));

    aiScrollArea->setWidget(page);
    return aiScrollArea;
}

QWidget *SettingsDialog::createAdvancedTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("advancedPage"));
    auto *layout = new QVBoxLayout(page);

    auto *advanced = new QGroupBox(tr("Advanced Settings"), page);
    advanced->setObjectName(QStringLiteral("advancedGroup"));
    auto *form = new QFormLayout(advanced);
    debugModeCheck = new QCheckBox(tr("Enable debug output"), advanced);
    debugModeCheck->setObjectName(QStringLiteral("debugModeCheck"));
    form->addRow(tr("Debug Mode:"), debugModeCheck);

    debounceSpin = new QSpinBox(advanced);
    debounceSpin->setObjectName(QStringLiteral("debounceSpin"));
    debounceSpin->setRange(100, 2000);
    debounceSpin->setSingleStep(1);
    debounceSpin->setSuffix(QStringLiteral(" ms"));
    debounceSpin->setValue(500);
    form->addRow(tr("Error Detection Delay:"), debounceSpin);

    form->addRow(makeNote(tr("Error Detection Delay: Time to wait after terminal output before "
                             "triggering error detection. Higher values reduce false positives "
                             "but increase detection latency."),
                          advanced));

    redactSecretsCheck = makeCheck(
        QStringLiteral("redactSecretsCheck"),
        tr("Withhold secrets (keys, tokens, passwords) from providers off this machine"), advanced);
    redactSecretsCheck->setToolTip(
        tr("Replaces secrets in what is sent to a cloud provider, or to a local one on "
           "another host, by a marker."));
    form->addRow(redactSecretsCheck);
    analyzeFailedOnlyCheck = makeCheck(QStringLiteral("analyzeFailedOnlyCheck"),
                                       tr("Analyse only commands that fail"), advanced);
    analyzeFailedOnlyCheck->setToolTip(
        tr("With shell integration: output of a command that succeeded is not analysed, and "
           "that of one that failed always is."));
    form->addRow(analyzeFailedOnlyCheck);
    layout->addWidget(advanced);

    layout->addStretch();
    return page;
}

void SettingsDialog::setApiRoot(const QString &provider, const QString &root)
{
    apiRoots.insert(provider, root);
}

void SettingsDialog::loadSettings()
{
    const SettingsManager *settings = SettingsManager::instance();

    themeCombo->setCurrentIndex(settings->theme() == QLatin1String("dark") ? 0 : 1);
    fontCombo->setCurrentFont(QFont(settings->fontFamily()));
    fontSizeSpin->setValue(settings->fontSize());

    const int scheme = colorSchemeCombo->findText(settings->colorScheme(), Qt::MatchExactly);
    if (scheme >= 0)
        colorSchemeCombo->setCurrentIndex(scheme);
    shellIntegrationCheck->setChecked(settings->shellIntegration());
    autoAnalyzeCheck->setChecked(settings->autoAnalyze());
    knownFixesCheck->setChecked(settings->knownFixes());

    const int provider = providerIds().indexOf(settings->aiProvider());
    if (provider >= 0)
        providerCombo->setCurrentIndex(provider);

    lmStudioUrlEdit->setText(settings->lmStudioUrl());
    lmStudioModelEdit->setText(settings->lmStudioModel());
    ollamaUrlEdit->setText(settings->ollamaUrl());
    ollamaModelEdit->setText(settings->ollamaModel());
    openaiKeyEdit->setText(settings->openaiApiKey());
    openaiModelEdit->setText(settings->openaiModel());
    anthropicKeyEdit->setText(settings->anthropicApiKey());
    anthropicModelEdit->setText(settings->anthropicModel());
    openrouterKeyEdit->setText(settings->openrouterApiKey());
    openrouterModelEdit->setText(settings->openrouterModel());
    geminiKeyEdit->setText(settings->geminiApiKey());
    geminiModelCombo->setEditText(settings->geminiModel());

    debugModeCheck->setChecked(settings->debugMode());
    debounceSpin->setValue(settings->debounceInterval());
    redactSecretsCheck->setChecked(settings->redactSecrets());
    analyzeFailedOnlyCheck->setChecked(settings->analyzeFailedOnly());
}

bool SettingsDialog::keysAreUsable()
{
    const QList<QPair<QLineEdit *, QString>> keys = {
        {openaiKeyEdit, tr("OpenAI API key")},
        {anthropicKeyEdit, tr("Anthropic API key")},
        {openrouterKeyEdit, tr("OpenRouter API key")},
        {geminiKeyEdit, tr("Google Gemini API key")},
    };
    for (const auto &key : keys) {
        if (!holdsControlCharacter(fieldText(key.first)))
            continue;
        tabs->setCurrentWidget(aiScrollArea);
        aiScrollArea->ensureWidgetVisible(key.first);
        key.first->setFocus(Qt::OtherFocusReason);
        QMessageBox::warning(this, tr("API Key Not Saved"),
                             tr("The %1 holds a control character (such as a line break or a tab "
                                "inside it), which would break every request. Paste the key "
                                "again.\n\nNothing was saved.")
                                 .arg(key.second));
        return false;
    }
    return true;
}

bool SettingsDialog::saveSettings()
{
    if (!keysAreUsable())
        return false;

    // Keys are kept as they will be sent: a pasted line break is gone.
    for (QLineEdit *key : {openaiKeyEdit, anthropicKeyEdit, openrouterKeyEdit, geminiKeyEdit})
        key->setText(fieldText(key));

    SettingsManager *settings = SettingsManager::instance();

    settings->setTheme(themeCombo->currentText().toLower());
    settings->setFontFamily(fontCombo->currentFont().family());
    settings->setFontSize(fontSizeSpin->value());
    settings->setColorScheme(colorSchemeCombo->currentText());
    settings->setAIProvider(
        providerIds().value(providerCombo->currentIndex(), providerIds().at(0)));
    settings->setLMStudioUrl(lmStudioUrlEdit->text());
    settings->setLMStudioModel(lmStudioModelEdit->text());
    settings->setOllamaUrl(ollamaUrlEdit->text());
    settings->setOllamaModel(ollamaModelEdit->text());
    settings->setOpenAIApiKey(openaiKeyEdit->text());
    settings->setAnthropicApiKey(anthropicKeyEdit->text());
    settings->setOpenRouterApiKey(openrouterKeyEdit->text());
    settings->setGeminiApiKey(geminiKeyEdit->text());
    settings->setDebugMode(debugModeCheck->isChecked());
    settings->setDebounceInterval(debounceSpin->value());
    settings->setOpenAIModel(openaiModelEdit->text());
    settings->setAnthropicModel(anthropicModelEdit->text());
    settings->setOpenRouterModel(openrouterModelEdit->text());
    settings->setGeminiModel(geminiModelCombo->currentText());
    settings->setAutoAnalyze(autoAnalyzeCheck->isChecked());
    settings->setKnownFixes(knownFixesCheck->isChecked());
    settings->setShellIntegration(shellIntegrationCheck->isChecked());
    settings->setRedactSecrets(redactSecretsCheck->isChecked());
    settings->setAnalyzeFailedOnly(analyzeFailedOnlyCheck->isChecked());
    return true;
}

void SettingsDialog::onAccepted()
{
    if (saveSettings())
        accept();
}

void SettingsDialog::onRejected()
{
    reject();
}

void SettingsDialog::onApplyClicked()
{
    saveSettings();
}

void SettingsDialog::done(int result)
{
    // A Test or a listing still running ends with the dialog.
    stopRunningRequests();
    QDialog::done(result);
}

void SettingsDialog::stopRunningRequests()
{
    for (auto it = tests.begin(); it != tests.end(); ++it) {
        ProviderTest &test = it.value();
        if (!test.client)
            continue;
        test.client->abortRequests();
        test.client->deleteLater();
        test.client = nullptr;
        test.button->setEnabled(true);
        test.result->clear();
        test.result->hide();
    }
    if (geminiListing) {
        geminiListing->abortRequests();
        geminiListing->deleteLater();
        geminiListing = nullptr;
    }
}

AIService *SettingsDialog::makeTestClient(const QString &provider, QString *model, QString *refusal)
{
    // An empty model field means the provider's default: its placeholder.
    const auto modelOf = [](const QLineEdit *field) {
        const QString text = fieldText(field);
        return text.isEmpty() ? field->placeholderText() : text;
    };
    const auto keyOf = [&](const QLineEdit *field, const QString &name) {
        const QString key = fieldText(field);
        if (holdsControlCharacter(key))
            *refusal = tr("The %1 holds a control character; paste it again.").arg(name);
        return key;
    };
    const QString root = apiRoots.value(provider);

    if (provider == QLatin1String("lmstudio")) {
        auto *client = new LMStudioClient(this);
        client->setBaseUrl(lmStudioUrlEdit->text());
        client->setModelName(lmStudioModelEdit->text());
        *model = lmStudioModelEdit->text();
        return client;
    }
    if (provider == QLatin1String("ollama")) {
        auto *client = new OllamaClient(this);
        client->setBaseUrl(ollamaUrlEdit->text());
        client->setModelName(ollamaModelEdit->text());
        *model = ollamaModelEdit->text();
        return client;
    }
    if (provider == QLatin1String("openai")) {
        const QString key = keyOf(openaiKeyEdit, tr("OpenAI API key"));
        if (!refusal->isEmpty())
            return nullptr;
        auto *client = new OpenAIClient(this);
        client->setApiKey(key);
        *model = modelOf(openaiModelEdit);
        client->setModel(*model);
        if (!root.isEmpty())
            client->setApiRoot(root);
        return client;
    }
    if (provider == QLatin1String("anthropic")) {
        const QString key = keyOf(anthropicKeyEdit, tr("Anthropic API key"));
        if (!refusal->isEmpty())
            return nullptr;
        auto *client = new AnthropicClient(this);
        client->setApiKey(key);
        *model = modelOf(anthropicModelEdit);
        client->setModel(*model);
        if (!root.isEmpty())
            client->setApiRoot(root);
        return client;
    }
    if (provider == QLatin1String("openrouter")) {
        const QString key = keyOf(openrouterKeyEdit, tr("OpenRouter API key"));
        if (!refusal->isEmpty())
            return nullptr;
        auto *client = new OpenRouterClient(this);
        client->setApiKey(key);
        *model = modelOf(openrouterModelEdit);
        client->setModel(*model);
        if (!root.isEmpty())
            client->setApiRoot(root);
        return client;
    }
    const QString key = keyOf(geminiKeyEdit, tr("Google Gemini API key"));
    if (!refusal->isEmpty())
        return nullptr;
    auto *client = new GeminiClient(this);
    client->setApiKey(key);
    *model = modelOf(geminiModelCombo->lineEdit());
    client->setModel(*model);
    if (!root.isEmpty())
        client->setApiRoot(root);
    return client;
}

void SettingsDialog::startTest(const QString &provider)
{
    ProviderTest &test = tests[provider];
    if (test.client) // one Test per provider at a time
        return;

    QString model;
    QString refusal;
    AIService *client = makeTestClient(provider, &model, &refusal);
    test.result->show();
    if (!client) {
        test.result->setText(QStringLiteral("❌ ") + refusal);
        return;
    }
    test.client = client;
    test.button->setEnabled(false);
    test.result->setText(tr("Testing…"));

    connect(client, &AIService::responseReceived, this, [this, provider, client, model] {
        // The model the reply names, where it does: "default" in LM Studio
        // stands for whichever model is loaded.
        const QString named = client->answeringModel();
        finishTest(provider, tr("✅ Connected: %1").arg(named.isEmpty() ? model : named));
    });
    connect(client, &AIService::errorOccurred, this, [this, provider](const QString &error) {
        finishTest(provider, QStringLiteral("❌ ") + error);
    });
    // A client refused at once (no key) answers inside this call.
    client->sendRequest(QString::fromLatin1(TestPrompt));
}

void SettingsDialog::finishTest(const QString &provider, const QString &outcome)
{
    ProviderTest &test = tests[provider];
    if (test.client)
        test.client->deleteLater();
    test.client = nullptr;
    test.button->setEnabled(true);
    test.result->setText(outcome);
    test.result->show();
}

void SettingsDialog::listGeminiModels()
{
    // The key typed here, saved or not, is the one to try.
    const QString key = fieldText(geminiKeyEdit);
    if (holdsControlCharacter(key)) {
        QMessageBox::warning(this, tr("API Key Not Usable"),
                             tr("The Google Gemini API key holds a control character (such as a "
                                "line break or a tab inside it). Paste the key again."));
        return;
    }
    auto *client = new GeminiClient(this);
    client->setApiKey(key);
    const QString root = apiRoots.value(QStringLiteral("gemini"));
    if (!root.isEmpty())
        client->setApiRoot(root);

    if (!client->isAvailable()) {
        QMessageBox::warning(this, tr("No API Key"), tr("Please enter a Gemini API key first."));
        client->deleteLater();
        return;
    }

    // A listing started earlier gives way to this one.
    if (geminiListing) {
        geminiListing->abortRequests();
        geminiListing->deleteLater();
    }
    geminiListing = client;
    connect(client, &GeminiClient::modelsListed, this, [this, client](const QStringList &names) {
        offerGeminiModels(names);
        client->deleteLater();
    });
    client->listAvailableModels();
    QMessageBox::information(this, tr("Models List"),
                             tr("Available models have been printed to the terminal/console."
                                "\n\nCheck your terminal output to see the list of available "
                                "Gemini models."));
}

void SettingsDialog::offerGeminiModels(const QStringList &names)
{
    // Offered without the "models/" prefix, as the field shows the default.
    const QString typed = geminiModelCombo->currentText();
    for (QString name : names) {
        if (name.startsWith(QLatin1String("models/")))
            name = name.mid(7);
        if (geminiModelCombo->findText(name, Qt::MatchExactly) < 0)
            geminiModelCombo->addItem(name);
    }
    geminiModelCombo->setEditText(typed);

    QLabel *result = tests.value(QStringLiteral("gemini")).result;
    if (names.isEmpty())
        result->setText(tr("No models were listed; the console says why."));
    else if (names.size() == 1)
        result->setText(tr("1 model found: it is offered in the model field."));
    else
        result->setText(tr("%1 models found: pick one in the model field.").arg(names.size()));
    result->show();
}
