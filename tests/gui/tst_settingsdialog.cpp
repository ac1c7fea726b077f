#include "ui/settingsdialog.h"

#include "ai/aiservice.h"
#include "ai/geminiclient.h"
#include "core/endpoints.h"
#include "core/settingkeys.h"
#include "core/settingsmanager.h"
#include "httpfixture.h"
#include "messageboxcatcher.h"
#include "testenvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSslSocket>
#include <QTabWidget>

#include <memory>

namespace {

const char FakeStoredKey[] = "fake-stored-gemini-key-0000";
const char FakeTypedKey[] = "fake-typed-gemini-key-1111";

// Every key the dialog writes, in the order it writes them.
const QStringList &writtenKeys()
{
    static const QStringList keys = {
        "ui/theme",
        "ui/fontFamily",
        "ui/fontSize",
        "ui/colorScheme",
        "ai/provider",
        "ai/lmStudioUrl",
        "ai/lmStudioModel",
        "ai/ollamaUrl",
        "ai/ollamaModel",
        "ai/openaiApiKey",
        "ai/anthropicApiKey",
        "ai/openrouterApiKey",
        "ai/geminiApiKey",
        "advanced/debugMode",
        "advanced/debounceInterval",
        "ai/openaiModel",
        "ai/anthropicModel",
        "ai/openrouterModel",
        "ai/geminiModel",
        "ai/autoAnalyze",
        "assist/knownFixes",
        "terminal/shellIntegration",
        "privacy/redactSecrets",
        "advanced/analyzeFailedOnly",
        "advanced/plainPrompt",
        "ai/streamAnswers",
    };
    return keys;
}

// Warnings written while a test runs, to make sure no key reaches the log.
QStringList *capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedLog)
        capturedLog->append(text);
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

// The dialog works on the process-wide store, which the test environment
// keeps in a temporary config home; every case starts from the defaults.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layout();
    void opensWithStoredValues();
    void storedValuesAreBounded_data();
    void storedValuesAreBounded();
    void clearedFieldStoresEmpty();
    void okWritesEveryKeyInOrder_data();
    void okWritesEveryKeyInOrder();
    void applyThenCancelKeepsApplied();
    void geminiButtonWithoutTypedKey();
    void geminiButtonUsesTypedKey();
    void aiLabelsLineUpAndNothingIsClipped();
    void checkboxesLoadAndSave_data();
    void checkboxesLoadAndSave();
    void keysAreSavedTrimmed();
    void keyWithControlCharacterIsRefused_data();
    void keyWithControlCharacterIsRefused();
    void testButton_data();
    void testButton();
    void testRunsOnceAndStopsWithTheDialog();
    void testButtonKeepsTheKeyboard();
    void geminiListingOffersModels();

private:
    template<typename T> T *control(const char *name) const
    {
        T *widget = dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QPushButton *button(QDialogButtonBox::StandardButton which) const;
    static void storeDefaults();

    std::unique_ptr<SettingsDialog> dialog;
    std::unique_ptr<MessageBoxCatcher> catcher;
};

void TestSettingsDialog::storeDefaults()
{
    SettingsManager *s = SettingsManager::instance();
    s->setValue("ui/theme", "dark");
    s->setValue("ui/fontSize", 10);
    s->setValue("ui/fontFamily", "Monospace");
    s->setValue("ui/colorScheme", "Linux");
    s->setValue("ai/provider", "lmstudio");
    s->setValue("ai/lmStudioUrl", "http://localhost:1234/v1");
    s->setValue("ai/lmStudioModel", "default");
    s->setValue("ai/openaiApiKey", QString());
    s->setValue("ai/anthropicApiKey", QString());
    s->setValue("ai/openrouterApiKey", QString());
    s->setValue("ai/geminiApiKey", QString());
    s->setValue("ai/ollamaUrl", "http://localhost:11434/api");
    s->setValue("ai/ollamaModel", "llama3.2");
    s->setValue("advanced/debugMode", false);
    s->setValue("advanced/debounceInterval", 500);
    s->setValue("ai/openaiModel", "gpt-4");
    s->setValue("ai/anthropicModel", "claude-3-5-sonnet-20241022");
    s->setValue("ai/openrouterModel", "anthropic/claude-3.5-sonnet");
    s->setValue("ai/geminiModel", "gemini-2.5-flash");
    s->setValue("ai/autoAnalyze", true);
    s->setValue("assist/knownFixes", true);
    s->setValue("terminal/shellIntegration", true);
    s->setValue("privacy/redactSecrets", true);
    s->setValue("advanced/analyzeFailedOnly", false);
    s->setValue("advanced/plainPrompt", false);
    s->setValue("ai/streamAnswers", true);
}

void TestSettingsDialog::init()
{
    storeDefaults();
    catcher = std::make_unique<MessageBoxCatcher>();
}

void TestSettingsDialog::cleanup()
{
    dialog.reset();
    catcher.reset();
}

QPushButton *TestSettingsDialog::button(QDialogButtonBox::StandardButton which) const
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    if (!box)
        qFatal("no button box");
    return box->button(which);
}

