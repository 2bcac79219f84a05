#pragma once

// VARIANT and VariantInit, VariantClear and VariantCopy are in com.h.
#include "bstr.h"

// Small constructors for the common forms; the result owns its contents.
VARIANT variantFromI4(int32_t value);
VARIANT variantFromString(const QString &text);
