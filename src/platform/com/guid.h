#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// A COM globally unique identifier; IIDs, CLSIDs and LIBIDs are all GUIDs.
struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any letter case).
    static std::optional<GUID> parse(QStringView text);
    // The registry form: upper-case hex in braces.
    QString toString() const;
};

using IID = GUID;
using CLSID = GUID;

bool operator==(const GUID &a, const GUID &b);
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }
