/* The component's class as a host in C11 or C++17 declares it, in the form Windows'
 * generated interface headers take: the interface _ClsDll (its IID is IID__ClsDll in
 * feeledger_guids.h), IDispatch's seven entries, then InitModule as entry 7. Its own
 * methods are declared once, in FEELEDGER_CLSDLL_METHODS, which gives C++ the abstract
 * class and C the struct whose lpVtbl points at a v-table of function pointers, each
 * taking the interface pointer first. The component implements the C++ class, so the
 * two cannot drift apart. With COBJMACROS defined, C also gets _ClsDll_InitModule(This, ...). */
#ifndef FEELEDGER_CLSDLL_H
#define FEELEDGER_CLSDLL_H

#include "com.h"
#include "feeledger_guids.h"

/* Stores the host's connection in MainConn and shows the fee list modally until it is
 * closed. StrXml and Path are accepted and ignored; result is always Empty. */
#define FEELEDGER_CLSDLL_METHODS(METHOD)                                                                               \
    METHOD(InitModule, IDispatch **MeConn, BSTR *StrXml, BSTR Path, VARIANT *result)

#ifdef __cplusplus

#define FEELEDGER_ABSTRACT_METHOD(name, ...) virtual HRESULT name(__VA_ARGS__) = 0;
struct _ClsDll : IDispatch {
    FEELEDGER_CLSDLL_METHODS(FEELEDGER_ABSTRACT_METHOD)

protected:
    ~_ClsDll() = default;
};
#undef FEELEDGER_ABSTRACT_METHOD

#else

typedef struct _ClsDll _ClsDll;
#define FEELEDGER_METHOD_POINTER(name, ...) HRESULT (*name)(_ClsDll * This, __VA_ARGS__);
// clang-format off
typedef struct _ClsDllVtbl {
    HRESULT (*QueryInterface)(_ClsDll *This, REFIID riid, void **ppvObject);
    uint32_t (*AddRef)(_ClsDll *This);
    uint32_t (*Release)(_ClsDll *This);
    HRESULT (*GetTypeInfoCount)(_ClsDll *This, uint32_t *pctinfo);
    HRESULT (*GetTypeInfo)(_ClsDll *This, uint32_t iTInfo, LCID lcid, ITypeInfo **ppTInfo);
    HRESULT (*GetIDsOfNames)(_ClsDll *This, REFIID riid, LPOLESTR *rgszNames, uint32_t cNames, LCID lcid,
                             DISPID *rgDispId);
    HRESULT (*Invoke)(_ClsDll *This, DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                      DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo, uint32_t *puArgErr);
    FEELEDGER_CLSDLL_METHODS(FEELEDGER_METHOD_POINTER)
} _ClsDllVtbl;
// clang-format on
#undef FEELEDGER_METHOD_POINTER
struct _ClsDll {
    const _ClsDllVtbl *lpVtbl;
};
FEELEDGER_STATIC_ASSERT(offsetof(_ClsDllVtbl, InitModule) == 7 * sizeof(void *), "InitModule is entry 7");
FEELEDGER_STATIC_ASSERT(sizeof(_ClsDllVtbl) == 8 * sizeof(void *), "_ClsDll has 8 entries");

#ifdef COBJMACROS
#define _ClsDll_InitModule(This, MeConn, StrXml, Path, result)                                                         \
    ((This)->lpVtbl->InitModule((This), (MeConn), (StrXml), (Path), (result)))
#endif

#endif

#endif
