// The runtime's length-taking allocators and the functions a host written in Windows'
// style calls (<feeledger/winstyle.h>), with the answers Windows gives.

#include "com/bstr.h"
#include "com/guid.h"

#include <feeledger/winstyle.h>

#include <QtTest>

class TestWinStyle : public QObject {
    Q_OBJECT

private slots:
    void allocatorsRefuseOverflowingLengths_data();
    void allocatorsRefuseOverflowingLengths();
    void guidText();
    void variantChangeType_data();
    void variantChangeType();
    void hostMadeErrorObject();
};

void TestWinStyle::allocatorsRefuseOverflowingLengths_data()
{
    QTest::addColumn<bool>("inBytes"); // SysAllocStringByteLen, else SysAllocStringLen
    QTest::addColumn<uint32_t>("length");
    QTest::addColumn<bool>("allocated");

    QTest::newRow("characters, none") << false << 0u << true;
    QTest::newRow("characters, a few") << false << 3u << true;
    QTest::newRow("characters, 2^31: the byte count would be 0") << false << 0x80000000u << false;
    QTest::newRow("characters, the most: length + 1 would be 0") << false << 0xFFFFFFFFu << false;
    QTest::newRow("bytes, a few") << true << 5u << true;
    QTest::newRow("bytes, one past what a 32-bit block holds") << true << 0xFFFFFFFAu << false;
    QTest::newRow("bytes, the most") << true << 0xFFFFFFFFu << false;
}

void TestWinStyle::allocatorsRefuseOverflowingLengths()
{
    QFETCH(bool, inBytes);
    QFETCH(uint32_t, length);
    QFETCH(bool, allocated);
    BSTR text = inBytes ? SysAllocStringByteLen(nullptr, length) : SysAllocStringLen(nullptr, length);
    QCOMPARE(text != nullptr, allocated);
    if (text) {
        QCOMPARE(inBytes ? SysStringByteLen(text) : SysStringLen(text), length);
        QCOMPARE(reinterpret_cast<const char *>(text)[inBytes ? length : 2 * length], '\0');
    }
    SysFreeString(text);
}

void TestWinStyle::guidText()
{
    OLECHAR text[39];
    QCOMPARE(StringFromGUID2(IID_IDispatch, text, 39), 39);
    QCOMPARE(QString::fromUtf16(text), QStringLiteral("{00020400-0000-0000-C000-000000000046}"));
    QCOMPARE(StringFromGUID2(IID_IDispatch, text, 38), 0);

    IID iid = GUID_NULL;
    QCOMPARE(IIDFromString(text, &iid), S_OK);
    QVERIFY(IsEqualIID(iid, IID_IDispatch));
    QCOMPARE(IIDFromString(OLESTR("00020400-0000-0000-C000-000000000046"), &iid), E_INVALIDARG);
    CLSID clsid = GUID_NULL;
    QCOMPARE(CLSIDFromString(text, &clsid), NOERROR);
    QVERIFY(IsEqualCLSID(clsid, IID_IDispatch));
    QCOMPARE(CLSIDFromString(OLESTR("{not a guid}"), &clsid), CO_E_CLASSSTRING);
    QCOMPARE(CLSIDFromString(OLESTR("ADODB.Connection"), &clsid), NOERROR); // a ProgID too
    QCOMPARE(com::guidToString(clsid), QStringLiteral("{00000514-0000-0010-8000-00AA006D2EA4}"));
}

Q_DECLARE_METATYPE(VARTYPE)