void TestSettingsDialog::layout()
{
    dialog = std::make_unique<SettingsDialog>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog->minimumSize(), QSize(600, 500));

    auto *tabs = dialog->findChild<QTabWidget *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("AI Settings"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Advanced"));

    QList<QStringList> groups;
    for (int i = 0; i < tabs->count(); ++i) {
        QStringList titles;
        const auto boxes
            = tabs->widget(i)->findChildren<QGroupBox *>(QString(), Qt::FindDirectChildrenOnly);
        for (const QGroupBox *group : boxes)
            titles << group->title();
        groups << titles;
    }
    // The AI tab is one form whose sections are heading rows, so that the
    // labels of all of them share one column.
    QCOMPARE(groups, QList<QStringList>(
                         {{"Appearance", "Terminal", "Assistant"}, {}, {"Advanced Settings"}}));
    QCOMPARE(control<QLabel>("providerHeading")->text(), QStringLiteral("AI Provider"));
    QCOMPARE(control<QLabel>("localHeading")->text(), QStringLiteral("Local AI Settings"));
    QCOMPARE(control<QLabel>("cloudHeading")->text(), QStringLiteral("Cloud AI Settings"));

    auto items = [](const QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    QCOMPARE(items(control<QComboBox>("themeCombo")), QStringList({"Dark", "Light"}));
    QCOMPARE(items(control<QComboBox>("colorSchemeCombo")),
             QStringList(
                 {"Linux", "BlackOnWhite", "WhiteOnBlack", "GreenOnBlack", "BlackOnLightYellow"}));
    QCOMPARE(items(control<QComboBox>("providerCombo")),
             QStringList({"LM Studio (Local)", "Ollama (Local)", "OpenAI", "Anthropic",
                          "OpenRouter", "Google Gemini"}));
    QCOMPARE(control<QFontComboBox>("fontCombo")->fontFilters(),
             QFontComboBox::FontFilters(QFontComboBox::MonospacedFonts));

    auto *size = control<QSpinBox>("fontSizeSpin");
    QCOMPARE(size->minimum(), 6);
    QCOMPARE(size->maximum(), 24);
    QCOMPARE(size->singleStep(), 1);
    auto *delay = control<QSpinBox>("debounceSpin");
    QCOMPARE(delay->minimum(), 100);
    QCOMPARE(delay->maximum(), 2000);
    QCOMPARE(delay->singleStep(), 1);
    QCOMPARE(delay->suffix(), QStringLiteral(" ms"));
    QCOMPARE(control<QCheckBox>("debugModeCheck")->text(), QStringLiteral("Enable debug output"));
    const QList<QPair<const char *, QString>> checks = {
        {"autoAnalyzeCheck", "Analyse detected errors automatically"},
        {"knownFixesCheck", "Offer known fixes for common errors (offline)"},
        {"shellIntegrationCheck", "Shell integration (command marks, exit status, directory)"},
        {"redactSecretsCheck",
         "Withhold secrets (keys, tokens, passwords) from providers off this machine"},
        {"analyzeFailedOnlyCheck", "Analyse only commands that fail"},
        {"plainPromptCheck",
         "Send only the error lines and the working directory (the plain prompt)"},
        {"streamAnswersCheck", "Show answers as they are written (streaming)"},
    };
    for (const auto &check : checks)
        QCOMPARE(control<QCheckBox>(check.first)->text(), check.second);

    const QList<QPair<const char *, QString>> plain = {
        {"lmStudioUrlEdit", "http://localhost:1234/v1"},
        {"lmStudioModelEdit", "default"},
        {"ollamaUrlEdit", "http://localhost:11434/api"},
        {"ollamaModelEdit", "llama3.2"},
        {"openaiModelEdit", "gpt-4"},
        {"anthropicModelEdit", "claude-3-5-sonnet-20241022"},
        {"openrouterModelEdit", "anthropic/claude-3.5-sonnet"},
    };
    for (const auto &field : plain) {
        QCOMPARE(control<QLineEdit>(field.first)->placeholderText(), field.second);
        QCOMPARE(control<QLineEdit>(field.first)->echoMode(), QLineEdit::Normal);
    }
    const QList<QPair<const char *, QString>> secret = {
        {"openaiKeyEdit", "sk-..."},
        {"anthropicKeyEdit", "sk-ant-..."},
        {"openrouterKeyEdit", "sk-or-..."},
        {"geminiKeyEdit", "AIza..."},
    };
    for (const auto &field : secret) {
        QCOMPARE(control<QLineEdit>(field.first)->placeholderText(), field.second);
        QCOMPARE(control<QLineEdit>(field.first)->echoMode(), QLineEdit::Password);
    }

    auto *geminiModel = control<QComboBox>("geminiModelCombo");
    QVERIFY(geminiModel->isEditable());
    QCOMPARE(geminiModel->lineEdit()->placeholderText(), QStringLiteral("gemini-2.5-flash"));
    for (const char *provider :
         {"lmstudio", "ollama", "openai", "anthropic", "openrouter", "gemini"}) {
        const QByteArray name = QByteArray(provider) + "TestButton";
        QCOMPARE(control<QPushButton>(name.constData())->text(), QStringLiteral("Test"));
    }

    auto *gemini = control<QPushButton>("listGeminiModelsButton");
    QCOMPARE(gemini->text(), QStringLiteral("🔍 List Gemini Models"));
    QCOMPARE(gemini->toolTip(), QStringLiteral("Click to see available Gemini models in console"));

    QStringList notes;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->objectName() == QLatin1String("settingsNote")) {
            QVERIFY(label->wordWrap());
            notes << label->text();
        }
    }
    notes.sort();
    QCOMPARE(notes, QStringList({"Error Detection Delay: Time to wait after terminal output "
                                 "before triggering error detection. Higher values reduce false "
                                 "positives but increase detection latency.",
                                 "Shell integration applies to shells started afterwards."}));
    // Where the keys are: no keyring answers a test, so the file, by its path.
    auto *keys = control<QLabel>("keyStorageNote");
    QVERIFY(keys->wordWrap());
    QVERIFY2(keys->text().contains(SettingsManager::instance()->fileName()
                                   + QStringLiteral(", readable only by you")),
             qPrintable(keys->text()));

    auto *box = dialog->findChild<QDialogButtonBox *>();
    QCOMPARE(box->standardButtons(),
             QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
}

void TestSettingsDialog::opensWithStoredValues()
{
    SettingsManager *s = SettingsManager::instance();
    s->setValue("ui/theme", "light");
    s->setValue("ui/fontSize", 13);
    s->setValue("ui/colorScheme", "BlackOnLightYellow");
    s->setValue("ai/provider", "openrouter");
    s->setValue("ai/lmStudioUrl", "http://127.0.0.1:9/v1");
    s->setValue("ai/lmStudioModel", "qwen");
    s->setValue("ai/ollamaUrl", QString());
    s->setValue("ai/ollamaModel", "mistral");
    s->setValue("ai/openaiApiKey", "fake-openai");
    s->setValue("ai/anthropicApiKey", "fake-anthropic");
    s->setValue("ai/openrouterApiKey", "fake-openrouter");
    s->setValue("ai/geminiApiKey", "fake-gemini");
    s->setValue("advanced/debugMode", true);
    s->setValue("advanced/debounceInterval", 750);
    s->setValue("ai/openaiModel", "gpt-4o-mini");
    s->setValue("ai/anthropicModel", "claude-sonnet-4-5");
    s->setValue("ai/openrouterModel", "openai/gpt-4o");
    s->setValue("ai/geminiModel", "models/gemini-2.5-pro");

    dialog = std::make_unique<SettingsDialog>();
    QCOMPARE(control<QComboBox>("themeCombo")->currentText(), QStringLiteral("Light"));
    QCOMPARE(control<QSpinBox>("fontSizeSpin")->value(), 13);
    QCOMPARE(control<QComboBox>("colorSchemeCombo")->currentText(),
             QStringLiteral("BlackOnLightYellow"));
    QCOMPARE(control<QComboBox>("providerCombo")->currentIndex(), 4);
    QCOMPARE(control<QLineEdit>("lmStudioUrlEdit")->text(),
             QStringLiteral("http://127.0.0.1:9/v1"));
    QCOMPARE(control<QLineEdit>("lmStudioModelEdit")->text(), QStringLiteral("qwen"));
    QCOMPARE(control<QLineEdit>("ollamaUrlEdit")->text(), QString());
    QCOMPARE(control<QLineEdit>("ollamaModelEdit")->text(), QStringLiteral("mistral"));
    QCOMPARE(control<QLineEdit>("openaiKeyEdit")->text(), QStringLiteral("fake-openai"));
    QCOMPARE(control<QLineEdit>("anthropicKeyEdit")->text(), QStringLiteral("fake-anthropic"));
    QCOMPARE(control<QLineEdit>("openrouterKeyEdit")->text(), QStringLiteral("fake-openrouter"));
    QCOMPARE(control<QLineEdit>("geminiKeyEdit")->text(), QStringLiteral("fake-gemini"));
    QVERIFY(control<QCheckBox>("debugModeCheck")->isChecked());
    QCOMPARE(control<QSpinBox>("debounceSpin")->value(), 750);
    QCOMPARE(control<QLineEdit>("openaiModelEdit")->text(), QStringLiteral("gpt-4o-mini"));
    QCOMPARE(control<QLineEdit>("anthropicModelEdit")->text(), QStringLiteral("claude-sonnet-4-5"));
    QCOMPARE(control<QLineEdit>("openrouterModelEdit")->text(), QStringLiteral("openai/gpt-4o"));
    QCOMPARE(control<QComboBox>("geminiModelCombo")->currentText(),
             QStringLiteral("models/gemini-2.5-pro"));
}

void TestSettingsDialog::storedValuesAreBounded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("saved");
    QTest::addColumn<bool>("viaApply");

    QTest::newRow("font size above range")
        << "ui/fontSize" << QVariant(30) << "24" << QVariant(24) << false;
    QTest::newRow("font size above range, Apply")
        << "ui/fontSize" << QVariant(30) << "24" << QVariant(24) << true;
    QTest::newRow("font size below range")
        << "ui/fontSize" << QVariant(2) << "6" << QVariant(6) << false;
    QTest::newRow("delay below range")
        << "advanced/debounceInterval" << QVariant(50) << "100" << QVariant(100) << false;
    QTest::newRow("delay below range, Apply")
        << "advanced/debounceInterval" << QVariant(50) << "100" << QVariant(100) << true;
    QTest::newRow("delay above range")
        << "advanced/debounceInterval" << QVariant(9000) << "2000" << QVariant(2000) << false;
    QTest::newRow("theme is case-sensitive")
        << "ui/theme" << QVariant("Dark") << "Light" << QVariant("light") << false;
    QTest::newRow("theme dark") << "ui/theme" << QVariant("dark") << "Dark" << QVariant("dark")
                                << false;
    QTest::newRow("theme unknown")
        << "ui/theme" << QVariant("solarized") << "Light" << QVariant("light") << false;
    QTest::newRow("unknown colour scheme")
        << "ui/colorScheme" << QVariant("Solarized") << "Linux" << QVariant("Linux") << false;
    QTest::newRow("colour scheme in list") << "ui/colorScheme" << QVariant("WhiteOnBlack")
                                           << "WhiteOnBlack" << QVariant("WhiteOnBlack") << false;
    QTest::newRow("provider is case-sensitive")
        << "ai/provider" << QVariant("Gemini") << "LM Studio (Local)" << QVariant("lmstudio")
        << false;
    QTest::newRow("unknown provider") << "ai/provider" << QVariant("mistral") << "LM Studio (Local)"
                                      << QVariant("lmstudio") << false;
    QTest::newRow("provider ollama")
        << "ai/provider" << QVariant("ollama") << "Ollama (Local)" << QVariant("ollama") << false;
    QTest::newRow("provider gemini")
        << "ai/provider" << QVariant("gemini") << "Google Gemini" << QVariant("gemini") << false;
}

void TestSettingsDialog::storedValuesAreBounded()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QVariant, saved);
    QFETCH(bool, viaApply);

    SettingsManager::instance()->setValue(key, stored);
    dialog = std::make_unique<SettingsDialog>();
    dialog->show();

    QString text;
    if (key == QLatin1String("ui/fontSize"))
        text = QString::number(control<QSpinBox>("fontSizeSpin")->value());
    else if (key == QLatin1String("advanced/debounceInterval"))
        text = QString::number(control<QSpinBox>("debounceSpin")->value());
    else if (key == QLatin1String("ui/theme"))
        text = control<QComboBox>("themeCombo")->currentText();
    else if (key == QLatin1String("ui/colorScheme"))
        text = control<QComboBox>("colorSchemeCombo")->currentText();
    else
        text = control<QComboBox>("providerCombo")->currentText();
    QCOMPARE(text, shown);

    button(viaApply ? QDialogButtonBox::Apply : QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->isVisible(), viaApply);
    QCOMPARE(SettingsManager::instance()->value(key).toString(), saved.toString());
}

void TestSettingsDialog::clearedFieldStoresEmpty()
{
    dialog = std::make_unique<SettingsDialog>();
    auto *url = control<QLineEdit>("lmStudioUrlEdit");
    QCOMPARE(url->text(), QStringLiteral("http://localhost:1234/v1"));
    url->clear();
    control<QLineEdit>("ollamaModelEdit")->setText(QStringLiteral("  spaced model  "));
    button(QDialogButtonBox::Ok)->click();

    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const SettingsManager *s = SettingsManager::instance();
    QCOMPARE(s->lmStudioUrl(), QString());
    QVERIFY(s->value("ai/lmStudioUrl", "absent").toString().isEmpty());
    QCOMPARE(s->ollamaModel(), QStringLiteral("  spaced model  "));
}

void TestSettingsDialog::okWritesEveryKeyInOrder_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("every control edited") << true;
    QTest::newRow("nothing changed") << false;
}

void TestSettingsDialog::okWritesEveryKeyInOrder()
{
    QFETCH(bool, edit);

    // Every key of the settings table has its control here.
    QStringList table;
    for (int id = 0; id < SettingKeys::Count; ++id)
        table << SettingKeys::name(SettingKeys::Id(id));
    QCOMPARE(writtenKeys(), table);

    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    auto *fonts = control<QFontComboBox>("fontCombo");
    if (edit) {
        control<QComboBox>("themeCombo")->setCurrentIndex(1);
        if (fonts->count() > 1)
            fonts->setCurrentIndex(fonts->currentIndex() == 0 ? 1 : 0);
        control<QSpinBox>("fontSizeSpin")->setValue(16);
        control<QComboBox>("colorSchemeCombo")->setCurrentIndex(3);
        control<QComboBox>("providerCombo")->setCurrentIndex(3);
        control<QLineEdit>("lmStudioUrlEdit")->setText("http://127.0.0.1:1/v1");
        control<QLineEdit>("lmStudioModelEdit")->setText("phi");
        control<QLineEdit>("ollamaUrlEdit")->setText("http://127.0.0.1:2/api");
        control<QLineEdit>("ollamaModelEdit")->setText("gemma");
        control<QLineEdit>("openaiKeyEdit")->setText("fake-openai-1");
        control<QLineEdit>("anthropicKeyEdit")->setText("fake-anthropic-2");
        control<QLineEdit>("openrouterKeyEdit")->setText("fake-openrouter-3");
        control<QLineEdit>("geminiKeyEdit")->setText("fake-gemini-4");
        control<QCheckBox>("debugModeCheck")->setChecked(true);
        control<QSpinBox>("debounceSpin")->setValue(1200);
        control<QLineEdit>("openaiModelEdit")->setText("gpt-4o");
        control<QLineEdit>("anthropicModelEdit")->setText("claude-3-opus");
        control<QLineEdit>("openrouterModelEdit")->setText("mistralai/mixtral");
        control<QComboBox>("geminiModelCombo")->setEditText("gemini-2.0-flash");
        control<QCheckBox>("autoAnalyzeCheck")->setChecked(false);
        control<QCheckBox>("knownFixesCheck")->setChecked(false);
        control<QCheckBox>("shellIntegrationCheck")->setChecked(false);
        control<QCheckBox>("redactSecretsCheck")->setChecked(false);
        control<QCheckBox>("analyzeFailedOnlyCheck")->setChecked(true);
        control<QCheckBox>("plainPromptCheck")->setChecked(true);
        control<QCheckBox>("streamAnswersCheck")->setChecked(false);
    }
    const QString family = fonts->currentFont().family();
    const QMap<QString, QString> expected = {
        {"ui/theme", edit ? "light" : "dark"},
        {"ui/fontFamily", family},
        {"ui/fontSize", edit ? "16" : "10"},
        {"ui/colorScheme", edit ? "GreenOnBlack" : "Linux"},
        {"ai/provider", edit ? "anthropic" : "lmstudio"},
        {"ai/lmStudioUrl", edit ? "http://127.0.0.1:1/v1" : "http://localhost:1234/v1"},
        {"ai/lmStudioModel", edit ? "phi" : "default"},
        {"ai/ollamaUrl", edit ? "http://127.0.0.1:2/api" : "http://localhost:11434/api"},
        {"ai/ollamaModel", edit ? "gemma" : "llama3.2"},
        {"ai/openaiApiKey", edit ? "fake-openai-1" : ""},
        {"ai/anthropicApiKey", edit ? "fake-anthropic-2" : ""},
        {"ai/openrouterApiKey", edit ? "fake-openrouter-3" : ""},
        {"ai/geminiApiKey", edit ? "fake-gemini-4" : ""},
        {"advanced/debugMode", edit ? "true" : "false"},
        {"advanced/debounceInterval", edit ? "1200" : "500"},
        {"ai/openaiModel", edit ? "gpt-4o" : "gpt-4"},
        {"ai/anthropicModel", edit ? "claude-3-opus" : "claude-3-5-sonnet-20241022"},
        {"ai/openrouterModel", edit ? "mistralai/mixtral" : "anthropic/claude-3.5-sonnet"},
        {"ai/geminiModel", edit ? "gemini-2.0-flash" : "gemini-2.5-flash"},
        {"ai/autoAnalyze", edit ? "false" : "true"},
        {"assist/knownFixes", edit ? "false" : "true"},
        {"terminal/shellIntegration", edit ? "false" : "true"},
        {"privacy/redactSecrets", edit ? "false" : "true"},
        {"advanced/analyzeFailedOnly", edit ? "true" : "false"},
        {"advanced/plainPrompt", edit ? "true" : "false"},
        {"ai/streamAnswers", edit ? "false" : "true"},
    };

    // At every settingsChanged, note which keys have reached their new value
    // since the previous one: that is the order of the setters.
    SettingsManager *s = SettingsManager::instance();
    QStringList order;
    QStringList reached;
    for (const QString &key : writtenKeys()) {
        if (s->value(key).toString() == expected.value(key))
            reached << key;
    }
    QStringList expectedOrder = writtenKeys();
    for (const QString &key : qAsConst(reached))
        expectedOrder.removeOne(key);
    QStringList signalLog;
    QObject listener;
    connect(s, &SettingsManager::settingsChanged, &listener, [&] {
        signalLog << QStringLiteral("settingsChanged");
        QStringList now;
        for (const QString &key : writtenKeys()) {
            if (s->value(key).toString() == expected.value(key) && !reached.contains(key))
                now << key;
        }
        reached << now;
        if (!now.isEmpty())
            order << now.join(QLatin1Char('+'));
    });
    connect(s, &SettingsManager::themeChanged, &listener,
            [&](const QString &theme) { signalLog << QStringLiteral("themeChanged ") + theme; });
    connect(s, &SettingsManager::fontChanged, &listener, [&](const QString &f, int size) {
        signalLog << QStringLiteral("fontChanged %1 %2").arg(f).arg(size);
    });
    connect(s, &SettingsManager::aiProviderChanged, &listener, [&](const QString &provider) {
        signalLog << QStringLiteral("aiProviderChanged ") + provider;
    });

    button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());

    for (const QString &key : writtenKeys())
        QCOMPARE(s->value(key).toString(), expected.value(key));
    QCOMPARE(signalLog.count(QStringLiteral("settingsChanged")), writtenKeys().size());
    QCOMPARE(signalLog.size(), writtenKeys().size() + 4);

    const QString theme = expected.value("ui/theme");
    const QString size = expected.value("ui/fontSize");
    QStringList head = {
        "themeChanged " + theme,
        "settingsChanged",
        QStringLiteral("fontChanged %1 10").arg(family),
        "settingsChanged",
        QStringLiteral("fontChanged %1 %2").arg(family, size),
        "settingsChanged",
        "settingsChanged",
        "aiProviderChanged " + expected.value("ai/provider"),
    };
    QCOMPARE(signalLog.mid(0, head.size()), head);

    if (edit) {
        // The font list of a bare test machine may offer one family only.
        QVERIFY(expectedOrder.size() >= writtenKeys().size() - 1);
        QCOMPARE(order, expectedOrder);
    }
}

