/*
 * Keeps a tree of items as a flat list linked by keys, and shows the children of one item as a
 * pop-up menu. popupSubMenu() collects the child ids, builds a new PopupMenu from them and ties
 * each action to its id, which comes back through itemClick. An id is a position in the list, so
 * it loses its meaning once clear() is called.
 */
#include "smartmenu.h"

#include "forms/twips.h"
#include "popupmenu.h"

#include <QMenu>

namespace smartmenu {

void MenuItems::add(const QString &parentKey, const QString &key, const QString &caption)
{
    m_items.push_back({key, caption, parentKey});
}

QString MenuItems::key(const QVariant &index) const
{
    bool ok = false;
    const int id = index.toInt(&ok);
    // Checked first because at() throws outside 1..count().
    if (!ok || id < 1 || id > count())
        return QString();
    return at(id).key;
}

int MenuItems::idOfKey(const QString &key) const
{
    // With duplicate keys, the item added first wins.
    for (int id = 1; id <= count(); ++id) {
        if (at(id).key == key)
            return id;
    }
    return 0;
}

std::vector<int> MenuItems::childrenOf(int id) const
{
    std::vector<int> children;
    if (id < 1 || id > count())
        return children;
    const QString &parentKey = at(id).key;
    // With items 1 {key a}, 2 {parent a} and 3 {parent a}, childrenOf(1) gives {2, 3}.
    for (int child = 1; child <= count(); ++child) {
        if (at(child).parentKey == parentKey)
            children.push_back(child);
    }
    return children;
}

SmartMenuXP::SmartMenuXP(QWidget *parent) : QWidget(parent)
{
    hide();
}

int SmartMenuXP::xConv(QWidget *window, int xTwips) const
{
    return window->mapToGlobal(QPoint(forms::twipsToPixelsX(xTwips), 0)).x();
}

int SmartMenuXP::yConv(QWidget *window, int yTwips) const
{
    return window->mapToGlobal(QPoint(0, forms::twipsToPixelsY(yTwips))).y();
}

void SmartMenuXP::popupSubMenu(int id, int x, int y)
{
    const std::vector<int> children = m_items.childrenOf(id);
    if (children.empty())
        return;
    // Deletion waits for the event loop, as the old menu may still be handling an event.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new PopupMenu(m_items.at(id).caption, parentWidget());
    m_menu->setObjectName(QStringLiteral("MenuXPPopup"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setFont(font());
    for (const int child : children) {
        const MenuItem &item = m_items.at(child);
        QAction *action = m_menu->addAction(item.caption);
        action->setObjectName(item.key);
        // Queued, so that the menu has closed before the handler opens its prompts.
        connect(
            action, &QAction::triggered, this, [this, child] { emit itemClick(child); }, Qt::QueuedConnection);
    }
    m_menu->popup(QPoint(x, y));
}

} // namespace smartmenu
