#include "assist/secretredactor.h"

#include "testenvironment.h"

#include <QElapsedTimer>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_TEST_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_TEST_SANITIZED
#endif
#endif

// Fake credentials are put together at run time, so that no string in this
// file has the shape of a live one.
namespace {

// Letters and digits of both cases, the same for the same length.
QString fake(int length)
{
    static const QString alphabet = QStringLiteral("Fk7pQ2xZ9mLr4Tb8Nc3VwY6hJd5Sg1");
    QString out;
    for (int i = 0; i < length; ++i)
        out += alphabet.at((i * 7 + length) % alphabet.size());
    return out;
}

QString joined(std::initializer_list<const char *> pieces)
{
    QString out;
    for (const char *piece : pieces)
        out += QLatin1String(piece);
    return out;
}

QString githubToken()
{
    return joined({"gh", "p_"}) + fake(36);
}
QString githubAppToken()
{
    return joined({"gh", "s_"}) + fake(36);
}
QString gitlabToken()
{
    return joined({"gl", "pat-"}) + fake(20);
}
QString awsKeyId()
{
    return joined({"AK", "IA"}) + QStringLiteral("Q2XZ9MLR4TB8NC3V");
}
QString awsSessionKeyId()
{
    return joined({"AS", "IA"}) + QStringLiteral("FK7PQ2XZ9MLR4TB8");
}
QString awsSecret()
{
    return fake(18) + QStringLiteral("/") + fake(21);
}
QString npmToken()
{
    return joined({"np", "m_"}) + fake(36);
}
QString slackToken()
{
    return joined({"xo", "xb-"}) + QStringLiteral("1234567890-0987654321-") + fake(24);
}
QString stripeKey(const char *prefix)
{
    return QLatin1String(prefix) + fake(24);
}
QString openaiKey()
{
    return joined({"s", "k-proj-"}) + fake(48);
}
QString anthropicKey()
{
    return joined({"s", "k-ant-api03-"}) + fake(60);
}
QString openrouterKey()
{
    return joined({"s", "k-or-v1-"}) + fake(64);
}
QString googleKey()
{
    return joined({"AI", "za"}) + fake(35);
}
QString googleOauth()
{
    return joined({"ya", "29."}) + fake(40);
}
QString huggingFaceToken()
{
    return joined({"h", "f_"}) + fake(34);
}
QString pypiToken()
{
    return joined({"py", "pi-AgEIcHlwaS5vcmc"}) + fake(40);
}
QString dockerHubToken()
{
    return joined({"dc", "kr_pat_"}) + fake(27);
}
QString jwt()
{
    QString token = QStringLiteral("ey");
    token += QLatin1String("JhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.ey");
    token += QLatin1String("JzdWIiOiIxMjM0NTY3ODkwIn0.");
    token += fake(43);
    return token;
}
QString pemLine(const char *word, const char *type)
{
    return QStringLiteral("-----") + QLatin1String(word) + QLatin1Char(' ') + QLatin1String(type)
           + QStringLiteral(" KEY-----");
}
QString pemBlock(const char *type, const QString &body)
{
    return pemLine("BEGIN", type) + QLatin1Char('\n') + body + QLatin1Char('\n')
           + pemLine("END", type);
}
QString keyBody()
{
    return fake(64) + QLatin1Char('\n') + fake(64) + QLatin1Char('\n') + fake(20);
}

// Letters of an alphabet in an order that looks random, the same for the
// same length.
QString fakeFrom(const char *alphabet, int length)
{
    const QString letters = QLatin1String(alphabet);
    QString out;
    for (int i = 0; i < length; ++i)
        out += letters.at((i * 7 + length + i / letters.size()) % letters.size());
    return out;
}
QString fakeHex(int length)
{
    return fakeFrom("3f9a0c7e15b8d264", length);
}
QString fakeBase64(int bytes)
{
    QByteArray raw;
    for (int i = 0; i < bytes; ++i)
        raw += char((i * 73 + 41) % 256);
    return QString::fromLatin1(raw.toBase64());
}
// A DER private key's start (a sequence, version 0, an integer), as a key
// file's first line is, then noise.
QString derKeyLine()
{
    QByteArray der = QByteArray::fromHex("308204a4020100028201");
    for (int i = 0; i < 38; ++i)
        der += char((i * 91 + 7) % 256);
    return QString::fromLatin1(der.toBase64());
}
QString lines(const QString &base64, int width)
{
    QString out;
    for (int i = 0; i < base64.size(); i += width)
        out += (i ? QStringLiteral("\n") : QString()) + base64.mid(i, width);
    return out;
}
QString base64Of(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString marker(const char *kind)
{
    return QStringLiteral("[redacted: ") + QLatin1String(kind) + QLatin1Char(']');
}

} // namespace

class TestSecretRedactor : public QObject
{
    Q_OBJECT

private slots:
    void withholdsSecrets_data();
    void withholdsSecrets();
    void withholdsEachShape_data();
    void withholdsEachShape();
    void leavesOrdinaryText_data();
    void leavesOrdinaryText();
    void withholdsKnownSecrets_data();
    void withholdsKnownSecrets();
    void secondPassChangesNothing_data();
    void secondPassChangesNothing();
    void markersAreLeftAlone();
    void staysLinearOnHostileInput_data();
    void staysLinearOnHostileInput();
};

void TestSecretRedactor::withholdsSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("gone");  // nothing of these may stay
    QTest::addColumn<QStringList>("kept");  // these must stay as they are
    QTest::addColumn<QStringList>("kinds"); // in the order of the text

    using L = QStringList;

