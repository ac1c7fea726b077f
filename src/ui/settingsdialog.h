#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>

#include "ai/providerregistry.h"
#include "core/settingkeys.h"

class AIService;
class GeminiClient;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QWidget;

// The preferences window. Every control is bound to a key of the settings
// table, and the AI tab holds each provider's fields as the registry has
// them. Opens filled from the settings store; OK and Apply write every
// control back through the store, in the table's order, so the running
// program follows at once; Cancel closes without writing. API keys are saved
// trimmed; a key that still holds a control character is refused with a
// message, and then nothing is saved. The AI tab says where the keys are
// kept (the desktop keyring, or the settings file and why), and a key the
// keyring hands over while the dialog is open fills its field unless the
// user has typed there.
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
    // One provider's fields on the AI tab; null where it has no such setting.
    struct ProviderFields
    {
        QLineEdit *address = nullptr;
        QLineEdit *key = nullptr;
        QLineEdit *model = nullptr;
    };
    // How a control shows its setting, and what it stores.
    struct Binding
    {
        std::function<void(const QVariant &)> show;
        std::function<QVariant()> value;
    };

    void setupUI();
    QWidget *createGeneralTab();
    QWidget *createAITab();
    QWidget *createAdvancedTab();
    void addProviderFields(const ProviderRegistry::Provider &provider, QFormLayout *form,
                           QWidget *page);
    QWidget *withTestButton(const QString &provider, QWidget *field, QWidget *parent);
    void showKeyStorage();
    void showArrivedKeys();
    void listGeminiModels();
    void offerGeminiModels(const QStringList &names);

    void bind(SettingKeys::Id id, std::function<void(const QVariant &)> show,
              std::function<QVariant()> value);
    void bindText(SettingKeys::Id id, QLineEdit *field);
    void bindNumber(SettingKeys::Id id, QSpinBox *spin);
    void bindFlag(SettingKeys::Id id, QCheckBox *check);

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
    QComboBox *geminiModelCombo = nullptr;
    QLabel *keyStorageNote = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    // By setting; a key without a control has no functions.
    std::array<Binding, SettingKeys::Count> bindings;
    // By provider identifier.
    QMap<QString, ProviderFields> fields;
    QMap<QString, ProviderTest> tests;
    QMap<QString, QString> apiRoots;
    QPointer<GeminiClient> geminiListing;
};
