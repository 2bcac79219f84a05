#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <vector>

#include <QMenu>

namespace smartmenu {

struct MenuItem {
    QString key;
    QString caption;
    QString parentKey; // empty for a top-level item
};

// The control's item collection: a tree of keyed items, numbered from 1 in the
// order they were added.
class MenuItems {
public:
    // Appends an item under the item keyed `parentKey`; an empty key adds a top-level item.
    void add(const QString &parentKey, const QString &key, const QString &caption);
    // The key of the item at a 1-based index (a variant holding an integer); "" when there is none.
    QString key(const QVariant &index) const;
    // The identifier of the item with this key, for popping up its submenu; 0 when there is none.
    int idOfKey(const QString &key) const;
    // Removes every item, so that the next one added is number 1 again.
    void clear() { m_items.clear(); }

    int count() const { return static_cast<int>(m_items.size()); }
    const MenuItem &at(int id) const { return m_items.at(static_cast<size_t>(id - 1)); }
    // 1-based identifiers of the children of an item, in the order added.
    std::vector<int> childrenOf(int id) const;

private:
    std::vector<MenuItem> m_items;
};

// The popup-menu control: invisible on its window, it shows the submenu of an
// item at a point and raises itemClick with the chosen item's index. The pop-up
// call returns at once; the choice arrives later as the event.
class SmartMenuXP : public QWidget {
    Q_OBJECT
public:
    explicit SmartMenuXP(QWidget *parent);

    MenuItems &menuItems() { return m_items; }
    // Screen coordinates for the pop-up call, from a position in the client area
    // of `window`, in twips.
    int xConv(QWidget *window, int xTwips) const;
    int yConv(QWidget *window, int yTwips) const;
    // Shows the children of the item `id` at the screen point (x, y).
    void popupSubMenu(int id, int x, int y);
    // The menu the last pop-up call showed, while it is open (for keyboard and test use).
    QMenu *openMenu() const { return m_menu; }

signals:
    void itemClick(int index);

private:
    MenuItems m_items;
    QPointer<QMenu> m_menu;
};

} // namespace smartmenu