    // Files and environments printed by mistake
    QTest::newRow("cat .env")
        << QStringLiteral("$ cat .env\nDB_HOST=localhost\nDB_PASSWORD=hunter2hunter2\n"
                          "export API_TOKEN=\"t0k3n-value-123\"\nSECRET_KEY_BASE='abc def 123'\n"
                          "PORT=8080\n")
        << L{"hunter2hunter2", "t0k3n-value-123", "abc def 123"}
        << L{"$ cat .env\nDB_HOST=localhost\nDB_PASSWORD=[redacted: password]\n",
             "export API_TOKEN=\"[redacted: token]\"", "SECRET_KEY_BASE='[redacted: secret]'",
             "PORT=8080"}
        << L{"password", "token", "secret"};
    QTest::newRow("env | grep") << QStringLiteral(
                                       "$ env | grep -i token\nGITHUB_TOKEN=%1\nNPM_TOKEN=%2\n"
                                       "TOKENIZERS_PARALLELISM=false\n")
                                       .arg(githubToken(), npmToken())
                                << L{githubToken(), npmToken()}
                                << L{"GITHUB_TOKEN=[redacted: GitHub token]",
                                     "NPM_TOKEN=[redacted: npm token]",
                                     "TOKENIZERS_PARALLELISM=false"}
                                << L{"GitHub token", "npm token"};
    QTest::newRow("env output keeps spaces of a value")
        << QStringLiteral("MYSQL_PWD=correct horse battery\nHOME=/home/bob")
        << L{"correct", "horse", "battery"} << L{"MYSQL_PWD=[redacted: password]\nHOME=/home/bob"}
        << L{"password"};
    QTest::newRow("ini file") << QStringLiteral(
        "[client]\nuser = bob\npassword = my secret phrase\nhost = db\n")
                              << L{"my secret phrase"}
                              << L{"user = bob\npassword = [redacted: password]\nhost = db"}
                              << L{"password"};
    QTest::newRow("yaml config")
        << QStringLiteral("database:\n  host: db.example.com\n  password: \"hunter2!\"\n"
                          "  api_key: abcdef123456\n  pool: 5\n")
        << L{"hunter2!", "abcdef123456"}
        << L{"  host: db.example.com\n  password: \"[redacted: password]\"\n",
             "  api_key: [redacted: API key]\n  pool: 5"}
        << L{"password", "API key"};
    QTest::newRow("yaml block")
        << QStringLiteral("ssh:\n  private_key: |\n    %1\n    %2\n  user: deploy\n")
               .arg(fake(40), fake(30))
        << L{fake(40), fake(30)}
        << L{"  private_key: |\n    [redacted: private key]\n  user: deploy"} << L{"private key"};
    QTest::newRow("docker compose list")
        << QStringLiteral(
               "    environment:\n      - POSTGRES_PASSWORD=s3cret-pw\n      - POSTGRES_DB=app")
        << L{"s3cret-pw"} << L{"- POSTGRES_PASSWORD=[redacted: password]\n      - POSTGRES_DB=app"}
        << L{"password"};
    QTest::newRow("json config")
        << QString::fromLatin1(
               R"({"user": "bob", "apiKey": "abcd1234efgh", "password": "p@ss w0rd", "timeout": 30})")
        << L{"abcd1234efgh", "p@ss w0rd"}
        << L{R"({"user": "bob", "apiKey": "[redacted: API key]", "password": "[redacted: password]", "timeout": 30})"}
        << L{"API key", "password"};
    QTest::newRow("escaped json in a log")
        << QString::fromLatin1(
               R"(level=error body="{\"client_secret\":\"cs-%1\",\"scope\":\"read\"}")")
               .arg(fake(20))
        << L{fake(20)}
        << L{R"({\"client_secret\":\"[redacted: client secret]\",\"scope\":\"read\"})"}
        << L{"client secret"};
    QTest::newRow("python dict in a log")
        << QStringLiteral("DEBUG config loaded: {'token': 'abc123def456', 'retries': 3}")
        << L{"abc123def456"} << L{"{'token': '[redacted: token]', 'retries': 3}"} << L{"token"};
    QTest::newRow("xml settings")
        << QStringLiteral("<server>\n  <id>nexus</id>\n  <password>hunter2pw</password>\n</server>")
        << L{"hunter2pw"} << L{"<id>nexus</id>", "<password>[redacted: password]</password>"}
        << L{"password"};
    QTest::newRow("php define")
        << QStringLiteral("define('DB_PASSWORD', 'hunter2pw'); define('DB_HOST', 'localhost');")
        << L{"hunter2pw"}
        << L{"define('DB_PASSWORD', '[redacted: password]'); define('DB_HOST', 'localhost');"}
        << L{"password"};
    QTest::newRow("source line in a traceback")
        << QStringLiteral("  File \"app.py\", line 3, in <module>\n    api_key = \"%1\"\n"
                          "openai.AuthenticationError: Error code: 401")
               .arg(openaiKey())
        << L{openaiKey()}
        << L{"    api_key = \"[redacted: OpenAI API key]\"\nopenai.AuthenticationError: Error "
             "code: 401"}
        << L{"OpenAI API key"};
    QTest::newRow("connection string")
        << QStringLiteral("Server=db;User Id=sa;Password=Hunter2!;Database=app") << L{"Hunter2!"}
        << L{"Server=db;User Id=sa;Password=[redacted: password];Database=app"} << L{"password"};
    QTest::newRow("kubernetes secret")
        << QStringLiteral(
               "apiVersion: v1\nkind: Secret\ndata:\n  password: aHVudGVyMg==\n  username: Ym9i\n")
        << L{"aHVudGVyMg=="} << L{"  password: [redacted: password]\n  username: Ym9i"}
        << L{"password"};
    QTest::newRow("git diff")
        << QStringLiteral("-DB_PASSWORD=old-secret-1\n+DB_PASSWORD=new-secret-2\n")
        << L{"old-secret-1", "new-secret-2"}
        << L{"-DB_PASSWORD=[redacted: password]\n+DB_PASSWORD=[redacted: password]"}
        << L{"password", "password"};
    QTest::newRow("query string") << QStringLiteral(
        "requests.exceptions.HTTPError: 401 Client Error: Unauthorized for url: "
        "https://api.example.com/v1/items?access_token=abc123xyz&page=2")
                                  << L{"abc123xyz"} << L{"?access_token=[redacted: token]&page=2"}
                                  << L{"token"};
    QTest::newRow("java system property")
        << QStringLiteral("java -Djavax.net.ssl.keyStorePassword=s3cr3tpw -jar app.jar")
        << L{"s3cr3tpw"} << L{"-Djavax.net.ssl.keyStorePassword=[redacted: password] -jar app.jar"}
        << L{"password"};
    QTest::newRow("npmrc")
        << QStringLiteral(
               "//registry.npmjs.org/:_authToken=%1\n_auth=Ym9iOmh1bnRlcjI=\nalways-auth=true")
               .arg(npmToken())
        << L{npmToken(), "Ym9iOmh1bnRlcjI="}
        << L{"//registry.npmjs.org/:_authToken=[redacted: npm token]",
             "_auth=[redacted: credential]\nalways-auth=true"}
        << L{"npm token", "credential"};
    QTest::newRow("docker config")
        << QString::fromLatin1(
               R"({"auths": {"https://index.docker.io/v1/": {"auth": "Ym9iOmh1bnRlcjI="}}})")
        << L{"Ym9iOmh1bnRlcjI="}
        << L{R"({"auths": {"https://index.docker.io/v1/": {"auth": "[redacted: credential]"}}})"}
        << L{"credential"};
    QTest::newRow("vault table")
        << QStringLiteral("====== Data ======\nKey         Value\n---         -----\n"
                          "password    hunter2pw\napi_token   t0k3nvalue\nttl         768h")
        << L{"hunter2pw", "t0k3nvalue"}
        << L{"password    [redacted: password]\napi_token   [redacted: token]\nttl         768h"}
        << L{"password", "token"};
    QTest::newRow("heroku config")
        << QStringLiteral("=== my-app Config Vars\nDATABASE_URL:    "
                          "postgres://u1:p4ssw0rd@ec2.example.com:5432/db\n"
                          "REDIS_PASSWORD:  hunter2pw\nWEB_CONCURRENCY: 2")
        << L{"p4ssw0rd", "hunter2pw"}
        << L{"DATABASE_URL:    postgres://u1:[redacted: password]@ec2.example.com:5432/db\n"
             "REDIS_PASSWORD:  [redacted: password]\nWEB_CONCURRENCY: 2"}
        << L{"password", "password"};
    QTest::newRow("kubernetes env")
        << QStringLiteral("    env:\n    - name: DB_HOST\n      value: db.local\n"
                          "    - name: DB_PASSWORD\n      value: \"hunter2pw\"\n")
        << L{"hunter2pw"}
        << L{"value: db.local", "- name: DB_PASSWORD\n      value: \"[redacted: password]\""}
        << L{"password"};
    QTest::newRow("ecs task definition")
        << QString::fromLatin1(
               R"("environment": [{"name": "PORT", "value": "80"}, {"name": "API_TOKEN", "value": "abc123xyz"}])")
        << L{"abc123xyz"}
        << L{R"({"name": "PORT", "value": "80"}, {"name": "API_TOKEN", "value": "[redacted: token]"})"}
        << L{"token"};
    QTest::newRow("ssm parameter")
        << QStringLiteral("{\n    \"Parameter\": {\n        \"Name\": \"/prod/db/password\",\n"
                          "        \"Type\": \"SecureString\",\n        \"Value\": \"hunter2pw\",\n"
                          "        \"Version\": 3\n    }\n}")
        << L{"hunter2pw"} << L{"\"Value\": \"[redacted: password]\",\n        \"Version\": 3"}
        << L{"password"};
    QTest::newRow("comment and operator after a value")
        << QStringLiteral("PASSWORD=hunter2pw # set by ci\n$ export TOKEN=abc123def && make build")
        << L{"hunter2pw", "abc123def"}
        << L{"PASSWORD=[redacted: password] # set by ci",
             "export TOKEN=[redacted: token] && make build"}
        << L{"password", "token"};
    QTest::newRow("token-like value after a prose word")
        << QStringLiteral("Error: invalid token: 9f8e7d6c5b4a\nerror: unexpected token: IDENTIFIER")
        << L{"9f8e7d6c5b4a"}
        << L{"invalid token: [redacted: token]\nerror: unexpected token: IDENTIFIER"} << L{"token"};
    QTest::newRow("netrc") << QStringLiteral(
        "machine api.example.com login bob password hunter2pw\n")
                           << L{"hunter2pw"}
                           << L{"machine api.example.com login bob password [redacted: password]"}
                           << L{"password"};

    // Command lines
    QTest::newRow("flag with equals")
        << QStringLiteral("$ pg_dump --password=hunter2pw --username bob app") << L{"hunter2pw"}
        << L{"--password=[redacted: password] --username bob app"} << L{"password"};
    QTest::newRow("flag with a separate value")
        << QStringLiteral("$ tool login --token \"t0k-en 42\" --verbose") << L{"t0k-en 42"}
        << L{"--token \"[redacted: token]\" --verbose"} << L{"token"};
    QTest::newRow("mysql -p") << QStringLiteral(
        "$ mysql -u root -phunter2pw app\nERROR 1049 (42000): Unknown database 'app'")
                              << L{"hunter2pw"}
                              << L{"mysql -u root -p[redacted: password] app\nERROR 1049"}
                              << L{"password"};
    QTest::newRow("sshpass") << QStringLiteral("sshpass -p hunter2pw ssh bob@host")
                             << L{"hunter2pw"} << L{"sshpass -p [redacted: password] ssh bob@host"}
                             << L{"password"};
    QTest::newRow("docker login")
        << QStringLiteral("docker login -u bob -p hunter2pw registry.example.com") << L{"hunter2pw"}
        << L{"docker login -u bob -p [redacted: password] registry.example.com"} << L{"password"};
    QTest::newRow("podman login") << QStringLiteral("podman login -u bob -p hunter2pw quay.io")
                                  << L{"hunter2pw"}
                                  << L{"podman login -u bob -p [redacted: password] quay.io"}
                                  << L{"password"};
    QTest::newRow("redis-cli") << QStringLiteral("redis-cli -h cache -a hunter2pw ping")
                               << L{"hunter2pw"}
                               << L{"redis-cli -h cache -a [redacted: password] ping"}
                               << L{"password"};
    QTest::newRow("curl -u") << QStringLiteral("curl -u bob:hunter2pw https://example.com/api")
                             << L{"hunter2pw"}
                             << L{"curl -u bob:[redacted: password] https://example.com/api"}
                             << L{"password"};
    QTest::newRow("keytool")
        << QStringLiteral(
               "keytool -importkeystore -srcstorepass hunter2pw -deststorepass hunter3pw")
        << L{"hunter2pw", "hunter3pw"}
        << L{"-srcstorepass [redacted: password] -deststorepass [redacted: password]"}
        << L{"password", "password"};
    QTest::newRow("openssl pass") << QStringLiteral(
        "openssl rsa -in key.pem -passin pass:hunter2pw")
                                  << L{"hunter2pw"} << L{"-passin pass:[redacted: password]"}
                                  << L{"password"};
    QTest::newRow("kubectl from-literal")
        << QStringLiteral("kubectl create secret generic db --from-literal=password=hunter2pw")
        << L{"hunter2pw"} << L{"--from-literal=password=[redacted: password]"} << L{"password"};

    // URLs
    QTest::newRow("git remote -v")
        << QStringLiteral("origin\thttps://x-access-token:%1@github.com/org/repo.git (fetch)\n"
                          "upstream\thttps://oauth2:%2@gitlab.com/org/repo.git (push)")
               .arg(githubAppToken(), gitlabToken())
        << L{githubAppToken(), gitlabToken()}
        << L{"origin\thttps://x-access-token:[redacted: GitHub token]@github.com/org/repo.git "
             "(fetch)",
             "https://oauth2:[redacted: GitLab token]@gitlab.com/org/repo.git (push)"}
        << L{"GitHub token", "GitLab token"};
    QTest::newRow("password in a URL")
        << QStringLiteral(
               "psql: error: could not connect: postgres://app:s3cr3tPw@db.internal:5432/app")
        << L{"s3cr3tPw"} << L{"postgres://app:[redacted: password]@db.internal:5432/app"}
        << L{"password"};
    QTest::newRow("password with an at sign")
        << QStringLiteral("mongodb://admin:p@ss@mongo:27017/") << L{"p@ss"}
        << L{"mongodb://admin:[redacted: password]@mongo:27017/"} << L{"password"};
    QTest::newRow("two URLs run together")
        << QStringLiteral("https://fuzz:not-a-password@gitlabs://fuzz:not-a-pass@host/x")
        << L{"not-a-password", "not-a-pass@"}
        << L{"https://fuzz:[redacted: password]@gitlabs://fuzz:[redacted: password]@host/x"}
        << L{"password", "password"};
    QTest::newRow("token as the user of a URL")
        << QStringLiteral("fatal: unable to access 'https://%1@github.com/org/repo.git/'")
               .arg(QStringLiteral("0123456789abcdef") + QStringLiteral("0123456789abcdef01234567"))
        << L{QStringLiteral("0123456789abcdef0123456789abcdef01234567")}
        << L{"'https://[redacted: token]@github.com/org/repo.git/'"} << L{"token"};
    QTest::newRow("proxy variable")
        << QStringLiteral("https_proxy=http://bob:hunter2pw@proxy.corp:3128") << L{"hunter2pw"}
        << L{"https_proxy=http://bob:[redacted: password]@proxy.corp:3128"} << L{"password"};

    // Headers
    QTest::newRow("curl -v bearer") << QStringLiteral(
        "> GET /v1/models HTTP/1.1\r\n> Host: api.example.com\r\n"
        "> Authorization: Bearer abc123def456ghi789\r\n> User-Agent: curl/8.5.0\r\n"
        "< HTTP/1.1 401 Unauthorized\r\n")
                                    << L{"abc123def456ghi789"}
                                    << L{"> Authorization: Bearer [redacted: authorization "
                                         "credential]\r\n> User-Agent: curl/8.5.0"}
                                    << L{"authorization credential"};
    QTest::newRow("basic") << QStringLiteral("> Authorization: Basic dXNlcjpwYXNzd29yZA==\n")
                           << L{"dXNlcjpwYXNzd29yZA=="}
                           << L{"> Authorization: Basic [redacted: authorization credential]"}
                           << L{"authorization credential"};
    QTest::newRow("github token scheme")
        << QStringLiteral("Authorization: token %1").arg(githubToken()) << L{githubToken()}
        << L{"Authorization: token [redacted: GitHub token]"} << L{"GitHub token"};
    QTest::newRow("header on a curl command line")
        << QStringLiteral(
               "curl -H \"Authorization: Bearer s3cr3t-t0ken-value\" https://api.example.com")
        << L{"s3cr3t-t0ken-value"}
        << L{"curl -H \"Authorization: Bearer [redacted: authorization credential]\" "
             "https://api.example.com"}
        << L{"authorization credential"};
    QTest::newRow("header without a scheme")
        << QStringLiteral("Authorization: %1").arg(fake(32)) << L{fake(32)}
        << L{"Authorization: [redacted: authorization credential]"}
        << L{"authorization credential"};
    QTest::newRow("git extraheader")
        << QStringLiteral("http.extraheader=AUTHORIZATION: basic Ym9iOmh1bnRlcjI=")
        << L{"Ym9iOmh1bnRlcjI="}
        << L{"http.extraheader=AUTHORIZATION: basic [redacted: authorization credential]"}
        << L{"authorization credential"};
    QTest::newRow("api key header")
        << QStringLiteral("> x-api-key: %1\n> anthropic-version: 2023-06-01").arg(anthropicKey())
        << L{anthropicKey()}
        << L{"> x-api-key: [redacted: Anthropic API key]\n> anthropic-version: 2023-06-01"}
        << L{"Anthropic API key"};
    QTest::newRow("gitlab private token header")
        << QStringLiteral(
               "curl --header \"PRIVATE-TOKEN: %1\" https://gitlab.example.com/api/v4/projects")
               .arg(gitlabToken())
        << L{gitlabToken()} << L{"\"PRIVATE-TOKEN: [redacted: GitLab token]\""}
        << L{"GitLab token"};
    QTest::newRow("cookies")
        << QStringLiteral("> Cookie: sessionid=abc123def456; theme=dark\n"
                          "< Set-Cookie: session=zyx987wvu654; Path=/; HttpOnly")
        << L{"abc123def456", "zyx987wvu654"}
        << L{"> Cookie: sessionid=[redacted: cookie]; theme=[redacted: cookie]",
             "< Set-Cookie: session=[redacted: cookie]; Path=/; HttpOnly"}
        << L{"cookie", "cookie", "cookie"};
    QTest::newRow("bearer outside a header")
        << QStringLiteral("retrying with Bearer 9f8e7d6c5b4a39281706 after refresh")
        << L{"9f8e7d6c5b4a39281706"}
        << L{"retrying with Bearer [redacted: bearer token] after refresh"} << L{"bearer token"};

    // Private keys
    QTest::newRow("openssh key in output")
        << QStringLiteral(
               "$ cat ~/.ssh/id_ed25519\n%1\n$ ssh-add\nError loading key: invalid format")
               .arg(pemBlock("OPENSSH PRIVATE", keyBody()))
        << L{fake(64), fake(20), "BEGIN OPENSSH", "END OPENSSH"}
        << L{"$ cat ~/.ssh/id_ed25519\n[redacted: private key]\n$ ssh-add\nError loading key: "
             "invalid format"}
        << L{"private key"};
    QTest::newRow("encrypted rsa key with headers") << pemBlock(
        "RSA PRIVATE", QStringLiteral("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0A1B2C\n\n")
                           + keyBody()) << L{"DEK-Info", fake(64)}
                                                    << L{} << L{"private key"};
    QTest::newRow("ec, dsa and pkcs8 keys")
        << pemBlock("EC PRIVATE", keyBody()) + QStringLiteral("\nnext\n")
               + pemBlock("DSA PRIVATE", keyBody()) + QStringLiteral("\n")
               + pemBlock("ENCRYPTED PRIVATE", keyBody()) + QStringLiteral("\n")
               + pemBlock("PRIVATE", keyBody())
        << L{fake(64)} << L{"]\nnext\n["}
        << L{"private key", "private key", "private key", "private key"};
    QTest::newRow("pgp key") << QStringLiteral("-----BEGIN PGP PRIVATE")
                                    + QStringLiteral(" KEY BLOCK-----\n\n") + keyBody()
                                    + QStringLiteral("\n-----END PGP PRIVATE")
                                    + QStringLiteral(" KEY BLOCK-----\ngpg: done")
                             << L{fake(64)} << L{"[redacted: private key]\ngpg: done"}
                             << L{"private key"};
    QTest::newRow("key cut off before its end")
        << QStringLiteral("Found in log:\n") + pemLine("BEGIN", "RSA PRIVATE") + QLatin1Char('\n')
               + keyBody()
        << L{fake(64), fake(20)} << L{"Found in log:\n[redacted: private key]"} << L{"private key"};
    QTest::newRow("service account json")
        << QString::fromLatin1(
               R"({"type": "service_account", "private_key_id": "abc123def456", "private_key": ")")
               + pemLine("BEGIN", "PRIVATE") + QStringLiteral("\\n") + fake(64)
               + QStringLiteral("\\n") + pemLine("END", "PRIVATE")
               + QString::fromLatin1(R"(\n", "client_email": "bot@proj.iam.gserviceaccount.com"})")
        << L{fake(64), "abc123def456"}
        << L{R"({"type": "service_account", "private_key_id": "[redacted: private key]", "private_key": "[redacted: private key]", "client_email": "bot@proj.iam.gserviceaccount.com"})"}
        << L{"private key", "private key"};
    QTest::newRow("kubeconfig")
        << QStringLiteral("users:\n- name: admin\n  user:\n    client-certificate-data: %1\n"
                          "    client-key-data: %2\n    token: %3\n")
               .arg(QString::fromLatin1(
                        (pemLine("BEGIN", "CERTIFICATE").replace(QStringLiteral(" KEY"), QString())
                         + QStringLiteral("\nMIIC") + fake(40))
                            .toLatin1()
                            .toBase64()),
                    QString::fromLatin1(
                        (pemLine("BEGIN", "RSA PRIVATE") + QStringLiteral("\nMIIE") + fake(40))
                            .toLatin1()
                            .toBase64()),
                    jwt())
        << L{jwt()}
        << L{"    client-certificate-data: LS0t", "    client-key-data: [redacted: private key]\n"}
        << L{"private key", "JSON Web Token"};

    // Cloud credentials
    QTest::newRow("aws credentials file")
        << QStringLiteral("[default]\naws_access_key_id = %1\naws_secret_access_key = %2\n"
                          "aws_session_token = %3\nregion = eu-west-1")
               .arg(awsKeyId(), awsSecret(), fake(200))
        << L{awsKeyId(), awsSecret(), fake(200)}
        << L{"aws_access_key_id = [redacted: AWS access key ID]\n"
             "aws_secret_access_key = [redacted: AWS secret key]\n"
             "aws_session_token = [redacted: token]\nregion = eu-west-1"}
        << L{"AWS access key ID", "AWS secret key", "token"};
    QTest::newRow("aws configure")
        << QStringLiteral("AWS Access Key ID [None]: %1\nAWS Secret Access Key [None]: %2\n"
                          "Default region name [None]: us-east-1")
               .arg(awsKeyId(), awsSecret())
        << L{awsKeyId(), awsSecret()}
        << L{"AWS Secret Access Key [None]: [redacted: AWS secret key]\nDefault region name "
             "[None]: us-east-1"}
        << L{"AWS access key ID", "AWS secret key"};
    QTest::newRow("aws configure get")
        << QStringLiteral("$ aws configure get aws_secret_access_key\n%1\n$ ").arg(awsSecret())
        << L{awsSecret()} << L{"aws_secret_access_key\n[redacted: AWS secret key]\n$ "}
        << L{"AWS secret key"};
    QTest::newRow("aws sts json")
        << QStringLiteral(
               "{\n    \"Credentials\": {\n        \"AccessKeyId\": \"%1\",\n"
               "        \"SecretAccessKey\": \"%2\",\n        \"SessionToken\": \"%3\",\n"
               "        \"Expiration\": \"2024-05-01T12:00:00+00:00\"\n    }\n}")
               .arg(awsSessionKeyId(), awsSecret(), fake(120))
        << L{awsSessionKeyId(), awsSecret(), fake(120)}
        << L{"\"Expiration\": \"2024-05-01T12:00:00+00:00\""}
        << L{"AWS access key ID", "AWS secret key", "token"};
    QTest::newRow("google api key")
        << QStringLiteral(
               "GET https://maps.googleapis.com/maps/api/geocode/json?key=%1&address=Berlin")
               .arg(googleKey())
        << L{googleKey()} << L{"json?key=[redacted: Google API key]&address=Berlin"}
        << L{"Google API key"};
    QTest::newRow("google oauth token")
        << QStringLiteral("$ gcloud auth print-access-token\n%1\n").arg(googleOauth())
        << L{googleOauth()} << L{"print-access-token\n[redacted: Google OAuth token]\n"}
        << L{"Google OAuth token"};

    // Services
    QTest::newRow("slack")
        << QStringLiteral(
               "SLACK_BOT_TOKEN=%1\ncurl -X POST https://hooks.slack.com/services/T0123/B0456/%2")
               .arg(slackToken(), fake(24))
        << L{slackToken(), fake(24)}
        << L{"SLACK_BOT_TOKEN=[redacted: Slack token]",
             "https://hooks.slack.com/services/[redacted: Slack webhook]"}
        << L{"Slack token", "Slack webhook"};
    QTest::newRow("stripe")
        << QStringLiteral("stripe.api_key = \"%1\"\nrestricted: %2\ntest key %3")
               .arg(stripeKey("sk_live_"), stripeKey("rk_live_"), stripeKey("sk_test_"))
        << L{stripeKey("sk_live_"), stripeKey("rk_live_"), stripeKey("sk_test_")} << L{"test key "}
        << L{"Stripe key", "Stripe key", "Stripe key"};
    QTest::newRow("openai error")
        << QStringLiteral("export OPENAI_API_KEY=%1\nopenai.AuthenticationError: 401")
               .arg(openaiKey())
        << L{openaiKey()} << L{"export OPENAI_API_KEY=[redacted: OpenAI API key]\nopenai"}
        << L{"OpenAI API key"};
    QTest::newRow("openrouter")
        << QStringLiteral("using key %1 for openrouter.ai").arg(openrouterKey())
        << L{openrouterKey()} << L{"using key [redacted: OpenRouter API key] for openrouter.ai"}
        << L{"OpenRouter API key"};
    QTest::newRow("hugging face, pypi, docker hub")
        << QStringLiteral(
               "HF_TOKEN=%1\npassword = %2\necho %3 | docker login -u bob --password-stdin")
               .arg(huggingFaceToken(), pypiToken(), dockerHubToken())
        << L{huggingFaceToken(), pypiToken(), dockerHubToken()}
        << L{"docker login -u bob --password-stdin"}
        << L{"Hugging Face token", "PyPI token", "Docker Hub token"};
    QTest::newRow("jwt in a log line")
        << QStringLiteral("2024-05-01 12:00:00 INFO session started with %1 for user 42").arg(jwt())
        << L{jwt()} << L{"session started with [redacted: JSON Web Token] for user 42"}
        << L{"JSON Web Token"};
    QTest::newRow("aws secret beside its key ID")
        << QStringLiteral("creds = ('%1', '%2')").arg(awsKeyId(), awsSecret())
        << L{awsKeyId(), awsSecret()}
        << L{"creds = ('[redacted: AWS access key ID]', '[redacted: AWS secret key]')"}
        << L{"AWS access key ID", "AWS secret key"};
    QTest::newRow("twilio auth token beside its account")
        << QStringLiteral("client = Client(\"AC%1\", \"%2\")")
               .arg(fakeHex(32), fakeFrom("0123456789abcdef", 32))
        << L{fakeFrom("0123456789abcdef", 32)}
        << L{QStringLiteral("client = Client(\"AC%1\", \"[redacted: Twilio auth token]\")")
                 .arg(fakeHex(32))}
        << L{"Twilio auth token"};
    QTest::newRow("shape wins over the name")
        << QStringLiteral("GITHUB_TOKEN=\"%1\"").arg(githubToken()) << L{githubToken()}
        << L{"GITHUB_TOKEN=\"[redacted: GitHub token]\""} << L{"GitHub token"};
    QTest::newRow("token next to more of a value")
        << QStringLiteral("TOKEN=\"prefix %1\"").arg(githubToken()) << L{githubToken(), "prefix"}
        << L{"TOKEN=\"[redacted: GitHub token]\""} << L{"GitHub token"};
}

void TestSecretRedactor::withholdsSecrets()
{
    QFETCH(QString, text);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, kinds);

    const Redaction redaction = SecretRedactor::redact(text);
    for (const QString &secret : gone)
        QVERIFY2(!redaction.text.contains(secret),
                 qPrintable(QStringLiteral("still there: ") + secret.left(12)));
    for (const QString &part : kept)
        QVERIFY2(redaction.text.contains(part),
                 qPrintable(QStringLiteral("changed: ") + part + QStringLiteral("\nin: ")
                            + redaction.text));
    QCOMPARE(redaction.kinds, kinds);
    for (const QString &kind : kinds)
        QVERIFY(redaction.text.contains(marker(qPrintable(kind))));

    // Markers are never taken for secrets: a second pass changes nothing.
    const Redaction again = SecretRedactor::redact(redaction.text);
    QCOMPARE(again.text, redaction.text);
    QCOMPARE(again.kinds, QStringList());
}

// One secret a row, of each family and shape: the text must come back
// exactly as the template holds it, the secret replaced by its marker.
void TestSecretRedactor::withholdsEachShape_data()
{
    QTest::addColumn<QString>("text"); // %1 stands for the secret
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("kind");

    const auto row
        = [](const char *name, const QString &text, const QString &secret, const char *kind) {
              QTest::newRow(name) << text << secret << QString::fromLatin1(kind);
          };
    const QString bech32 = fakeFrom("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", 58);
    const QString cryptAlphabet
        = fakeFrom("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 86);
    const auto base64Url = [](const char *json) {
        return QString::fromLatin1(QByteArray(json).toBase64(QByteArray::Base64UrlEncoding
                                                             | QByteArray::OmitTrailingEquals));
    };

    // Private keys of every armour
    row("RFC 4716 key", QStringLiteral("$ cat key.ssh2\n%1\n$ "),
        joined({"---- BEGIN SSH2 ", "ENCRYPTED PRIVATE", " KEY ----\nComment: \"bob@host\"\n"})
            + lines(fakeBase64(200), 70)
            + joined({"\n---- END SSH2 ", "ENCRYPTED PRIVATE", " KEY ----"}),
        "private key");
    row("PuTTY key", QStringLiteral("%1\n$ puttygen done"),
        joined({"PuTTY-User-", "Key-File-3: ssh-ed25519\nEncryption: none\n"})
            + QStringLiteral("Comment: eddsa-key-20240101\nPublic-Lines: 2\n")
            + lines(fakeBase64(51), 64) + QStringLiteral("\nPrivate-Lines: 1\n") + fakeBase64(45)
            + QStringLiteral("\nPrivate-MAC: ") + fakeHex(64),
        "private key");
    row("PuTTY key's private half",
        QStringLiteral("Public-Lines: 2\n") + lines(fakeBase64(51), 64) + QStringLiteral("\n%1"),
        QStringLiteral("Private-Lines: 2\n") + lines(fakeBase64(90), 64)
            + QStringLiteral("\nPrivate-MAC: ") + fakeHex(64),
        "private key");
    row("key whose BEGIN line scrolled away",
        QStringLiteral(
            "(earlier output)\n%1\n$ ssh-add key\nError loading key \"key\": invalid format"),
        lines(fakeBase64(150), 64) + QLatin1Char('\n') + pemLine("END", "RSA PRIVATE"),
        "private key");
    row("scrolled-away key in JSON",
        QStringLiteral(
            "{\"private_key\": \"%1\", \"client_email\": \"bot@x.iam.gserviceaccount.com\"}"),
        fakeBase64(48) + QStringLiteral("\\n") + fakeBase64(30) + QStringLiteral("\\n")
            + pemLine("END", "PRIVATE") + QStringLiteral("\\n"),
        "private key");
    row("OpenSSH key body without its armour", QStringLiteral("$ sed -n 2,3p id_ed25519\n%1\n$ "),
        QStringLiteral("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ") + fake(28) + QLatin1Char('\n')
            + fakeBase64(52),
        "private key");
    row("DER key body", QStringLiteral("$ openssl pkey -outform DER -in k.pem | base64\n%1"),
        derKeyLine(), "private key");
    row("JSON Web Key", QStringLiteral("{\"kty\":\"oct\",\"k\":\"%1\",\"alg\":\"HS256\"}"),
        fake(43), "private key");
    row("age key", QStringLiteral("# public key: age1qyqszqgpqyqszqgpqyqszqgp\n%1"),
        joined({"AGE-SECRET-", "KEY-1"}) + bech32, "private key");

    // Cloud, code hosts, builds, chat, payment, mail, work and AI services
    row("Google OAuth client secret", QStringLiteral("oauth client: %1 (web)"),
        joined({"GOC", "SPX-"}) + fake(28), "Google OAuth client secret");
    row("Azure client secret", QStringLiteral("created %1 for app web"),
        fake(3) + QStringLiteral("8Q~") + fake(34), "Azure client secret");
    row("DigitalOcean token", QStringLiteral("doctl: using %1"),
        joined({"dop", "_v1_"}) + fakeHex(64), "DigitalOcean token");
    row("Databricks token", QStringLiteral("host=https://adb-1.azuredatabricks.net %1"),
        joined({"da", "pi"}) + fakeHex(32), "Databricks token");
    row("Vault token", QStringLiteral("$ vault login %1\nSuccess!"),
        joined({"hv", "s."}) + fake(90), "Vault token");
    row("Terraform token", QStringLiteral("token = \"%1\""),
        fake(14) + joined({".atlas", "v1."}) + fake(70), "Terraform token");
    row("Tailscale key", QStringLiteral("tailscale up --authkey=%1"),
        joined({"tskey-", "auth-"}) + fake(8) + QLatin1Char('-') + fake(24), "Tailscale key");
    row("GitLab runner token", QStringLiteral("gitlab-runner register --registration-token %1"),
        joined({"GR134", "8941"}) + fake(20), "GitLab token");
    row("GitLab job token", QStringLiteral("CI_JOB_TOKEN=%1"), joined({"glc", "bt-"}) + fake(30),
        "GitLab token");
    row("Bitbucket token", QStringLiteral("app password: %1"), joined({"AT", "BB"}) + fake(32),
        "Bitbucket token");
    row("Atlassian token",
        QStringLiteral("curl -u bob@example.com:%1 https://x.atlassian.net/rest"),
        joined({"ATA", "TT3"}) + fake(60), "Atlassian API token");
    row("RubyGems key", QStringLiteral("gem push: %1"), joined({"ruby", "gems_"}) + fakeHex(48),
        "RubyGems key");
    row("Docker Hub organisation token", QStringLiteral("login with %1"),
        joined({"dckr", "_oat_"}) + fake(30), "Docker Hub token");
    row("CircleCI token", QStringLiteral("circle-token: %1"),
        joined({"CCI", "PAT_"}) + fake(22) + QLatin1Char('_') + fakeHex(40), "CircleCI token");
    row("Doppler token", QStringLiteral("doppler configure set token %1"),
        joined({"dp", ".pt."}) + fake(43), "Doppler token");
    row("Grafana token", QStringLiteral("grafana: %1"),
        joined({"gl", "sa_"}) + fake(32) + QLatin1Char('_') + fakeHex(8), "Grafana token");
    row("New Relic key", QStringLiteral("newrelic: %1"),
        joined({"NR", "AK-"}) + fakeFrom("Q2X9MLR4TB8NC3VWY6HJD5SG1FK7P", 27), "New Relic key");
    row("Sentry token", QStringLiteral("sentry-cli --auth-token %1 releases list"),
        joined({"sntr", "ys_"}) + fake(60), "Sentry token");
    row("Pulumi token", QStringLiteral("pulumi login: %1"), joined({"pu", "l-"}) + fakeHex(40),
        "Pulumi token");
    row("Discord bot token", QStringLiteral("client.run('%1')"),
        base64Url("123456789012345678") + QLatin1Char('.') + fake(6) + QLatin1Char('.') + fake(38),
        "Discord bot token");
    row("Discord webhook",
        QStringLiteral("curl https://discord.com/api/webhooks/123456789012345678/%1"), fake(68),
        "Discord webhook");
    row("Telegram bot token", QStringLiteral("curl https://api.telegram.org/bot%1/getMe"),
        QStringLiteral("123456789:AA") + fake(33), "Telegram bot token");
    row("Teams webhook", QStringLiteral("POST https://contoso.webhook.office.com/webhookb2/%1"),
        fake(60), "Teams webhook");
    row("Twilio API key", QStringLiteral("twilio: %1"), joined({"S", "K"}) + fakeHex(32),
        "Twilio API key");
    row("Square token", QStringLiteral("square: %1"), joined({"sq0", "atp-"}) + fake(22),
        "Square token");
    row("Shopify token", QStringLiteral("X-Shopify-Access-Token header %1"),
        joined({"shp", "at_"}) + fakeHex(32), "Shopify token");
    row("Braintree token", QStringLiteral("braintree: %1"),
        joined({"access_token$", "production$"}) + fakeFrom("k7pq2xz9mlr4tb8n", 16)
            + QLatin1Char('$') + fakeHex(32),
        "PayPal token");
    row("SendGrid key", QStringLiteral("sg = SendGridAPIClient('%1')"),
        joined({"S", "G."}) + fake(22) + QLatin1Char('.') + fake(43), "SendGrid API key");
    row("Mailgun key", QStringLiteral("mailgun: %1"), joined({"ke", "y-"}) + fakeHex(32),
        "Mailgun API key");
    row("Mailchimp key", QStringLiteral("mailchimp: %1"), fakeHex(32) + QStringLiteral("-us21"),
        "Mailchimp API key");
    row("Brevo key", QStringLiteral("brevo: %1"),
        joined({"xkey", "sib-"}) + fakeHex(64) + QLatin1Char('-') + fake(16), "Brevo API key");
    row("Linear key", QStringLiteral("linear: %1"), joined({"lin", "_api_"}) + fake(40),
        "Linear API key");
    row("Notion token", QStringLiteral("notion: %1"),
        joined({"nt", "n_"}) + fakeFrom("0123456789", 11) + fake(35), "Notion token");
    row("Airtable token", QStringLiteral("airtable: %1"),
        joined({"pa", "t"}) + fake(14) + QLatin1Char('.') + fakeHex(64), "Airtable token");
    row("Figma token", QStringLiteral("figma: %1"), joined({"fi", "gd_"}) + fake(40),
        "Figma token");
    row("Postman key", QStringLiteral("postman: %1"),
        joined({"PM", "AK-"}) + fakeHex(24) + QLatin1Char('-') + fakeHex(34), "Postman API key");
    row("Groq key", QStringLiteral("groq: %1"), joined({"gs", "k_"}) + fake(52), "Groq API key");
    row("Replicate token", QStringLiteral("replicate: %1"), joined({"r", "8_"}) + fake(37),
        "Replicate token");
    row("Perplexity key", QStringLiteral("perplexity: %1"), joined({"pp", "lx-"}) + fake(48),
        "Perplexity API key");

    // Tokens of any issuer and password hashes
    row("JWT with a spaced header", QStringLiteral("token %1 expired"),
        base64Url("{ \"alg\": \"HS256\", \"typ\": \"JWT\" }") + QLatin1Char('.')
            + base64Url("{\"sub\":\"42\"}") + QLatin1Char('.') + fake(43),
        "JSON Web Token");
    row("JWT with a pretty-printed header", QStringLiteral("id_token=%1"),
        base64Url("{\n  \"alg\": \"RS256\"\n}") + QLatin1Char('.') + base64Url("{\"sub\":\"42\"}")
            + QLatin1Char('.') + fake(43),
        "JSON Web Token");
    row("bcrypt hash", QStringLiteral("$ cat .htpasswd\nbob:%1"),
        QStringLiteral("$2b$12$") + cryptAlphabet.left(53), "password hash");
    row("sha512-crypt hash", QStringLiteral("bob:%1:19700:0:99999:7:::"),
        QStringLiteral("$6$") + fake(16) + QLatin1Char('$') + cryptAlphabet, "password hash");

    // URLs and headers
    row("URL password with / and #", QStringLiteral("postgres://app:%1@db:5432/app"),
        QStringLiteral("pa/ss#wo9rd"), "password");
    row("URL password with ?", QStringLiteral("redis://:%1@cache:6379/0"),
        QStringLiteral("p?ss/w0rd"), "password");
    row("header without a blank", QStringLiteral("curl -H 'X-Api-Key:%1' https://api.example.com"),
        fake(32), "API key");

    // Names that may mean something else, with a secret's look
    row("APP_KEY", QStringLiteral("APP_KEY=%1"), QStringLiteral("base64:") + fakeBase64(32), "key");
    row("ENCRYPTION_KEY", QStringLiteral("ENCRYPTION_KEY=%1"), fakeHex(64), "key");
    row("RAILS_MASTER_KEY", QStringLiteral("export RAILS_MASTER_KEY=%1"), fakeHex(32), "key");
    row("HMAC key in YAML", QStringLiteral("webhook:\n  hmac_key: %1\n  retries: 3"), fake(40),
        "key");
    row("license key", QStringLiteral("LICENSE_KEY=%1"), QStringLiteral("Q7XK2-9MZP4-T8LRB-3VNC6"),
        "key");
    row("salt", QStringLiteral("SALT='%1'"), fake(24), "salt");
    row("WordPress salt", QStringLiteral("define('AUTH_SALT', '%1');"), fake(48), "salt");
    row("a bot's token", QStringLiteral("ALERTS_BOT=%1"), fake(40), "token");
    row("personal access token", QStringLiteral("DO_PAT=%1"), fakeHex(64), "token");
    row("cookie option", QStringLiteral("curl --cookie '%1' https://example.com/"),
        QStringLiteral("sid=") + fake(32), "cookie");
    row("session", QStringLiteral("SESSION=%1"), fake(32), "session");
    row("JSESSIONID in a log", QStringLiteral("set JSESSIONID=%1 for user 42"), fakeHex(32),
        "session");
    row("SAS signature",
        QStringLiteral("https://x.blob.core.windows.net/c/f.zip?sv=2022-11-02&sr=b&sp=r&sig=%1"),
        fake(40) + QStringLiteral("%3D"), "signature");
    row("Azure account key",
        QStringLiteral("DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=%1;"
                       "EndpointSuffix=core.windows.net"),
        fakeBase64(64), "key");
    row("key in a query", QStringLiteral("GET /v1/geo?key=%1&q=Berlin HTTP/1.1"), fake(32), "key");
    row("S3 signature", QStringLiteral("GET /f.zip?X-Amz-Date=20240101T000000Z&X-Amz-Signature=%1"),
        fakeHex(64), "signature");
    row("JSON escaped twice", QString::fromLatin1(R"(log: {\\\"password\\\":\\\"%1\\\"})"),
        fake(12), "password");
    row("mount options",
        QStringLiteral("mount -t cifs //fs/share /mnt -o username=bob,password=%1,vers=3.0"),
        fake(12), "password");
    row("ODBC connection string",
        QStringLiteral("Driver={ODBC Driver 18};Server=db;UID=sa;PWD=%1;"), fake(14), "password");
    row("--pass", QStringLiteral("tool --pass %1 --verbose"), fake(14), "password");

    // The word for password in other languages, and look-alike letters
    row("German", QStringLiteral("Passwort: %1"), fake(12), "password");
    row("German compound", QStringLiteral("DATENBANK_KENNWORT=%1"), fake(12), "password");
    row("Spanish", QStringLiteral("contraseña=%1"), fake(12), "password");
    row("French", QStringLiteral("mot_de_passe: %1"), fake(12), "password");
    row("Portuguese", QStringLiteral("senha = %1"), fake(12), "password");
    row("Polish", QStringLiteral("hasło=%1"), fake(12), "password");
    row("Russian", QStringLiteral("пароль: %1"), fake(12), "password");
    row("Japanese with a full-width colon", QStringLiteral("パスワード：%1"), fake(12), "password");
    row("full-width letters", QStringLiteral("ｐａｓｓｗｏｒｄ=%1"), fake(12), "password");
    row("Cyrillic look-alikes", QStringLiteral("DB_\u0440\u0430ssword=%1"), fake(12), "password");

    // Tools that take a secret
    row("mongosh -p", QStringLiteral("$ mongosh -u admin -p %1 mongodb://db:27017/app"), fake(12),
        "password");
    row("sqlcmd -P", QStringLiteral("sqlcmd -S db -U sa -P '%1' -Q 'SELECT 1'"), fake(12),
        "password");
    row("smbclient user%password", QStringLiteral("smbclient //fs/share -U bob%%1"), fake(12),
        "password");
    row("openssl enc -k", QStringLiteral("openssl enc -aes-256-cbc -k %1 -in a.txt -out a.enc"),
        fake(12), "password");
    row("htpasswd -b", QStringLiteral("sudo htpasswd -b -c /etc/nginx/.htpasswd bob %1"), fake(12),
        "password");
    row("htpasswd -nb", QStringLiteral("htpasswd -nbB bob %1"), fake(12), "password");
    row("echo into --password-stdin",
        QStringLiteral("$ echo \"%1\" | docker login -u bob --password-stdin ghcr.io"), fake(12),
        "password");
    row("printf into sudo -S", QStringLiteral("printf '%s\\n' %1 | sudo -S apt-get update"),
        fake(12), "password");
    row("here-string", QStringLiteral("podman login -u bob --password-stdin quay.io <<< %1"),
        fake(12), "password");
    row("chpasswd", QStringLiteral("echo 'bob:%1' | sudo chpasswd"), fake(12), "password");
    row("ldapsearch -w",
        QStringLiteral("ldapsearch -x -D cn=admin,dc=example,dc=org -w %1 -b dc=example,dc=org"),
        fake(12), "password");
    row("xfreerdp /p:", QStringLiteral("xfreerdp /v:host /u:bob /p:%1 /cert:ignore"), fake(12),
        "password");
    row("zip -P", QStringLiteral("zip -r -P %1 backup.zip data/"), fake(12), "password");
    row("7z -p", QStringLiteral("7z a -p%1 -mhe=on backup.7z data"), fake(12), "password");
    row("lftp -u", QStringLiteral("lftp -u bob,%1 ftp.example.com"), fake(12), "password");
    row("plink -pw", QStringLiteral("plink -ssh -pw %1 bob@host uptime"), fake(12), "password");
    row("sqlplus", QStringLiteral("sqlplus scott/%1@//db:1521/ORCL"), fake(12), "password");
    row("rabbitmqctl", QStringLiteral("rabbitmqctl add_user bob %1"), fake(12), "password");
    row("net user", QStringLiteral("net user bob %1 /add"), fake(12), "password");
    row("gh secret set", QStringLiteral("gh secret set DEPLOY --body %1"), fake(20), "password");
    row("curl --user=", QStringLiteral("curl --user=bob:%1 https://example.com/"), fake(12),
        "password");
    row("fly secrets set", QStringLiteral("fly secrets set STRIPE_WEBHOOK=%1 -a web"), fake(24),
        "secret");
    row("kubectl --from-literal",
        QStringLiteral("kubectl create secret generic app --from-literal=dsn=%1"), fake(24),
        "secret");
    row("vault kv put", QStringLiteral("vault kv put secret/app db=%1"), fake(24), "secret");

    // More places a value is written
    row("SQL password", QStringLiteral("postgres=# ALTER ROLE report WITH LOGIN PASSWORD '%1';"),
        fake(12), "password");
    row("SQL identified by", QStringLiteral("mysql> CREATE USER 'app'@'%' IDENTIFIED BY '%1';"),
        fake(12), "password");
    row("Wi-Fi pre-shared key", QStringLiteral("network={\n    ssid=\"Home\"\n    psk=\"%1\"\n}"),
        fake(12), "password");
    row("Go struct", QStringLiteral("&{User:bob Password:%1 Host:db}"), fake(12), "password");
    row("name written apart", QStringLiteral("kata sandi: %1"), fake(12), "password");
    row("password for someone", QStringLiteral("Password for root: %1"), fake(12), "password");
    row("make's ?=", QStringLiteral("TOKEN ?= %1"), fake(32), "token");
    row("dictionary entry", QStringLiteral("irb> ENV['SECRET_KEY_BASE'] = '%1'"), fakeHex(64),
        "secret");
    row("object under a secret's name",
        QStringLiteral("{\"token\": {\"access\": \"%1\", \"expires_in\": 3600}}"), fake(40),
        "token");
    row("XML entry with a key attribute", QStringLiteral("<entry key=\"api.secret\">%1</entry>"),
        fake(32), "secret");
    row(".pgpass line", QStringLiteral("db.example.com:5432:app:report:%1"), fake(14), "password");
    row("default of a reference", QStringLiteral("TOKEN=${TOKEN:-%1}"), fake(32), "token");
    row("Ansible vault block", QStringLiteral("db_password: !vault |\n  %1\nnext: 1"),
        QStringLiteral("$ANSIBLE_VAULT;1.1;AES256\n  ") + fakeHex(64), "password");
    row("glued pass", QStringLiteral("$ SSHPASS='%1' sshpass -e ssh bob@host"), fake(12),
        "password");
    row("GitHub Actions mask", QStringLiteral("Run echo \"::add-mask::%1\""), fake(32), "secret");
    row("PowerShell secure string",
        QStringLiteral("PS> $pw = ConvertTo-SecureString \"%1\" -AsPlainText -Force"), fake(12),
        "password");
    row("here-string into a secret store", QStringLiteral("$ vercel env add API production <<< %1"),
        fake(32), "password");
    row("password with & piped into passwd",
        QStringLiteral("$ echo -e '%1' | passwd --stdin deploy"),
        fake(6) + QStringLiteral("&") + fake(6), "password");
    row("wpa_passphrase", QStringLiteral("$ wpa_passphrase HomeWifi %1"), fake(12), "password");

    // Protocol transcripts, server directives, calls and positional arguments
    row("FTP PASS",
        QStringLiteral("> USER bob\n< 331 Please specify the password.\n> PASS %1\n< 230"),
        fake(12), "password");
    row("IMAP LOGIN", QStringLiteral("C: a1 LOGIN bob %1\nS: a1 OK"), fake(12), "password");
    row("SMTP AUTH PLAIN", QStringLiteral("> AUTH PLAIN %1\n< 235 ok"),
        base64Of(QStringLiteral("bob ") + fake(12)), "password");
    row("SMTP AUTH LOGIN", QStringLiteral("< 334 UGFzc3dvcmQ6\n> %1\n< 235 ok"), base64Of(fake(12)),
        "password");
    row("NickServ", QStringLiteral("/msg NickServ IDENTIFY %1"), fake(12), "password");
    row("TLS key log", QStringLiteral("CLIENT_RANDOM ") + fakeHex(64) + QStringLiteral(" %1"),
        fakeHex(96), "secret");
    row("Redis directive", QStringLiteral("requirepass %1\nmaxmemory 2gb"), fake(12), "password");
    row("IPsec PSK", QStringLiteral(": PSK \"%1\""), fake(12), "password");
    row("numbered key", QStringLiteral("Unseal Key 1: %1\nInitial Root Token: s.x"), fakeBase64(33),
        "key");
    row("key in prose", QStringLiteral("DEBUG Using key %1 for signing"), fakeHex(64), "key");
    row("mysqli_connect",
        QStringLiteral("$link = mysqli_connect('localhost', 'shop', '%1', 'shop');"), fake(12),
        "password");
    row("login call", QStringLiteral("    smtp.login('bob@example.com', '%1')"), fake(12),
        "password");
    row("auth tuple", QStringLiteral("requests.get(url, auth=('bob', '%1'))"), fake(12),
        "password");
    row("poetry http-basic", QStringLiteral("$ poetry config http-basic.internal ci %1"), fake(12),
        "password");
    row("ngrok authtoken", QStringLiteral("$ ngrok config add-authtoken %1"),
        fake(27) + QLatin1Char('_') + fake(21), "password");
    row("object with other members",
        QStringLiteral("{\"db_password\": {\"sensitive\": true, \"value\": \"%1\"}}"), fake(12),
        "password");
    row("numbered key name",
        QStringLiteral("[{\"keyName\": \"key1\", \"permissions\": \"FULL\", \"value\": \"%1\"}]"),
        fakeBase64(64), "key");

    // What a command that reads a secret printed
    row("password manager", QStringLiteral("$ bw get password github\n%1\n$ "), fake(14), "secret");
    row("kubectl secret decoded",
        QStringLiteral(
            "$ kubectl get secret db -o jsonpath='{.data.password}' | base64 -d\n%1\n$ "),
        fake(14), "secret");
    row("pass show", QStringLiteral("$ pass show work/vpn\n%1\n$ "), fake(14), "secret");

    // Base64 that holds a secret
    row("docker config in base64", QStringLiteral(".dockerconfigjson: %1"),
        base64Of(QStringLiteral("{\"auths\":{\"registry.example.com\":{\"auth\":\"")
                 + base64Of(QStringLiteral("bob:") + fake(12)) + QStringLiteral("\"}}}")),
        "encoded secret");
    row("env file in base64", QStringLiteral("ENV_FILE_B64=%1"),
        base64Of(QStringLiteral("DB_PASSWORD=") + fake(12) + QLatin1Char('\n')), "encoded secret");
    row("Kubernetes secret data",
        QStringLiteral("apiVersion: v1\nkind: Secret\ndata:\n  dsn: %1\nmetadata:\n  name: app"),
        base64Of(fake(20)), "secret");

    // Tokens cut by the terminal's line wrap
    row("GitHub token across a wrap", QStringLiteral("export GITHUB_TOKEN=%1\nPORT=8080"),
        githubToken().left(24) + QLatin1Char('\n') + githubToken().mid(24), "GitHub token");
    row("OpenAI key across a wrap", QStringLiteral("OPENAI_API_KEY=%1\nnext"),
        openaiKey().left(40) + QLatin1Char('\n') + openaiKey().mid(40), "OpenAI API key");
    row("JWT across a wrap", QStringLiteral("Authorization header was: %1\nend"),
        jwt().left(50) + QLatin1Char('\n') + jwt().mid(50), "JSON Web Token");
}

void TestSecretRedactor::withholdsEachShape()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QFETCH(QString, kind);

    const QString input = text.arg(secret);
    const Redaction redaction = SecretRedactor::redact(input);
    QCOMPARE(redaction.text, text.arg(marker(qPrintable(kind))));
    QCOMPARE(redaction.kinds, QStringList{kind});
    const Redaction again = SecretRedactor::redact(redaction.text);
    QCOMPARE(again.text, redaction.text);
    QCOMPARE(again.kinds, QStringList());
}

void TestSecretRedactor::leavesOrdinaryText_data()
{
    QTest::addColumn<QString>("text");

    const auto row = [](const char *name, const QString &text) {
        QTest::newRow(name) << text;
    };
    // Hashes, digests, identifiers and encodings
    row("git log",
        QStringLiteral("commit 9fceb02d0ae598e95dc970b74767f19372d61af8\n"
                       "Author: Jane Doe <jane@example.com>\nDate:   Mon May 1 12:00:00 2024\n\n"
                       "    Fix token refresh when the password changed\n"));
    row("short hashes", QStringLiteral("9fceb02 (HEAD -> main) Rotate API token: use vault\n"
                                       "a1b2c3d Merge branch 'fix/password-reset'"));
    row("sha256sum",
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  "
                       "empty.txt\nsha1: da39a3ee5e6b4b0d3255bfef95601890afd80709\n"
                       "md5: d41d8cd98f00b204e9800998ecf8427e"));
    row("docker digest",
        QStringLiteral(
            "Digest: sha256:4bcff63911fcb4448bd4fdacec207030997caf25e9bea4045fa6c8c44de311d1\n"
            "Status: Downloaded newer image for alpine:latest"));
    row("uuid", QStringLiteral("Request ID: 550e8400-e29b-41d4-a716-446655440000\n"
                               "trace_id=4bf92f3577b34da6a3ce929d0e0e4736"));
    row("npm integrity", QStringLiteral("\"integrity\": "
                                        "\"sha512-v2kDEe57lecTulaDIuNTPy3Ry4gLGJ6Z1O3vE1krgXZNrsQ+"
                                        "nFTGWfV9YIT3aYTX4xXGprfhNFBLZk3dIbkJpQ==\""));
    row("hex dump",
        QStringLiteral("00000000: 7f45 4c46 0201 0100 0000 0000 0000 0000  .ELF............\n"
                       "00000010: 0300 3e00 0100 0000 1011 0000 0000 0000  ..>............."));
    row("base64 blob",
        QStringLiteral(
            "data: SGVsbG8gd29ybGQhIFRoaXMgaXMganVzdCBiYXNlNjQgdGV4dC4gTm90aGluZyB0byBzZWUu\n"
            "  cert: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUM="));
    row("base64 of 40 characters",
        QStringLiteral("checksum wJalrXUtnFEMI/K7MDENG+bPxRfiCYzzzzzzzzzz ok"));
    row("public key",
        QStringLiteral(
            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl "
            "bob@laptop"));
    row("ssh fingerprint",
        QStringLiteral(
            "ED25519 key fingerprint is SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s.\n"
            "Are you sure you want to continue connecting (yes/no/[fingerprint])?"));
    row("certificate", QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIC") + fake(60)
                           + QStringLiteral("\n-----END CERTIFICATE-----"));

