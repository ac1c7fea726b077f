/*
 * Builds the settings dialog and moves values between its controls and the SettingsManager. While
 * a tab is built, each control is bound to a setting id by a pair of functions, one that shows a
 * stored value and one that reads the control; loading and saving are then plain loops over the
 * ids. The provider registry decides which address, key and model fields the AI tab gets, and
 * those fields are also kept by provider id. Connection tests and the Gemini model listing read
 * them directly, so they work with unsaved input. Both run asynchronously and are stopped when the
 * dialog closes.
 */
#include "settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ai/geminiclient.h"
#include "core/settingsmanager.h"

namespace {

using Provider = ProviderRegistry::Provider;

// The one provider that can list its models.
const char ListingProvider[] = "gemini";

// A provider's fields are named after its settings: ai/openaiModel gives
// openaiModelEdit and openaiKeyEdit, ai/lmStudioModel lmStudioUrlEdit.
QString fieldPrefix(const Provider &provider)
{
    // For ai/openaiModel the part up to the slash goes first, leaving openaiModel, then the
    // suffix, leaving openai. Without a slash indexOf gives -1, so 0 characters are removed and
    // the name stays whole.
    const QLatin1String suffix("Model");
    QString name = SettingKeys::name(provider.model);
    name.remove(0, name.indexOf(QLatin1Char('/')) + 1);
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name;
}

// The object name is shared by the notes; a caller that needs to find its own note sets another
// name afterwards, as createAITab does.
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
    // Password mode hides the characters on screen only; text() still returns what was typed,
    // which saving and testing rely on.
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
    // font() hands out a copy, so the bold font has to be set back on the label to show.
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
    // Meant for text that has been through fieldText: a line break at the end is trimmed away
    // before and does no harm, while one in the middle, as in "ab\ncd", is found here.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// As the messages about a key name it: "OpenAI API key".
QString keyName(const Provider &provider)
{
    // A free function has no tr() of its own; going through SettingsDialog keeps the text in that
    // class's translation context.
    return SettingsDialog::tr("%1 API key").arg(provider.name);
}

// A path under the home folder as people write it: "~/.config/...".
QString homeAsTilde(const QString &path)
{
    const QString home = QDir::homePath();
    // With the home folder /home/me, /home/me/.config/x becomes ~/.config/x. The added slash keeps
    // /home/meg/x from matching, and the size check leaves paths alone when the home folder is "/"
    // itself.
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// What Test asks: as little as an answer can be.
const char TestPrompt[] = "This is a connection test. Reply with the single word OK.";

} // namespace

// The order matters: loadSettings goes through the bindings, which exist only after setupUI has
// built the tabs.
SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUI();
    loadSettings();
}

SettingsDialog::~SettingsDialog() = default;

