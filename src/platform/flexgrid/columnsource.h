#pragma once

#include <QVariant>

namespace flexgrid {

// Values a grid column shows without holding a copy of them: value(r) is the
// column's data row r, for r below size(). It must not change while a grid holds
// it, so that sharing it shows what copying it would have.
class ColumnSource {
public:
    virtual ~ColumnSource() = default;
    virtual int size() const = 0;
    virtual QVariant value(int row) const = 0;
};

} // namespace flexgrid