    // Code and traces
    row("java stack trace",
        QStringLiteral(
            "Exception in thread \"main\" java.lang.IllegalStateException: Invalid token\n"
            "\tat com.example.auth.TokenService.validate(TokenService.java:42)\n"
            "\tat com.example.auth.PasswordEncoder.matches(PasswordEncoder.java:17)"));
    row("python traceback",
        QStringLiteral("Traceback (most recent call last):\n"
                       "  File \"/app/auth.py\", line 12, in get_token\n"
                       "    token = os.environ[\"API_TOKEN\"]\nKeyError: 'API_TOKEN'"));
    row("python code lines",
        QStringLiteral("    password = getpass.getpass(\"Password: \")\n"
                       "    client = OpenAI(api_key=os.environ[\"OPENAI_API_KEY\"])\n"
                       "    api_key = self.api_key\n"
                       "    secret = None\n"
                       "    if not token:\n"
                       "def login(user, password):\n"
                       "    password: str = Field(..., min_length=8)"));
    row("c, javascript and rust",
        QStringLiteral("char *password = NULL;\nconst token = req.headers.authorization;\n"
                       "3 |     let token = std::env::var(\"TOKEN\").unwrap();\n"
                       "Password string `json:\"password\"`"));
    row("typescript error",
        QStringLiteral("error TS2741: Property 'password' is missing in type '{ user: string; }' "
                       "but required in type '{ user: string; password: string; }'."));
    row("jwt exception",
        QStringLiteral("jwt.exceptions.ExpiredSignatureError: Signature has expired\n"
                       "jwt.exceptions.InvalidTokenError: Not enough segments"));
    row("aws error",
        QStringLiteral(
            "An error occurred (ExpiredTokenException) when calling the GetCallerIdentity "
            "operation: The security token included in the request is expired\n"
            "InvalidClientTokenId: The security token included in the request is invalid."));
    row("parser errors",
        QStringLiteral(
            "SyntaxError: Unexpected token '<', \"<!DOCTYPE \"... is not valid JSON\n"
            "error: unexpected token: '}'\nmain.c:10:5: error: expected ';' before '}' token\n"
            "parse error at token: EOF"));

    // Paths, hosts and URLs
    row("paths",
        QStringLiteral("Permissions 0644 for '/home/bob/.ssh/id_rsa' are too open.\n"
                       "Load key \"/home/bob/.ssh/id_ed25519\": bad permissions\n"
                       "PASSWORD_FILE=/run/secrets/db_password\nprivate_key: ~/.ssh/deploy_key"));
    row("urls",
        QStringLiteral("Cloning into 'repo'... https://github.com/org/repo.git\n"
                       "ssh://git@github.com:22/org/repo.git https://bob@example.com/path?q=1\n"
                       "http://localhost:8080/api/token/refresh http://[::1]:11434/api/chat"));
    row("scp style",
        QStringLiteral("git@github.com: Permission denied (publickey).\n"
                       "fatal: Could not read from remote repository git@github.com:org/repo.git\n"
                       "ssh bob@build-host.local"));
    row("environment",
        QStringLiteral("PWD=/home/bob/project\nOLDPWD=/home/bob\n"
                       "SSH_AUTH_SOCK=/tmp/ssh-XXXXabcd/agent.1234\n"
                       "GIT_ASKPASS=/usr/lib/git-core/git-gui--askpass\n"
                       "TOKENIZERS_PARALLELISM=false\nOS_AUTH_URL=https://keystone:5000/v3"));

    // Sentences and prompts
    row("prompts", QStringLiteral("Enter your password:\npassword: \n[sudo] password for bob: \n"
                                  "Password for 'https://bob@github.com': \nEnter passphrase for "
                                  "key '/home/bob/.ssh/id_rsa': "));
    row("messages",
        QStringLiteral(
            "invalid token\ntoken expired\npassword    incorrect\nFATAL:  password authentication "
            "failed for user "
            "\"postgres\"\n"
            "Error: --password is required\nAuthorization header is missing\n"
            "remote: Invalid username or password.\n"
            "npm ERR! Unable to authenticate, your authentication token seems to be invalid."));
    row("mysql denied",
        QStringLiteral(
            "ERROR 1045 (28000): Access denied for user 'root'@'localhost' (using password: YES)\n"
            "ERROR 1045 (28000): Access denied for user 'bob'@'localhost' (using password: NO)"));
    row("kubernetes",
        QStringLiteral("secret/db-secret created\n"
                       "E0501 reflector.go:138] failed to list *v1.Secret: secrets is forbidden\n"
                       "Error from server (NotFound): secrets \"db-secret\" not found\n"
                       "client-key-data: DATA+OMITTED\ntoken: REDACTED"));
    row("help text", QStringLiteral("usage: tool [-h] [--token TOKEN] [--password PASSWORD]\n"
                                    "  -p, --password string   the password to use\n"
                                    "  --api-key <key>         the API key\n"
                                    "  --token TEXT            use --token to pass a token\n"
                                    "  --no-password           never ask"));

