#include "settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ai/geminiclient.h"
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
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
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
    auto *tabs = new QTabWidget(this);
    tabs->addTab(createGeneralTab(), tr("General"));
    tabs->addTab(createAITab(), tr("AI Settings"));
    tabs->addTab(createAdvancedTab(), tr("Advanced"));
    layout->addWidget(tabs);

    buttonBox = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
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
    auto *layout = new QVBoxLayout(page);

    auto *appearance = new QGroupBox(tr("Appearance"), page);
    auto *appearanceForm = new QFormLayout(appearance);
    themeCombo = new QComboBox(appearance);
    themeCombo->setObjectName(QStringLiteral("themeCombo"));
    themeCombo->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
    appearanceForm->addRow(tr("Theme:"), themeCombo);
    layout->addWidget(appearance);

    auto *terminal = new QGroupBox(tr("Terminal"), page);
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
    layout->addWidget(terminal);

    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::createAITab()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);

    auto *providerGroup = new QGroupBox(tr("AI Provider"), page);
    auto *providerForm = new QFormLayout(providerGroup);
    providerCombo = new QComboBox(providerGroup);
    providerCombo->setObjectName(QStringLiteral("providerCombo"));
    providerCombo->addItems({QStringLiteral("LM Studio (Local)"), QStringLiteral("Ollama (Local)"),
                             QStringLiteral("OpenAI"), QStringLiteral("Anthropic"),
                             QStringLiteral("OpenRouter"), QStringLiteral("Google Gemini")});
    providerForm->addRow(tr("Provider:"), providerCombo);
    layout->addWidget(providerGroup);

    auto *local = new QGroupBox(tr("Local AI Settings"), page);
    auto *localForm = new QFormLayout(local);
    lmStudioUrlEdit = makeField(QStringLiteral("lmStudioUrlEdit"),
                                QStringLiteral("http://localhost:1234/v1"), local);
    localForm->addRow(tr("LM Studio URL:"), lmStudioUrlEdit);
    lmStudioModelEdit
        = makeField(QStringLiteral("lmStudioModelEdit"), QStringLiteral("default"), local);
    localForm->addRow(tr("LM Studio Model:"), lmStudioModelEdit);
    ollamaUrlEdit = makeField(QStringLiteral("ollamaUrlEdit"),
                              QStringLiteral("http://localhost:11434/api"), local);
    localForm->addRow(tr("Ollama URL:"), ollamaUrlEdit);
    ollamaModelEdit
        = makeField(QStringLiteral("ollamaModelEdit"), QStringLiteral("llama3.2"), local);
    localForm->addRow(tr("Ollama Model:"), ollamaModelEdit);

    listGeminiModelsButton = new QPushButton(QStringLiteral("🔍 List Gemini Models"), local);
    listGeminiModelsButton->setObjectName(QStringLiteral("listGeminiModelsButton"));
    listGeminiModelsButton->setToolTip(
        QStringLiteral("Click to see available Gemini models in console"));
    connect(listGeminiModelsButton, &QPushButton::clicked, this, &SettingsDialog::listGeminiModels);
    localForm->addRow(QString(), listGeminiModelsButton);
    layout->addWidget(local);

    auto *cloud = new QGroupBox(tr("Cloud AI Settings"), page);
    auto *cloudForm = new QFormLayout(cloud);
    openaiKeyEdit
        = makeField(QStringLiteral("openaiKeyEdit"), QStringLiteral("sk-..."), cloud, true);
    cloudForm->addRow(tr("OpenAI API Key:"), openaiKeyEdit);
    anthropicKeyEdit
        = makeField(QStringLiteral("anthropicKeyEdit"), QStringLiteral("sk-ant-..."), cloud, true);
    cloudForm->addRow(tr("Anthropic API Key:"), anthropicKeyEdit);
    openrouterKeyEdit
        = makeField(QStringLiteral("openrouterKeyEdit"), QStringLiteral("sk-or-..."), cloud, true);
    cloudForm->addRow(tr("OpenRouter API Key:"), openrouterKeyEdit);
    geminiKeyEdit
        = makeField(QStringLiteral("geminiKeyEdit"), QStringLiteral("AIza..."), cloud, true);
    cloudForm->addRow(tr("Google Gemini API Key:"), geminiKeyEdit);
    cloudForm->addRow(makeNote(tr("Note: API keys are stored locally."), cloud));
    layout->addWidget(cloud);

    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::createAdvancedTab()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);

    auto *advanced = new QGroupBox(tr("Advanced Settings"), page);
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
    layout->addWidget(advanced);

    layout->addStretch();
    return page;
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

    const int provider = providerIds().indexOf(settings->aiProvider());
    if (provider >= 0)
        providerCombo->setCurrentIndex(provider);

    lmStudioUrlEdit->setText(settings->lmStudioUrl());
    lmStudioModelEdit->setText(settings->lmStudioModel());
    ollamaUrlEdit->setText(settings->ollamaUrl());
    ollamaModelEdit->setText(settings->ollamaModel());
    openaiKeyEdit->setText(settings->openaiApiKey());
    anthropicKeyEdit->setText(settings->anthropicApiKey());
    openrouterKeyEdit->setText(settings->openrouterApiKey());
    geminiKeyEdit->setText(settings->geminiApiKey());

    debugModeCheck->setChecked(settings->debugMode());
    debounceSpin->setValue(settings->debounceInterval());
}

void SettingsDialog::saveSettings()
{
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
}

void SettingsDialog::onAccepted()
{
    saveSettings();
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

void SettingsDialog::listGeminiModels()
{
    // The key typed here, saved or not, is the one to try.
    auto *client = new GeminiClient(this);
    client->setApiKey(geminiKeyEdit->text());

    if (client->isAvailable()) {
        client->listAvailableModels();
        QMessageBox::information(this, tr("Models List"),
                                 tr("Available models have been printed to the terminal/console."
                                    "\n\nCheck your terminal output to see the list of available "
                                    "Gemini models."));
    } else {
        QMessageBox::warning(this, tr("No API Key"), tr("Please enter a Gemini API key first."));
    }
    client->deleteLater();
}
