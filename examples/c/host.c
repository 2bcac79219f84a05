/* A fee component host in plain C11, late-bound, against <feeledger/com.h> alone.
 *
 *     host DATABASE
 *
 * Registers the component (its path is built in from the pkg-config variable
 * componentlibrary) into the registry file that FEELEDGER_REGISTRY names, creates
 * "ADODB.Connection" and opens DATABASE (an SQLite file, postgresql://USER@HOST:PORT/DBNAME
 * or odbc:CONNECTION-STRING), creates "Feeledger.ClsDll" and calls InitModule late-bound,
 * which shows the fee list until the user closes it, then closes the connection. Exits 0
 * then; 1 with the failing step's HRESULT and description. */
#include "support.h"

/* InitModule(MeConn, StrXml, Path): MeConn and StrXml by reference. */
static int showFeeList(IDispatch *connection)
{
    IDispatch *component = NULL;
    if (create(u"Feeledger.ClsDll", "创建 Feeledger.ClsDll", &component))
        return 1;
    IDispatch *meConn = connection;
    BSTR strXml = SysAllocString(u"");
    VARIANT arguments[3];
    arguments[2].vt = VT_DISPATCH | VT_BYREF;
    arguments[2].ppdispVal = &meConn;
    arguments[1].vt = VT_BSTR | VT_BYREF;
    arguments[1].pbstrVal = &strXml;
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = SysAllocString(u"");
    const int status = call(component, "InitModule", u"InitModule", arguments, 3);
    VariantClear(&arguments[0]);
    SysFreeString(strXml);
    component->lpVtbl->Release(component);
    return status;
}


int main(int argc, char **argv)
{
    return runHost(argc, argv, showFeeList);
}