    // Empty values, masks and references
    row("empty values",
        QStringLiteral("password=\nPASSWORD=\"\"\ntoken: ''\n--password= --user bob"));
    row("masks",
        QStringLiteral(
            "password: ********\nsecret_key     ****************ABCD shared-credentials-file\n"
            "token: xxx\nAPI_KEY=XXXX-XXXX-XXXX\npassword = (sensitive value)"));
    row("references",
        QStringLiteral(
            "TOKEN=${TOKEN}\nexport PASSWORD=$PASSWORD\n"
            "GITHUB_TOKEN: ${{ secrets.GITHUB_TOKEN }}\n"
            "DB_PASS=%DB_PASS%\npassword: {{ .Values.password }}\n"
            "TOKEN=$(vault read -field=token secret/ci)\n"
            "Authorization: Bearer $TOKEN\n"
            "curl -H \"Authorization: Bearer ${OPENAI_API_KEY}\" https://api.openai.com/v1/models\n"
            "headers = {\"Authorization\": f\"Bearer {token}\"}"));
    row("placeholders", QStringLiteral("Token: <your-token>\nOPENAI_API_KEY=your-api-key-here\n"
                                       "password: changeme\napi_key: YOUR_API_KEY"));
    row("settings that are not secrets",
        QStringLiteral("max_tokens: 1024\n\"token_type\": \"Bearer\"\n"
                       "\"expires_in\": 3600\nauth: true\nalways-auth=true\n"
                       "auth_type: basic\npassword_min_length=12\nauth: kerberos"));
    row("uid and gid",
        QStringLiteral("docker run -u 1000:1000 -v /data:/data image\nchown -R bob:staff ."));
    row("ports",
        QStringLiteral("ssh -p 2222 deploy@host   # login as deploy\nmysql -u root -p -h db"));
    row("secret references", QStringLiteral("    - name: DB_PASSWORD\n      valueFrom:\n        "
                                            "secretKeyRef: {name: db, key: password}\n"
                                            "    - name: LOG_LEVEL\n      value: debug"));
    row("words near shapes",
        QStringLiteral("pip install scikit-learn\nrunning disk-usage-report-generator-2024\n"
                       "sk-learn-fake ask-the-team-about-it"));
    // Terminal output of every day: compilers, version control, packages,
    // containers, clusters, keys' fingerprints, usage texts
    row("gcc error",
        QStringLiteral("main.c: In function 'main':\nmain.c:5:12: error: 'key' undeclared "
                       "(first use in this function)\n    5 |     return key + 1;\n"
                       "      |            ^~~"));
    row("rustc error",
        QStringLiteral(
            "error[E0425]: cannot find value `token` in this scope\n  --> src/lib.rs:12:9\n"
            "12 |         token.len()\n   |         ^^^^^ not found in this scope"));
    row("cargo type error",
        QStringLiteral("8 |     let key: u32 = \"abc\";\n  |              ---   "
                       "^^^^^ expected `u32`, found `&str`"));
    row("go errors",
        QStringLiteral("./main.go:15:2: undefined: sessionStore\n./main.go:21:9: cannot "
                       "use token (variable of type string) as int value"));
    row("go checksum mismatch",
        QStringLiteral("verifying module: checksum mismatch\n\tdownloaded: "
                       "h1:d/ix8ftRUorsN+5eMIlF4T6J8CAt9rch3My2winC1Jw=\n\tgo.sum:     "
                       "h1:yz6K4z8ZfEYlC1ZKzPyqEiFgXVGKJzGjy8MJ5g4d1Vc="));
    row("java exception", QStringLiteral("java.lang.NullPointerException: Cannot invoke "
                                         "\"String.length()\" because \"token\" is null\n\tat "
                                         "com.example.Auth.check(Auth.java:27)"));
    row("unused salt", QStringLiteral("crypto.c:40:17: warning: unused variable 'salt' "
                                      "[-Wunused-variable]\n   40 |     const char *salt = \"\";"));
    row("git push", QStringLiteral("To github.com:org/repo.git\n   3f2a1b9..8c7d6e5  main -> main\n"
                                   "8c7d6e5 (HEAD -> main) Rotate the session key on login"));
    row("git over https refused",
        QStringLiteral(
            "remote: Support for password authentication was removed on August 13, "
            "2021.\nfatal: Authentication failed for 'https://github.com/org/repo.git/'"));
    row("npm",
        QStringLiteral("npm ERR! code E401\nnpm ERR! Incorrect or missing password.\nnpm ERR! "
                       "If you were trying to login, change your password, create an\n"
                       "npm notice New minor version of npm available! 10.2.4 -> 10.5.0"));
    row("npm view",
        QStringLiteral(
            "{\n  shasum: '0ee8e7c3f1e8b8c2a4f4a6d0c0c7e3b0a1c2d3e4',\n  integrity: "
            "'sha512-XI5MPzVNApjAyhQzphX8BkmKsKUxD4LdyK24iZeQE2vlv4u/QR7wZgrqtLmCTaqpJ0jq"
            "SHLXMTJlQtxJgTs6Xyg=='\n}"));
    row("pip", QStringLiteral("Requirement already satisfied: idna<4,>=2.5 in "
                              "./venv/lib/python3.11/site-packages (3.6)\nSuccessfully installed "
                              "requests-2.31.0\nERROR: No matching distribution found for "
                              "tensorflow==2.99"));
    row("docker",
        QStringLiteral("a2abf6c4d29d: Pull complete\nStatus: Downloaded newer image for "
                       "nginx:latest\nCONTAINER ID   IMAGE     PORTS                  NAMES\n"
                       "4f2b8c1d9e3a   nginx     0.0.0.0:8080->80/tcp   web"));
    row("kubectl describe secret",
        QStringLiteral("Name:         db-creds\nType:  Opaque\n\nData\n====\npassword:  16 bytes\n"
                       "username:  5 bytes"));
    row("kubernetes secret without its values",
        QStringLiteral("apiVersion: v1\ndata:\n  password: <redacted>\nkind: Secret\nmetadata:\n"
                       "  name: db"));
    row("ssh host key",
        QStringLiteral(
            "ED25519 key fingerprint is SHA256:Xq3v0nK1dW7hPz2bT9cY4mL8fR6gS5jA1eU0iO3pN2k.\n"
            "Offending ECDSA key in /home/bob/.ssh/known_hosts:12\n"
            "Host key verification failed."));
    row("ssh-keygen",
        QStringLiteral("Your public key has been saved in /home/bob/.ssh/id_ed25519.pub\n"
                       "The key fingerprint is:\n"
                       "SHA256:9dGk2wXQv1bLr7mTz3pS8cN4fY6hJ0aE5uK1iO2qW3s bob@laptop"));
    row("gpg", QStringLiteral("W: GPG error: https://packages.example.com stable InRelease: "
                              "NO_PUBKEY 4F4EA0AAE5267A6C\ngpg: key 4F4EA0AAE5267A6C: public key "
                              "\"Example Repo <repo@example.com>\" imported"));
    row("terraform plan",
        QStringLiteral("      + ami           = \"ami-0c55b159cbfafe1f0\"\n"
                       "      + key_name      = \"deployer\"\n"
                       "      + public_key    = \"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5"
                       "AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\"\n"
                       "      + access_key    = (sensitive value)"));
    row("redis keys", QStringLiteral("$ redis-cli KEYS 'user:*'\n1) \"user:1001:profile\"\n"
                                     "2) \"user:1002:profile\""));
    row("usage texts",
        QStringLiteral("error: option '--password' requires an argument\n"
                       "  -p, --password[=name]  Password to use when connecting to server.\n"
                       "      --password-stdin    Take the password from stdin\n"
                       "Usage: htpasswd -b[cmB25dpsDv] [-C cost] [-r rounds] passwordfile username "
                       "password\nUsage: sqlcmd [-U login id] [-P password] [-S server]\n"
                       "  -k val  Passphrase\n"
                       "smbclient: -U, --user=[DOMAIN/]USERNAME[%PASSWORD]"));
    row("passwd", QStringLiteral("Changing password for bob.\nCurrent password:\n"
                                 "passwd: password updated successfully\n"
                                 "passwd: all authentication tokens updated successfully."));
    row("workflow references",
        QStringLiteral("        env:\n          NODE_AUTH_TOKEN: ${{ secrets.NPM_TOKEN }}\n"
                       "          TOKEN_ARG: --token ${{ secrets.DEPLOY_TOKEN }}\n"
                       "      - run: npm config set //registry.npmjs.org/:_authToken=${{ "
                       "secrets.NPM_TOKEN }}\n"
                       "    token: ***\n    persist-credentials: true"));
    row("base64 image",
        QStringLiteral(
            "iVBORw0KGgoAAAANSUhEUgAAAGQAAABkCAYAAABw4pVUAAAACXBIWXMAAAsTAAALEwEAmpwYAAAF\n"
            "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
            "2mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="));
    row("base64 of ordinary text",
        QStringLiteral("$ echo aGVsbG8gd29ybGQK | base64 -d\nhello world\n"
                       "payload: eyJ1c2VyIjoiYm9iIiwiYWdlIjo0Mn0="));
    row("versions and ids",
        QStringLiteral("v20.11.1\nrustc 1.75.0 (82e1608df 2023-12-21)\n"
                       "f47ac10b-58cc-4372-a567-0e02b2c3d479\n"
                       "request_id=7f9c2ba4e88f827d616045507605853e status=500"));
    row("react key warning",
        QStringLiteral("Warning: Each child in a list should have a unique "
                       "\"key\" prop.\nCheck the render method of `TodoList`."));
    row("laravel",
        QStringLiteral("production.ERROR: The MAC is invalid. "
                       "{\"exception\":\"[object] (DecryptException(code: 0): The MAC is "
                       "invalid. at /var/www/Encrypter.php:245)\"}"));
    row("django",
        QStringLiteral("KeyError: 'SECRET_KEY'\ndjango.core.exceptions.ImproperlyConfigured: "
                       "The SECRET_KEY setting must not be empty."));
    row("certificate text", QStringLiteral("        Serial Number:\n            "
                                           "04:ad:3f:9b:1c:22:7e:65:0a:b1:c3:d9:ee:f0:12:34\n"
                                           "        Signature Algorithm: sha256WithRSAEncryption"));
    row("versions of packages", QStringLiteral("jsonwebtoken  <=8.5.1\nSeverity: high\n"
                                               "    \"jsonwebtoken\": \"^9.0.2\",\n"
                                               "    \"express-session\": \"^1.17.3\""));
    row("messages after a colon",
        QStringLiteral(
            "error when creating \"s.yaml\": Secret in version \"v1\" cannot be handled as "
            "a Secret: illegal base64 data at input byte 4\n"
            "passwd: Authentication token manipulation error\n"
            "ERROR: (gcloud.auth.login) There was a problem refreshing your current auth "
            "tokens: invalid_grant"));
    row("help text metavariables",
        QStringLiteral("  -p, --password [arg]   Password for authentication\n"
                       "  -a <password>      Password to use when connecting to the server."));
    row("example URLs", QStringLiteral("DATABASE_URL=postgres://user:password@localhost:5432/app"));
    row("shadow and passwd lines",
        QStringLiteral("root:*:19700:0:99999:7:::\nbob:x:1000:1000:Bob,,,:/home/bob:/bin/bash"));
    row("names of keys and secrets",
        QStringLiteral(
            "[user]\n\tsigningkey = 7C3A9E1F2B4D6081\nauth:\n  existingSecret: db-credentials\n"
            "  secretKeys:\n    adminPasswordKey: admin-password\nPublic key: "
            "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p"));
    row("identifiers and prose with secret words",
        QStringLiteral("$ aws secretsmanager describe-secret --secret-id prod/db\n"
                       "Error: near \"password\": syntax error\n"
                       "== 20240102100000 AddPasswordDigestToUsers: migrating ======\n"
                       "ssh-ed25519 key "
                       "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"));
    row("code and help columns",
        QStringLiteral("error[E0277]: the trait bound `Token: Serialize` is not satisfied\n"
                       "  -W, --password           force password prompt"));
    row("labels of a user interface",
        QStringLiteral("        forgot_password: Forgot your password?\n"
                       "  \"passwordPlaceholder\": \"Enter your password\",\n"
                       "fr:\n  password: Mot de passe\n"
                       "const labels = { apiKey: 'API key', secret: 'Secret' };\n"
                       "Private-Key: (256 bit)"));
    row("public key block", QStringLiteral("---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"bob\"\n")
                                + lines(fakeBase64(120), 70)
                                + QStringLiteral("\n---- END SSH2 PUBLIC KEY ----"));
    row("markers",
        QStringLiteral("DB_PASSWORD=[redacted: password]\nAuthorization: Bearer [redacted: "
                       "authorization credential]\n"
                       "https://bob:[redacted: password]@host/ [redacted: private key]"));
}

