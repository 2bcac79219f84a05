#pragma once

#include "unknown.h"
#include "bstr.h"

#include <QString>

// IErrorInfo, SetErrorInfo and GetErrorInfo are in com.h.
inline const IID &interfaceId(com::InterfaceTag<IErrorInfo>) { return IID_IErrorInfo; }

// Sets this thread's error object to a description and a source, and returns hr,
// so that a COM method can end with `return reportError(hr, source, text);`.
HRESULT reportError(HRESULT hr, const QString &source, const QString &description);
// Takes this thread's error object and returns its description ("" when there is none).
QString takeErrorDescription();