void TestWinStyle::variantChangeType_data()
{
    QTest::addColumn<QVariant>("from"); // int: VT_I4, double: VT_R8, bool: VT_BOOL, string: VT_BSTR
    QTest::addColumn<VARTYPE>("to");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("asText"); // the result changed to VT_BSTR

    QTest::newRow("I4 to BSTR") << QVariant(42) << VARTYPE(VT_BSTR) << S_OK << QStringLiteral("42");
    QTest::newRow("BSTR to I4") << QVariant(QStringLiteral(" 17 ")) << VARTYPE(VT_I4) << S_OK << QStringLiteral("17");
    QTest::newRow("R8 to I4 rounds to even") << QVariant(2.5) << VARTYPE(VT_I4) << S_OK << QStringLiteral("2");
    QTest::newRow("R8 to I2 overflows") << QVariant(40000.0) << VARTYPE(VT_I2) << DISP_E_OVERFLOW << QString();
    QTest::newRow("BSTR no number") << QVariant(QStringLiteral("abc")) << VARTYPE(VT_R8) << DISP_E_TYPEMISMATCH
                                    << QString();
    QTest::newRow("BSTR True to BOOL") << QVariant(QStringLiteral("True")) << VARTYPE(VT_BOOL) << S_OK
                                       << QStringLiteral("-1");
    QTest::newRow("BOOL to I4") << QVariant(true) << VARTYPE(VT_I4) << S_OK << QStringLiteral("-1");
    QTest::newRow("to a type not converted") << QVariant(1) << VARTYPE(VT_DISPATCH) << DISP_E_TYPEMISMATCH << QString();
}

// Converted in place, as hosts call it; a refused conversion leaves the variant alone.
void TestWinStyle::variantChangeType()
{
    QFETCH(QVariant, from);
    QFETCH(VARTYPE, to);
    QFETCH(HRESULT, expected);
    QFETCH(QString, asText);
    VARIANT value;
    VariantInit(&value);
    switch (from.typeId()) {
    case QMetaType::Int:
        V_VT(&value) = VT_I4;
        V_I4(&value) = from.toInt();
        break;
    case QMetaType::Double:
        V_VT(&value) = VT_R8;
        V_R8(&value) = from.toDouble();
        break;
    case QMetaType::Bool:
        V_VT(&value) = VT_BOOL;
        V_BOOL(&value) = from.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = bstrFromQString(from.toString());
    }
    const VARTYPE before = V_VT(&value);
    QCOMPARE(VariantChangeType(&value, &value, 0, to), expected);
    if (FAILED(expected)) {
        QCOMPARE(V_VT(&value), before);
    } else {
        QCOMPARE(V_VT(&value), to);
        QCOMPARE(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
        QCOMPARE(qstringFromBstr(V_BSTR(&value)), asText);
    }
    VariantClear(&value);
}

// An error object a host fills itself and sets, read back as any other.
void TestWinStyle::hostMadeErrorObject()
{
    ICreateErrorInfo *creator = nullptr;
    QCOMPARE(CreateErrorInfo(&creator), S_OK);
    OLECHAR source[] = u"Host";
    OLECHAR description[] = u"保存失败";
    QCOMPARE(creator->SetSource(source), S_OK);
    QCOMPARE(creator->SetDescription(description), S_OK);
    QCOMPARE(creator->SetGUID(IID_IDispatch), S_OK);
    IErrorInfo *info = nullptr;
    QCOMPARE(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void **>(&info)), S_OK);
    creator->Release();
    QCOMPARE(SetErrorInfo(0, info), S_OK);
    info->Release();

    IErrorInfo *current = nullptr;
    QCOMPARE(GetErrorInfo(0, &current), S_OK);
    BSTR text = nullptr;
    QCOMPARE(current->GetDescription(&text), S_OK);
    QCOMPARE(qstringFromBstr(text), QStringLiteral("保存失败"));
    SysFreeString(text);
    BSTR neverSet = nullptr;
    QCOMPARE(current->GetHelpFile(&neverSet), S_OK);
    QVERIFY(!neverSet); // a text never set is a null BSTR, as COM's error objects give it
    GUID guid = GUID_NULL;
    QCOMPARE(current->GetGUID(&guid), S_OK);
    QVERIFY(IsEqualGUID(guid, IID_IDispatch));
    ICreateErrorInfo *again = nullptr;
    QCOMPARE(current->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void **>(&again)), S_OK);
    QCOMPARE(again->Release(), 1u);
    QCOMPARE(current->Release(), 0u);
}

QTEST_GUILESS_MAIN(TestWinStyle)
#include "tst_winstyle.moc"