// Builds the three tabs, each of which registers its own bindings as it is created, and wires the
// buttons. Nothing is read from the stored settings yet.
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
    // Apply has a role for which the button box emits neither accepted nor rejected, so its click
    // is connected directly.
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
    auto *themeCombo = new QComboBox(appearance);
    themeCombo->setObjectName(QStringLiteral("themeCombo"));
    // Left untranslated because the lower-cased item text is itself the stored value, "dark" or
    // "light".
    themeCombo->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
    appearanceForm->addRow(tr("Theme:"), themeCombo);
    bind(
        SettingKeys::Theme,
        [themeCombo](const QVariant &theme) {
            // Any stored value other than "dark" shows as Light, the second entry.
            themeCombo->setCurrentIndex(theme.toString() == QLatin1String("dark") ? 0 : 1);
        },
        [themeCombo] { return themeCombo->currentText().toLower(); });
    layout->addWidget(appearance);

    auto *terminal = new QGroupBox(tr("Terminal"), page);
    terminal->setObjectName(QStringLiteral("terminalGroup"));
    auto *terminalForm = new QFormLayout(terminal);
    auto *fontCombo = new QFontComboBox(terminal);
    fontCombo->setObjectName(QStringLiteral("fontCombo"));
    fontCombo->setFontFilters(QFontComboBox::MonospacedFonts);
    terminalForm->addRow(tr("Font Family:"), fontCombo);
    bind(
        SettingKeys::FontFamily,
        [fontCombo](const QVariant &family) {
            fontCombo->setCurrentFont(QFont(family.toString()));
        },
        [fontCombo] { return fontCombo->currentFont().family(); });

    auto *fontSizeSpin = new QSpinBox(terminal);
    fontSizeSpin->setObjectName(QStringLiteral("fontSizeSpin"));
    // setValue keeps to this range: a stored size of 30 is shown as 24, and 24 is what the next
    // save writes.
    fontSizeSpin->setRange(6, 24);
    fontSizeSpin->setSingleStep(1);
    terminalForm->addRow(tr("Font Size:"), fontSizeSpin);
    bindNumber(SettingKeys::FontSize, fontSizeSpin);

    auto *colorSchemeCombo = new QComboBox(terminal);
    colorSchemeCombo->setObjectName(QStringLiteral("colorSchemeCombo"));
    // These names are stored and looked up as they stand, so they must not be translated.
    colorSchemeCombo->addItems({QStringLiteral("Linux"), QStringLiteral("BlackOnWhite"),
                                QStringLiteral("WhiteOnBlack"), QStringLiteral("GreenOnBlack"),
                                QStringLiteral("BlackOnLightYellow")});
    terminalForm->addRow(tr("Color Scheme:"), colorSchemeCombo);
    bind(
        SettingKeys::ColorScheme,
        [colorSchemeCombo](const QVariant &scheme) {
            // A stored name that is not in the list leaves the selection where it was, instead of
            // clearing it with index -1.
            const int index = colorSchemeCombo->findText(scheme.toString(), Qt::MatchExactly);
            if (index >= 0)
                colorSchemeCombo->setCurrentIndex(index);
        },
        [colorSchemeCombo] { return colorSchemeCombo->currentText(); });

    auto *shellIntegrationCheck
        = makeCheck(QStringLiteral("shellIntegrationCheck"),
                    tr("Shell integration (command marks, exit status, directory)"), terminal);
    shellIntegrationCheck->setToolTip(
        tr("Lets bash, zsh and fish tell Quillon where each command starts and ends, how it "
           "exited and which folder it ran in."));
    terminalForm->addRow(shellIntegrationCheck);
    bindFlag(SettingKeys::ShellIntegration, shellIntegrationCheck);
    terminalForm->addRow(
        makeNote(tr("Shell integration applies to shells started afterwards."), terminal));
    layout->addWidget(terminal);

    auto *assistant = new QGroupBox(tr("Assistant"), page);
    assistant->setObjectName(QStringLiteral("assistantGroup"));
    auto *assistantForm = new QFormLayout(assistant);
    auto *autoAnalyzeCheck = makeCheck(QStringLiteral("autoAnalyzeCheck"),
                                       tr("Analyse detected errors automatically"), assistant);
    autoAnalyzeCheck->setToolTip(
        tr("When off, a detected error waits in the panel until you ask for its analysis."));
    assistantForm->addRow(autoAnalyzeCheck);
    bindFlag(SettingKeys::AutoAnalyze, autoAnalyzeCheck);
    auto *knownFixesCheck
        = makeCheck(QStringLiteral("knownFixesCheck"),
                    tr("Offer known fixes for common errors (offline)"), assistant);
    knownFixesCheck->setToolTip(
        tr("Fixes Quillon knows without a model, shown as soon as an error is detected."));
    assistantForm->addRow(knownFixesCheck);
    bindFlag(SettingKeys::KnownFixes, knownFixesCheck);
    layout->addWidget(assistant);

    layout->addStretch();
    return page;
}

