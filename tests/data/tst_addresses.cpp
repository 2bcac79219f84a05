// The address forms a host names a database by: what each accepted form gives, what
// is refused and how, and that no message and no password-free form of an address
// holds the password it carries, whatever its form.

#include "ado/error.h"
#include "ado/target.h"

#include <QSet>
#include <QtTest>
#include <libpq-fe.h>

using Kind = ado::ConnectionTarget::Kind;

namespace {

// Writes each pair as "name=value" in list order, so that comparing two lists checks the order of
// the parameters as well as their text.
QStringList parameterTexts(const QList<QPair<QString, QString>> &parameters)
{
    QStringList texts;
    for (const QPair<QString, QString> &parameter : parameters)
        texts << parameter.first + u'=' + parameter.second;
    return texts;
}

// The message parse() refuses `description` with ("" when it is accepted).
QString refusal(const QString &description)
{
    // Only ado::Error counts as a refusal; another exception passes through to the caller. An
    // error with an empty message would look like acceptance.
    try {
        ado::ConnectionTarget::parse(description);
    } catch (const ado::Error &error) {
        return error.message();
    }
    return QString();
}

// libpq's own connection keywords, and those it marks as secrets.
QSet<QString> libpqKeywords(bool secretsOnly)
{
    QSet<QString> keywords;
    // PQconndefaults returns null when it runs out of memory, which the loop condition covers.
    // Otherwise the array ends at an entry whose keyword is null.
    PQconninfoOption *options = PQconndefaults();
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        // libpq starts dispchar with '*' for an option whose value is to be hidden on display,
        // such as password.
        if (!secretsOnly || option->dispchar[0] == '*')
            keywords.insert(QString::fromLatin1(option->keyword));
    }
    // The keywords were copied into QStrings above, so the array can be freed before the set is
    // returned.
    PQconninfoFree(options);
    return keywords;
}

} // namespace

class TestAddresses : public QObject {
    Q_OBJECT

private slots:
    void parsesAcceptedForms_data();
    void parsesAcceptedForms();
    void refusesOtherForms_data();
    void refusesOtherForms();
    void passwordFreeForm_data();
    void passwordFreeForm();
    void queryKeywordsAreLibpqs();
    void odbcPasswordAdded_data();
    void odbcPasswordAdded();
    void odbcPasswordFound_data();
    void odbcPasswordFound();
};

