/* The platform library's runtime as a C host sees it: compiled as C11 against
 * feeledger/com.h alone, it checks the layouts a foreign-function interface relies on
 * and calls the exported functions and objects' v-tables from C: an error object, and the
 * connection created as "ADODB.Connection", opened late-bound on an SQLite file in the
 * folder given as the first argument, and the component (the library given as the second),
 * registered as a setup program does. Prints each failed check and exits 1 when any
 * failed. The registry is the file FEELEDGER_REGISTRY names, empty at first. */
#include "cchecks.h"

#include <feeledger/com.h>

#include <dlfcn.h>
#include <stdio.h>
#include <uchar.h>

/* The length is in characters, not bytes. Comparing memory lets zeros inside the text count, but
   both sides must hold at least `length` characters. */
static int sameText(const OLECHAR *a, const OLECHAR *b, size_t length)
{
    return memcmp(a, b, length * sizeof(OLECHAR)) == 0;
}

static uint32_t lengthPrefix(BSTR text)
{
    /* A BSTR points at its first character, and the four bytes before it hold the length in bytes
       without the terminator. A null string must not be passed. */
    uint32_t bytes;
    memcpy(&bytes, (const char *)text - sizeof bytes, sizeof bytes);
    return bytes;
}

static void layouts(void)
{
    CHECK(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);
    /* The type and three reserved words fill 8 bytes; the union after them takes 16, the size of
       two 64-bit pointers. */
    CHECK(sizeof(VARIANT) == 24 && offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved3) == 6);
    CHECK(offsetof(VARIANT, pdispVal) == 8 && offsetof(VARIANT, dblVal) == 8 && offsetof(VARIANT, brecVal) == 8);
    /* Two pointers and two 32-bit counts: 16 + 8 = 24. */
    CHECK(sizeof(DISPPARAMS) == 24 && offsetof(DISPPARAMS, rgdispidNamedArgs) == 8);
    /* The two leading words are padded to 8, so the three strings lie at 8, 16 and 24; the help
       context at 32 is padded in turn, which brings pvReserved to 40. */
    CHECK(sizeof(EXCEPINFO) == 64 && offsetof(EXCEPINFO, wReserved) == 2 && offsetof(EXCEPINFO, bstrHelpFile) == 24
          && offsetof(EXCEPINFO, pvReserved) == 40 && offsetof(EXCEPINFO, pfnDeferredFillIn) == 48);
    /* IUnknown's three slots come first, then GetTypeInfoCount, GetTypeInfo and GetIDsOfNames, so
       Invoke is slot 6 of 7. */
    CHECK(sizeof(IDispatchVtbl) == 7 * sizeof(void *) && offsetof(IDispatchVtbl, Invoke) == 6 * sizeof(void *));
    CHECK(offsetof(IErrorInfoVtbl, GetDescription) == 5 * sizeof(void *));
    CHECK(offsetof(IClassFactoryVtbl, LockServer) == 4 * sizeof(void *));
}

static void strings(void)
{
    const OLECHAR list[] = u"收费列表";
    BSTR text = SysAllocString(list);
    /* Four characters make a prefix of 8 bytes, and the terminator at index 4 is outside both
       counts. */
    CHECK(text && SysStringLen(text) == 4 && lengthPrefix(text) == 8 && text[4] == 0 && sameText(text, list, 4));
    SysFreeString(text);

    /* The length comes from the argument, so the zero in the middle is content and does not end
       the string. */
    const OLECHAR withZero[] = {u'a', 0, u'b'};
    BSTR counted = SysAllocStringLen(withZero, 3);
    CHECK(counted && SysStringLen(counted) == 3 && sameText(counted, withZero, 3) && counted[3] == 0);
    SysFreeString(counted);

    /* A null source asks for a string of the given length without copying anything; the check
       expects it zeroed. */
    BSTR blank = SysAllocStringLen(NULL, 2);
    CHECK(blank && SysStringLen(blank) == 2 && blank[0] == 0 && blank[1] == 0);
    SysFreeString(blank);

    /* A null BSTR is valid and means an empty string, so its length is 0 and freeing it does
       nothing. */
    CHECK(SysAllocString(NULL) == NULL);
    CHECK(SysStringLen(NULL) == 0);
    SysFreeString(NULL);
}

static void variants(void)
{
    VARIANT original;
    VariantInit(&original);
    CHECK(original.vt == VT_EMPTY);
    /* From here the variant owns the string, and VariantClear frees it. */
    original.vt = VT_BSTR;
    original.bstrVal = SysAllocString(u"元");

    VARIANT copy;
    VariantInit(&copy);
    CHECK(VariantCopy(&copy, &original) == S_OK);
    /* The copy must have a string of its own. With a shared pointer, clearing both variants below
       would free it twice. */
    CHECK(copy.vt == VT_BSTR && copy.bstrVal != original.bstrVal && SysStringLen(copy.bstrVal) == 1
          && copy.bstrVal[0] == u'元');

    CHECK(VariantClear(&original) == S_OK && original.vt == VT_EMPTY);
    CHECK(VariantClear(&copy) == S_OK && copy.vt == VT_EMPTY);
    CHECK(VariantClear(NULL) == E_POINTER);

    int32_t number = 7;
    VARIANT reference;
    reference.vt = VT_I4 | VT_BYREF;
    reference.plVal = &number;
    /* A by-reference variant does not own what it points at: clearing resets the type and leaves
       `number` alone. */
    CHECK(VariantClear(&reference) == S_OK && reference.vt == VT_EMPTY && number == 7);
}

