/* Feeledger's COM runtime as a host in any language sees it: the types, interfaces and
 * functions of the platform library (libfeeledger_platform.so.2), with C linkage, the
 * Windows names and argument orders, and the layouts of 64-bit Windows. One declaration
 * serves C11 and C++17: in C++, REFIID and REFCLSID are references, OLECHAR is char16_t
 * and the interfaces are classes with virtual functions; in C they are pointers, uint16_t
 * and structs whose first member points at a v-table of function pointers. Both compile
 * to the same calls. Every size below is checked when the header is compiled. */
#ifndef FEELEDGER_COM_H
#define FEELEDGER_COM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define FEELEDGER_STATIC_ASSERT(condition, text) static_assert(condition, text)
#define FEELEDGER_CAST(type, value) static_cast<type>(value)
#else
#define FEELEDGER_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#define FEELEDGER_CAST(type, value) ((type)(value))
#endif

/* ---- Scalars: Windows' LONG, ULONG, DWORD and UINT are 32 bits, WORD 16, BOOL an int. */
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
#ifdef __cplusplus
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
/* A UTF-16 string from SysAllocString: the pointer is to its first character; the 32-bit
 * byte count (without the terminating zero) lies in the four bytes before it. A null BSTR
 * is the empty string. */
typedef OLECHAR *BSTR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;

#define SUCCEEDED(hr) (FEELEDGER_CAST(HRESULT, hr) >= 0)
#define FAILED(hr) (FEELEDGER_CAST(HRESULT, hr) < 0)

#define S_OK FEELEDGER_CAST(HRESULT, 0)
#define S_FALSE FEELEDGER_CAST(HRESULT, 1)
#define E_NOTIMPL FEELEDGER_CAST(HRESULT, 0x80004001)
#define E_NOINTERFACE FEELEDGER_CAST(HRESULT, 0x80004002)
#define E_POINTER FEELEDGER_CAST(HRESULT, 0x80004003)
#define E_FAIL FEELEDGER_CAST(HRESULT, 0x80004005)
#define E_UNEXPECTED FEELEDGER_CAST(HRESULT, 0x8000FFFF)
#define E_OUTOFMEMORY FEELEDGER_CAST(HRESULT, 0x8007000E)
#define E_INVALIDARG FEELEDGER_CAST(HRESULT, 0x80070057)
#define E_ILLEGAL_METHOD_CALL FEELEDGER_CAST(HRESULT, 0x8000000E)
#define RPC_E_CHANGED_MODE FEELEDGER_CAST(HRESULT, 0x80010106)
#define RPC_E_WRONG_THREAD FEELEDGER_CAST(HRESULT, 0x8001010E)
#define CLASS_E_NOAGGREGATION FEELEDGER_CAST(HRESULT, 0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE FEELEDGER_CAST(HRESULT, 0x80040111)
#define REGDB_E_CLASSNOTREG FEELEDGER_CAST(HRESULT, 0x80040154)
#define SELFREG_E_CLASS FEELEDGER_CAST(HRESULT, 0x80040201)
#define CO_E_CLASSSTRING FEELEDGER_CAST(HRESULT, 0x800401F3)
#define CO_E_DLLNOTFOUND FEELEDGER_CAST(HRESULT, 0x800401F8)
#define CO_E_ERRORINDLL FEELEDGER_CAST(HRESULT, 0x800401F9)
#define DISP_E_UNKNOWNINTERFACE FEELEDGER_CAST(HRESULT, 0x80020001)
#define DISP_E_MEMBERNOTFOUND FEELEDGER_CAST(HRESULT, 0x80020003)
#define DISP_E_PARAMNOTFOUND FEELEDGER_CAST(HRESULT, 0x80020004)
#define DISP_E_TYPEMISMATCH FEELEDGER_CAST(HRESULT, 0x80020005)
#define DISP_E_UNKNOWNNAME FEELEDGER_CAST(HRESULT, 0x80020006)
#define DISP_E_EXCEPTION FEELEDGER_CAST(HRESULT, 0x80020009)
#define DISP_E_OVERFLOW FEELEDGER_CAST(HRESULT, 0x8002000A)
#define DISP_E_BADINDEX FEELEDGER_CAST(HRESULT, 0x8002000B)
#define DISP_E_PARAMNOTOPTIONAL FEELEDGER_CAST(HRESULT, 0x8002000F)
#define DISP_E_BADPARAMCOUNT FEELEDGER_CAST(HRESULT, 0x8002000E)