void TestSettingsDialog::applyThenCancelKeepsApplied()
{
    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);

    control<QSpinBox>("fontSizeSpin")->setValue(18);
    control<QLineEdit>("ollamaModelEdit")->setText(QStringLiteral("applied-model"));
    button(QDialogButtonBox::Apply)->click();
    QVERIFY(dialog->isVisible());
    const SettingsManager *s = SettingsManager::instance();
    QCOMPARE(s->fontSize(), 18);
    QCOMPARE(s->ollamaModel(), QStringLiteral("applied-model"));

    control<QSpinBox>("fontSizeSpin")->setValue(20);
    control<QLineEdit>("ollamaModelEdit")->setText(QStringLiteral("discarded-model"));
    control<QComboBox>("themeCombo")->setCurrentIndex(1);
    QSignalSpy changed(SettingsManager::instance(), &SettingsManager::settingsChanged);
    button(QDialogButtonBox::Cancel)->click();

    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(s->fontSize(), 18);
    QCOMPARE(s->ollamaModel(), QStringLiteral("applied-model"));
    QCOMPARE(s->theme(), QStringLiteral("dark"));
}

void TestSettingsDialog::geminiButtonWithoutTypedKey()
{
    SettingsManager::instance()->setValue("ai/geminiApiKey", QString::fromLatin1(FakeStoredKey));
    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    control<QLineEdit>("geminiKeyEdit")->clear();

    HttpFixture proxy;
    QVERIFY(proxy.listen());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    control<QPushButton>("listGeminiModelsButton")->click();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QCOMPARE(catcher->boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.title, QStringLiteral("No API Key"));
    QCOMPARE(box.text, QStringLiteral("Please enter a Gemini API key first."));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<GeminiClient *>().isEmpty(), 30000);
    QCOMPARE(proxy.requestCount(), 0);
}

void TestSettingsDialog::geminiButtonUsesTypedKey()
{
    // The stored key is empty; only the typed one can make the client available.
    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    control<QLineEdit>("geminiKeyEdit")->setText(QString::fromLatin1(FakeTypedKey));

    // Nothing may leave the machine: every request goes to a loopback
    // "proxy" that records it and never answers.
    HttpFixture proxy;
    QVERIFY(proxy.listen());
    HttpFixture::Reply hang;
    hang.mode = HttpFixture::Reply::Mode::NeverAnswer;
    proxy.setDefaultReply(hang);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    QStringList log;
    capturedLog = &log;
    previousHandler = qInstallMessageHandler(captureMessage);

    int clientsWhileOpen = -1;
    catcher = std::make_unique<MessageBoxCatcher>([&](QMessageBox *) {
        clientsWhileOpen = dialog->findChildren<GeminiClient *>().size();
        // Give the request time to reach the proxy while the box is open.
        if (QSslSocket::supportsSsl())
            QTRY_COMPARE_WITH_TIMEOUT(proxy.requestCount(), 1, 30000);
    });
    control<QPushButton>("listGeminiModelsButton")->click();

    QCOMPARE(catcher->boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.title, QStringLiteral("Models List"));
    QCOMPARE(box.text, QStringLiteral("Available models have been printed to the terminal/console."
                                      "\n\nCheck your terminal output to see the list of "
                                      "available Gemini models."));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(clientsWhileOpen, 1);

    // The listing goes on after the box (its models are offered in the
    // model field); closing the dialog stops it and releases the client.
    QCOMPARE(dialog->findChildren<GeminiClient *>().size(), 1);
    dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<GeminiClient *>().isEmpty(), 30000);
    QTest::qWait(50);

    qInstallMessageHandler(previousHandler);
    capturedLog = nullptr;
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    if (QSslSocket::supportsSsl()) {
        QCOMPARE(proxy.requestCount(), 1);
        QCOMPARE(proxy.lastRequest().method, QByteArray("CONNECT"));
        const QByteArray host
            = QUrl(QString::fromLatin1(Endpoints::GeminiApiRoot)).host().toLatin1();
        QVERIFY2(proxy.lastRequest().target.startsWith(host + ':'),
                 proxy.lastRequest().target.constData());
    }
    for (const QString &line : qAsConst(log)) {
        QVERIFY2(!line.contains(QLatin1String(FakeTypedKey)), "the key reached the log");
        // Released before any answer: no list and no error about one.
        QVERIFY2(!line.contains(QLatin1String("model"), Qt::CaseInsensitive), qPrintable(line));
    }
    QVERIFY(!box.text.contains(QLatin1String(FakeTypedKey)));
}