// Puts a field and its Test button in one row and returns the row. The label for the outcome is
// created here too but belongs to no layout yet: the caller has to fetch it from tests and add it
// to the form, as addProviderFields does.
QWidget *SettingsDialog::withTestButton(const QString &provider, QWidget *field, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(provider + QStringLiteral("TestRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);

    // The subscript creates the provider's entry on first use; startTest and finishTest later work
    // on the same entry.
    ProviderTest &test = tests[provider];
    test.button = new QPushButton(tr("Test"), row);
    test.button->setObjectName(provider + QStringLiteral("TestButton"));
    test.button->setToolTip(
        tr("Sends one small request with the settings as they stand here, saved or not."));
    // The provider id is captured by value, because the parameter is a reference that does not
    // outlast this call.
    connect(test.button, &QPushButton::clicked, this, [this, provider] { startTest(provider); });
    layout->addWidget(test.button);

    // The outcome comes from the network: shown as plain text, selectable
    // so that an error can be copied.
    test.result = new QLabel(parent);
    test.result->setObjectName(provider + QStringLiteral("TestResult"));
    test.result->setTextFormat(Qt::PlainText);
    test.result->setWordWrap(true);
    test.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden while empty; startTest or a model listing shows it.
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

    form->addRow(makeHeading(QStringLiteral("providerHeading"), tr("AI Provider"), page, true));
    auto *providerCombo = new QComboBox(page);
    providerCombo->setObjectName(QStringLiteral("providerCombo"));
    // The two functions bound below go on using this list after createAITab has returned, so
    // providers() must hand out a list that outlives the dialog.
    const QVector<Provider> &providers = ProviderRegistry::providers();
    for (const Provider &provider : providers)
        providerCombo->addItem(ProviderRegistry::displayName(provider));
    form->addRow(tr("Provider:"), providerCombo);
    // Rows of the combo box and positions in the registry's list match, because the items were
    // added in list order; sorting or filtering the combo would break both directions. An unknown
    // id leaves the selection alone, and an index outside the list, such as -1, saves the fallback
    // provider's id.
    bind(
        SettingKeys::AIProvider,
        [providerCombo, &providers](const QVariant &id) {
            for (int i = 0; i < providers.size(); ++i) {
                if (providers.at(i).id == id.toString())
                    providerCombo->setCurrentIndex(i);
            }
        },
        [providerCombo, &providers] {
            return providers.value(providerCombo->currentIndex(), ProviderRegistry::fallback()).id;
        });

    form->addRow(makeHeading(QStringLiteral("localHeading"), tr("Local AI Settings"), page, false));
    // Two passes over the same list, first the local and then the cloud providers, so each group
    // stands under its own heading while keeping the registry's order.
    for (const Provider &provider : providers) {
        if (provider.local)
            addProviderFields(provider, form, page);
    }
    form->addRow(makeHeading(QStringLiteral("cloudHeading"), tr("Cloud AI Settings"), page, false));
    for (const Provider &provider : providers) {
        if (!provider.local)
            addProviderFields(provider, form, page);
    }
    keyStorageNote = makeNote(QString(), page);
    keyStorageNote->setObjectName(QStringLiteral("keyStorageNote"));
    form->addRow(keyStorageNote);
    // Called once for the state at opening; the connection below repeats it on each change. It
    // writes to keyStorageNote, which therefore has to exist first.
    showKeyStorage();
    SettingsManager *settings = SettingsManager::instance();
    connect(settings, &SettingsManager::keyStorageChanged, this, &SettingsDialog::showKeyStorage);
    // Keys the keyring hands over after the dialog opened fill the fields
    // the user has not typed in, so that saving never clears them.
    connect(settings, &SettingsManager::keysArrived, this, &SettingsDialog::showArrivedKeys);

    // The scroll area takes ownership of the page here.
    aiScrollArea->setWidget(page);
    return aiScrollArea;
}

// Adds the rows of one provider and records its fields under the provider's id. Address and key
// are optional and appear only if the registry names a setting for them; a model field is made in
// either case. Code that uses the recorded fields has to test address and key before use.
void SettingsDialog::addProviderFields(const Provider &provider, QFormLayout *form, QWidget *page)
{
    const QString prefix = fieldPrefix(provider);
    ProviderFields &shown = fields[provider.id];
    if (provider.address != ProviderRegistry::NoSetting) {
        shown.address = makeField(prefix + QStringLiteral("UrlEdit"),
                                  SettingKeys::defaultText(provider.address), page);
        // An empty field shows the default address as its placeholder; the binding still reads the
        // field's own text, which is then empty.
        form->addRow(tr("%1 URL:").arg(provider.name), shown.address);
        bindText(provider.address, shown.address);
    }

    const bool lists = provider.id == QLatin1String(ListingProvider);
    if (provider.apiKey != ProviderRegistry::NoSetting) {
        shown.key = makeField(prefix + QStringLiteral("KeyEdit"), provider.keyHint, page, true);
        const QString label = tr("%1 API Key:").arg(provider.name);
        // The key field shares its row with the listing button, taking the spare width through its
        // stretch of 1.
        if (lists) {
            auto *listButton = new QPushButton(QStringLiteral("🔍 List Gemini Models"), page);
            listButton->setObjectName(QStringLiteral("listGeminiModelsButton"));
            listButton->setToolTip(
                QStringLiteral("Click to see available Gemini models in console"));
            connect(listButton, &QPushButton::clicked, this, &SettingsDialog::listGeminiModels);
            auto *keyRow = new QHBoxLayout;
            keyRow->addWidget(shown.key, 1);
            keyRow->addWidget(listButton);
            form->addRow(label, keyRow);
        } else {
            form->addRow(label, shown.key);
        }
        bindText(provider.apiKey, shown.key);
    }

    // The model placeholders are the models used when a field is left empty.
    QWidget *modelField = nullptr;
    if (lists) {
        // Editable: any model can be typed; a listing adds the ones it found.
        geminiModelCombo = new QComboBox(page);
        geminiModelCombo->setObjectName(prefix + QStringLiteral("ModelCombo"));
        geminiModelCombo->setEditable(true);
        // Text confirmed with Enter stays in the field but does not become an entry of the list.
        geminiModelCombo->setInsertPolicy(QComboBox::NoInsert);
        geminiModelCombo->lineEdit()->setPlaceholderText(SettingKeys::defaultText(provider.model));
        // The combo box has a line edit only once it is editable, so setEditable must come first.
        // Recording that line edit lets tests, loading and saving treat this model field like the
        // plain ones.
        shown.model = geminiModelCombo->lineEdit();
        modelField = geminiModelCombo;
    } else {
        shown.model = makeField(prefix + QStringLiteral("ModelEdit"),
                                SettingKeys::defaultText(provider.model), page);
        modelField = shown.model;
    }
    // This call must come before the next row: it creates the outcome label that the next line
    // takes out of tests.
    form->addRow(tr("%1 Model:").arg(provider.name), withTestButton(provider.id, modelField, page));
    form->addRow(QString(), tests.value(provider.id).result);
    bindText(provider.model, shown.model);
}

// Each control here is tied to its setting by a binding alone, so a further option needs a widget,
// a row and one bind call; loading and saving pick it up by themselves.
QWidget *SettingsDialog::createAdvancedTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("advancedPage"));
    auto *layout = new QVBoxLayout(page);

    auto *advanced = new QGroupBox(tr("Advanced Settings"), page);
    advanced->setObjectName(QStringLiteral("advancedGroup"));
    auto *form = new QFormLayout(advanced);
    auto *debugModeCheck = new QCheckBox(tr("Enable debug output"), advanced);
    debugModeCheck->setObjectName(QStringLiteral("debugModeCheck"));
    form->addRow(tr("Debug Mode:"), debugModeCheck);
    bindFlag(SettingKeys::DebugMode, debugModeCheck);

    auto *debounceSpin = new QSpinBox(advanced);
    debounceSpin->setObjectName(QStringLiteral("debounceSpin"));
    // A stored delay outside 100 to 2000 is brought to the nearer end when shown, and saving then
    // writes that value: 50 becomes 100.
    debounceSpin->setRange(100, 2000);
    debounceSpin->setSingleStep(1);
    debounceSpin->setSuffix(QStringLiteral(" ms"));
    form->addRow(tr("Error Detection Delay:"), debounceSpin);
    bindNumber(SettingKeys::DebounceInterval, debounceSpin);

    form->addRow(makeNote(tr("Error Detection Delay: Time to wait after terminal output before "
                             "triggering error detection. Higher values reduce false positives "
                             "but increase detection latency."),
                          advanced));

    auto *redactSecretsCheck = makeCheck(
        QStringLiteral("redactSecretsCheck"),
        tr("Withhold secrets (keys, tokens, passwords) from providers off this machine"), advanced);
    redactSecretsCheck->setToolTip(
        tr("Replaces secrets in what is sent to a cloud provider, or to a local one on "
           "another host, by a marker."));
    form->addRow(redactSecretsCheck);
    bindFlag(SettingKeys::RedactSecrets, redactSecretsCheck);
    auto *analyzeFailedOnlyCheck = makeCheck(QStringLiteral("analyzeFailedOnlyCheck"),
                                             tr("Analyse only commands that fail"), advanced);
    analyzeFailedOnlyCheck->setToolTip(
        tr("With shell integration: output of a command that succeeded is not analysed, and "
           "that of one that failed always is."));
    form->addRow(analyzeFailedOnlyCheck);
    bindFlag(SettingKeys::AnalyzeFailedOnly, analyzeFailedOnlyCheck);
    auto *plainPromptCheck = makeCheck(
        QStringLiteral("plainPromptCheck"),
        tr("Send only the error lines and the working directory (the plain prompt)"), advanced);
    plainPromptCheck->setToolTip(
        tr("Leaves out the command line, its exit status, the shell and system, and the output "
           "around the error."));
    form->addRow(plainPromptCheck);
    bindFlag(SettingKeys::PlainPrompt, plainPromptCheck);
    auto *streamAnswersCheck
        = makeCheck(QStringLiteral("streamAnswersCheck"),
                    tr("Show answers as they are written (streaming)"), advanced);
    streamAnswersCheck->setToolTip(
        tr("Asks the provider for the answer in pieces and shows each as it arrives. Off: the "
           "whole answer is asked for and shown at once."));
    form->addRow(streamAnswersCheck);
    bindFlag(SettingKeys::StreamAnswers, streamAnswersCheck);
    layout->addWidget(advanced);

    layout->addStretch();
    return page;
}

