#pragma once

#include "unknown.h"
#include "bstr.h"

#include <QString>

// The error object a failing COM call leaves for its caller on this thread.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetDescription(BSTR *description) = 0;
    virtual HRESULT GetSource(BSTR *source) = 0;

protected:
    ~IErrorInfo() = default;
};

inline const IID &interfaceId(com::InterfaceTag<IErrorInfo>) { return IID_IErrorInfo; }

// Replaces this thread's error object (null clears it).
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo *info);
// Hands the caller this thread's error object and clears it; S_FALSE when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo **info);

// Sets this thread's error object to a description and a source, and returns hr,
// so that a COM method can end with `return reportError(hr, source, text);`.
HRESULT reportError(HRESULT hr, const QString &source, const QString &description);
// Takes this thread's error object and returns its description ("" when there is none).
QString takeErrorDescription();