void TestSettingsDialog::aiLabelsLineUpAndNothingIsClipped()
{
    dialog = std::make_unique<SettingsDialog>();
    dialog->resize(dialog->minimumSize());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *tabs = dialog->findChild<QTabWidget *>();
    tabs->setCurrentIndex(1);
    QApplication::processEvents();

    // One label column and one field column for all three sections.
    auto *page = control<QWidget>("aiPage");
    auto *form = qobject_cast<QFormLayout *>(page->layout());
    QVERIFY(form);
    QSet<int> labelLefts;
    QSet<int> fieldLefts;
    for (const char *name :
         {"providerCombo", "lmStudioUrlEdit", "ollamaUrlEdit", "openaiKeyEdit", "anthropicKeyEdit",
          "openrouterKeyEdit", "geminiKeyEdit", "openaiModelEdit", "geminiModelCombo"}) {
        auto *field = control<QWidget>(name);
        fieldLefts << field->mapTo(page, QPoint(0, 0)).x();
        QWidget *row = field;
        while (row && !form->labelForField(row))
            row = row->parentWidget();
        if (!row) {
            // A field that shares its row with a button sits in a layout.
            for (int i = 0; i < form->rowCount() && !row; ++i) {
                QLayoutItem *item = form->itemAt(i, QFormLayout::FieldRole);
                if (item && item->layout() && item->layout()->indexOf(field) >= 0)
                    labelLefts << form->itemAt(i, QFormLayout::LabelRole)->widget()->x();
            }
            continue;
        }
        labelLefts << form->labelForField(row)->x();
    }
    QCOMPARE(fieldLefts.size(), 1);
    QCOMPARE(labelLefts.size(), 1);

    // At the smallest size the page scrolls up and down, never sideways,
    // and every Test button is whole.
    auto *scroll = control<QScrollArea>("aiScrollArea");
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        const QRect inPage(button->mapTo(page, QPoint(0, 0)), button->size());
        QVERIFY2(page->rect().contains(inPage), qPrintable(button->objectName()));
        QVERIFY(button->width() >= button->sizeHint().width());
    }
}

void TestSettingsDialog::checkboxesLoadAndSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("byDefault");

    QTest::newRow("analyse automatically") << "autoAnalyzeCheck"
                                           << "ai/autoAnalyze" << true;
    QTest::newRow("known fixes") << "knownFixesCheck"
                                 << "assist/knownFixes" << true;
    QTest::newRow("shell integration") << "shellIntegrationCheck"
                                       << "terminal/shellIntegration" << true;
    QTest::newRow("withhold secrets") << "redactSecretsCheck"
                                      << "privacy/redactSecrets" << true;
    QTest::newRow("failed commands only") << "analyzeFailedOnlyCheck"
                                          << "advanced/analyzeFailedOnly" << false;
    QTest::newRow("plain prompt") << "plainPromptCheck"
                                  << "advanced/plainPrompt" << false;
    QTest::newRow("stream answers") << "streamAnswersCheck"
                                    << "ai/streamAnswers" << true;
}

void TestSettingsDialog::checkboxesLoadAndSave()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(bool, byDefault);

    // Loaded: the stored value, whichever it is.
    SettingsManager *s = SettingsManager::instance();
    s->setValue(key, !byDefault);
    dialog = std::make_unique<SettingsDialog>();
    auto *check = dialog->findChild<QCheckBox *>(name);
    QVERIFY(check);
    QCOMPARE(check->isChecked(), !byDefault);

    // Saved: what the box shows.
    check->setChecked(byDefault);
    QSignalSpy changed(s, &SettingsManager::settingsChanged);
    button(QDialogButtonBox::Apply)->click();
    QVERIFY(changed.count() > 0);
    QCOMPARE(s->value(key).toBool(), byDefault);
    dialog = std::make_unique<SettingsDialog>();
    QCOMPARE(dialog->findChild<QCheckBox *>(name)->isChecked(), byDefault);
}

void TestSettingsDialog::keysAreSavedTrimmed()
{
    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    const QString key = QStringLiteral("fake-") + QStringLiteral("pasted-key-2222");
    control<QLineEdit>("openaiKeyEdit")->setText(key + QStringLiteral("\n"));
    control<QLineEdit>("geminiKeyEdit")
        ->setText(QStringLiteral("  ") + key + QStringLiteral("\r\n"));
    button(QDialogButtonBox::Ok)->click();

    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(catcher->boxes.size(), 0);
    const SettingsManager *s = SettingsManager::instance();
    QCOMPARE(s->value("ai/openaiApiKey").toString(), key);
    QCOMPARE(s->value("ai/geminiApiKey").toString(), key);
    QCOMPARE(control<QLineEdit>("openaiKeyEdit")->text(), key);
}

void TestSettingsDialog::keyWithControlCharacterIsRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name"); // as the message names it
    QTest::addColumn<bool>("viaApply");

    QTest::newRow("openai, OK") << "openaiKeyEdit"
                                << "OpenAI API key" << false;
    QTest::newRow("anthropic, Apply") << "anthropicKeyEdit"
                                      << "Anthropic API key" << true;
    QTest::newRow("openrouter, OK") << "openrouterKeyEdit"
                                    << "OpenRouter API key" << false;
    QTest::newRow("gemini, Apply") << "geminiKeyEdit"
                                   << "Google Gemini API key" << true;
}

