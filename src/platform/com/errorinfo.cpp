#include "errorinfo.h"

#include "comptr.h"
#include "object.h"

namespace {

class ErrorObject final : public com::Object<IErrorInfo> {
public:
    ErrorObject(QString source, QString description)
        : m_source(std::move(source)), m_description(std::move(description)) {}

    HRESULT GetDescription(BSTR *description) override
    {
        if (!description)
            return E_POINTER;
        *description = bstrFromQString(m_description);
        return S_OK;
    }
    HRESULT GetSource(BSTR *source) override
    {
        if (!source)
            return E_POINTER;
        *source = bstrFromQString(m_source);
        return S_OK;
    }

private:
    ~ErrorObject() = default;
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

HRESULT reportError(HRESULT hr, const QString &source, const QString &description)
{
    currentError = ComPtr<IErrorInfo>::adopt(new ErrorObject(source, description));
    return hr;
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