// Rewrites the note from the manager's present state, so it can be called at any time once the AI
// tab exists.
void SettingsDialog::showKeyStorage()
{
    const SettingsManager *settings = SettingsManager::instance();
    const QString file = homeAsTilde(settings->fileName());
    switch (settings->keyStorage()) {
    case SettingsManager::KeyStorage::Keyring:
        keyStorageNote->setText(
            tr("API keys are stored in your desktop keyring (Secret Service), one entry per "
               "provider under “%1”; the settings file does not hold them.")
                .arg(settings->keyringService()));
        break;
    case SettingsManager::KeyStorage::File:
        // Both values go into one arg() call. With two calls in a row, a "%2" inside the keyring's
        // error text would be taken for the place of the file name.
        keyStorageNote->setText(tr("No desktop keyring answered (%1), so API keys are stored in "
                                   "%2, readable only by you.")
                                    .arg(settings->keyringProblem(), file));
        break;
    case SettingsManager::KeyStorage::Waiting:
        keyStorageNote->setText(
            tr("Waiting for the desktop keyring to answer (it may ask to be unlocked). Until it "
               "does, API keys you save are kept in %1, readable only by you, and then move to "
               "the keyring.")
                .arg(file));
        break;
    }
}

// Tells typed keys from loaded ones by the line edit's modified flag: editing by the user sets it,
// setText clears it. A key being typed is therefore kept, and an untouched field takes the
// manager's current text. Saving rewrites the key fields with setText, so after Apply they count
// as untouched again.
void SettingsDialog::showArrivedKeys()
{
    const SettingsManager *settings = SettingsManager::instance();
    for (const Provider &provider : ProviderRegistry::providers()) {
        QLineEdit *key = fields.value(provider.id).key;
        if (key && !key->isModified())
            key->setText(settings->text(provider.apiKey));
    }
}