void TestSettingsDialog::keyWithControlCharacterIsRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(bool, viaApply);

    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    // A line break inside the key would end the header line early.
    const QString key = QStringLiteral("fake-first-half\nfake-second-half");
    dialog->findChild<QLineEdit *>(field)->setText(key);
    control<QSpinBox>("fontSizeSpin")->setValue(17);

    QSignalSpy changed(SettingsManager::instance(), &SettingsManager::settingsChanged);
    button(viaApply ? QDialogButtonBox::Apply : QDialogButtonBox::Ok)->click();

    QCOMPARE(catcher->boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("The ") + name
                               + QStringLiteral(" holds a control "
                                                "character")),
             qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral("Nothing was saved.")));
    QVERIFY(!box.text.contains(QStringLiteral("fake-first-half")));
    // Nothing saved, the dialog still open, the key as typed.
    QCOMPARE(changed.count(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(SettingsManager::instance()->fontSize(), 10);
    QCOMPARE(dialog->findChild<QLineEdit *>(field)->text(), key);
    QCOMPARE(dialog->findChild<QTabWidget *>()->currentIndex(), 1);
}

void TestSettingsDialog::testButton_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("model");      // typed into the model field
    QTest::addColumn<QString>("outcome");    // exact, or the start of it
    QTest::addColumn<QString>("serverText"); // the end of a refusal

    const auto chat = [](const char *model) {
        QJsonObject answer{
            {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", "OK"}}}}}}};
        if (model)
            answer.insert("model", model);
        return QJsonDocument(answer).toJson();
    };
    // Answers: the model the reply names, else the one asked for.
    QTest::newRow("lmstudio answers")
        << "lmstudio" << 200 << chat("qwen2.5-7b-instruct") << "default"
        << "✅ Connected: qwen2.5-7b-instruct"
        << "";
    QTest::newRow("ollama answers")
        << "ollama" << 200
        << QByteArray(R"({"model":"llama3.2:latest","response":"OK","done":true})") << "llama3.2"
        << "✅ Connected: llama3.2:latest"
        << "";
    QTest::newRow("openai answers")
        << "openai" << 200 << chat("gpt-4o-mini-2024-07-18") << "gpt-4o-mini"
        << "✅ Connected: gpt-4o-mini-2024-07-18"
        << "";
    QTest::newRow("openrouter answers, no model named")
        << "openrouter" << 200 << chat(nullptr) << "openai/gpt-4o"
        << "✅ Connected: openai/gpt-4o"
        << "";
    QTest::newRow("anthropic answers")
        << "anthropic" << 200
        << QByteArray(R"({"model":"claude-sonnet-4-5","content":[{"type":"text","text":"OK"}]})")
        << "claude-sonnet-4-5"
        << "✅ Connected: claude-sonnet-4-5"
        << "";
    QTest::newRow("gemini answers")
        << "gemini" << 200
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"OK"}]}}],)"
                      R"("modelVersion":"gemini-2.5-pro"})")
        << "gemini-2.5-pro"
        << "✅ Connected: gemini-2.5-pro"
        << "";

    // Refusals: the client's words with the server's own.
    QTest::newRow("lmstudio refuses")
        << "lmstudio" << 404 << QByteArray(R"({"error":"Unexpected endpoint or method."})")
        << "default"
        << "❌ Network error: "
        << " — Unexpected endpoint or method.";
    QTest::newRow("ollama refuses")
        << "ollama" << 404
        << QByteArray(R"({"error":"model \"llama9\" not found, try pulling it first"})") << "llama9"
        << "❌ Ollama API error: "
        << R"( — model "llama9" not found, try pulling it first)";
    QTest::newRow("openai refuses")
        << "openai" << 401
        << QByteArray(R"({"error":{"message":"Incorrect API key provided.","type":"x"}})")
        << "gpt-4o"
        << "❌ OpenAI API error: "
        << " — Incorrect API key provided.";
    QTest::newRow("openrouter refuses")
        << "openrouter" << 402
        << QByteArray(R"({"error":{"message":"Insufficient credits","code":402}})")
        << "openai/gpt-4o"
        << "❌ OpenRouter API error: "
        << " — Insufficient credits";
    QTest::newRow("anthropic refuses")
        << "anthropic" << 404
        << QByteArray(
               R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-9"}})")
        << "claude-9"
        << "❌ Anthropic API error: "
        << " — model: claude-9";
    QTest::newRow("gemini refuses")
        << "gemini" << 400
        << QByteArray(
               R"({"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}})")
        << "gemini-2.5-flash"
        << "❌ Google Gemini error: API key not valid."
        << "";
}