void TestAddresses::parsesAcceptedForms_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("place"); // file, host list, or ODBC string
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("parameters");

    QTest::newRow("absolute path") << "/srv/fees.db" << Kind::Sqlite << "/srv/fees.db"
                                   << ""
                                   << ""
                                   << "" << QStringList();
    QTest::newRow("relative path") << "fees.db" << Kind::Sqlite << "fees.db"
                                   << ""
                                   << ""
                                   << "" << QStringList();
    QTest::newRow("in-memory database") << ":memory:" << Kind::Sqlite << ":memory:"
                                        << ""
                                        << ""
                                        << "" << QStringList();
    QTest::newRow("path with = and @ past a folder") << "/srv/a=b/u@h:x.db" << Kind::Sqlite << "/srv/a=b/u@h:x.db"
                                                     << ""
                                                     << ""
                                                     << "" << QStringList();
    QTest::newRow("name= written as ./name=") << "./2024=fees.db" << Kind::Sqlite << "./2024=fees.db"
                                              << ""
                                              << ""
                                              << "" << QStringList();
    QTest::newRow("postgres URL") << "postgresql://clerk@db.example:5433/hospital" << Kind::Postgres << "db.example"
                                  << "5433"
                                  << "hospital"
                                  << "clerk" << QStringList();
    QTest::newRow("highest port") << "postgresql://clerk@db:65535/fees" << Kind::Postgres << "db"
                                  << "65535"
                                  << "fees"
                                  << "clerk" << QStringList();
    QTest::newRow("short scheme, default port") << "postgres://clerk@127.0.0.1/fees" << Kind::Postgres << "127.0.0.1"
                                                << ""
                                                << "fees"
                                                << "clerk" << QStringList();
    QTest::newRow("empty password is none") << "postgresql://clerk:@db/fees" << Kind::Postgres << "db"
                                            << ""
                                            << "fees"
                                            << "clerk" << QStringList();
    QTest::newRow("libpq parameters, in order, decoded")
        << "postgresql://clerk@db/fees?sslmode=verify-full&sslrootcert=/etc/ssl/root%20ca.crt&connect_timeout=5"
           "&options=-c%20search_path%3Dclinic"
        << Kind::Postgres << "db"
        << ""
        << "fees"
        << "clerk"
        << QStringList{"sslmode=verify-full", "sslrootcert=/etc/ssl/root ca.crt", "connect_timeout=5",
                       "options=-c search_path=clinic"};
    QTest::newRow("odbc with a password") << "odbc:DRIVER={PostgreSQL Unicode};Server=db;Uid=clerk;PWD=secret"
                                          << Kind::Odbc << "DRIVER={PostgreSQL Unicode};Server=db;Uid=clerk;PWD=secret"
                                          << ""
                                          << ""
                                          << "" << QStringList();
    QTest::newRow("two hosts, the writable one")
        << "postgresql://clerk@h1:5432,h2:5433/fees?target_session_attrs=read-write" << Kind::Postgres << "h1,h2"
        << "5432,5433"
        << "fees"
        << "clerk" << QStringList{"target_session_attrs=read-write"};
    QTest::newRow("two hosts, default ports") << "postgresql://clerk@h1,h2/fees" << Kind::Postgres << "h1,h2"
                                              << ""
                                              << "fees"
                                              << "clerk" << QStringList();
    QTest::newRow("two hosts, the second's port") << "postgresql://clerk@h1,h2:5433/fees" << Kind::Postgres << "h1,h2"
                                                  << ",5433"
                                                  << "fees"
                                                  << "clerk" << QStringList();
    QTest::newRow("IPv6 hosts") << "postgresql://clerk@[::1]:5433,[fe80::2]/fees" << Kind::Postgres << "::1,fe80::2"
                                << "5433,"
                                << "fees"
                                << "clerk" << QStringList();
    QTest::newRow("socket folder, user and database decoded")
        << "postgresql://cl%65rk@%2Fvar%2Frun%2Fpostgresql/f%C3%A9es" << Kind::Postgres << "/var/run/postgresql"
        << ""
        << "fées"
        << "clerk" << QStringList();
    QTest::newRow("hosts and ports in the query")
        << "postgresql://clerk@/fees?host=h1,h2&port=5432,5433&target_session_attrs=read-write" << Kind::Postgres
        << "h1,h2"
        << "5432,5433"
        << "fees"
        << "clerk" << QStringList{"target_session_attrs=read-write"};
    QTest::newRow("hosts in the query, one port")
        << "postgres:///fees?port=5433&host=h1,h2" << Kind::Postgres << "h1,h2"
        << "5433"
        << "fees"
        << "" << QStringList();
    QTest::newRow("socket folder in the query")
        << "postgresql:///fees?host=/var/run/postgresql" << Kind::Postgres << "/var/run/postgresql"
        << ""
        << "fees"
        << "" << QStringList();
}

void TestAddresses::parsesAcceptedForms()
{
    QFETCH(QString, description);
    QFETCH(Kind, kind);
    QFETCH(QString, place);
    QFETCH(QString, ports);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QStringList, parameters);
    ado::ConnectionTarget target;
    try {
        target = ado::ConnectionTarget::parse(description);
    } catch (const ado::Error &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(target.kind, kind);
    const QString actualPlace = kind == Kind::Sqlite ? target.sqlitePath
                                : kind == Kind::Odbc ? target.odbcConnectionString
                                                     : target.host;
    QCOMPARE(actualPlace, place);
    QCOMPARE(target.port, ports);
    QCOMPARE(target.database, database);
    QCOMPARE(target.user, user);
    QCOMPARE(parameterTexts(target.postgresParameters), parameters);
    QCOMPARE(target.statementTimeoutMs, 0);
}

