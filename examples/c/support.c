/* What the example hosts share: UTF-8 and BSTR, reporting a failed step, late-bound
 * calls, creating an object by ProgID and registering the component. */
#include "support.h"

#include <dlfcn.h>
#include <stdlib.h>

#ifndef FEELEDGER_COMPONENT_LIBRARY
#error "build with -DFEELEDGER_COMPONENT_LIBRARY=\"$(pkg-config --variable=componentlibrary feeledger-platform)\""
#endif

/* A BSTR of a UTF-8 text (decoded here without a library; invalid bytes become U+FFFD). */
BSTR bstrFromUtf8(const char *text)
{
    const unsigned char *in = (const unsigned char *)text;
    size_t units = 0;
    OLECHAR *buffer = malloc((strlen(text) * 2 + 1) * sizeof(OLECHAR));
    if (!buffer)
        return NULL;
    while (*in) {
        uint32_t code = 0xFFFD;
        int more = 0;
        if (*in < 0x80)
            code = *in;
        else if ((*in & 0xE0) == 0xC0)
            code = *in & 0x1F, more = 1;
        else if ((*in & 0xF0) == 0xE0)
            code = *in & 0x0F, more = 2;
        else if ((*in & 0xF8) == 0xF0)
            code = *in & 0x07, more = 3;
        ++in;
        for (; more > 0; --more, ++in) {
            if ((*in & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (*in & 0x3F);
        }
        if (code >= 0x10000) {
            buffer[units++] = (OLECHAR)(0xD800 + ((code - 0x10000) >> 10));
            buffer[units++] = (OLECHAR)(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            buffer[units++] = (OLECHAR)code;
        }
    }
    BSTR result = SysAllocStringLen(buffer, (uint32_t)units);
    free(buffer);
    return result;
}

/* Prints a BSTR as UTF-8. */
void printBstr(FILE *out, BSTR text)
{
    const uint32_t length = SysStringLen(text);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            fputc((int)code, out);
        } else if (code < 0x800) {
            fputc((int)(0xC0 | (code >> 6)), out);
            fputc((int)(0x80 | (code & 0x3F)), out);
        } else if (code < 0x10000) {
            fputc((int)(0xE0 | (code >> 12)), out);
            fputc((int)(0x80 | ((code >> 6) & 0x3F)), out);
            fputc((int)(0x80 | (code & 0x3F)), out);
        } else {
            fputc((int)(0xF0 | (code >> 18)), out);
            fputc((int)(0x80 | ((code >> 12) & 0x3F)), out);
            fputc((int)(0x80 | ((code >> 6) & 0x3F)), out);
            fputc((int)(0x80 | (code & 0x3F)), out);
        }
    }
}

/* Reports a failed step with its HRESULT and description; returns 1, the exit status. */
int fail(const char *step, HRESULT hr, BSTR description)
{
    fprintf(stderr, "host：%s 失败（HRESULT 0x%08X）：", step, (unsigned)hr);
    printBstr(stderr, description);
    fputc('\n', stderr);
    return 1;
}

/* Fails with the description of this thread's error object. */
int failWithErrorInfo(const char *step, HRESULT hr)
{
    IErrorInfo *info = NULL;
    BSTR description = NULL;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->lpVtbl->GetDescription(info, &description);
        info->lpVtbl->Release(info);
    }
    fail(step, hr, description);
    SysFreeString(description);
    return 1;
}

/* Calls a method by name; arguments are given last first, as Invoke takes them. A failure
 * is reported with the EXCEPINFO description. */
int call(IDispatch *object, const char *step, const OLECHAR *name, VARIANT *arguments, uint32_t count)
{
    OLECHAR copy[32] = {0};
    for (size_t i = 0; name[i] && i < 31; ++i)
        copy[i] = name[i];
    LPOLESTR names[] = {copy};
    DISPID member = DISPID_UNKNOWN;
    HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &IID_NULL, names, 1, 0, &member);
    if (FAILED(hr))
        return fail(step, hr, NULL);
    DISPPARAMS params = {arguments, NULL, count, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception;
    memset(&exception, 0, sizeof exception);
    uint32_t argumentError = 0;
    hr = object->lpVtbl->Invoke(object, member, &IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                                &argumentError);
    VariantClear(&result);
    const int status = FAILED(hr) ? fail(step, hr, exception.bstrDescription) : 0;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return status;
}

int create(const OLECHAR *progId, const char *step, IDispatch **object)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void **)object);
    return FAILED(hr) ? failWithErrorInfo(step, hr) : 0;
}

/* Runs the component's DllRegisterServer, as a setup program does. The library stays loaded. */
int registerComponent(void)
{
    void *library = dlopen(FEELEDGER_COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "host：无法加载组件：%s\n", dlerror());
        return 1;
    }
    HRESULT (*registerServer)(void) = NULL;
    *(void **)&registerServer = dlsym(library, "DllRegisterServer");
    if (!registerServer) {
        fprintf(stderr, "host：组件没有 DllRegisterServer\n");
        return 1;
    }
    const HRESULT hr = registerServer();
    return FAILED(hr) ? failWithErrorInfo("注册组件", hr) : 0;
}

/* Opens the database named on the command line through "ADODB.Connection", runs
 * showFeeList on it and closes it again; gives the exit status. */
int runHost(int argc, char **argv, int (*showFeeList)(IDispatch *connection))
{
    if (argc != 2) {
        fprintf(stderr, "用法：%s 数据库\n", argv[0]);
        return 2;
    }
    if (registerComponent())
        return 1;
    IDispatch *connection = NULL;
    if (create(u"ADODB.Connection", "创建 ADODB.Connection", &connection))
        return 1;
    VARIANT address;
    address.vt = VT_BSTR;
    address.bstrVal = bstrFromUtf8(argv[1]);
    int status = call(connection, "Open", u"Open", &address, 1);
    VariantClear(&address);
    if (status == 0)
        status = showFeeList(connection);
    const int closed = call(connection, "Close", u"Close", NULL, 0);
    connection->lpVtbl->Release(connection);
    return status ? status : closed;
}

