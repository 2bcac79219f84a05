#include "clsdll.h"

#include "exports.h"

#include "com/errorinfo.h"
#include "data/mainconn.h"
#include "forms/display.h"
#include "forms/translation.h"
#include "listwin/frmtariff.h"

#include <QApplication>
#include <QScopeGuard>
#include <QThread>
#include <stdexcept>
#include <unistd.h>

namespace {

const QString ErrorSource = QStringLiteral("Feeledger.ClsDll");

const com::InterfaceInfo *clsDllInterface()
{
    const com::ServerDescriptor *server = componentServer();
    return server ? server->typeLibrary().findInterface(QStringLiteral("_ClsDll")) : nullptr;
}

const com::MethodInfo *initModuleMethod()
{
    const com::InterfaceInfo *info = clsDllInterface();
    return info ? info->findMethod(QStringLiteral("InitModule")) : nullptr;
}

HRESULT meConnTypeMismatch()
{
    return reportError(DISP_E_TYPEMISMATCH, ErrorSource,
                       QStringLiteral("类型不匹配：MeConn 不是 ADO 连接（_Connection）"));
}

// Stores the host's connection in MainConn; an object without _Connection leaves
// MainConn as it was.
HRESULT storeConnection(IDispatch *given)
{
    ComPtr<ado::_Connection> connection;
    if (given
        && (FAILED(given->QueryInterface(ado::IID__Connection, reinterpret_cast<void **>(connection.put())))
            || !connection))
        return meConnTypeMismatch();
    MdlTariff::SetMainConn(std::move(connection));
    return S_OK;
}

// Set while the list is shown: a second InitModule from the list's event loop (a
// host's timer, say) would replace its connection and nest a second modal loop.
bool listShowing = false;

// Why this call cannot show the list, as the HRESULT it fails with after reporting
// the text; S_OK when it can. Asked before anything changes, so that a refused call
// leaves the process as it was and a later call from the right thread succeeds.
HRESULT refusalOfThisCall()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // Widgets live on the application's thread only; built on another they hang it.
    if (application && QThread::currentThread() != application->thread())
        return reportError(RPC_E_WRONG_THREAD, ErrorSource,
                           QStringLiteral(
                               "InitModule 不是在宿主 Qt 应用程序的线程上调用的；收费列表只能在该线程上显示"));
    // Qt's GUI application works only on the process's main thread.
    if (!application && gettid() != getpid())
        return reportError(RPC_E_WRONG_THREAD, ErrorSource,
                           QStringLiteral("InitModule 必须在进程的主线程上调用：组件要在那里为宿主创建 Qt 应用程序"));
    if (listShowing)
        return reportError(E_ILLEGAL_METHOD_CALL, ErrorSource,
                           QStringLiteral("收费列表已经打开：请先关闭它，再调用 InitModule"));
    if (application && !qobject_cast<const QApplication *>(application))
        return reportError(E_FAIL, ErrorSource,
                           QStringLiteral("宿主运行的 Qt 应用程序不支持窗口部件；显示收费列表需要 QApplication"));
    if (!application) {
        const QString problem = forms::displayProblem();
        if (!problem.isEmpty())
            return reportError(DISP_E_EXCEPTION, ErrorSource, problem);
    }
    return S_OK;
}

// A host without a Qt application of its own gets one, kept for the rest of the
// process, so that the windows of every later call run in it. It is never
// destroyed: at exit Qt's own globals may already be gone, and destroying it then crashes.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char programName[] = "feeledger";
    static char *argv[] = {programName, nullptr};
    new QApplication(argc, argv);
}

// Shows the list modally; a call made meanwhile is refused (see listShowing).
void showListModally()
{
    listShowing = true;
    const auto shown = qScopeGuard([] { listShowing = false; });
    const forms::ChineseQtTexts chineseQtTexts; // for the call only: the host's texts stay its own
    frmTariff::instance().showModal();
}

// The variant an argument stands for: itself, or the one a VT_VARIANT|VT_BYREF points to.
VARIANT &dereferenced(VARIANT &argument)
{
    return argument.vt == (VT_VARIANT | VT_BYREF) && argument.pvarVal ? *argument.pvarVal : argument;
}

