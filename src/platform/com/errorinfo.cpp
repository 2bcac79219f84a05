#include "errorinfo.h"

#include "comptr.h"
#include "object.h"

namespace {

class ErrorObject final : public com::Object<IErrorInfo> {
public:
    ErrorObject(QString source, QString description)
        : m_source(std::move(source)), m_description(std::move(description))
    {
    }

    HRESULT GetGUID(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = IID_NULL; // no interface defines the error
        return S_OK;
    }
    HRESULT GetSource(BSTR *source) override { return handOut(m_source, source); }
    HRESULT GetDescription(BSTR *description) override { return handOut(m_description, description); }
    HRESULT GetHelpFile(BSTR *helpFile) override
    {
        if (!helpFile)
            return E_POINTER;
        *helpFile = nullptr; // there is no help file
        return S_OK;
    }
    HRESULT GetHelpContext(uint32_t *context) override
    {
        if (!context)
            return E_POINTER;
        *context = 0;
        return S_OK;
    }

private:
    ~ErrorObject() = default;
    static HRESULT handOut(const QString &text, BSTR *out)
    {
        if (!out)
            return E_POINTER;
        *out = bstrFromQString(text);
        return S_OK;
    }
    QString m_source;
    QString m_description;
};

thread_local ComPtr<IErrorInfo> currentError;

} // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo *info)
{
    currentError = ComPtr<IErrorInfo>::share(info);
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = currentError.detach();
    return *info ? S_OK : S_FALSE;
}

void clearErrorInfo()
{
    currentError.reset();
}

HRESULT reportError(HRESULT hr, const QString &source, const QString &description)
{
    currentError = ComPtr<IErrorInfo>::adopt(new ErrorObject(source, description));
    return hr;
}

HRESULT exceptionFromErrorInfo(HRESULT failure, EXCEPINFO *exception)
{
    if (!exception)
        return failure;
    *exception = EXCEPINFO{};
    exception->scode = failure;
    if (currentError) {
        currentError->GetSource(&exception->bstrSource);
        currentError->GetDescription(&exception->bstrDescription);
    }
    return DISP_E_EXCEPTION;
}

QString takeErrorDescription()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK)
        return QString();
    BSTR text = nullptr;
    info->GetDescription(&text);
    const QString description = qstringFromBstr(text);
    SysFreeString(text);
    return description;
}
