/* A fee component host in plain C11, early-bound, against <feeledger/com.h> and
 * <feeledger/clsdll.h> alone.
 *
 *     earlyhost DATABASE
 *
 * Does what host.c does, but creates "Feeledger.ClsDll" for its interface _ClsDll and
 * calls InitModule through the v-table (entry 7) instead of by name. Exits 0 when the
 * user has closed the list; 1 with the failing step's HRESULT and description. */
#include "support.h"

#define COBJMACROS
#include <feeledger/clsdll.h>

static int showFeeList(IDispatch *connection)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"Feeledger.ClsDll", &clsid);
    _ClsDll *component = NULL;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID__ClsDll, (void **)&component);
    if (FAILED(hr))
        return failWithErrorInfo("创建 Feeledger.ClsDll", hr);
    IDispatch *meConn = connection;
    BSTR strXml = NULL;
    VARIANT result;
    VariantInit(&result);
    hr = _ClsDll_InitModule(component, &meConn, &strXml, NULL, &result);
    const int status = FAILED(hr) ? failWithErrorInfo("InitModule", hr) : 0;
    VariantClear(&result);
    component->lpVtbl->Release(component);
    return status;
}

int main(int argc, char **argv)
{
    return runHost(argc, argv, showFeeList);
}
