// The standard interface identifiers are the published ones. Host, component and
// tests all share each constant, so that a wrong value would pass every other test
// and only fail against a real client or server.

#include "ado/connection.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/guid.h"

#include <QtTest>

Q_DECLARE_METATYPE(const IID *)

class TestIids : public QObject {
    Q_OBJECT

private slots:
    void standardIidIsThePublishedOne_data();
    void standardIidIsThePublishedOne();
    void guidsDifferingInOneByteDiffer_data();
    void guidsDifferingInOneByteDiffer();
};

void TestIids::standardIidIsThePublishedOne_data()
{
    QTest::addColumn<const IID *>("iid");
    QTest::addColumn<QString>("published");
    QTest::newRow("IID_NULL") << &IID_NULL << QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    QTest::newRow("IID_IUnknown") << &IID_IUnknown << QStringLiteral("{00000000-0000-0000-C000-000000000046}");
    QTest::newRow("IID_IDispatch") << &IID_IDispatch << QStringLiteral("{00020400-0000-0000-C000-000000000046}");
    QTest::newRow("IID_IClassFactory") << &IID_IClassFactory
                                       << QStringLiteral("{00000001-0000-0000-C000-000000000046}");
    QTest::newRow("IID_IErrorInfo") << &IID_IErrorInfo << QStringLiteral("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    QTest::newRow("ado::IID__Connection")
        << &ado::IID__Connection << QStringLiteral("{00000550-0000-0010-8000-00AA006D2EA4}");
}

void TestIids::standardIidIsThePublishedOne()
{
    QFETCH(const IID *, iid);
    QFETCH(QString, published);
    QCOMPARE(com::guidToString(*iid), published);
    const std::optional<GUID> parsed = com::guidFromString(published);
    QVERIFY(parsed);
    QVERIFY(*parsed == *iid);
}

void TestIids::guidsDifferingInOneByteDiffer_data()
{
    QTest::addColumn<int>("byte"); // of the 16, in memory order
    QTest::newRow("Data1's first") << 0;
    QTest::newRow("Data2") << 4;
    QTest::newRow("Data3") << 7;
    QTest::newRow("Data4's first") << 8;
    QTest::newRow("the last") << 15;
}

void TestIids::guidsDifferingInOneByteDiffer()
{
    QFETCH(int, byte);
    GUID other = IID_IDispatch;
    reinterpret_cast<unsigned char *>(&other)[byte] ^= 1;
    QVERIFY(!IsEqualGUID(other, IID_IDispatch));
    QVERIFY(!(other == IID_IDispatch));
    QVERIFY(other != IID_IDispatch);
}

QTEST_GUILESS_MAIN(TestIids)
#include "tst_iids.moc"