void TestSecretRedactor::leavesOrdinaryText()
{
    QFETCH(QString, text);
    const Redaction redaction = SecretRedactor::redact(text);
    QCOMPARE(redaction.text, text);
    QCOMPARE(redaction.kinds, QStringList());
}

void TestSecretRedactor::withholdsKnownSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("kinds");

    using L = QStringList;
    const QString key = QStringLiteral("lmk-") + fake(28);
    const QString slashed = QStringLiteral("ab/cd+") + fake(16) + QStringLiteral("==");
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(slashed));
    const QString marker = QStringLiteral("[redacted: configured API key]");

    QTest::newRow("anywhere") << QStringLiteral("got %1 back from the server").arg(key) << L{key}
                              << QStringLiteral("got %1 back from the server").arg(marker)
                              << L{"configured API key"};
    QTest::newRow("every occurrence")
        << QStringLiteral("%1\n%1").arg(key) << L{key} << QStringLiteral("%1\n%1").arg(marker)
        << L{"configured API key", "configured API key"};
    QTest::newRow("inside an assignment, counted once")
        << QStringLiteral("MY_PROVIDER_API_KEY=%1").arg(key) << L{key}
        << QStringLiteral("MY_PROVIDER_API_KEY=%1").arg(marker) << L{"configured API key"};
    QTest::newRow("with a shape of its own, counted once")
        << QStringLiteral("OPENAI_API_KEY=%1").arg(openaiKey()) << L{openaiKey()}
        << QStringLiteral("OPENAI_API_KEY=%1").arg(marker) << L{"configured API key"};
    QTest::newRow("percent-encoded")
        << QStringLiteral("GET /v1?key=%1 HTTP/1.1").arg(encoded) << L{slashed}
        << QStringLiteral("GET /v1?key=%1 HTTP/1.1").arg(marker) << L{"configured API key"};
    QTest::newRow("trimmed as stored")
        << QStringLiteral("key %1.").arg(key)
        << L{QStringLiteral("  ") + key + QStringLiteral("\n")}
        << QStringLiteral("key %1.").arg(marker) << L{"configured API key"};
    const QString basic = QString::fromLatin1((QStringLiteral("bob:") + key).toLatin1().toBase64());
    QTest::newRow("in base64 beside more")
        << QStringLiteral("> Authorization: Basic %1\n").arg(basic) << L{key}
        << QStringLiteral("> Authorization: Basic %1\n").arg(marker) << L{"configured API key"};
    QTest::newRow("in base64 inside a longer word")
        << QStringLiteral("blob %1 end")
               .arg(base64Of(QStringLiteral("{\"k\":\"") + key + QStringLiteral("\"}")))
        << L{key} << QStringLiteral("blob %1 end").arg(marker) << L{"configured API key"};
    QTest::newRow("in hex")
        << QStringLiteral("00000000: %1").arg(QString::fromLatin1(key.toLatin1().toHex())) << L{key}
        << QStringLiteral("00000000: %1").arg(marker) << L{"configured API key"};
    QTest::newRow("in upper case")
        << QStringLiteral("KEY=%1").arg(key.toUpper()) << L{key}
        << QStringLiteral("KEY=%1").arg(marker) << L{"configured API key"};
    QTest::newRow("JSON-escaped")
        << QStringLiteral("{\"key\":\"\\u006c\\u006dk-%1\"}").arg(key.mid(4)) << L{key}
        << QStringLiteral("{\"key\":\"%1\"}").arg(marker) << L{"configured API key"};
    QTest::newRow("escaped slashes")
        << QStringLiteral("{\"key\":\"%1\"}")
               .arg(QString(slashed).replace(QLatin1Char('/'), QStringLiteral("\\/")))
        << L{slashed} << QStringLiteral("{\"key\":\"%1\"}").arg(marker) << L{"configured API key"};
    QTest::newRow("percent-encoded in lower case")
        << QStringLiteral("GET /v1?key=%1 HTTP/1.1").arg(encoded.toLower()) << L{slashed}
        << QStringLiteral("GET /v1?key=%1 HTTP/1.1").arg(marker) << L{"configured API key"};
    QTest::newRow("split across a line break")
        << QStringLiteral("key %1\n%2 used").arg(key.left(12), key.mid(12)) << L{key}
        << QStringLiteral("key %1 used").arg(marker) << L{"configured API key"};
    const QString halfPair = QChar(0xdb8f) + QStringLiteral("abcdefgh");
    QTest::newRow("holding half of a surrogate pair")
        << QStringLiteral("seen ") + halfPair << L{halfPair}
        << QStringLiteral("seen %1").arg(marker) << L{"configured API key"};
    QTest::newRow("empty and short entries ignored")
        << QStringLiteral("abc is short, so is abcdefg")
        << L{QString(), QStringLiteral("abc"), QStringLiteral("abcdefg")}
        << QStringLiteral("abc is short, so is abcdefg") << L{};
    QTest::newRow("a key inside a marker's words")
        << QStringLiteral("[redacted: password] and redacted") << L{QStringLiteral("redacted")}
        << QStringLiteral("[redacted: password] and %1").arg(marker) << L{"configured API key"};
}