/* ---- GUID, 16 bytes. */
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
#define REFGUID const GUID &
#define REFIID const IID &
#define REFCLSID const CLSID &
inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(const GUID &a, const GUID &b)
{
    return IsEqualGUID(a, b);
}
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !IsEqualGUID(a, b);
}
#else
#define REFGUID const GUID *
#define REFIID const IID *
#define REFCLSID const CLSID *
#define IsEqualGUID(rguid1, rguid2) (memcmp((rguid1), (rguid2), sizeof(GUID)) == 0)
#endif

#ifdef __cplusplus
struct IUnknown;
struct IDispatch;
struct IClassFactory;
struct IErrorInfo;
struct ISupportErrorInfo;
struct ITypeInfo; /* never handed out: no object offers type information */
struct IRecordInfo;
#else
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct IClassFactory IClassFactory;
typedef struct IErrorInfo IErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct ITypeInfo ITypeInfo;
typedef struct IRecordInfo IRecordInfo;
#endif

/* ---- VARIANT, 24 bytes: the type at offset 0, three reserved words, the value at offset 8. */
enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_RECORD = 36,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF
};
#define VARIANT_TRUE FEELEDGER_CAST(VARIANT_BOOL, -1)
#define VARIANT_FALSE FEELEDGER_CAST(VARIANT_BOOL, 0)

typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
/* The value of a VT_RECORD: the widest member, which makes the value 16 bytes. */
typedef struct tagVARIANT_RECORD {
    void *pvRecord;
    IRecordInfo *pRecInfo;
} VARIANT_RECORD;

/* The plain forms own what they hold (a BSTR, an interface reference); the VT_BYREF forms
 * point into the caller's variable. */
struct tagVARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        uint8_t bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        double date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        int16_t *piVal;
        int32_t *plVal;
        double *pdblVal;
        VARIANT_BOOL *pboolVal;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        IDispatch **ppdispVal;
        VARIANT *pvarVal;
        void *byref;
        VARIANT_RECORD brecVal;
    };
};

/* ---- Late binding. */
#define DISPID_UNKNOWN FEELEDGER_CAST(DISPID, -1)
#define DISPID_PROPERTYPUT FEELEDGER_CAST(DISPID, -3)
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

/* The arguments of IDispatch::Invoke in reverse order: rgvarg[0] is the last one. 24 bytes. */
typedef struct tagDISPPARAMS {
    VARIANTARG *rgvarg;
    DISPID *rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
} DISPPARAMS;

/* What a failed Invoke (DISP_E_EXCEPTION) reports; the caller frees the three strings with
 * SysFreeString. 64 bytes. */
typedef struct tagEXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    uint32_t dwHelpContext;
    void *pvReserved;
    HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO *);
    SCODE scode;
} EXCEPINFO;

/* ---- Interfaces, each in its v-table's order. */
#ifdef __cplusplus

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t *pctinfo) = 0;
    virtual HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, uint32_t cNames, LCID lcid, DISPID *rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags, DISPPARAMS *pDispParams,
                           VARIANT *pVarResult, EXCEPINFO *pExcepInfo, uint32_t *puArgErr) = 0;

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) = 0;
    virtual HRESULT LockServer(int32_t fLock) = 0;

protected:
    ~IClassFactory() = default;
};

/* The error object a failing call leaves for its caller on this thread (GetErrorInfo). */
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID *pGUID) = 0;
    virtual HRESULT GetSource(BSTR *pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR *pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR *pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t *pdwHelpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

/* Offered by an object whose methods leave error info: S_OK for an interface whose
 * failures do, S_FALSE otherwise. */
struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

#else

typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(IUnknown *This);
    uint32_t (*Release)(IUnknown *This);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl *lpVtbl;
};

