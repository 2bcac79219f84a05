#pragma once

#include "dispatch.h"

#include <QString>

// IErrorInfo, SetErrorInfo and GetErrorInfo are in com.h.
inline const IID &interfaceId(com::InterfaceTag<IErrorInfo>)
{
    return IID_IErrorInfo;
}

inline const IID &interfaceId(com::InterfaceTag<ISupportErrorInfo>)
{
    return IID_ISupportErrorInfo;
}

// Clears this thread's error object, so that it never holds an earlier call's.
void clearErrorInfo();

// Runs the body of a method whose error info belongs to the call: none before it,
// none after a success or a failure without a text, and on a failure with a text
// only the error object the body itself set (reportError).
template <typename Body>
HRESULT withErrorInfoOfThisCall(Body body)
{
    clearErrorInfo();
    const HRESULT hr = body();
    if (SUCCEEDED(hr))
        clearErrorInfo();
    return hr;
}

// Sets this thread's error object to a description and a source, and returns hr,
// so that a COM method can end with `return reportError(hr, source, text);`.
HRESULT reportError(HRESULT hr, const QString &source, const QString &description);
// A failed method call as automation reports it: DISP_E_EXCEPTION, with the source and
// description of this thread's error object in exception (the caller frees them with
// SysFreeString) and scode failure; the error object stays set. Without an exception
// to fill, the failure itself is returned.
HRESULT exceptionFromErrorInfo(HRESULT failure, EXCEPINFO *exception);
// Takes this thread's error object and returns its description ("" when there is none).
QString takeErrorDescription();