/* A failed call leaves an error object, read through its v-table from C. */
static void errorInfo(void)
{
    CLSID clsid;
    CHECK(CLSIDFromProgID(u"Nowhere.Registered", &clsid) == CO_E_CLASSSTRING);

    IErrorInfo *info = NULL;
    /* Fetching the error object hands its reference to the caller and empties the thread's slot,
       which the last check of this function relies on. */
    CHECK(GetErrorInfo(0, &info) == S_OK && info);
    if (!info)
        return;
    BSTR description = NULL;
    CHECK(info->lpVtbl->GetDescription(info, &description) == S_OK && SysStringLen(description) > 0);
    const OLECHAR progId[] = u"Nowhere.Registered";
    int named = 0;
    /* The ProgID has 18 characters. Adding 18 to `i` avoids subtracting it from an unsigned
       length, which would wrap for a shorter description. */
    for (uint32_t i = 0; i + 18 <= SysStringLen(description); ++i)
        named = named || sameText(description + i, progId, 18);
    CHECK(named);
    SysFreeString(description);

    BSTR source = NULL;
    CHECK(info->lpVtbl->GetSource(info, &source) == S_OK && SysStringLen(source) > 0);
    SysFreeString(source);
    GUID guid;
    CHECK(info->lpVtbl->GetGUID(info, &guid) == S_OK && IsEqualGUID(&guid, &IID_NULL));

    IUnknown *unknown = NULL;
    /* A successful QueryInterface adds a reference, so releasing `unknown` must leave 1, the one
       `info` holds. */
    CHECK(info->lpVtbl->QueryInterface(info, &IID_IUnknown, (void **)&unknown) == S_OK && unknown);
    if (unknown)
        CHECK(unknown->lpVtbl->Release(unknown) == 1);
    /* Starts non-null, so the check shows that a refused QueryInterface sets the result to null. */
    void *dispatch = &guid;
    CHECK(info->lpVtbl->QueryInterface(info, &IID_IDispatch, &dispatch) == E_NOINTERFACE && dispatch == NULL);
    CHECK(info->lpVtbl->Release(info) == 0);

    /* A dummy object gives `info` a non-null value, so the check can see GetErrorInfo overwrite it
       with null. The dummy's v-table is not used. */
    info = &(IErrorInfo){NULL};
    CHECK(GetErrorInfo(0, &info) == S_FALSE && info == NULL);
}

/* GUIDs are equal only when all 16 bytes are. */
static void guids(void)
{
    GUID other = IID_IDispatch;
    CHECK(IsEqualGUID(&other, &IID_IDispatch));
    other.Data4[7] ^= 1;
    CHECK(!IsEqualGUID(&other, &IID_IDispatch));
}

/* A class registered as an in-process server is not one for another context. */
static void serverContexts(const char *componentLibrary)
{
    void *library = dlopen(componentLibrary, RTLD_NOW | RTLD_LOCAL);
    CHECK(library);
    if (!library)
        return;
    HRESULT (*registerServer)(void) = NULL;
    *(void **)&registerServer = dlsym(library, "DllRegisterServer");
    CHECK(registerServer && registerServer() == S_OK);
    CLSID clsid;
    CHECK(CLSIDFromProgID(u"Feeledger.ClsDll", &clsid) == S_OK);
    void *object = &failures;
    CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_LOCAL_SERVER, &IID_IDispatch, &object) == REGDB_E_CLASSNOTREG);
    CHECK(object == NULL);
    IDispatch *component = NULL;
    CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void **)&component) == S_OK);
    if (component)
        component->lpVtbl->Release(component);
}

static void creation(void)
{
    CHECK(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) == S_OK);
    CHECK(CoInitializeEx(NULL, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE); /* not counted */
    CHECK(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED) == S_FALSE);
    CoUninitialize();
    CoUninitialize();
    CHECK(CoInitializeEx(NULL, COINIT_MULTITHREADED) == S_OK);
    CoUninitialize();

    const CLSID unknownClass = {0x0A1B2C3D, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xC1}};
    void *object = &failures;
    CHECK(CoCreateInstance(&unknownClass, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, &object)
          == REGDB_E_CLASSNOTREG);
    CHECK(object == NULL);
    IErrorInfo *info = NULL;
    CHECK(GetErrorInfo(0, &info) == S_OK && info);
    if (info)
        info->lpVtbl->Release(info);
}

