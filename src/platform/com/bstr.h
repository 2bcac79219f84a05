#pragma once

// BSTR and the Sys* functions are in com.h.
#include <feeledger/com.h>

#include <QString>

BSTR bstrFromQString(const QString &text);
QString qstringFromBstr(BSTR text);