void TestSettingsDialog::testButton()
{
    QFETCH(QString, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, model);
    QFETCH(QString, outcome);
    QFETCH(QString, serverText);

    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(reply, status));

    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    const QString key = QStringLiteral("fake-") + provider + QStringLiteral("-key-3333");
    // The fields as they stand, not saved: the store keeps its defaults.
    if (provider == QLatin1String("lmstudio")) {
        control<QLineEdit>("lmStudioUrlEdit")->setText(server.baseUrl() + "/v1");
        control<QLineEdit>("lmStudioModelEdit")->setText(model);
    } else if (provider == QLatin1String("ollama")) {
        control<QLineEdit>("ollamaUrlEdit")->setText(server.baseUrl() + "/api");
        control<QLineEdit>("ollamaModelEdit")->setText(model);
    } else {
        dialog->setApiRoot(provider, server.baseUrl());
        const QByteArray keyField = provider.toLatin1() + "KeyEdit";
        control<QLineEdit>(keyField.constData())->setText(key + QStringLiteral("\n"));
        if (provider == QLatin1String("gemini")) {
            control<QComboBox>("geminiModelCombo")->setEditText(model);
        } else {
            const QByteArray modelField = provider.toLatin1() + "ModelEdit";
            control<QLineEdit>(modelField.constData())->setText(model);
        }
    }

    const QByteArray resultName = provider.toLatin1() + "TestResult";
    const QByteArray buttonName = provider.toLatin1() + "TestButton";
    auto *result = control<QLabel>(resultName.constData());
    control<QPushButton>(buttonName.constData())->click();
    QTRY_VERIFY_WITH_TIMEOUT(!result->text().startsWith(QStringLiteral("Testing")), 30000);

    QVERIFY2(result->text().startsWith(outcome), qPrintable(result->text()));
    if (!serverText.isEmpty())
        QVERIFY2(result->text().endsWith(serverText), qPrintable(result->text()));
    if (status == 200)
        QCOMPARE(result->text(), outcome);
    QVERIFY(result->isVisibleTo(control<QWidget>("aiPage")));
    QCOMPARE(result->textFormat(), Qt::PlainText);
    QVERIFY(!result->text().contains(key));

    // One request, with the typed model and the key trimmed, streamed as
    // the dialog's box says (here: as by default).
    QCOMPARE(server.requestCount(), 1);
    const HttpFixture::Request sent = server.lastRequest();
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    if (provider == QLatin1String("gemini")) {
        QCOMPARE(sent.path(), "/v1beta/models/" + model.toUtf8() + ":streamGenerateContent");
        QCOMPARE(sent.query(), "alt=sse&key=" + key.toUtf8());
    } else {
        QCOMPARE(body.value("model").toString(), model);
        QCOMPARE(body.value("stream"), QJsonValue(true));
    }
    if (provider == QLatin1String("openai") || provider == QLatin1String("openrouter"))
        QCOMPARE(sent.header("Authorization"), "Bearer " + key.toUtf8());
    if (provider == QLatin1String("anthropic"))
        QCOMPARE(sent.header("x-api-key"), key.toUtf8());

    // Nothing was saved by testing.
    QCOMPARE(SettingsManager::instance()->value("ai/openaiApiKey").toString(), QString());
    QCOMPARE(SettingsManager::instance()->lmStudioUrl(),
             QStringLiteral("http://localhost:1234/v1"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<AIService *>().isEmpty(), 10000);
}

void TestSettingsDialog::testRunsOnceAndStopsWithTheDialog()
{
    HttpFixture server;
    QVERIFY(server.listen());
    HttpFixture::Reply silent;
    silent.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server.setDefaultReply(silent);

    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    dialog->setApiRoot(QStringLiteral("openai"), server.baseUrl());
    control<QLineEdit>("openaiKeyEdit")->setText(QStringLiteral("fake-openai-key-4444"));
    auto *test = control<QPushButton>("openaiTestButton");
    auto *result = control<QLabel>("openaiTestResult");

    test->click();
    QCOMPARE(result->text(), QStringLiteral("Testing…"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 30000);
    // A second click while it runs starts nothing.
    test->click();
    QTest::mouseClick(test, Qt::LeftButton);
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(dialog->findChildren<AIService *>().size(), 1);

    // Closing the dialog stops the request: the server sees the connection
    // go, and nothing arrives afterwards.
    button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(server.closedConnections(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<AIService *>().isEmpty(), 10000);
    QVERIFY(test->isEnabled());
    QCOMPARE(catcher->boxes.size(), 0);
}

void TestSettingsDialog::testButtonKeepsTheKeyboard()
{
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(
        R"({"error":{"message":"Incorrect API key provided.","type":"x"}})", 401));

    dialog = std::make_unique<SettingsDialog>();
    dialog->setApiRoot(QStringLiteral("openai"), server.baseUrl());
    control<QLineEdit>("openaiKeyEdit")->setText(QStringLiteral("fake-openai-key-5555"));
    // The field after the button holds a key that typing must not replace.
    auto *next = control<QLineEdit>("anthropicKeyEdit");
    next->setText(QStringLiteral("fake-anthropic-key-6666"));
    control<QTabWidget>("settingsTabs")->setCurrentIndex(1);
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *test = control<QPushButton>("openaiTestButton");
    control<QScrollArea>("aiScrollArea")->ensureWidgetVisible(test);
    auto *result = control<QLabel>("openaiTestResult");

    QTest::mouseClick(test, Qt::LeftButton);
    QCOMPARE(result->text(), QStringLiteral("Testing…"));
    QCOMPARE(QApplication::focusWidget(), test);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QTRY_VERIFY_WITH_TIMEOUT(!result->text().startsWith(QStringLiteral("Testing")), 30000);
    QVERIFY2(result->text().startsWith(QStringLiteral("❌ OpenAI API error")),
             qPrintable(result->text()));
    QCOMPARE(QApplication::focusWidget(), test);
    QCOMPARE(next->text(), QStringLiteral("fake-anthropic-key-6666"));
    QCOMPARE(next->selectedText(), QString());
}

void TestSettingsDialog::geminiListingOffersModels()
{
    HttpFixture server;
    QVERIFY(server.listen());
    server.setDefaultReply(HttpFixture::Reply::json(R"({"models":[
        {"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]},
        {"name":"models/embedding-001","supportedGenerationMethods":["embedContent"]},
        {"name":"models/bad\nname","supportedGenerationMethods":["generateContent"]}]})"));

    dialog = std::make_unique<SettingsDialog>();
    dialog->show();
    dialog->setApiRoot(QStringLiteral("gemini"), server.baseUrl());
    control<QLineEdit>("geminiKeyEdit")->setText(QStringLiteral("fake-gemini-key-5555"));
    auto *models = control<QComboBox>("geminiModelCombo");
    models->setEditText(QStringLiteral("gemini-1.5-pro"));

    control<QPushButton>("listGeminiModelsButton")->click();
    QCOMPARE(catcher->titles(), QStringList{QStringLiteral("Models List")});
    QTRY_COMPARE_WITH_TIMEOUT(models->count(), 2, 30000);
    QCOMPARE(models->itemText(0), QStringLiteral("gemini-2.5-flash"));
    QCOMPARE(models->itemText(1), QStringLiteral("gemini-2.5-pro"));
    // What the user typed stays until they pick another.
    QCOMPARE(models->currentText(), QStringLiteral("gemini-1.5-pro"));
    QCOMPARE(control<QLabel>("geminiTestResult")->text(),
             QStringLiteral("2 models found: pick one in the model field."));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->findChildren<GeminiClient *>().isEmpty(), 10000);
}

QUILLON_TEST_MAIN(TestSettingsDialog)

#include "tst_settingsdialog.moc"
