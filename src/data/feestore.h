#pragma once

#include "ado/recordset.h"

#include <QString>
#include <cstdint>

// Every statement the component issues on the fee and character tables, all on MainConn.
namespace FeeStore {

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

void insertItem(const FeeItem &item);
void updateItem(const FeeItem &item); // all but FYID and CKBZ, in the row of item.id
void deleteItem(int32_t id);
void hideItem(int32_t id);
void unhideItem(int32_t id);

// Character lookup: opens `records` (keyset, read-only) on the rows of GY_HZBM for `character`.
void openCharacterLookup(ado::Recordset &records, const QString &character);

} // namespace FeeStore
