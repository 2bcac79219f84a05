#include "errorinfo.h"

#include "comptr.h"

namespace {

class ErrorObject final : public IErrorInfo {
public:
    ErrorObject(QString source, QString description)
        : m_source(std::move(source)), m_description(std::move(description)) {}

    HRESULT QueryInterface(const IID &iid, void **object) override
    {
        return answerQueryInterface(static_cast<IErrorInfo *>(this), iid, {IID_IUnknown, IID_IErrorInfo}, object);
    }
    uint32_t AddRef() override { return m_refs.addRef(); }
    uint32_t Release() override
    {
        const uint32_t left = m_refs.release();
        if (left == 0)
            delete this;
        return left;
    }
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
    RefCounted m_refs;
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
