/* A C host that makes its first InitModule call from a worker thread, before any Qt
 * application exists: the call is refused with RPC_E_WRONG_THREAD and a text, and the
 * process stays able to call from its main thread, where the component then creates
 * its application and goes on to the list (which fails here for want of a connection).
 *
 *     threadhost COMPONENT-LIBRARY
 *
 * Prints each failed check and exits 1 when any failed. The registry is the file
 * FEELEDGER_REGISTRY names. */
#include "cchecks.h"

#include <feeledger/com.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>

/* What one InitModule call gave: Invoke's HRESULT, EXCEPINFO's scode and whether its
 * description names the main thread ("主线程"). */
typedef struct {
    IDispatch *component;
    HRESULT hr;
    HRESULT scode;
    int namesMainThread;
} Call;

static int contains(BSTR text, const OLECHAR *part, uint32_t length)
{
    for (uint32_t i = 0; i + length <= SysStringLen(text); ++i) {
        if (memcmp(text + i, part, length * sizeof(OLECHAR)) == 0)
            return 1;
    }
    return 0;
}

/* InitModule(Empty, Empty, Empty), late-bound. */
static void *initModule(void *argument)
{
    Call *call = argument;
    OLECHAR name[] = u"InitModule";
    LPOLESTR names[] = {name};
    DISPID member = DISPID_UNKNOWN;
    CHECK(call->component->lpVtbl->GetIDsOfNames(call->component, &IID_NULL, names, 1, 0, &member) == S_OK);
    VARIANT arguments[3];
    for (int i = 0; i < 3; ++i)
        VariantInit(&arguments[i]);
    DISPPARAMS params = {arguments, NULL, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception;
    memset(&exception, 0, sizeof exception);
    call->hr = call->component->lpVtbl->Invoke(call->component, member, &IID_NULL, 0, DISPATCH_METHOD, &params,
                                               &result, &exception, NULL);
    call->scode = exception.scode;
    call->namesMainThread = contains(exception.bstrDescription, u"主线程", 3);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    VariantClear(&result);
    return NULL;
}

static IDispatch *registeredComponent(const char *library)
{
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    CHECK(handle);
    if (!handle)
        return NULL;
    HRESULT (*registerServer)(void) = NULL;
    *(void **)&registerServer = dlsym(handle, "DllRegisterServer");
    CHECK(registerServer && registerServer() == S_OK);
    CLSID clsid;
    IDispatch *component = NULL;
    CHECK(CLSIDFromProgID(u"Feeledger.ClsDll", &clsid) == S_OK);
    CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void **)&component) == S_OK);
    return component;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s COMPONENT-LIBRARY\n", argv[0]);
        return 2;
    }
    IDispatch *component = registeredComponent(argv[1]);
    if (!component)
        return 1;

    Call fromWorker = {component, S_OK, S_OK, 0};
    pthread_t worker;
    CHECK(pthread_create(&worker, NULL, initModule, &fromWorker) == 0);
    CHECK(pthread_join(worker, NULL) == 0);
    CHECK(fromWorker.hr == DISP_E_EXCEPTION && fromWorker.scode == RPC_E_WRONG_THREAD && fromWorker.namesMainThread);

    Call fromMain = {component, S_OK, S_OK, 0};
    initModule(&fromMain);
    CHECK(fromMain.hr == DISP_E_EXCEPTION && fromMain.scode != RPC_E_WRONG_THREAD && !fromMain.namesMainThread);

    component->lpVtbl->Release(component);
    return checksResult("threadhost");
}
