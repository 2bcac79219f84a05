#pragma once

#include <QMenu>

namespace smartmenu {

// The menu a pop-up call shows. Assistive tools see it named after the item whose
// children it shows, and each entry by its caption without the blanks that pad
// it on the screen (trimmed of spaces): "添加费用", not "添加费用    ".
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    PopupMenu(const QString &name, QWidget *parent);
};

} // namespace smartmenu
