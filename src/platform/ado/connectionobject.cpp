#include "connectionobject.h"

#include "com/client.h"
#include "com/errorinfo.h"
#include "connection.h"
#include "error.h"

#include <algorithm>
#include <array>

namespace ado {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this source.
const CLSID CLSID_Connection = {0x00000514, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

namespace {

const QString ErrorSource = QStringLiteral("ADODB.Connection");

HRESULT createConnection(const IID &iid, void **object)
{
    try {
        // The temporary pointer keeps the new object alive during QueryInterface and then drops
        // its own reference, so on success the caller's reference is what keeps the object.
        return Connection::create()->QueryInterface(iid, object);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

// The platform's connection is created as ADO's, by ProgID or CLSID, with no registry entry.
const bool connectionClassAdded =
    com::addBuiltInClass(CLSID_Connection, QStringLiteral("ADODB.Connection"), createConnection);

struct Member {
    const char16_t *name;
    DISPID dispId;
};
// A new member needs both an entry here, for its name, and a case in invoke, for its DISPID.
constexpr std::array<Member, 4> Members{{{u"ConnectionString", DISPID_ConnectionString},
                                         {u"Open", DISPID_Open},
                                         {u"Close", DISPID_Close},
                                         {u"State", DISPID_State}}};

// The variant an argument stands for: itself, or the one a VT_VARIANT|VT_BYREF points to.
const VARIANT &dereferenced(const VARIANT &argument)
{
    // Follows one level of reference only. A null pvarVal gives back the argument itself, whose
    // type textArgument then refuses.
    return argument.vt == (VT_VARIANT | VT_BYREF) && argument.pvarVal ? *argument.pvarVal : argument;
}

// The text of a string argument, by value or by reference; an omitted one (VT_EMPTY,
// VT_NULL, or VT_ERROR as automation passes a missing optional argument) is empty.
// False for any other type.
bool textArgument(const VARIANT &argument, QString *text)
{
    const VARIANT &value = dereferenced(argument);
    switch (value.vt) {
    case VT_BSTR:
        *text = qstringFromBstr(value.bstrVal);
        return true;
    case VT_BSTR | VT_BYREF:
        *text = value.pbstrVal ? qstringFromBstr(*value.pbstrVal) : QString();
        return true;
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
        text->clear();
        return true;
    default:
        // Nothing is converted, so a number such as a VT_I4 is refused, and text keeps its
        // previous value.
        return false;
    }
}

// slot is the index in rgvarg, which runs backwards from the order the host wrote the arguments
// in.
HRESULT typeMismatch(uint32_t slot, uint32_t *argumentError)
{
    if (argumentError)
        *argumentError = slot;
    return DISP_E_TYPEMISMATCH;
}

bool isPropertyPut(const DISPPARAMS &params)
{
    // Automation passes the new value of a property as a single argument named DISPID_PROPERTYPUT.
    return params.cArgs == 1 && params.cNamedArgs == 1 && params.rgdispidNamedArgs
           && params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
}

} // namespace

HRESULT LateBoundMembers::idsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, DISPID *dispIds)
{
    HRESULT hr = S_OK;
    const std::optional<QString> lookedUp = com::memberNameToLookUp(riid, names, nameCount, dispIds, &hr);
    if (!lookedUp)
        return hr;
    const QString &name = *lookedUp;
    const auto found = std::find_if(Members.begin(), Members.end(), [&name](const Member &member) {
        return name.compare(QString::fromUtf16(member.name), Qt::CaseInsensitive) == 0;
    });
    if (found == Members.end())
        return DISP_E_UNKNOWNNAME;
    dispIds[0] = found->dispId;
    // Arguments are passed by position only, so parameter names are not known.
    return nameCount > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT LateBoundMembers::invoke(const ConnectionActions &actions, DISPID member, const IID &riid, uint16_t flags,
                                 DISPPARAMS *params, VARIANT *result, EXCEPINFO *exception, uint32_t *argumentError)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!params || (params->cArgs > 0 && !params->rgvarg))
        return E_INVALIDARG;
    if (result)
        VariantInit(result);
    const bool method = flags & DISPATCH_METHOD;
    const bool get = flags & DISPATCH_PROPERTYGET;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    if (!put && params->cNamedArgs > 0)
        return DISP_E_PARAMNOTFOUND;
    try {
        switch (member) {
        case DISPID_Open:
            return method && !put ? open(actions, *params, argumentError) : DISP_E_MEMBERNOTFOUND;
        case DISPID_Close:
            if (!method || put)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            actions.close();
            return S_OK;
        case DISPID_State:
            if (!get || put)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            if (result)
                *result = variantFromI4(actions.isOpen() ? adStateOpen : adStateClosed);
            return S_OK;
        case DISPID_ConnectionString:
            if (put) {
                if (!isPropertyPut(*params))
                    return DISP_E_BADPARAMCOUNT;
                QString text;
                if (!textArgument(params->rgvarg[0], &text))
                    return typeMismatch(0, argumentError);
                if (actions.isOpen())
                    throw Error(QStringLiteral("连接已打开，不能更改连接字符串；请先关闭连接"));
                m_connectionString = text;
                return S_OK;
            }
            if (!get)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cArgs != 0)
                return DISP_E_BADPARAMCOUNT;
            if (result)
                *result = variantFromString(m_connectionString);
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const Error &error) {
        return exceptionFromErrorInfo(reportError(E_FAIL, ErrorSource, error.message()), exception);
    } catch (const std::exception &error) {
        return exceptionFromErrorInfo(reportError(E_FAIL, ErrorSource, QString::fromUtf8(error.what())), exception);
    } catch (...) {
        return exceptionFromErrorInfo(reportError(E_UNEXPECTED, ErrorSource, QStringLiteral("连接对象发生意外错误")),
                                      exception);
    }
}

// Open(ConnectionString [, UserID [, Password [, Options]]]): an omitted or empty
// ConnectionString opens the ConnectionString property's address; UserID replaces the
// PostgreSQL address's user, Password is used instead of PGPASSWORD. Throws ado::Error.
HRESULT LateBoundMembers::open(const ConnectionActions &actions, const DISPPARAMS &params, uint32_t *argumentError)
{
    if (params.cArgs > 4)
        return DISP_E_BADPARAMCOUNT;
    std::array<QString, 3> given; // ConnectionString, UserID, Password; arguments come last first
    for (uint32_t i = 0; i < std::min<uint32_t>(params.cArgs, given.size()); ++i) {
        // With Open("a", "b", "c", 0), cArgs is 4 and i = 0, 1, 2 reads slots 3, 2, 1; slot 0, the
        // options, is never looked at.
        const uint32_t slot = params.cArgs - 1 - i;
        if (!textArgument(params.rgvarg[slot], &given[i]))
            return typeMismatch(slot, argumentError);
    }
    if (actions.isOpen())
        throw Error(QStringLiteral("连接已经打开；请先关闭连接再打开"));
    const QString address = given[0].isEmpty() ? m_connectionString : given[0];
    try {
        ConnectionTarget target = ConnectionTarget::parse(address);
        if (!given[1].isEmpty())
            target.user = given[1];
        actions.open(target, given[2]);
    } catch (const Error &error) {
        // Adds context in front of the message while keeping the failure kind of the original
        // error.
        throw Error(QStringLiteral("无法打开数据库连接：%1").arg(error.message()), error.failure());
    }
    // Reached only after a successful open, so a failed attempt leaves the property as it was. The
    // UserID and Password arguments are not kept: a later Open without them uses the address's own
    // user again.
    m_connectionString = address;
    return S_OK;
}

} // namespace ado