static DISPID dispIdOf(IDispatch *object, const OLECHAR *name)
{
    /* GetIDsOfNames takes pointers to writable text, so the name is copied. The buffer holds 31
       characters and the terminator; a longer name would be cut. */
    OLECHAR copy[32];
    size_t length = 0;
    while (name[length] && length < 31) {
        copy[length] = name[length];
        ++length;
    }
    copy[length] = 0;
    LPOLESTR names[] = {copy};
    /* Remains the answer if the lookup fails without writing an id, as CHECK does not stop the
       function. */
    DISPID id = DISPID_UNKNOWN;
    CHECK(object->lpVtbl->GetIDsOfNames(object, &IID_NULL, names, 1, 0, &id) == S_OK);
    return id;
}

/* Invokes a member with at most one argument, a string; the result is cleared. */
static HRESULT invoke(IDispatch *object, const OLECHAR *name, uint16_t flags, const char *argument,
                      EXCEPINFO *exception, int32_t *number)
{
    /* Serves as the argument array of one element. Without an argument it stays empty and the
       count in `params` is 0. */
    VARIANT value;
    VariantInit(&value);
    OLECHAR text[512];
    size_t length = 0;
    for (; argument && argument[length] && length < 511; ++length)
        text[length] = (unsigned char)argument[length]; /* the paths here are ASCII */
    if (argument) {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocStringLen(text, (uint32_t)length);
    }
    DISPPARAMS params = {&value, NULL, argument ? 1 : 0, 0};
    VARIANT result;
    VariantInit(&result);
    uint32_t argumentError = 0;
    const HRESULT hr = object->lpVtbl->Invoke(object, dispIdOf(object, name), &IID_NULL, 0, flags, &params, &result,
                                              exception, &argumentError);
    /* -1 marks a result that is not a 32-bit integer, so it cannot pass for the State values 0 and
       1 expected below. */
    if (number)
        *number = result.vt == VT_I4 ? result.lVal : -1;
    /* Frees the argument string and whatever the result holds, also after a failed call; clearing
       an empty variant is harmless. */
    VariantClear(&value);
    VariantClear(&result);
    return hr;
}

static void connection(const char *folder)
{
    CLSID clsid;
    CHECK(CLSIDFromProgID(u"ADODB.Connection", &clsid) == S_OK);
    IDispatch *object = NULL;
    CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void **)&object) == S_OK && object);
    if (!object)
        return;
    char path[400];
    EXCEPINFO exception;
    memset(&exception, 0, sizeof exception);
    int32_t state = -1;

    snprintf(path, sizeof path, "%s/no/such/folder/fees.db", folder);
    CHECK(invoke(object, u"Open", DISPATCH_METHOD, path, &exception, NULL) == DISP_E_EXCEPTION);
    const OLECHAR cannotOpen[] = u"无法打开数据库连接";
    CHECK(exception.scode == E_FAIL && SysStringLen(exception.bstrDescription) > 9
          && sameText(exception.bstrDescription, cannotOpen, 9));
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    IErrorInfo *info = NULL;
    CHECK(GetErrorInfo(0, &info) == S_OK && info);
    if (info)
        info->lpVtbl->Release(info);

    /* Arguments go by position: a parameter's name is unknown, the member's is found. */
    OLECHAR open[] = u"Open", parameter[] = u"ConnectionString";
    LPOLESTR withParameter[] = {open, parameter};
    DISPID ids[2] = {0, 0};
    CHECK(object->lpVtbl->GetIDsOfNames(object, &IID_NULL, withParameter, 2, 0, ids) == DISP_E_UNKNOWNNAME);
    CHECK(ids[0] == dispIdOf(object, u"Open") && ids[1] == DISPID_UNKNOWN);

    ISupportErrorInfo *support = NULL;
    CHECK(object->lpVtbl->QueryInterface(object, &IID_ISupportErrorInfo, (void **)&support) == S_OK && support);
    if (support) {
        CHECK(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_IDispatch) == S_OK);
        CHECK(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_IErrorInfo) == S_FALSE);
        support->lpVtbl->Release(support);
    }

    snprintf(path, sizeof path, "%s/fees.db", folder);
    remove(path);
    CHECK(invoke(object, u"Open", DISPATCH_METHOD, path, &exception, NULL) == DISP_E_EXCEPTION);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    FILE *created = fopen(path, "r");
    CHECK(created == NULL); /* Open never makes a database */
    if (created)
        fclose(created);
    created = fopen(path, "w"); /* the host makes its new database itself */
    CHECK(created != NULL);
    if (created)
        fclose(created);
    CHECK(invoke(object, u"Open", DISPATCH_METHOD, path, &exception, NULL) == S_OK);
    CHECK(invoke(object, u"State", DISPATCH_PROPERTYGET, NULL, &exception, &state) == S_OK && state == 1);
    CHECK(invoke(object, u"Close", DISPATCH_METHOD, NULL, &exception, NULL) == S_OK);
    CHECK(invoke(object, u"State", DISPATCH_PROPERTYGET, NULL, &exception, &state) == S_OK && state == 0);
    CHECK(object->lpVtbl->Release(object) == 0);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s FOLDER COMPONENT-LIBRARY\n", argv[0]);
        return 2;
    }
    layouts();
    strings();
    variants();
    errorInfo();
    guids();
    creation();
    serverContexts(argv[2]);
    connection(argv[1]);
    return checksResult("cabi");
}
