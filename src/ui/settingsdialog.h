#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

// The preferences window. Opens filled from the settings store; OK and Apply
// write every control back through the store's setters, so the running
// program follows at once; Cancel closes without writing.
class SettingsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    void loadSettings();
    void saveSettings();

private slots:
    void onAccepted();
    void onRejected();
    void onApplyClicked();

private:
    void setupUI();
    QWidget *createGeneralTab();
    QWidget *createAITab();
    QWidget *createAdvancedTab();
    void listGeminiModels();

    QComboBox *themeCombo = nullptr;
    QFontComboBox *fontCombo = nullptr;
    QSpinBox *fontSizeSpin = nullptr;
    QComboBox *colorSchemeCombo = nullptr;

    QComboBox *providerCombo = nullptr;
    QLineEdit *lmStudioUrlEdit = nullptr;
    QLineEdit *lmStudioModelEdit = nullptr;
    QLineEdit *openaiKeyEdit = nullptr;
    QLineEdit *anthropicKeyEdit = nullptr;
    QLineEdit *openrouterKeyEdit = nullptr;
    QLineEdit *geminiKeyEdit = nullptr;
    QLineEdit *ollamaUrlEdit = nullptr;
    QLineEdit *ollamaModelEdit = nullptr;
    QPushButton *listGeminiModelsButton = nullptr;

    QCheckBox *debugModeCheck = nullptr;
    QSpinBox *debounceSpin = nullptr;

    QDialogButtonBox *buttonBox = nullptr;
};
