/* Opt-in names for host code written against Windows' <objbase.h> and <oleauto.h>
 * conventions, on top of <feeledger/com.h>: the scalar typedefs with Windows' sizes,
 * the HRESULT and calling-convention macros, the V_ accessors, OLESTR, the GUID and
 * CoTaskMem functions, VariantChangeType, CreateErrorInfo and ICreateErrorInfo. Include it
 * before <sql.h>, as windows.h comes before it on Windows: it defines
 * ALREADY_HAVE_WINDOWS_TYPE and GUID_DEFINED so that unixODBC takes these types
 * instead of its own (whose ULONG is 64 bits here). Not included by com.h: a host that
 * does not ask for these names does not get them.
 *
 * WCHAR is OLECHAR (16 bits), not wchar_t, which is 32 bits here: L"..." is no OLECHAR
 * string; write OLESTR("...") (u"..."). */
#ifndef FEELEDGER_WINSTYLE_H
#define FEELEDGER_WINSTYLE_H

#ifdef __SQLTYPES_H
#error "include <feeledger/winstyle.h> before <sql.h>, as <windows.h> comes before it"
#endif

#include "com.h"

#include <stdint.h>

#define ALREADY_HAVE_WINDOWS_TYPE 1
#define GUID_DEFINED 1

/* ---- Scalars with Windows' sizes (LONG and ULONG are 32 bits, as on 64-bit Windows). */
typedef char CHAR;
typedef unsigned char UCHAR;
typedef signed char SCHAR;
typedef SCHAR SQLSCHAR; /* unixODBC defines it with its own types only */
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef int BOOL;
typedef OLECHAR WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef char TCHAR;
typedef TCHAR *LPTSTR;
typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef void *HWND;
typedef void *HINSTANCE;
typedef GUID *LPGUID;
typedef CLSID *LPCLSID;
typedef IID *LPIID;
typedef VARIANT *LPVARIANT;
/* What unixODBC's sqltypes.h takes from windows.h when ALREADY_HAVE_WINDOWS_TYPE is set. */
typedef int SDWORD;
typedef unsigned int UDWORD;
typedef signed short SWORD;
typedef unsigned short UWORD;
typedef signed long SLONG;
typedef signed short SSHORT;
typedef double SDOUBLE;
typedef double LDOUBLE;
typedef float SFLOAT;
typedef void *PTR;
typedef signed short RETCODE;
typedef void *SQLHWND;
#define FAR
#define CALLBACK
#define SQL_API

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- HRESULTs and calling conventions (x86-64 has one). */
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define MAKE_HRESULT(sev, fac, code)                                                                                   \
    FEELEDGER_CAST(HRESULT, (FEELEDGER_CAST(uint32_t, sev) << 31) | (FEELEDGER_CAST(uint32_t, fac) << 16)              \
                                | FEELEDGER_CAST(uint32_t, code))
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define HRESULT_FROM_WIN32(x)                                                                                          \
    (FEELEDGER_CAST(HRESULT, x) <= 0 ? FEELEDGER_CAST(HRESULT, x)                                                      \
                                     : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, (x)&0x0000FFFF))
#define NOERROR S_OK
#define ERROR_SUCCESS 0L
#define CO_E_NOTINITIALIZED FEELEDGER_CAST(HRESULT, 0x800401F0)

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#ifdef __cplusplus
#define EXTERN_C extern "C"
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#else
#define EXTERN_C extern
#define STDMETHOD(method) HRESULT(STDMETHODCALLTYPE *method)
#define STDMETHOD_(type, method) type(STDMETHODCALLTYPE *method)
#define PURE
#endif
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE

/* ---- Contexts, threading models, locales, DISPIDs. */
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define COINIT_DISABLE_OLE1DDE 0x4
#define LOCALE_SYSTEM_DEFAULT FEELEDGER_CAST(LCID, 0x0800)
#define LOCALE_USER_DEFAULT FEELEDGER_CAST(LCID, 0x0400)
#define LOCALE_NEUTRAL FEELEDGER_CAST(LCID, 0)
#define DISPID_VALUE FEELEDGER_CAST(DISPID, 0)
#define VARIANT_NOVALUEPROP 0x1
#define VARIANT_ALPHABOOL 0x2

/* ---- Strings and GUIDs. */
#define OLESTR(str) u##str
#define IsEqualIID(riid1, riid2) IsEqualGUID(riid1, riid2)
#define IsEqualCLSID(rclsid1, rclsid2) IsEqualGUID(rclsid1, rclsid2)
#define InlineIsEqualGUID(rguid1, rguid2) IsEqualGUID(rguid1, rguid2)
#ifdef __cplusplus
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#else
static const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const CLSID CLSID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#endif

/* ---- VARIANT accessors; X is a pointer to the VARIANT, as on Windows. */
#define V_VT(X) ((X)->vt)
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_BYREF(X) ((X)->byref)
#define V_I2(X) ((X)->iVal)
#define V_I4(X) ((X)->lVal)
#define V_I8(X) ((X)->llVal)
#define V_UI1(X) ((X)->bVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_DATE(X) ((X)->date)
#define V_ERROR(X) ((X)->scode)
#define V_BSTR(X) ((X)->bstrVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_I2REF(X) ((X)->piVal)
#define V_I4REF(X) ((X)->plVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_UNKNOWNREF(X) ((X)->ppunkVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_VARIANTREF(X) ((X)->pvarVal)

/* ---- Error objects a host makes itself: CreateErrorInfo gives an ICreateErrorInfo
 * whose QueryInterface answers IErrorInfo (for SetErrorInfo) on the same object. */
#ifdef __cplusplus
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};
#else
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ICreateErrorInfoVtbl {
    HRESULT (*QueryInterface)(ICreateErrorInfo *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(ICreateErrorInfo *This);
    uint32_t (*Release)(ICreateErrorInfo *This);
    HRESULT (*SetGUID)(ICreateErrorInfo *This, REFGUID rguid);
    HRESULT (*SetSource)(ICreateErrorInfo *This, LPOLESTR szSource);
    HRESULT (*SetDescription)(ICreateErrorInfo *This, LPOLESTR szDescription);
    HRESULT (*SetHelpFile)(ICreateErrorInfo *This, LPOLESTR szHelpFile);
    HRESULT (*SetHelpContext)(ICreateErrorInfo *This, DWORD dwHelpContext);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
    const ICreateErrorInfoVtbl *lpVtbl;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

extern const IID IID_ICreateErrorInfo;

/* Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its zero; gives the characters
 * written with the zero (39), or 0 when cchMax is smaller. */
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
/* A GUID in braces; CO_E_CLASSSTRING (CLSIDFromString) or E_INVALIDARG (IIDFromString)
 * for any other text. CLSIDFromString also takes a registered ProgID. */
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
/* malloc, realloc and free. */
LPVOID CoTaskMemAlloc(size_t cb);
LPVOID CoTaskMemRealloc(LPVOID pv, size_t cb);
void CoTaskMemFree(LPVOID pv);
/* Converts between VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_I8, VT_UI1, VT_R4, VT_R8, VT_BOOL
 * and VT_BSTR (by value; pvargSrc may be pvargDest): DISP_E_TYPEMISMATCH for other types
 * or text that is no number, DISP_E_OVERFLOW for a value out of the target's range. */
HRESULT VariantChangeType(VARIANTARG *pvargDest, const VARIANTARG *pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT CreateErrorInfo(ICreateErrorInfo **pperrinfo);

#ifdef __cplusplus
}
#endif

#endif