void TestAddresses::refusesOtherForms_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message"); // a part of the message
    QTest::addColumn<bool>("listsForms");
    QTest::addColumn<QString>("secret"); // never in the message ("" for none)

    const QString unknown = QStringLiteral("无法识别数据库地址");
    QTest::newRow("libpq key=value") << "host=db.example user=u password=secret dbname=d"
                                     << "“host=db.example user=u password=***”" << true << "secret";
    QTest::newRow("libpq key=value, quoted password") << "dbname=d password='se;cr et' host=h"
                                                      << "“dbname=d password=***”" << true << "cr et";
    QTest::newRow("libpq key=value without a password") << "dbname=fees"
                                                        << "“dbname=fees”" << true << "";
    QTest::newRow("OLE DB string") << "Provider=SQLOLEDB;Data Source=srv;User ID=u;Password=secret"
                                   << "“Provider=SQLOLEDB;Data Source=srv;User ID=u;Password=***”" << true << "secret";
    QTest::newRow("ODBC string without odbc:") << "DRIVER=SQLite3;Database=/srv/a.db;PWD={se;cret}"
                                               << "PWD=***”" << true << "se;cret";
    QTest::newRow("password past a path") << "/tmp/x host=h password=secret"
                                          << "password=***”" << true << "secret";
    QTest::newRow("pwd past a path") << "/tmp/x host=h pwd=secret"
                                     << "“/tmp/x host=h pwd=***”" << true << "secret";
    QTest::newRow("libpq key=value, escaped quote in the password") << "dbname=d password='se\\'c;ret' host=h"
                                                                    << "“dbname=d password=***”" << true << "c;ret";
    QTest::newRow("user:password:more without a scheme") << "u:se:cret"
                                                         << "“u:***”" << true << ":se";
    QTest::newRow("postgres URL, : in the password")
        << "postgresql://u:se:cret@h/d"
        << "请在 PGPASSWORD 中给出：“postgresql://u@h/d”" << false << ":se";
    QTest::newRow("other scheme") << "mysql://u:secret@h/d"
                                  << "“mysql://u@h/d”" << true << "secret";
    QTest::newRow("user:password without a scheme") << "u:secret@db/fees"
                                                    << "“u:***”" << true << "secret";
    QTest::newRow("SQLite URI") << "file:fees.db" << unknown << true << "";
    QTest::newRow("postgres URL, one slash") << "postgresql:/fees" << unknown << true << "";
    QTest::newRow("postgres URL, password, no host") << "postgresql://u:secret"
                                                     << "“postgresql://u:***”" << true << "secret";
    QTest::newRow("postgres URL, password with a slash, no host") << "postgresql://u:se/cret"
                                                                  << "“postgresql://u:***”" << true << "cret";
    QTest::newRow("postgres URL, password in the user part") << "postgresql://clerk:s3cr/et@db host/fees"
                                                             << "“postgresql://clerk@db host/fees”" << true << "s3cr";
    QTest::newRow("postgres URL, password holding @") << "postgresql://clerk:s3cr@t@db.example:5433/fees"
                                                      << "“postgresql://clerk@db.example:5433/fees”" << true << "s3cr";
    QTest::newRow("postgres URL without database") << "postgresql://clerk@db:5432/"
                                                   << "应为 postgresql://" << true << "";
    QTest::newRow("postgres URL with a fragment") << "postgresql://clerk@db/fees#secret"
                                                  << "“postgresql://clerk@db/fees”" << true << "secret";
    QTest::newRow("password parameter") << "postgresql://clerk@db/fees?sslmode=require&password=secret"
                                        << "不能含有密码，请在 PGPASSWORD 中给出：“postgresql://clerk@db/fees”" << false
                                        << "secret";
    QTest::newRow("key password parameter") << "postgresql://clerk@db/fees?sslpassword=secret"
                                            << "sslpassword" << false << "secret";
    QTest::newRow("unknown parameter") << "postgresql://clerk@db/fees?sslmod=require"
                                       << "未知的连接参数“sslmod”" << false << "";
    QTest::newRow("misspelt password parameter") << "postgresql://clerk@db/fees?pasword=secret"
                                                 << "未知的连接参数“pasword”" << false << "secret";
    QTest::newRow("host given twice") << "postgresql://clerk@db/fees?host=other"
                                      << "host 应写在" << false << "";
    QTest::newRow("user given twice") << "postgresql://clerk@db/fees?user=other"
                                      << "user 应写在" << false << "";
    const QString unreadable = QStringLiteral("无法识别 PostgreSQL 地址");
    QTest::newRow("host list, an empty host")
        << "postgresql://clerk@h1,,h2/fees" << unreadable + "“postgresql://clerk@h1,,h2/fees”" << true << "";
    QTest::newRow("host list, a port no number") << "postgresql://clerk@h1:5432,h2:x/fees" << unreadable << true << "";
    QTest::newRow("port out of range") << "postgresql://clerk@h1:65536/fees" << unreadable << true << "";
    QTest::newRow("host list, port without a host") << "postgresql://clerk@h1,:5433/fees" << unreadable << true << "";
    QTest::newRow("host list, a blank") << "postgresql://clerk@h1, h2/fees" << unreadable << true << "";
    QTest::newRow("password without a user") << "postgresql://:secret@db/fees"
                                             << "请在 PGPASSWORD 中给出：“postgresql://@db/fees”" << false << "secret";
    QTest::newRow("host list with a password")
        << "postgresql://clerk:secret@h1:5432,h2:5433/fees"
        << "请在 PGPASSWORD 中给出：“postgresql://clerk@h1:5432,h2:5433/fees”" << false << "secret";
    QTest::newRow("host list, password past a host") << "postgresql://h1:5432,u:secret"
                                                     << "“postgresql://h1:5432,u:***”" << true << "secret";
    QTest::newRow("hosts in the query and the URL") << "postgresql://clerk@h1/fees?host=h2"
                                                    << "host 应写在" << false << "";
    QTest::newRow("port in the query, host in the URL") << "postgresql://clerk@h1/fees?port=5433"
                                                        << "port 应写在" << false << "";
    QTest::newRow("ports in the query that match no host")
        << "postgresql:///fees?host=h1,h2,h3&port=1,2" << unreadable << true << "";
    QTest::newRow("port in the query without a host") << "postgresql:///fees?port=5433" << unreadable << true << "";
    QTest::newRow("hosts in the query, a password") << "postgresql:///fees?host=h1,h2&password=secret"
                                                    << "请在 PGPASSWORD 中给出" << false << "secret";
}

void TestAddresses::refusesOtherForms()
{
    QFETCH(QString, description);
    QFETCH(QString, message);
    QFETCH(bool, listsForms);
    QFETCH(QString, secret);
    const QString refused = refusal(description);
    QVERIFY2(!refused.isEmpty(), "accepted");
    QVERIFY2(refused.contains(message), qPrintable(refused));
    // Checked in both directions: the list must be absent where the row says false.
    QCOMPARE(refused.contains(ado::acceptedAddressForms()), listsForms);
    // Every string contains the empty string, so rows without a secret have to be let through
    // first.
    QVERIFY2(secret.isEmpty() || !refused.contains(secret), qPrintable(refused));
}

void TestAddresses::passwordFreeForm_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");

    QTest::newRow("path") << "/srv/fees.db"
                          << "/srv/fees.db";
    QTest::newRow("URL without a password") << "postgresql://clerk@db:5433/fees"
                                            << "postgresql://clerk@db:5433/fees";
    QTest::newRow("URL with a password") << "postgresql://clerk:secret@db:5433/fees"
                                         << "postgresql://clerk@db:5433/fees";
    QTest::newRow("URL, query left out") << "postgres://clerk@db/fees?sslmode=require&password=secret"
                                         << "postgres://clerk@db/fees";
    QTest::newRow("URL, @ in the query") << "postgresql://clerk@db/fees?password=se:c@ret"
                                         << "postgresql://clerk@db/fees";
    QTest::newRow("URL, ? in the password") << "postgresql://clerk:se?c@db/fees"
                                            << "postgresql://clerk:***";
    QTest::newRow("URL, port and @ in the query") << "postgresql://clerk@db:5433/fees?sslcert=/a@b"
                                                  << "postgresql://clerk@db:***";
    QTest::newRow("URL host:port kept") << "postgresql://db:5433/fees"
                                        << "postgresql://db:5433/fees";
    QTest::newRow("URL IPv6 host") << "postgresql://[::1]:5433/fees"
                                   << "postgresql://[::1]:5433/fees";
    QTest::newRow("URL, no host") << "postgresql://clerk:secret"
                                  << "postgresql://clerk:***";
    QTest::newRow("URL host list") << "postgresql://clerk:secret@h1:5432,h2:5433/fees?target_session_attrs=read-write"
                                   << "postgresql://clerk@h1:5432,h2:5433/fees";
    QTest::newRow("URL host list kept") << "postgresql://h1:5432,[::1]:5433/fees"
                                        << "postgresql://h1:5432,[::1]:5433/fees";
    QTest::newRow("URL host list, password past a host") << "postgresql://h1:5432,u:secret"
                                                         << "postgresql://h1:5432,u:***";
    QTest::newRow("ODBC PWD") << "odbc:DSN=fees;UID=clerk;PWD=secret;Port=5432"
                              << "odbc:DSN=fees;UID=clerk;PWD=***;Port=5432";
    QTest::newRow("ODBC braced PWD") << "odbc:DSN=fees;pwd = {se;c}}ret};UID=clerk"
                                     << "odbc:DSN=fees;pwd = ***;UID=clerk";
    QTest::newRow("ODBC braced PWD, }} before ;") << "odbc:DSN=f;PWD={se}};cret};UID=u"
                                                  << "odbc:DSN=f;PWD=***;UID=u";
    QTest::newRow("URL, : in the password") << "postgresql://u:se:cret@h/d"
                                            << "postgresql://u@h/d";
    QTest::newRow("user:password:more without a scheme") << "u:se:cret"
                                                         << "u:***";
    QTest::newRow("pwd past a path") << "/tmp/x host=h pwd=secret"
                                     << "/tmp/x host=h pwd=***";
    QTest::newRow("libpq form, escaped quote in the password") << "dbname=d password='se\\'c;ret' host=h"
                                                               << "dbname=d password=***";
    QTest::newRow("ODBC Password, last") << "odbc:DRIVER={x};Password=secret"
                                         << "odbc:DRIVER={x};Password=***";
    QTest::newRow("ODBC Pwd first") << "odbc:Pwd=S3cr3t;DRIVER={x}"
                                    << "odbc:Pwd=***;DRIVER={x}";
    QTest::newRow("ODBC Password first, braced") << "odbc:Password={S3;cr3t};DRIVER={x}"
                                                 << "odbc:Password=***;DRIVER={x}";
    QTest::newRow("libpq form") << "host=h password=secret port=1"
                                << "host=h password=***";
    QTest::newRow("scheme without //") << "u:secret"
                                       << "u:***";
}

