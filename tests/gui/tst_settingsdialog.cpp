#include "ui/settingsdialog.h"

#include "ai/geminiclient.h"
#include "core/endpoints.h"
#include "core/settingsmanager.h"
#include "httpfixture.h"
#include "messageboxcatcher.h"
#include "testenvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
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
        "ui/theme",         "ui/fontFamily",      "ui/fontSize",
        "ui/colorScheme",   "ai/provider",        "ai/lmStudioUrl",
        "ai/lmStudioModel", "ai/ollamaUrl",       "ai/ollamaModel",
        "ai/openaiApiKey",  "ai/anthropicApiKey", "ai/openrouterApiKey",
        "ai/geminiApiKey",  "advanced/debugMode", "advanced/debounceInterval",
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
    QCOMPARE(groups, QList<QStringList>({{"Appearance", "Terminal"},
                                         {"AI Provider", "Local AI Settings", "Cloud AI Settings"},
                                         {"Advanced Settings"}}));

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

    const QList<QPair<const char *, QString>> plain = {
        {"lmStudioUrlEdit", "http://localhost:1234/v1"},
        {"lmStudioModelEdit", "default"},
        {"ollamaUrlEdit", "http://localhost:11434/api"},
        {"ollamaModelEdit", "llama3.2"},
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

    auto *gemini = control<QPushButton>("listGeminiModelsButton");
    QCOMPARE(gemini->text(), QStringLiteral("🔍 List Gemini Models"));
    QCOMPARE(gemini->toolTip(), QStringLiteral("Click to see available Gemini models in console"));

    QStringList notes;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->styleSheet() == QLatin1String("color: gray; font-size: 10px;")) {
            QVERIFY(label->wordWrap());
            notes << label->text();
        }
    }
    notes.sort();
    QCOMPARE(notes, QStringList({"Error Detection Delay: Time to wait after terminal output "
                                 "before triggering error detection. Higher values reduce false "
                                 "positives but increase detection latency.",
                                 "Note: API keys are stored locally."}));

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
    QCOMPARE(signalLog.count(QStringLiteral("settingsChanged")), 15);
    QCOMPARE(signalLog.size(), 15 + 4);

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

    // Closing the box releases the client, and its listing with it.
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

QUILLON_TEST_MAIN(TestSettingsDialog)

#include "tst_settingsdialog.moc"
