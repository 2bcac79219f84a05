#pragma once

#include <QChar>
#include <QString>

namespace demodb {

// One row of GY_HZBM: a hanzi and one of its readings, lower-case ASCII letters.
struct CharacterRow {
    QChar hz;
    QString py;
};

} // namespace demodb