// Where an object-reference argument lives: in the caller's variable when passed by
// reference, else in local. Null for any other type.
IDispatch **objectSlot(VARIANT &argument, IDispatch *&local)
{
    VARIANT &value = dereferenced(argument);
    switch (value.vt) {
    case VT_DISPATCH | VT_BYREF:
        return value.ppdispVal;
    case VT_DISPATCH:
        local = value.pdispVal;
        return &local;
    case VT_EMPTY:
    case VT_NULL:
        local = nullptr;
        return &local;
    default:
        return nullptr;
    }
}

} // namespace

DISPID DISPID_InitModule()
{
    static const DISPID dispId = initModuleMethod() ? initModuleMethod()->dispId : DISPID_UNKNOWN;
    return dispId;
}

ClsDll::ClsDll() : m_counted(componentServer()) {}

HRESULT ClsDll::GetIDsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, LCID, DISPID *dispIds)
{
    return withErrorInfoOfThisCall([&] { return lookUp(riid, names, nameCount, dispIds); });
}

HRESULT ClsDll::Invoke(DISPID member, const IID &riid, LCID, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                       EXCEPINFO *exception, uint32_t *argumentError)
{
    return withErrorInfoOfThisCall(
        [&] { return invoke(member, riid, flags, params, result, exception, argumentError); });
}

HRESULT ClsDll::InitModule(IDispatch **MeConn, BSTR *, BSTR, VARIANT *result)
{
    return withErrorInfoOfThisCall([&] { return initModule(MeConn, result); });
}

HRESULT ClsDll::lookUp(const IID &riid, LPOLESTR *names, uint32_t nameCount, DISPID *dispIds)
{
    HRESULT hr = S_OK;
    const std::optional<QString> name = com::memberNameToLookUp(riid, names, nameCount, dispIds, &hr);
    if (!name)
        return hr;
    const com::InterfaceInfo *info = clsDllInterface();
    const com::MethodInfo *method = info ? info->findMethod(*name) : nullptr;
    if (!method)
        return DISP_E_UNKNOWNNAME;
    dispIds[0] = method->dispId;
    // Arguments are passed by position only, so parameter names are not known.
    return nameCount > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT ClsDll::invoke(DISPID member, const IID &riid, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                       EXCEPINFO *exception, uint32_t *argumentError)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (member != DISPID_InitModule() || member == DISPID_UNKNOWN || !(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!params || (params->cArgs > 0 && !params->rgvarg))
        return E_INVALIDARG;
    if (params->cNamedArgs > 0)
        return DISP_E_PARAMNOTFOUND;
    if (params->cArgs != 3)
        return DISP_E_BADPARAMCOUNT;
    // In reverse order: rgvarg[2] is MeConn, rgvarg[1] StrXml, rgvarg[0] Path. StrXml
    // and Path play no part, so any value is taken for them and neither is read.
    IDispatch *localConnection = nullptr;
    IDispatch **meConn = objectSlot(params->rgvarg[2], localConnection);
    VARIANT ignoredResult;
    const HRESULT hr = meConn ? initModule(meConn, result ? result : &ignoredResult) : meConnTypeMismatch();
    // A MeConn that is no connection is the argument's fault, as automation reports it.
    if (hr == DISP_E_TYPEMISMATCH) {
        if (argumentError)
            *argumentError = 2;
        return hr;
    }
    return FAILED(hr) ? exceptionFromErrorInfo(hr, exception) : hr;
}

HRESULT ClsDll::initModule(IDispatch **MeConn, VARIANT *result)
{
    if (!result)
        return E_POINTER;
    VariantInit(result);
    try {
        const HRESULT refused = refusalOfThisCall();
        if (FAILED(refused))
            return refused;
        const HRESULT stored = storeConnection(MeConn ? *MeConn : nullptr);
        if (FAILED(stored))
            return stored;
        ensureApplication();
        showListModally();
        return S_OK;
    } catch (const ado::Error &error) {
        return reportError(E_FAIL, ErrorSource, error.message());
    } catch (const std::exception &error) {
        return reportError(E_FAIL, ErrorSource, QString::fromUtf8(error.what()));
    } catch (...) {
        return reportError(E_UNEXPECTED, ErrorSource, QStringLiteral("InitModule 发生意外错误"));
    }
}
