/*
 * Gives a pop-up menu an accessibility tree. Constructing a PopupMenu names it and sees to it that
 * popupMenuFactory is installed with QAccessible. When Qt asks for the interface of such a menu,
 * the factory answers with a MenuAccessible, which makes an EntryAccessible for an action the
 * first time child() is asked for it and keeps its registered id. Entries find their way back to
 * the menu through parent().
 */
#include "popupmenu.h"

#include <QAccessibleWidget>

namespace smartmenu {
namespace {

// Trimming removes spaces (U+0020) alone, as captions are padded with them.
QString trimmedOfSpaces(const QString &caption)
{
    // `begin` and `end` bound a half-open range: "  a " has size 4, ends with begin 2 and end 3,
    // and gives mid(2, 1), "a". In a caption of spaces alone, begin meets end and the result is
    // empty.
    qsizetype begin = 0;
    qsizetype end = caption.size();
    while (begin < end && caption.at(begin) == u' ')
        ++begin;
    while (end > begin && caption.at(end - 1) == u' ')
        --end;
    return caption.mid(begin, end - begin);
}

// One entry of the menu: its caption trimmed, pressed as a click on it.
class EntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    EntryAccessible(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::MenuItem; }

    QString text(QAccessible::Text type) const override
    {
        return isValid() && type == QAccessible::Name ? trimmedOfSpaces(m_action->text()) : QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // actionGeometry() is relative to the menu, while accessibility clients expect screen
        // coordinates, so the corner is mapped and the size kept.
        const QRect entry = m_menu->actionGeometry(m_action);
        return {m_menu->mapToGlobal(entry.topLeft()), entry.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.focusable = true;
        state.focused = m_menu->activeAction() == m_action;
        state.hotTracked = state.focused;
        state.disabled = !m_action->isEnabled();
        state.invisible = !m_menu->isVisible();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void *: the action interface is the second
        // base, so its address differs from that of the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Other action names and disabled entries are ignored. activate() does not close the menu
        // as a mouse click does, hence the hide() after it.
        if (isValid() && name == pressAction() && m_action->isEnabled()) {
            m_action->activate(QAction::Trigger);
            m_menu->hide();
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Both pointers turn null when their object is destroyed, which isValid() reports to a client
    // still holding the interface.
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

// The menu itself: a pop-up menu with its name, one child per entry in order, as
// the menu's own focus events count them.
class MenuAccessible : public QAccessibleWidget {
public:
    explicit MenuAccessible(QMenu *menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}
    ~MenuAccessible() override
    {
        // Registered entries belong to Qt's accessibility cache, so they are removed there by id
        // instead of being deleted directly.
        for (const QAccessible::Id id : std::as_const(m_entries))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(menu()->actions().size()); }

    QAccessibleInterface *child(int index) const override
    {
        // value() yields null for an index out of range, where at() would assert.
        QAction *action = menu()->actions().value(index);
        if (!action)
            return nullptr;
        // Reusing the registered interface keeps an entry's id the same however often it is asked
        // for.
        if (const auto kept = m_entries.constFind(action); kept != m_entries.constEnd())
            return QAccessible::accessibleInterface(*kept);
        QAccessibleInterface *made = new EntryAccessible(menu(), action);
        m_entries.insert(action, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An action that is not in this menu, or a null cast, also ends as -1, through indexOf().
        return child && child->role() == QAccessible::MenuItem
                   ? int(menu()->actions().indexOf(qobject_cast<QAction *>(child->object())))
                   : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAction *action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return action ? child(int(menu()->actions().indexOf(action))) : nullptr;
    }

private:
    QMenu *menu() const { return static_cast<QMenu *>(widget()); }
    // Mutable because child() is const yet fills it on demand.
    mutable QHash<QAction *, QAccessible::Id> m_entries;
};

QAccessibleInterface *popupMenuFactory(const QString &className, QObject *object)
{
    // Qt offers the class names of an object from the most derived upward, so a subclass is
    // matched when its base name comes. Null lets Qt try other factories.
    if (className == QLatin1String(PopupMenu::staticMetaObject.className()))
        if (auto *menu = qobject_cast<PopupMenu *>(object))
            return new MenuAccessible(menu);
    return nullptr;
}

} // namespace

PopupMenu::PopupMenu(const QString &name, QWidget *parent) : QMenu(parent)
{
    // A function-local static runs the lambda once, however many menus are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(popupMenuFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(name);
}

} // namespace smartmenu
