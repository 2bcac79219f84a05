// A host written as a Windows programmer writes one, against <objbase.h>/<oleauto.h>
// conventions; only its includes differ from its Windows form (<feeledger/winstyle.h>
// for <windows.h>, <feeledger/clsdll.h> for the generated interface header). It also
// includes unixODBC's <sql.h>, as a host that talks ODBC itself does.
//
//     windowshost DATABASE
//
// Opens DATABASE through "ADODB.Connection" late-bound, shows the fee list through
// the _ClsDll v-table and closes the connection. Exits 0 then, 1 with the failing
// step's HRESULT and description.
#include <feeledger/winstyle.h>

#include <feeledger/clsdll.h>
#include <sql.h>

#include <cstdio>
#include <dlfcn.h>
#include <string>

#ifndef FEELEDGER_COMPONENT_LIBRARY
#error "build with -DFEELEDGER_COMPONENT_LIBRARY=\"path of libfeeledger.so\""
#endif

namespace {

static_assert(sizeof(ULONG) == 4 && sizeof(DWORD) == 4 && sizeof(WCHAR) == 2 && sizeof(SQLWCHAR) == 2,
              "Windows' sizes, also for unixODBC's types");

std::string Utf8(const OLECHAR *text, UINT length)
{
    std::string out;
    for (UINT i = 0; i < length; ++i) {
        ULONG code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

int Fail(const char *step, HRESULT hr, BSTR description)
{
    std::fprintf(stderr, "windowshost：%s 失败（HRESULT 0x%08X）：%s\n", step, unsigned(hr),
                 Utf8(description, SysStringLen(description)).c_str());
    return 1;
}

int FailWithErrorInfo(const char *step, HRESULT hr)
{
    IErrorInfo *info = nullptr;
    BSTR description = nullptr;
    if (GetErrorInfo(0, &info) == S_OK) {
        info->GetDescription(&description);
        info->Release();
    }
    Fail(step, hr, description);
    SysFreeString(description);
    return 1;
}

// Invokes a method by name with one BSTR argument, or none.
HRESULT CallByName(IDispatch *object, LPCOLESTR name, BSTR argument, EXCEPINFO *exception)
{
    std::u16string copy(name);
    LPOLESTR names[] = {copy.data()};
    DISPID member = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(hr))
        return hr;
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = argument;
    DISPPARAMS params = {&value, nullptr, argument ? 1u : 0u, 0};
    return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, exception, nullptr);
}

STDAPI RegisterComponent()
{
    void *library = dlopen(FEELEDGER_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return HRESULT_FROM_WIN32(126); // ERROR_MOD_NOT_FOUND
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    return registerServer ? registerServer() : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, 127);
}

BSTR BstrFromUtf8(const char *text)
{
    std::u16string wide;
    for (const unsigned char *in = reinterpret_cast<const unsigned char *>(text); *in; ++in)
        wide += char16_t(*in); // the addresses here are ASCII
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "用法：%s 数据库\n", argv[0]);
        return 2;
    }
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr))
        return Fail("CoInitializeEx", hr, nullptr);
    hr = RegisterComponent();
    if (FAILED(hr))
        return FailWithErrorInfo("注册组件", hr);

    CLSID clsid = CLSID_NULL;
    IDispatch *connection = nullptr;
    hr = CLSIDFromString(OLESTR("ADODB.Connection"), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<LPVOID *>(&connection));
    if (FAILED(hr))
        return FailWithErrorInfo("创建 ADODB.Connection", hr);

    EXCEPINFO exception = {};
    BSTR address = BstrFromUtf8(argv[1]);
    hr = CallByName(connection, OLESTR("Open"), address, &exception);
    SysFreeString(address);
    int status = 0;
    if (FAILED(hr)) {
        status = Fail("Open", hr, exception.bstrDescription);
    } else {
        _ClsDll *component = nullptr;
        hr = CoCreateInstance(CLSID_ClsDll, nullptr, CLSCTX_INPROC_SERVER, IID__ClsDll,
                              reinterpret_cast<LPVOID *>(&component));
        if (SUCCEEDED(hr)) {
            IDispatch *meConn = connection;
            BSTR strXml = nullptr;
            VARIANT result;
            VariantInit(&result);
            hr = component->InitModule(&meConn, &strXml, nullptr, &result);
            VariantClear(&result);
            component->Release();
        }
        if (FAILED(hr))
            status = FailWithErrorInfo("InitModule", hr);
        CallByName(connection, OLESTR("Close"), nullptr, nullptr);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    connection->Release();
    CoUninitialize();
    return status;
}
