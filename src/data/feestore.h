#pragma once

#include "ado/recordset.h"

#include <QString>
#include <QVariantList>
#include <cstdint>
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

// What a write to an existing item did; another clerk may have got there first.
enum class WriteResult { Written, ChangedByOther, DeletedByOther };

void insertItem(const FeeItem &item);
// All but FYID and CKBZ, in the row of item.id, and only while that row still holds
// `stored`'s values (CKBZ aside: another clerk hiding the item is no conflict).
WriteResult updateItem(const FeeItem &item, const StoredItem &stored);
// Written, or DeletedByOther when no row has the identifier.
WriteResult deleteItem(int32_t id);
WriteResult hideItem(int32_t id);
WriteResult unhideItem(int32_t id);

// Character lookup: opens `records` (keyset, read-only) on the rows of GY_HZBM for `character`.
void openCharacterLookup(ado::Recordset &records, const QString &character);

} // namespace feestore
