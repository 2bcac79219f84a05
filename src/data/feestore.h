#pragma once

#include "ado/recordset.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <optional>

// Every statement the component issues on the fee and character tables, all on MainConn.
namespace feestore {

// The list query: eight columns in grid order, ordered by input code.
extern const QString ListQuery;

struct FeeItem {
    int32_t id = 0;      // FYID
    QString code;        // FYDM
    QString name;        // FYMC
    QString unit;        // DW
    double price = 0;    // DJ
    double standard = 0; // BZJG
    QString description; // SM
};

// Opens `records` (closing it first when open) with the list query: static, read-only.
void openList(ado::Recordset &records);

// Duplicate query, add form: whether an item has this name and unit.
bool nameAndUnitTaken(const QString &name, const QString &unit);
// Duplicate query, edit form: whether an item other than `id` has this name and unit.
bool nameAndUnitTakenByOther(int32_t id, const QString &name, const QString &unit);

// An item's stored row as the list last read it, nulls kept: what an edit starts from.
struct StoredItem {
    int32_t id = 0;
    QVariantList values; // FYDM, FYMC, DW, DJ, BZJG, SM
};
// The row of `id` among the list query's rows, looked for at `position` (0-based) first;
// none when the list does not hold the item.
std::optional<StoredItem> storedItem(const ado::Rows &list, int32_t id, int position);

// Item `id`, shown in grid row `gridRow` (1-based), as `records`, the list's record set,
// read it; none when the list is not open or does not hold it.
std::optional<StoredItem> listedItem(const ado::Recordset &records, int32_t id, int gridRow);

// What a write did. Another clerk may have got there first: an item of the same name
// and unit (Duplicate), or a change or delete of the listed item. Unknown: the connection
// went while the write ran, so it may have taken effect. Any other failure throws
// ado::Error, and then nothing was written.
enum class WriteResult { Written, Duplicate, ChangedByOther, DeletedByOther, Unknown };

// The raw insert of `item` under its own identifier; throws ado::Error when the database
// refuses it or writes no row.
void insertItem(const FeeItem &item);

// Adds `item` under the next identifier, which it then holds, unless an item has its
// name and unit. A unique key's refusal that the duplicate check does not explain was
// another clerk's insert under the same identifier: the next one is taken.
// `onWriting` runs once, when the duplicate check has passed and the write begins.
WriteResult addItem(FeeItem &item, const std::function<void()> &onWriting = {});
// All but FYID and CKBZ, in the row of item.id, and only while that row still holds
// `stored`'s values (CKBZ aside: another clerk hiding the item is no conflict) and no
// other item has the new name and unit.
WriteResult updateItem(const FeeItem &item, const StoredItem &stored, const std::function<void()> &onWriting = {});
// Delete, hide and unhide write only while the row still holds `listed`'s values, so that
// an identifier given again to another clerk's new item never reaches that item.
WriteResult deleteItem(const StoredItem &listed);
WriteResult hideItem(const StoredItem &listed);
WriteResult unhideItem(const StoredItem &listed);

// The character table: every text of GY_HZBM's hz with the reading (py) of its first row,
// "" for a null reading. Throws ado::Error.
QHash<QString, QString> readCharacterTable();

} // namespace feestore