void TestAddresses::passwordFreeForm()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(ado::addressWithoutPassword(address), shown);
}

// Every keyword a query may give is one libpq knows, and each one libpq keeps secret is
// refused, by the message that tells where a password goes instead.
void TestAddresses::queryKeywordsAreLibpqs()
{
    const QSet<QString> known = libpqKeywords(false);
    // A keyword known to exist shows that libpq returned its list; with an empty set the checks
    // below would fail for a misleading reason.
    QVERIFY(known.contains(QStringLiteral("sslmode")));
    for (const QString &keyword : ado::ConnectionTarget::postgresQueryKeywords())
        QVERIFY2(known.contains(keyword), qPrintable(keyword));
    const QSet<QString> secrets = libpqKeywords(true);
    // Without this check an empty set would let the loop below pass without testing anything.
    QVERIFY(secrets.contains(QStringLiteral("password")));
    for (const QString &secret : secrets) {
        QVERIFY2(!ado::ConnectionTarget::postgresQueryKeywords().contains(secret), qPrintable(secret));
        // Being refused is not enough: an unknown keyword is refused as well. The message must
        // speak of a password, and it must not repeat the value "hidden".
        const QString refused = refusal(QStringLiteral("postgresql://clerk@db/fees?%1=hidden").arg(secret));
        QVERIFY2(refused.contains(QStringLiteral("密码")) && !refused.contains(QStringLiteral("hidden")),
                 qPrintable(refused));
    }
}

// A password the host adds to an ODBC string is one braced value, whatever it holds,
// and the masking hides all of it.
void TestAddresses::odbcPasswordAdded_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("withPassword");

    QTest::newRow("plain") << "DSN=fees;UID=clerk"
                           << "secret"
                           << "DSN=fees;UID=clerk;PWD={secret}";
    QTest::newRow("after a closing ;") << "DSN=fees;"
                                       << "secret"
                                       << "DSN=fees;PWD={secret}";
    QTest::newRow("braces doubled") << "DSN=fees"
                                    << "se}c}}ret{"
                                    << "DSN=fees;PWD={se}}c}}}}ret{}";
    QTest::newRow("; = and blanks kept") << "DSN=fees"
                                         << " a;b=c "
                                         << "DSN=fees;PWD={ a;b=c }";
}

void TestAddresses::odbcPasswordAdded()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, password);
    QFETCH(QString, withPassword);
    const QString added = ado::odbcWithPassword(connectionString, password);
    QCOMPARE(added, withPassword);
    QVERIFY(ado::odbcNamesPassword(added));
    const QString shown = ado::addressWithoutPassword(QStringLiteral("odbc:") + added);
    QCOMPARE(shown, QStringLiteral("odbc:") + connectionString + (connectionString.endsWith(u';') ? "" : ";")
                        + QStringLiteral("PWD=***"));
}

void TestAddresses::odbcPasswordFound_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<bool>("namesPassword");

    QTest::newRow("PWD last") << "DRIVER={x};Uid=u;PWD=s" << true;
    QTest::newRow("Pwd first") << "Pwd=s;DRIVER={x}" << true;
    QTest::newRow("Password, blanks around =") << "DSN=f; Password = s" << true;
    QTest::newRow("braced, empty") << "DSN=f;PWD={}" << true;
    QTest::newRow("user only") << "DSN=f;UID=clerk;Database=/srv/passage.db" << false;
}

void TestAddresses::odbcPasswordFound()
{
    QFETCH(QString, connectionString);
    QFETCH(bool, namesPassword);
    QCOMPARE(ado::odbcNamesPassword(connectionString), namesPassword);
}

QTEST_GUILESS_MAIN(TestAddresses)
#include "tst_addresses.moc"
