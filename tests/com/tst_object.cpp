#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/object.h"

#include <QtTest>
#include <type_traits>

namespace {

struct IShape : IUnknown {
    virtual int corners() = 0;

protected:
    ~IShape() = default;
};

struct ISquare : IShape {
    virtual int side() = 0;

protected:
    ~ISquare() = default;
};

// The two identifiers differ only in their last byte, 0x01 against 0x02, so a comparison that
// stopped earlier would mix them up.
const IID IID_IShape = {0x6B1D2C40, 0x1A52, 0x4E0B, {0x9C, 0x11, 0x30, 0x5F, 0x7E, 0x21, 0xA4, 0x01}};
const IID IID_ISquare = {0x6B1D2C40, 0x1A52, 0x4E0B, {0x9C, 0x11, 0x30, 0x5F, 0x7E, 0x21, 0xA4, 0x02}};

const IID &interfaceId(com::InterfaceTag<IShape>)
{
    return IID_IShape;
}
const IID &interfaceId(com::InterfaceTag<ISquare>)
{
    return IID_ISquare;
}

// Counts its live instances, so that a test sees when Release deletes one.
class Square final : public com::Object<ISquare, IShape> {
public:
    static inline int alive = 0;

    // The constructor is private, so a Square comes into being only here, already owned; the tests
    // expect a count of 1 right after.
    static ComPtr<Square> create() { return ComPtr<Square>::adopt(new Square); }
    int corners() override { return 4; }
    int side() override { return 2; }

private:
    Square() { ++alive; }
    ~Square() { --alive; }
};

// The same shape, whose methods leave error info for their callers.
class ReportingSquare final : public com::ReportingObject<ISquare, IShape> {
public:
    static ComPtr<ReportingSquare> create() { return ComPtr<ReportingSquare>::adopt(new ReportingSquare); }
    int corners() override { return 4; }
    int side() override { return 2; }

private:
    ~ReportingSquare() = default;
};

// The count an object holds, read as AddRef and Release report it.
uint32_t referencesOf(IUnknown *object)
{
    // Release returns the count after its own decrement, which is the count before the call. The
    // caller must hold a reference, or this Release would delete the object.
    object->AddRef();
    return object->Release();
}

} // namespace

Q_DECLARE_METATYPE(IID)

// Only a pointer that owns its reference converts, and only towards a base.
static_assert(std::is_convertible_v<ComPtr<Square> &&, ComPtr<IShape>>);
static_assert(!std::is_convertible_v<ComPtr<Square> &, ComPtr<IShape>>);
static_assert(!std::is_convertible_v<ComPtr<IShape> &&, ComPtr<Square>>);
static_assert(!std::is_convertible_v<ComPtr<Square> &&, ComPtr<IErrorInfo>>);

class TestComObject : public QObject {
    Q_OBJECT

private slots:
    void queryInterface_data();
    void queryInterface();
    void queryInterfaceWithoutSlot();
    void supportsErrorInfo_data();
    void supportsErrorInfo();
    void lastReleaseDeletes();
    void convertingMoveKeepsTheOneReference();
};

void TestComObject::queryInterface_data()
{
    QTest::addColumn<IID>("iid");
    QTest::addColumn<HRESULT>("expected");

    QTest::newRow("IUnknown") << IID_IUnknown << S_OK;
    QTest::newRow("the interface") << IID_ISquare << S_OK;
    QTest::newRow("a listed base") << IID_IShape << S_OK;
    QTest::newRow("IDispatch") << IID_IDispatch << E_NOINTERFACE;
    QTest::newRow("IClassFactory") << IID_IClassFactory << E_NOINTERFACE;
    QTest::newRow("IID_NULL") << IID_NULL << E_NOINTERFACE;
}