// Replaces the address a provider is reached at in tests and in the model listing. A test uses it
// only for a provider without an address field; where there is such a field, its text counts.
void SettingsDialog::setApiRoot(const QString &provider, const QString &root)
{
    apiRoots.insert(provider, root);
}

// Stores the pair under the setting's id; binding the same id again replaces the earlier pair. The
// functions hold plain pointers to their controls, so a bound control must live as long as the
// dialog, which its widget parent sees to.
void SettingsDialog::bind(SettingKeys::Id id, std::function<void(const QVariant &)> show,
                          std::function<QVariant()> value)
{
    bindings[id] = {std::move(show), std::move(value)};
}

// Reads the text as it stands, without trimming. For keys saveSettings cleans the field
// beforehand.
void SettingsDialog::bindText(SettingKeys::Id id, QLineEdit *field)
{
    bind(
        id, [field](const QVariant &text) { field->setText(text.toString()); },
        [field] { return field->text(); });
}

// The spin box applies its range when the value is shown, so the range has to be set before
// loadSettings runs.
void SettingsDialog::bindNumber(SettingKeys::Id id, QSpinBox *spin)
{
    bind(
        id, [spin](const QVariant &number) { spin->setValue(number.toInt()); },
        [spin] { return spin->value(); });
}

void SettingsDialog::bindFlag(SettingKeys::Id id, QCheckBox *check)
{
    bind(
        id, [check](const QVariant &flag) { check->setChecked(flag.toBool()); },
        [check] { return check->isChecked(); });
}

