// The settings table against README's: the same keys with the same defaults.

#include "core/settingkeys.h"

#include "testenvironment.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace {

// README's settings table, key by key: "ai/lmStudioUrl" -> "http://...".
// A row may name several keys, with as many defaults or the word "empty".
QMap<QString, QString> readmeDefaults(QString *problem)
{
    QFile readme(QStringLiteral(QUILLON_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read README.md");
        return {};
    }
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    // The header must match this text exactly, spacing included; a renamed column counts as a
    // missing table.
    const int header = lines.indexOf(QStringLiteral("| Key | Default | Meaning |"));
    if (header < 0) {
        *problem = QStringLiteral("README.md has no settings table");
        return {};
    }

    // Captures what stands between two backticks, so "`a`, `b`" gives a and b. An empty pair of
    // backticks still yields one empty text.
    static const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
    const auto quotedIn = [](const QString &cell) {
        QStringList texts;
        auto it = quoted.globalMatch(cell);
        while (it.hasNext())
            texts << it.next().captured(1);
        return texts;
    };

    QMap<QString, QString> defaults;
    // Starts two lines below the header to skip the separator row, and stops at the first line
    // that does not begin with a bar, so a blank line ends the table.
    for (int i = header + 2; i < lines.size() && lines.at(i).startsWith(QLatin1Char('|')); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('|'));
        // The leading bar makes cell 0 empty, which puts the keys in cell 1 and the defaults in
        // cell 2. "| a | b | c |" splits into five parts; four are enough when the closing bar is
        // left out.
        if (cells.size() < 4) {
            *problem = QStringLiteral("README row without three cells: ") + lines.at(i);
            return {};
        }
        const QStringList keys = quotedIn(cells.at(1));
        QStringList values = quotedIn(cells.at(2));
        // The bare word has no backticks, so nothing was captured from it. One empty default per
        // key lets a row with two keys pass the pairing check below.
        if (cells.at(2).trimmed() == QLatin1String("empty")) {
            for (int k = 0; k < keys.size(); ++k)
                values << QString();
        }
        if (keys.isEmpty() || values.size() != keys.size()) {
            *problem = QStringLiteral("README row whose keys and defaults do not pair up: ")
                       + lines.at(i);
            return {};
        }
        // Pairs by position: the first key gets the first default. A key that turns up again takes
        // the later default.
        for (int k = 0; k < keys.size(); ++k)
            defaults.insert(keys.at(k), values.at(k));
    }
    return defaults;
}

} // namespace

class TestSettingKeys : public QObject
{
    Q_OBJECT

private slots:
    void readmeSaysTheDefault_data();
    void readmeSaysTheDefault();
    void readmeNamesNoOtherKey();
    void defaultsHaveTheKeysType_data();
    void defaultsHaveTheKeysType();
};

void TestSettingKeys::readmeSaysTheDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultText");
    for (int id = 0; id < SettingKeys::Count; ++id) {
        const auto key = SettingKeys::Id(id);
        QTest::newRow(SettingKeys::key(key).name)
            << SettingKeys::name(key) << SettingKeys::defaultText(key);
    }
}

void TestSettingKeys::readmeSaysTheDefault()
{
    QFETCH(QString, key);
    QFETCH(QString, defaultText);

    QString problem;
    const QMap<QString, QString> readme = readmeDefaults(&problem);
    // Checked before the lookup, because a failed read returns an empty map and would otherwise be
    // reported as a missing key.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(readme.contains(key), "README's settings table does not name the key");
    QCOMPARE(readme.value(key), defaultText);
}

void TestSettingKeys::readmeNamesNoOtherKey()
{
    QString problem;
    const QMap<QString, QString> readme = readmeDefaults(&problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QStringList table;
    for (int id = 0; id < SettingKeys::Count; ++id)
        table << SettingKeys::name(SettingKeys::Id(id));
    QStringList unknown;
    for (const QString &key : readme.keys()) {
        if (!table.contains(key))
            unknown << key;
    }
    QCOMPARE(unknown, QStringList());
    // With no unknown key left, equal counts mean that README leaves out none of the table's keys
    // either.
    QCOMPARE(readme.size(), int(SettingKeys::Count));
}

void TestSettingKeys::defaultsHaveTheKeysType_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("text") << int(SettingKeys::Theme) << QVariant(QStringLiteral("dark"));
    // A variant holding an empty string still has the string type, unlike a default-constructed
    // QVariant.
    QTest::newRow("empty text") << int(SettingKeys::OpenAIApiKey) << QVariant(QString());
    QTest::newRow("number") << int(SettingKeys::FontSize) << QVariant(10);
    QTest::newRow("flag on") << int(SettingKeys::RedactSecrets) << QVariant(true);
    QTest::newRow("flag off") << int(SettingKeys::DebugMode) << QVariant(false);
}

void TestSettingKeys::defaultsHaveTheKeysType()
{
    QFETCH(int, id);
    QFETCH(QVariant, expected);
    const QVariant value = SettingKeys::defaultValue(SettingKeys::Id(id));
    // The type is compared on its own because QVariant equality may convert between types: the
    // number 1 can equal true.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

QUILLON_TEST_GUILESS_MAIN(TestSettingKeys)

#include "tst_settingkeys.moc"