// clang-format 14 lays a long function-pointer member out differently on each pass.
// clang-format off
typedef struct IDispatchVtbl {
    HRESULT (*QueryInterface)(IDispatch *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(IDispatch *This);
    uint32_t (*Release)(IDispatch *This);
    HRESULT (*GetTypeInfoCount)(IDispatch *This, uint32_t *pctinfo);
    HRESULT (*GetTypeInfo)(IDispatch *This, uint32_t iTInfo, LCID lcid, ITypeInfo **ppTInfo);
    HRESULT (*GetIDsOfNames)(IDispatch *This, REFIID riid, LPOLESTR *rgszNames, uint32_t cNames, LCID lcid,
                             DISPID *rgDispId);
    HRESULT (*Invoke)(IDispatch *This, DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                      DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo, uint32_t *puArgErr);
} IDispatchVtbl;
// clang-format on
struct IDispatch {
    const IDispatchVtbl *lpVtbl;
};

typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(IClassFactory *This);
    uint32_t (*Release)(IClassFactory *This);
    HRESULT (*CreateInstance)(IClassFactory *This, IUnknown *pUnkOuter, REFIID riid, void **ppvObject);
    HRESULT (*LockServer)(IClassFactory *This, int32_t fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl *lpVtbl;
};

typedef struct IErrorInfoVtbl {
    HRESULT (*QueryInterface)(IErrorInfo *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(IErrorInfo *This);
    uint32_t (*Release)(IErrorInfo *This);
    HRESULT (*GetGUID)(IErrorInfo *This, GUID *pGUID);
    HRESULT (*GetSource)(IErrorInfo *This, BSTR *pBstrSource);
    HRESULT (*GetDescription)(IErrorInfo *This, BSTR *pBstrDescription);
    HRESULT (*GetHelpFile)(IErrorInfo *This, BSTR *pBstrHelpFile);
    HRESULT (*GetHelpContext)(IErrorInfo *This, uint32_t *pdwHelpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
    const IErrorInfoVtbl *lpVtbl;
};

typedef struct ISupportErrorInfoVtbl {
    HRESULT (*QueryInterface)(ISupportErrorInfo *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(ISupportErrorInfo *This);
    uint32_t (*Release)(ISupportErrorInfo *This);
    HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo *This, REFIID riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
    const ISupportErrorInfoVtbl *lpVtbl;
};

FEELEDGER_STATIC_ASSERT(sizeof(IUnknownVtbl) == 3 * sizeof(void *), "IUnknown has 3 entries");
FEELEDGER_STATIC_ASSERT(sizeof(IDispatchVtbl) == 7 * sizeof(void *), "IDispatch has 7 entries");
FEELEDGER_STATIC_ASSERT(sizeof(IClassFactoryVtbl) == 5 * sizeof(void *), "IClassFactory has 5 entries");
FEELEDGER_STATIC_ASSERT(sizeof(IErrorInfoVtbl) == 8 * sizeof(void *), "IErrorInfo has 8 entries");
FEELEDGER_STATIC_ASSERT(sizeof(ISupportErrorInfoVtbl) == 4 * sizeof(void *), "ISupportErrorInfo has 4 entries");

#endif

/* ---- The sizes and offsets a foreign-function interface relies on (64-bit). */
FEELEDGER_STATIC_ASSERT(sizeof(void *) == 8, "the layouts here are those of 64-bit Windows");
FEELEDGER_STATIC_ASSERT(sizeof(GUID) == 16, "GUID is 16 bytes");
FEELEDGER_STATIC_ASSERT(sizeof(HRESULT) == 4 && sizeof(OLECHAR) == 2, "HRESULT 4 bytes, OLECHAR 2");
FEELEDGER_STATIC_ASSERT(sizeof(BSTR) == 8, "BSTR is a pointer");
FEELEDGER_STATIC_ASSERT(sizeof(VARIANT) == 24, "VARIANT is 24 bytes");
FEELEDGER_STATIC_ASSERT(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, brecVal) == 8,
                        "a VARIANT's value lies at offset 8");
FEELEDGER_STATIC_ASSERT(sizeof(DISPPARAMS) == 24, "DISPPARAMS is 24 bytes");
FEELEDGER_STATIC_ASSERT(offsetof(DISPPARAMS, cArgs) == 16 && offsetof(DISPPARAMS, cNamedArgs) == 20,
                        "DISPPARAMS' counts follow its two pointers");
FEELEDGER_STATIC_ASSERT(sizeof(EXCEPINFO) == 64, "EXCEPINFO is 64 bytes");
FEELEDGER_STATIC_ASSERT(offsetof(EXCEPINFO, bstrSource) == 8 && offsetof(EXCEPINFO, bstrDescription) == 16
                            && offsetof(EXCEPINFO, dwHelpContext) == 32 && offsetof(EXCEPINFO, scode) == 56,
                        "EXCEPINFO as on 64-bit Windows");
#ifdef __cplusplus
FEELEDGER_STATIC_ASSERT(sizeof(IUnknown) == sizeof(void *), "an interface is one v-table pointer");
FEELEDGER_STATIC_ASSERT(sizeof(IDispatch) == sizeof(void *), "an interface is one v-table pointer");
#endif

/* ---- Identifiers and functions of the platform library. */
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_LOCAL_SERVER 0x4
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#ifdef __cplusplus
extern "C" {
#endif

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IErrorInfo;
extern const IID IID_ISupportErrorInfo;

/* Accepted for hosts written for Windows; no function needs them. CoInitializeEx answers
 * S_OK on a thread's first call, S_FALSE on later ones with the same model and
 * RPC_E_CHANGED_MODE (not counted) for the other model, until the last CoUninitialize. */
HRESULT CoInitializeEx(void *pvReserved, uint32_t dwCoInit);
void CoUninitialize(void);

/* The registry is the file FEELEDGER_REGISTRY names (by default
 * ~/.config/feeledger/registry.ini). CO_E_CLASSSTRING for a ProgID not registered. */
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID *lpclsid);
/* Loads the class's library (it stays loaded) and asks its DllGetClassObject. */
HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t dwClsContext, void *pvReserved, REFIID riid, void **ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, uint32_t dwClsContext, REFIID riid, void **ppv);

/* The allocators refuse a length whose string would not fit a 32-bit block, and return
 * NULL for it as without memory. SysReAllocString and SysReAllocStringLen answer 1
 * (TRUE) with *pbstr freed and replaced, 0 leaving it as it was. */
BSTR SysAllocString(const OLECHAR *psz);
BSTR SysAllocStringLen(const OLECHAR *strIn, uint32_t ui);
BSTR SysAllocStringByteLen(const char *psz, uint32_t len);
int32_t SysReAllocString(BSTR *pbstr, const OLECHAR *psz);
int32_t SysReAllocStringLen(BSTR *pbstr, const OLECHAR *psz, uint32_t len);
uint32_t SysStringLen(BSTR pbstr);
uint32_t SysStringByteLen(BSTR bstr);
void SysFreeString(BSTR bstrString);

void VariantInit(VARIANTARG *pvarg);
/* Frees what a plain variant owns and leaves it VT_EMPTY; a VT_BYREF variant just becomes empty. */
HRESULT VariantClear(VARIANTARG *pvarg);
/* A deep copy: a new BSTR, an added reference; VT_BYREF forms copy the pointer. */
HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);

/* This thread's error object: SetErrorInfo replaces it (null clears it); GetErrorInfo hands
 * it to the caller, who releases it, and clears it (S_FALSE when there is none). */
HRESULT SetErrorInfo(uint32_t dwReserved, IErrorInfo *perrinfo);
HRESULT GetErrorInfo(uint32_t dwReserved, IErrorInfo **pperrinfo);

#ifdef __cplusplus
}
#endif

#endif
