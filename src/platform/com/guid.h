#pragma once

#include <feeledger/com.h>

#include <QString>
#include <QStringView>
#include <optional>

// GUID itself (IIDs, CLSIDs and LIBIDs are all GUIDs) and its comparison are in com.h.
namespace com {

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any letter case).
std::optional<GUID> guidFromString(QStringView text);
// The registry form: upper-case hex in braces.
QString guidToString(const GUID &guid);

} // namespace com
