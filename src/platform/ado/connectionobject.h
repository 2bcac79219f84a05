#pragma once

#include "com/dispatch.h"
#include "com/object.h"
#include "target.h"

#include <QString>
#include <functional>

// The connection as a host in any language uses it: the creatable class "ADODB.Connection"
// and its late-bound members, reached through IDispatch only.
namespace ado {

// ADO's Connection class, under which the platform's connection is created.
extern const CLSID CLSID_Connection;

// The late-bound members and their DISPIDs (ConnectionString is the default member).
enum ConnectionDispId : DISPID {
    DISPID_ConnectionString = 0,
    DISPID_Open = 1,
    DISPID_Close = 2,
    DISPID_State = 3,
};
// The State of a connection or a record set.
enum ObjectState { adStateClosed = 0, adStateOpen = 1 };

// What the late-bound members do on the connection behind them.
struct ConnectionActions {
    std::function<void(const ConnectionTarget &target, const QString &password)> open; // throws ado::Error
    std::function<void()> close;
    std::function<bool()> isOpen;
};

// The state and the work of the late-bound members, apart from the connection class.
class LateBoundMembers {
public:
    static HRESULT idsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, DISPID *dispIds);
    // Runs a member. A failure comes back as DISP_E_EXCEPTION with exception filled and
    // this thread's error info set; no C++ exception leaves it.
    HRESULT invoke(const ConnectionActions &actions, DISPID member, const IID &riid, uint16_t flags, DISPPARAMS *params,
                   VARIANT *result, EXCEPINFO *exception, uint32_t *argumentError);

private:
    HRESULT open(const ConnectionActions &actions, const DISPPARAMS &params, uint32_t *argumentError);
    QString m_connectionString;
};

// IDispatch of the connection class Derived (which has open, close and isOpen), whose
// interface Interface derives from IDispatch:
//   Open(ConnectionString [, UserID [, Password [, Options]]])   strings as BSTR; Options is ignored
//   Close()
//   State             read-only, adStateClosed or adStateOpen
//   ConnectionString  read, and written while the connection is closed
template <typename Derived, typename Interface>
class LateBoundConnection : public com::NoTypeInfo<com::ReportingObject<Interface, IDispatch>> {
public:
    HRESULT GetIDsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, LCID, DISPID *dispIds) override
    {
        return withErrorInfoOfThisCall([&] { return LateBoundMembers::idsOfNames(riid, names, nameCount, dispIds); });
    }
    HRESULT Invoke(DISPID member, const IID &riid, LCID, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *exception, uint32_t *argumentError) override
    {
        Derived &self = static_cast<Derived &>(*this);
        const ConnectionActions actions{[&self](const ConnectionTarget &target, const QString &password) {
                                            self.open(target, password);
                                        },
                                        [&self] { self.close(); }, [&self] { return self.isOpen(); }};
        return withErrorInfoOfThisCall(
            [&] { return m_members.invoke(actions, member, riid, flags, params, result, exception, argumentError); });
    }

private:
    LateBoundMembers m_members;
};

} // namespace ado