// Goes through every setting id and skips those without a control here. Showing a key this way
// leaves its field unmodified, which showArrivedKeys depends on.
void SettingsDialog::loadSettings()
{
    const SettingsManager *settings = SettingsManager::instance();
    for (int id = 0; id < SettingKeys::Count; ++id) {
        if (bindings[id].show)
            bindings[id].show(settings->get(SettingKeys::Id(id)));
    }
}

// Looks at the key fields before anything is written, so that a bad key never leaves half of the
// settings saved. Stops at the first one found and leads the user to it.
bool SettingsDialog::keysAreUsable()
{
    for (const Provider &provider : ProviderRegistry::providers()) {
        QLineEdit *key = fields.value(provider.id).key;
        if (!key || !holdsControlCharacter(fieldText(key)))
            continue;
        // The tab has to be in front before its page can be scrolled to the field and the field
        // can take the focus. The message comes last because it blocks until dismissed.
        tabs->setCurrentWidget(aiScrollArea);
        aiScrollArea->ensureWidgetVisible(key);
        key->setFocus(Qt::OtherFocusReason);
        QMessageBox::warning(this, tr("API Key Not Saved"),
                             tr("The %1 holds a control character (such as a line break or a tab "
                                "inside it), which would break every request. Paste the key "
                                "again.\n\nNothing was saved.")
                                 .arg(keyName(provider)));
        return false;
    }
    return true;
}

