#include "errorinfo.h"

#include "comptr.h"
#include "object.h"

#include <feeledger/winstyle.h>

namespace {

// An error object: the one reportError leaves, and the one CreateErrorInfo gives a
// host, which fills it through ICreateErrorInfo (a pointer of its own that forwards
// IUnknown to the object) and hands it to SetErrorInfo as IErrorInfo.
class ErrorObject final : public com::Object<IErrorInfo> {
public:
    ErrorObject(QString source, QString description)
        : m_source(std::move(source)), m_description(std::move(description))
    {
    }

    HRESULT QueryInterface(const IID &iid, void **object) override
    {
        if (!object || iid != IID_ICreateErrorInfo)
            return com::Object<IErrorInfo>::QueryInterface(iid, object);
        *object = &m_creator;
        AddRef();
        return S_OK;
    }
    HRESULT GetGUID(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_guid; // IID_NULL unless a host set one: no interface defines ours
        return S_OK;
    }
    HRESULT GetSource(BSTR *source) override { return handOut(m_source, source); }
    HRESULT GetDescription(BSTR *description) override { return handOut(m_description, description); }
    HRESULT GetHelpFile(BSTR *helpFile) override { return handOut(m_helpFile, helpFile); }
    HRESULT GetHelpContext(uint32_t *context) override
    {
        if (!context)
            return E_POINTER;
        *context = m_helpContext;
        return S_OK;
    }

private:
    class Creator final : public ICreateErrorInfo {
    public:
        explicit Creator(ErrorObject *owner) : m_owner(owner) {}
        HRESULT QueryInterface(const IID &iid, void **object) override { return m_owner->QueryInterface(iid, object); }
        uint32_t AddRef() override { return m_owner->AddRef(); }
        uint32_t Release() override { return m_owner->Release(); }
        HRESULT SetGUID(const GUID &guid) override
        {
            m_owner->m_guid = guid;
            return S_OK;
        }
        HRESULT SetSource(LPOLESTR text) override { return take(text, &m_owner->m_source); }
        HRESULT SetDescription(LPOLESTR text) override { return take(text, &m_owner->m_description); }
        HRESULT SetHelpFile(LPOLESTR text) override { return take(text, &m_owner->m_helpFile); }
        HRESULT SetHelpContext(DWORD context) override
        {
            m_owner->m_helpContext = context;
            return S_OK;
        }

    private:
        static HRESULT take(LPOLESTR text, QString *into)
        {
            *into = text ? QString::fromUtf16(text) : QString();
            return S_OK;
        }
        ErrorObject *m_owner;
    };

    ~ErrorObject() = default;
    // Hands out a copy; an empty text is a null BSTR, as COM's error objects give it.
    static HRESULT handOut(const QString &text, BSTR *out)
    {
        if (!out)
            return E_POINTER;
        *out = text.isEmpty() ? nullptr : bstrFromQString(text);
        return S_OK;
    }
    QString m_source;
    QString m_description;
    QString m_helpFile;
    GUID m_guid = IID_NULL;
    uint32_t m_helpContext = 0;
    Creator m_creator{this};
};

thread_local ComPtr<IErrorInfo> currentError;

} // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo *info)
{
    // The slot adds its own reference and drops the previous object's; a null info just clears it.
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
    // Adopted, not shared: an extra AddRef here would leave the object alive for good.
    currentError = ComPtr<IErrorInfo>::adopt(new ErrorObject(source, description));
    return hr;
}

HRESULT exceptionFromErrorInfo(HRESULT failure, EXCEPINFO *exception)
{
    if (!exception)
        return failure;
    *exception = EXCEPINFO{};
    // The failure survives only in scode, since the return value becomes DISP_E_EXCEPTION. Without
    // an error object both strings stay null.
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
    // Stays null if GetDescription fails without setting it; the two calls below accept null and
    // the result is empty.
    BSTR text = nullptr;
    info->GetDescription(&text);
    const QString description = qstringFromBstr(text);
    SysFreeString(text);
    return description;
}

HRESULT CreateErrorInfo(ICreateErrorInfo **creator)
{
    if (!creator)
        return E_INVALIDARG;
    auto *object = new (std::nothrow) ErrorObject(QString(), QString());
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void **>(creator));
    object->Release();
    return hr;
}
