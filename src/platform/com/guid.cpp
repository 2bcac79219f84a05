/*
 * Converts GUIDs between their text form and the struct's fields. Text made by guidToString parses
 * back to the same GUID, so the registry file and type library resources can hold GUIDs as
 * strings.
 */
#include "guid.h"

namespace com {

std::optional<GUID> guidFromString(QStringView text)
{
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    if (text.size() != 36)
        return std::nullopt;
    QString hex;
    // Dashes must sit at exactly 8, 13, 18 and 23. Dropping them leaves 32 digits, so the fields
    // below start at 0, 8, 12 and 16.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dashPlace = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dashPlace != (text[i] == u'-'))
            return std::nullopt;
        if (!dashPlace)
            hex.append(text[i]);
    }
    bool ok = true;
    // One field that fails to convert clears ok for good; a later good field cannot hide it.
    auto field = [&](int from, int digits) {
        bool fieldOk = false;
        const qulonglong value = QStringView(hex).mid(from, digits).toULongLong(&fieldOk, 16);
        ok = ok && fieldOk;
        return value;
    };
    GUID guid{};
    guid.Data1 = static_cast<uint32_t>(field(0, 8));
    guid.Data2 = static_cast<uint16_t>(field(8, 4));
    guid.Data3 = static_cast<uint16_t>(field(12, 4));
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    if (!ok)
        return std::nullopt;
    return guid;
}

QString guidToString(const GUID &guid)
{
    auto hex = [](qulonglong value, int digits) {
        return QString::number(value, 16).rightJustified(digits, u'0').toUpper();
    };
    QString text = u'{' + hex(guid.Data1, 8) + u'-' + hex(guid.Data2, 4) + u'-' + hex(guid.Data3, 4) + u'-';
    for (int i = 0; i < 8; ++i) {
        // The dash before Data4[2] splits the last eight bytes into 4 and 12 digits.
        if (i == 2)
            text += u'-';
        text += hex(guid.Data4[i], 2);
    }
    return text + u'}';
}

} // namespace com