// Checks, cleans and writes, in that order. Returns false if a key was refused, in which case no
// setting has been changed and the user has already been told.
bool SettingsDialog::saveSettings()
{
    if (!keysAreUsable())
        return false;

    // Keys are kept as they will be sent: a pasted line break is gone.
    for (const ProviderFields &provider : qAsConst(fields)) {
        // The cleaned text goes back into the field because the binding reads the field itself: "
        // abc " is replaced by "abc" here and saved as "abc" below.
        if (provider.key)
            provider.key->setText(fieldText(provider.key));
    }

    SettingsManager *settings = SettingsManager::instance();
    // Writes every bound setting, changed or not, and leaves ids without a control untouched.
    for (int id = 0; id < SettingKeys::Count; ++id) {
        if (bindings[id].value)
            settings->set(SettingKeys::Id(id), bindings[id].value());
    }
    return true;
}

void SettingsDialog::onAccepted()
{
    // A refused key keeps the dialog open, so the input is still there to be corrected.
    if (saveSettings())
        accept();
}

void SettingsDialog::onRejected()
{
    reject();
}

void SettingsDialog::onApplyClicked()
{
    // The result is not needed: the dialog stays open either way, and keysAreUsable has shown its
    // message on failure.
    saveSettings();
}

// QDialog's accept and reject both end here, so OK, Cancel, Escape and the window's close button
// share this one cleanup.
void SettingsDialog::done(int result)
{
    // A Test or a listing still running ends with the dialog.
    stopRunningRequests();
    QDialog::done(result);
}

// Ends tests and a listing that have not finished. A provider without a client is skipped, so the
// outcome of a finished test stays; for a running one the "Testing…" text is removed, and clearing
// the client lets startTest run again if the dialog is reopened.
void SettingsDialog::stopRunningRequests()
{
    for (auto it = tests.begin(); it != tests.end(); ++it) {
        ProviderTest &test = it.value();
        if (!test.client)
            continue;
        test.client->abortRequests();
        test.client->deleteLater();
        test.client = nullptr;
        test.result->clear();
        test.result->hide();
    }
    if (geminiListing) {
        geminiListing->abortRequests();
        geminiListing->deleteLater();
        geminiListing = nullptr;
    }
}

// Creates a client from what the fields hold now, not from the stored settings. Returns null if
// the provider is unknown or has no fields, and also if its key holds a control character; only in
// the latter case is refusal filled. On success model receives the name that will be asked for,
// for use in the outcome text.
AIService *SettingsDialog::makeTestClient(const QString &id, QString *model, QString *refusal)
{
    const Provider *provider = ProviderRegistry::find(id);
    const ProviderFields typed = fields.value(id);
    if (!provider || !typed.model)
        return nullptr;

    ProviderRegistry::Settings settings;
    if (typed.key) {
        settings.apiKey = fieldText(typed.key);
        if (holdsControlCharacter(settings.apiKey)) {
            *refusal
                = tr("The %1 holds a control character; paste it again.").arg(keyName(*provider));
            return nullptr;
        }
    }
    // Without an address field the root set through setApiRoot is used; if none was set, this is
    // an empty string.
    settings.address = typed.address ? typed.address->text() : apiRoots.value(id);
    // An empty cloud model field means the provider's default: its
    // placeholder. A local server's model goes as typed.
    settings.model = SettingKeys::textAsRead(provider->model, typed.model->text());
    // Read through the binding, so the check box counts as it stands on the Advanced tab, even
    // before it is saved.
    settings.streaming = bindings[SettingKeys::StreamAnswers].value().toBool();
    *model = settings.model;
    return ProviderRegistry::createClient(*provider, settings, this);
}

// Starts a test and returns at once; the outcome arrives through the client's signals, which both
// end in finishTest.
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
    // The button keeps the keyboard while the Test runs (a disabled one
    // would hand it to the next field); a second click starts nothing.
    test.client = client;
    // Must be written before the request is sent: an answer given inside sendRequest would
    // otherwise be overwritten by "Testing…" and the test would seem to run on.
    test.result->setText(tr("Testing…"));

    // Connected before sendRequest for the same reason, as a signal emitted during that call would
    // be lost. The model name is captured by value, being a local of startTest.
    connect(client, &AIService::responseReceived, this, [this, provider, client, model] {
        // The model the reply names, where it does: "default" in LM Studio
        // stands for whichever model is loaded.
        const QString named = client->answeringModel();
        // If "default" was asked for and the reply names another model, that other name is shown;
        // if the reply names none, "default" is.
        finishTest(provider, tr("✅ Connected: %1").arg(named.isEmpty() ? model : named));
    });
    connect(client, &AIService::errorOccurred, this, [this, provider](const QString &error) {
        finishTest(provider, QStringLiteral("❌ ") + error);
    });
    // A client refused at once (no key) answers inside this call.
    client->sendRequest(QString::fromLatin1(TestPrompt));
}

// Called from within a signal of the client, hence deleteLater instead of a direct delete.
// Clearing the pointer is what allows the next Test for this provider.
void SettingsDialog::finishTest(const QString &provider, const QString &outcome)
{
    ProviderTest &test = tests[provider];
    if (test.client)
        test.client->deleteLater();
    test.client = nullptr;
    test.result->setText(outcome);
    test.result->show();
}

// Asks Gemini for its models with the key in the field. The key is checked first and the client
// before it replaces an earlier one, so a refused attempt leaves a listing that is already running
// undisturbed.
void SettingsDialog::listGeminiModels()
{
    // The key typed here, saved or not, is the one to try.
    const QString key = fieldText(fields.value(QLatin1String(ListingProvider)).key);
    if (holdsControlCharacter(key)) {
        QMessageBox::warning(this, tr("API Key Not Usable"),
                             tr("The Google Gemini API key holds a control character (such as a "
                                "line break or a tab inside it). Paste the key again."));
        return;
    }
    auto *client = new GeminiClient(this);
    client->setApiKey(key);
    const QString root = apiRoots.value(QLatin1String(ListingProvider));
    // With no root set, the client keeps the address it came with.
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
    // Remembered so that closing the dialog or a further click can stop the listing.
    geminiListing = client;
    // Connected before the listing starts, so that an early answer is not missed. The names are
    // handed over before the client is released, and the release is deferred because its own
    // signal is still being delivered.
    connect(client, &GeminiClient::modelsListed, this, [this, client](const QStringList &names) {
        offerGeminiModels(names);
        client->deleteLater();
    });
    client->listAvailableModels();
    // This box blocks the function but runs an event loop, so the listing can arrive and fill the
    // combo box while the message is still open.
    QMessageBox::information(this, tr("Models List"),
                             tr("Available models have been printed to the terminal/console."
                                "\n\nCheck your terminal output to see the list of available "
                                "Gemini models."));
}

// Adds the names to the combo box without disturbing what the user has typed, then reports the
// number found in the label that the provider's Test also uses.
void SettingsDialog::offerGeminiModels(const QStringList &names)
{
    // Offered without the "models/" prefix, as the field shows the default.
    const QString typed = geminiModelCombo->currentText();
    // The name is taken by value because the loop shortens it.
    for (QString name : names) {
        // The prefix is 7 characters long, so "models/abc" becomes "abc"; a name without it is
        // kept whole.
        if (name.startsWith(QLatin1String("models/")))
            name = name.mid(7);
        // Names already offered are skipped, so listing twice adds no duplicates. Entries from an
        // earlier listing stay even if the new one lacks them.
        if (geminiModelCombo->findText(name, Qt::MatchExactly) < 0)
            geminiModelCombo->addItem(name);
    }
    // Adding the first item to an empty combo box selects it and so replaces the text of the
    // field; this puts the typed text back, even if it was empty.
    geminiModelCombo->setEditText(typed);

    QLabel *result = tests.value(QLatin1String(ListingProvider)).result;
    if (names.isEmpty())
        result->setText(tr("No models were listed; the console says why."));
    else if (names.size() == 1)
        result->setText(tr("1 model found: it is offered in the model field."));
    else
        result->setText(tr("%1 models found: pick one in the model field.").arg(names.size()));
    // The label is hidden until a first test or listing, so setting its text alone would not make
    // it visible.
    result->show();
}