void TestComObject::queryInterface()
{
    QFETCH(IID, iid);
    QFETCH(HRESULT, expected);
    ComPtr<Square> square = Square::create();
    // Starts as a non-null address, so that a null afterwards proves QueryInterface cleared it on
    // failure.
    void *answer = &square;

    QCOMPARE(square->QueryInterface(iid, &answer), expected);
    if (expected == S_OK) {
        // Every answer is the one interface pointer, with a reference of its own.
        QCOMPARE(answer, static_cast<void *>(static_cast<ISquare *>(square.get())));
        QCOMPARE(referencesOf(square.get()), 2u);
        // Gives back the reference QueryInterface handed out; otherwise the Square would stay
        // alive and lastReleaseDeletes would count one too many.
        square->Release();
    } else {
        QCOMPARE(answer, nullptr);
        QCOMPARE(referencesOf(square.get()), 1u);
    }
}

void TestComObject::supportsErrorInfo_data()
{
    QTest::addColumn<IID>("iid");
    QTest::addColumn<HRESULT>("expected");

    QTest::newRow("the interface") << IID_ISquare << S_OK;
    QTest::newRow("a listed base") << IID_IShape << S_OK;
    QTest::newRow("IUnknown") << IID_IUnknown << S_FALSE;
    QTest::newRow("an interface not answered") << IID_IDispatch << S_FALSE;
}

// ISupportErrorInfo has a pointer of its own, which answers for the same object.
void TestComObject::supportsErrorInfo()
{
    QFETCH(IID, iid);
    QFETCH(HRESULT, expected);
    ComPtr<ReportingSquare> square = ReportingSquare::create();
    ComPtr<ISupportErrorInfo> support;
    QCOMPARE(square->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void **>(support.put())), S_OK);
    QVERIFY(static_cast<void *>(support.get()) != static_cast<void *>(static_cast<ISquare *>(square.get())));
    QCOMPARE(referencesOf(square.get()), 2u);
    QCOMPARE(support->InterfaceSupportsErrorInfo(iid), expected);

    void *unknown = nullptr;
    QCOMPARE(support->QueryInterface(IID_IUnknown, &unknown), S_OK);
    QCOMPARE(unknown, static_cast<void *>(static_cast<ISquare *>(square.get())));
    static_cast<IUnknown *>(unknown)->Release();
    support = ComPtr<ISupportErrorInfo>();
    QCOMPARE(referencesOf(square.get()), 1u);

    ComPtr<Square> plain = Square::create();
    void *none = &unknown;
    QCOMPARE(plain->QueryInterface(IID_ISupportErrorInfo, &none), E_NOINTERFACE);
}

void TestComObject::queryInterfaceWithoutSlot()
{
    ComPtr<Square> square = Square::create();
    QCOMPARE(square->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    QCOMPARE(referencesOf(square.get()), 1u);
}

void TestComObject::lastReleaseDeletes()
{
    // detach gives up ownership without a Release, so the test itself must bring the count from 1
    // to 2, back to 1 and then to 0.
    ISquare *square = Square::create().detach();
    QCOMPARE(Square::alive, 1);
    QCOMPARE(square->AddRef(), 2u);
    QCOMPARE(square->Release(), 1u);
    QCOMPARE(Square::alive, 1);
    QCOMPARE(square->Release(), 0u);
    QCOMPARE(Square::alive, 0);
}

void TestComObject::convertingMoveKeepsTheOneReference()
{
    ComPtr<Square> square = Square::create();
    Square *raw = square.get();
    ComPtr<IShape> shape = std::move(square);
    QVERIFY(!square);
    QCOMPARE(shape.get(), raw);
    QCOMPARE(referencesOf(shape.get()), 1u);

    ComPtr<IUnknown> unknown;
    unknown = Square::create();
    QCOMPARE(Square::alive, 2);
    QCOMPARE(referencesOf(unknown.get()), 1u);
    unknown.reset();
    shape.reset();
    QCOMPARE(Square::alive, 0);
}

QTEST_GUILESS_MAIN(TestComObject)
#include "tst_object.moc"
