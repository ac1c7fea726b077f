#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>

class AIService;
class GeminiClient;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QWidget;

// The preferences window. Opens filled from the settings store; OK and Apply
// write every control back through the store's setters, so the running
// program follows at once; Cancel closes without writing. API keys are saved
// trimmed; a key that still holds a control character is refused with a
// message, and then nothing is saved.
//
// Each provider's "Test" sends one small request with the fields as they
// stand (saved or not) through a client of the dialog's own and shows the
// outcome in words beside the button. Closing the dialog stops what is
// still running.
class SettingsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    void loadSettings();
    // False, with a message and nothing saved, when a key is refused.
    bool saveSettings();

    // Scheme and host that Test and the Gemini listing send a cloud
    // provider's requests to ("openai", "anthropic", "openrouter",
    // "gemini"). Tests point it at a loopback server; the program keeps the
    // providers' own addresses.
    void setApiRoot(const QString &provider, const QString &root);

public slots:
    void done(int result) override;

private slots:
    void onAccepted();
    void onRejected();
    void onApplyClicked();

private:
    struct ProviderTest
    {
        QPushButton *button = nullptr;
        QLabel *result = nullptr;
        QPointer<AIService> client;
    };

    void setupUI();
    QWidget *createGeneralTab();
    QWidget *createAITab();
    QWidget *createAdvancedTab();
    QWidget *withTestButton(const QString &provider, QWidget *field, QWidget *parent);
    void listGeminiModels();
    void offerGeminiModels(const QStringList &names);

    // Refuses a key that would split the request's header.
    bool keysAreUsable();
    void startTest(const QString &provider);
    void finishTest(const QString &provider, const QString &outcome);
    void stopRunningRequests();
    // A client configured from the fields as they stand, with the model it
    // will ask for; null, with the reason, when the fields cannot be used.
    AIService *makeTestClient(const QString &provider, QString *model, QString *refusal);

    QTabWidget *tabs = nullptr;
    QScrollArea *aiScrollArea = nullptr;

    QComboBox *themeCombo = nullptr;
    QFontComboBox *fontCombo = nullptr;
    QSpinBox *fontSizeSpin = nullptr;
    QComboBox *colorSchemeCombo = nullptr;
    QCheckBox *shellIntegrationCheck = nullptr;
    QCheckBox *autoAnalyzeCheck = nullptr;
    QCheckBox *knownFixesCheck = nullptr;

    QComboBox *providerCombo = nullptr;
    QLineEdit *lmStudioUrlEdit = nullptr;
    QLineEdit *lmStudioModelEdit = nullptr;
    QLineEdit *openaiKeyEdit = nullptr;
    QLineEdit *openaiModelEdit = nullptr;
    QLineEdit *anthropicKeyEdit = nullptr;
    QLineEdit *anthropicModelEdit = nullptr;
    QLineEdit *openrouterKeyEdit = nullptr;
    QLineEdit *openrouterModelEdit = nullptr;
    QLineEdit *geminiKeyEdit = nullptr;
    QComboBox *geminiModelCombo = nullptr;
    QLineEdit *ollamaUrlEdit = nullptr;
    QLineEdit *ollamaModelEdit = nullptr;
    QPushButton *listGeminiModelsButton = nullptr;

    QCheckBox *debugModeCheck = nullptr;
    QSpinBox *debounceSpin = nullptr;
    QCheckBox *redactSecretsCheck = nullptr;
    QCheckBox *analyzeFailedOnlyCheck = nullptr;

    QDialogButtonBox *buttonBox = nullptr;

    QMap<QString, ProviderTest> tests;
    QMap<QString, QString> apiRoots;
    QPointer<GeminiClient> geminiListing;
};