void TestSecretRedactor::withholdsKnownSecrets()
{
    QFETCH(QString, text);
    QFETCH(QStringList, known);
    QFETCH(QString, expected);
    QFETCH(QStringList, kinds);

    const Redaction redaction = SecretRedactor::redact(text, known);
    QCOMPARE(redaction.text, expected);
    QCOMPARE(redaction.kinds, kinds);
    const Redaction again = SecretRedactor::redact(redaction.text, known);
    QCOMPARE(again.text, redaction.text);
    QCOMPARE(again.kinds, QStringList());
}

// Inputs the fuzzer found, where a first pass left something a second pass
// would have withheld.
void TestSecretRedactor::secondPassChangesNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("known");

    QTest::newRow("a withheld flag inside a kept header value")
        << QStringLiteral("Authorization: Bearer [redacted: --token authorization credential]")
        << QStringList();
    QTest::newRow("a password with an at sign and a colon")
        << QStringLiteral("s://%1@github.-access-token:abc@host x")
               .arg(QStringLiteral("0123456789abcdef").repeated(2))
        << QStringList();
    QTest::newRow("a known key where a prose word was")
        << QStringLiteral("error: unexpected token: 'abcdefgh'")
        << QStringList{QStringLiteral("unexpected")};
    QTest::newRow("a known key over a header name")
        << QStringLiteral("< Set-Cookie: id=abc123; Path=/;Cookie: session=def456")
        << QStringList{QStringLiteral("< Set-Cookie:")};
    QTest::newRow("a value key inside another value")
        << QStringLiteral("key=--passwordAbc=/to,value:qqq\nvalue: hunter2pw") << QStringList();
    QTest::newRow("a secret inside a kept value")
        << QStringLiteral("password=[abc --token secretvalue1]") << QStringList();
    QTest::newRow("a key block in the middle of a line")
        << QStringLiteral("mysql ") + pemBlock("RSA PRIVATE", keyBody())
               + QStringLiteral(" -phunter2pw")
        << QStringList();
    const QString ending = QString(16, QChar(0x1212)) + QString(11, QChar(0xffff));
    QTest::newRow("a known key holding what a marker reads as")
        << ending << QStringList{ending.right(12)};
    QTest::newRow("a known key across lines") << QStringLiteral("$ mysql -u rootuser\nxx -pabc123")
                                              << QStringList{QStringLiteral("rootuser\nxx")};
}

void TestSecretRedactor::secondPassChangesNothing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, known);

    const Redaction first = SecretRedactor::redact(text, known);
    const Redaction second = SecretRedactor::redact(first.text, known);
    QCOMPARE(second.text, first.text);
    QCOMPARE(second.kinds, QStringList());
}

void TestSecretRedactor::markersAreLeftAlone()
{
    // Every kind's marker, next to text and to each other: nothing of them
    // may be taken for a secret.
    const char *const kinds[] = {"private key",       "configured API key",
                                 "AWS access key ID", "AWS secret key",
                                 "Google API key",    "Google OAuth token",
                                 "GitHub token",      "GitLab token",
                                 "npm token",         "PyPI token",
                                 "Docker Hub token",  "Slack token",
                                 "Slack webhook",     "Stripe key",
                                 "Anthropic API key", "OpenRouter API key",
                                 "OpenAI API key",    "Hugging Face token",
                                 "JSON Web Token",    "authorization credential",
                                 "bearer token",      "cookie",
                                 "password",          "token",
                                 "client secret",     "API key",
                                 "access key",        "secret",
                                 "credential"};
    QString text;
    for (const char *kind : kinds) {
        text += QStringLiteral("aws secret password=%1 token: %1 \"secret\": \"%1\" %1%1\n")
                    .arg(marker(kind));
        text += QStringLiteral("Authorization: Bearer %1 https://u:%1@h/ --token %1\n")
                    .arg(marker(kind));
    }
    const Redaction redaction = SecretRedactor::redact(text);
    QCOMPARE(redaction.text, text);
    QCOMPARE(redaction.kinds, QStringList());

    // Brackets that look like a marker shield nothing.
    const Redaction lookalike
        = SecretRedactor::redact(QStringLiteral("[redacted: ") + githubToken() + QLatin1Char(']'));
    QCOMPARE(lookalike.text, QStringLiteral("[redacted: [redacted: GitHub token]]"));
    QCOMPARE(lookalike.kinds, QStringList{QStringLiteral("GitHub token")});
}

void TestSecretRedactor::staysLinearOnHostileInput_data()
{
    QTest::addColumn<QString>("unit"); // repeated to the size

    const auto row = [](const char *name, const QString &unit) {
        QTest::newRow(name) << unit;
    };
    row("one letter", QStringLiteral("a"));
    row("dashes", QStringLiteral("-"));
    row("blanks", QStringLiteral(" "));
    row("equals", QStringLiteral("="));
    row("colons", QStringLiteral(":"));
    row("assignments", QStringLiteral("password="));
    row("yaml keys", QStringLiteral("token: "));
    row("names without values", QStringLiteral("password password "));
    row("code values", QStringLiteral("token=f("));
    row("unclosed quotes", QStringLiteral("\"password\": \""));
    row("quoted names", QStringLiteral("'token'"));
    row("flags", QStringLiteral("--password "));
    row("key openings", QStringLiteral("-----BEGIN RSA PRIVATE KEY-----"));
    row("begin words", QStringLiteral("-----BEGIN A"));
    row("token prefixes", QStringLiteral("ghp_sk-xoxb-eyJ"));
    row("jwt parts", QStringLiteral("eyJaaaaaa."));
    row("schemes", QStringLiteral("a://"));
    row("userinfo", QStringLiteral("https://a:b@"));
    row("headers", QStringLiteral("Authorization: "));
    row("cookies", QStringLiteral("Cookie: a=b;"));
    row("aws context", QStringLiteral("aws secret "));
    row("base64", QStringLiteral("LS0tLS1CRUdJTi"));
    row("markers", QStringLiteral("[redacted: password]"));
    row("broken markers", QStringLiteral("[redacted: "));
    row("block scalars", QStringLiteral("password: |\n"));
    row("long lines", QString(4000, QLatin1Char('x')) + QStringLiteral(" password=\n"));
    row("mysql lines", QStringLiteral("mysql -pa "));
    row("escaped quotes", QStringLiteral("\\\"token\\\": \\\""));
    row("tool options", QStringLiteral("sqlcmd -P a -U b%c "));
    row("tool arguments", QStringLiteral("htpasswd -b a b c "));
    row("piped secrets", QStringLiteral("echo a | docker login --password-stdin "));
    row("stored secrets", QStringLiteral("fly secrets set a=bcdefgh "));
    row("base64 words", QStringLiteral("cGFzc3dvcmQ9YWJjZGVmZ2g= "));
    row("wrapped tokens",
        QStringLiteral("x gh") + QStringLiteral("p_abcdefghijklmnopqrstuvwxyz0123\nab12 "));
    row("end lines", QStringLiteral("-----END RSA PRIVATE KEY-----\n"));
    row("putty fields", QStringLiteral("Private-Lines: 1\n"));
    row("key bodies", QStringLiteral("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n"));
    row("web keys", QStringLiteral("{\"kty\":\"oct\",\"k\":\"abcdefghijklmnopqrst\"}"));
    row("printed secrets", QStringLiteral("$ pass show a\nab12cd34ef\n"));
    row("kubernetes data", QStringLiteral("kind: Secret\ndata:\n  a: bcdef\n"));
    row("escaped views", QStringLiteral("\\u0061%61\\/"));
    row("foreign names", QStringLiteral("ｐａｓｓ пароль= "));
    row("urls without hosts", QStringLiteral("a://b:c/d@"));
    row("numbered keys", QStringLiteral("Unseal Key 1: "));
    row("transcripts", QStringLiteral("> PASS a\n334 UGFzc3dvcmQ6\nAUTH PLAIN "));
    row("words after names", QStringLiteral("key abcdefghij0123456789 "));
    row("calls", QStringLiteral("mysqli_connect(a, b, 'c', .login(x, 'y', "));
}

void TestSecretRedactor::staysLinearOnHostileInput()
{
    QFETCH(QString, unit);

    const auto build = [&](int size) {
        QString text;
        text.reserve(size + unit.size());
        while (text.size() < size)
            text += unit;
        return text;
    };
    const auto timed = [](const QString &text, int rounds) {
        qint64 best = -1;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const Redaction redaction
                = SecretRedactor::redact(text, {QStringLiteral("aaaaaaaaaa")});
            Q_UNUSED(redaction);
            const qint64 elapsed = timer.nsecsElapsed();
            best = best < 0 ? elapsed : std::min(best, elapsed);
        }
        return best;
    };
    // The sanitizers slow every step alike; a smaller text keeps the ratio.
#if defined(QUILLON_TEST_SANITIZED)
    const int large = 256 * 1024;
#else
    const int large = 1024 * 1024;
#endif
    const QString largeText = build(large);
    const QString smallText = build(large / 16);
    // Sixteen times the text: linear work takes about sixteen times as long,
    // quadratic work 256. The floor keeps timer noise on tiny times from
    // counting. Both sizes are measured again in each attempt (the large one
    // once: it is what takes the time), so that a busy spell on a shared
    // machine cannot fail a linear scan, while quadratic work stays over the
    // bound in every attempt.
    const qint64 floor = 2 * 1000 * 1000; // 2 ms
    qint64 smallTime = 0;
    qint64 largeTime = 0;
    qint64 bound = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        smallTime = timed(smallText, 3);
        largeTime = timed(largeText, 1);
        bound = 64 * std::max(smallTime, floor);
        if (largeTime <= bound)
            break;
    }
    QVERIFY2(largeTime <= bound, qPrintable(QStringLiteral("%1 KiB in %2 ms, %3 KiB in %4 ms")
                                                .arg(large / 16 / 1024)
                                                .arg(smallTime / 1e6)
                                                .arg(large / 1024)
                                                .arg(largeTime / 1e6)));
    QVERIFY2(largeTime < qint64(10) * 1000 * 1000 * 1000,
             qPrintable(QStringLiteral("%1 KiB in %2 ms").arg(large / 1024).arg(largeTime / 1e6)));
}

QUILLON_TEST_GUILESS_MAIN(TestSecretRedactor)
#include "tst_secretredactor.moc"
