#include "flexgrid.h"

#include "firstlinedelegate.h"
#include "fittingheader.h"
#include "forms/textbox.h"
#include "forms/twips.h"
#include "gridaccessible.h"
#include "gridmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>
#include <stdexcept>

namespace flexgrid {

namespace {

constexpr int RowHeightTwips = 300;

qint16 buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

qint16 shiftCode(Qt::KeyboardModifiers modifiers)
{
    return qint16((modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
                  | (modifiers & Qt::AltModifier ? 4 : 0));
}

// Esc belongs to the window's cancel button and Tab to the focus chain.
bool isWindowKey(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Keys that carry text without typing a character: Delete (an X keyboard gives it
// the DEL character) and Alt or Meta with a key, an access key of the window.
bool typesNoCharacter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Delete || forms::isAccessKeyChord(event);
}

bool isMovingKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

FlexGrid::FlexGrid(QWidget *parent) : QTableView(parent), m_model(new GridModel(this))
{
    GridAccessible::install();
    setHorizontalHeader(new FittingHeader(this));
    setItemDelegate(new FirstLineDelegate(this));
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A flex grid's rows are one line of text high, not the taller rows of a table view.
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(forms::twipsToPixelsY(RowHeightTwips));
    horizontalHeader()->setSectionsClickable(false);
    // The user drags a border to widen or narrow a column; a double click on it fits
    // the column to its contents (the table view's own answer to it).
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->viewport()->installEventFilter(this);
    // A double click on the header row away from a border.
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &FlexGrid::dblClick);
    m_model->resize(2, 2);
    keepRowCurrent();
}

void FlexGrid::clear()
{
    m_model->clearTexts();
}

int FlexGrid::rows() const
{
    return m_model->rows();
}

void FlexGrid::setRows(int rows)
{
    m_model->resize(rows, m_model->cols());
    keepRowCurrent();
}

int FlexGrid::cols() const
{
    return m_model->cols();
}

void FlexGrid::setCols(int cols)
{
    m_model->resize(m_model->rows(), cols);
    keepRowCurrent();
}

void FlexGrid::setFormatString(const QString &format)
{
    const QStringList sections = format.split(QLatin1Char('|'));
    setCols(int(sections.size()));
    for (int col = 0; col < sections.size(); ++col) {
        const QString &section = sections.at(col);
        const bool left = section.startsWith(QLatin1Char('<'));
        if (left)
            m_model->setLeftAligned(col);
        m_model->setText(0, col, left ? section.mid(1) : section);
    }
}

void FlexGrid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= cols())
        throw std::out_of_range("表格没有这一列");
    const int pixels = forms::twipsToPixelsX(twips);
    setColumnHidden(col, pixels <= 0);
    if (pixels > 0)
        setColumnWidth(col, pixels);
}

int FlexGrid::colWidth(int col) const
{
    if (col < 0 || col >= cols())
        throw std::out_of_range("表格没有这一列");
    return isColumnHidden(col) ? 0 : int(std::lround(forms::pixelsToTwipsX(columnWidth(col))));
}

int FlexGrid::row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void FlexGrid::setRow(int row)
{
    if (row < 1 || row >= rows() || cols() == 0)
        throw std::out_of_range("表格没有这一数据行");
    const QModelIndex current = m_model->index(row - 1, currentColumn());
    if (!isAloneHighlighted(current))
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    showCurrentRow();
}

// Whether `current` is the current cell and its row the whole selection, as
// setting it current would leave them. A search that stays on its row (a text
// matching nothing goes back to the first one, several times) then skips the
// selection model's rebuilding of an unchanged selection, which raises nothing.
bool FlexGrid::isAloneHighlighted(const QModelIndex &current) const
{
    if (currentIndex() != current)
        return false;
    const QItemSelection selection = selectionModel()->selection();
    if (selection.size() != 1)
        return false;
    const QItemSelectionRange &range = selection.first();
    return range.top() == current.row() && range.bottom() == current.row() && range.left() == 0
           && range.right() == cols() - 1;
}

QString FlexGrid::textMatrix(int row, int col) const
{
    return m_model->text(row, col);
}

void FlexGrid::setTextMatrix(int row, int col, const QString &text)
{
    m_model->setText(row, col, text);
}

void FlexGrid::setValue(int row, int col, const QVariant &value)
{
    m_model->setValue(row, col, value);
}

void FlexGrid::shareColumn(int col, std::shared_ptr<const ColumnSource> source)
{
    m_model->shareColumn(col, std::move(source));
}

void FlexGrid::setCellFormat(std::function<QString(const QVariant &)> format)
{
    m_model->setCellFormat(std::move(format));
}

void FlexGrid::setMousePointer(forms::MousePointer pointer)
{
    forms::setMousePointer(this, pointer);
    forms::setMousePointer(viewport(), pointer);
}

double FlexGrid::leftTwips() const
{
    return forms::pixelsToTwipsX(x());
}

double FlexGrid::topTwips() const
{
    return forms::pixelsToTwipsY(y());
}

// The current cell stays in its column unless that column is hidden; then the
// first visible one takes it, so that arrow keys move from a cell the user sees.
int FlexGrid::currentColumn() const
{
    const QModelIndex current = currentIndex();
    return shownColumn(current.isValid() ? current.column() : 0);
}

// `col`, or the first visible column when `col` is hidden.
int FlexGrid::shownColumn(int col) const
{
    if (!isColumnHidden(col))
        return col;
    for (int shown = 0; shown < cols(); ++shown)
        if (!isColumnHidden(shown))
            return shown;
    return 0;
}

// The view scrolls by itself only when the current cell changes; the row is
// brought back also when it stays current but was scrolled out of view.
void FlexGrid::showCurrentRow()
{
    scrollTo(currentIndex());
}

// While there are data rows one of them is current, as in a flex grid.
void FlexGrid::keepRowCurrent()
{
    if (!currentIndex().isValid() && rows() > 1 && cols() > 0)
        setRow(1);
}

void FlexGrid::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (isWindowKey(event->key())) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        pressRightOnCurrentCell();
        event->accept();
        return;
    }
    if (text.isEmpty()) {
        QTableView::keyPressEvent(event); // arrows and the other moving keys
        if (isMovingKey(event->key()))
            showCurrentRow();
        return;
    }
    if (typesNoCharacter(event)) {
        event->ignore(); // not to the view's own keyboard search either
        return;
    }
    emitKeyPresses(text);
    event->accept();
}

// Text an input method commits is typed as its characters would be, never a
// keyboard search of the view's own.
void FlexGrid::inputMethodEvent(QInputMethodEvent *event)
{
    emitKeyPresses(event->commitString());
    event->accept();
}

void FlexGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    acceptInputMethods();
}

// The view enables input methods on editable cells only, again at each focus and
// current change; an input method types on the grid as into a box.
void FlexGrid::acceptInputMethods()
{
    setAttribute(Qt::WA_InputMethodEnabled);
}

void FlexGrid::emitKeyPresses(const QString &text)
{
    for (const QChar character : text) {
        quint16 keyAscii = character.unicode();
        emit keyPress(keyAscii);
    }
}

void FlexGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // A right click on a cell makes its row current before MouseDown, so that
    // whatever MouseDown opens acts on the row under the pointer.
    if (event->button() == Qt::RightButton && pressed.isValid())
        setCurrentIndex(pressed);
    emitMouseDown(viewport(), event);
    // A click beside the cells leaves the current row where it was, highlighted,
    // so that the user sees which row the menu acts on.
    if (event->button() != Qt::RightButton && pressed.isValid())
        QTableView::mousePressEvent(event);
    else
        event->accept();
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

// The header row is part of the grid: presses raise MouseDown there as on the
// cells. A left double click away from a border raises DblClick through the
// header; other buttons' double clicks neither do nor fit a column.
bool FlexGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            emitMouseDown(horizontalHeader()->viewport(), static_cast<QMouseEvent *>(event));
        else if (event->type() == QEvent::MouseButtonDblClick
                 && static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

// The context-menu key and Shift+F10 are the keyboard's right click: they press
// the right button on the current cell, so that whatever a right click opens can
// be reached without a mouse. Mouse right clicks come through mousePressEvent.
void FlexGrid::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard)
        pressRightOnCurrentCell();
}

void FlexGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous); // not the table view's events, which count hidden columns
    acceptInputMethods();
    if (current.isValid() && hasFocus())
        tellAssistiveTools(QAccessible::Focus, current);
}

void FlexGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    tellAssistiveTools(QAccessible::SelectionAdd, selected.indexes().value(0));
    tellAssistiveTools(QAccessible::SelectionRemove, deselected.indexes().value(0));
}

void FlexGrid::tellAssistiveTools(QAccessible::Event type, const QModelIndex &index)
{
    if (!QAccessible::isActive() || !index.isValid())
        return;
    const int child = GridAccessible::childIndex(this, index.row() + 1, shownColumn(index.column()));
    if (child < 0)
        return;
    QAccessibleEvent event(this, type);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void FlexGrid::pressRightOnCurrentCell()
{
    const QRect cell = visualRect(currentIndex());
    const QPoint atViewport = cell.isValid() ? cell.center() : QPoint(0, 0);
    emitMouseDownAt(buttonCode(Qt::RightButton), 0, viewport()->mapTo(this, atViewport));
}

void FlexGrid::emitMouseDown(const QWidget *source, const QMouseEvent *event)
{
    emitMouseDownAt(buttonCode(event->button()), shiftCode(event->modifiers()),
                    source->mapTo(this, event->position().toPoint()));
}

void FlexGrid::emitMouseDownAt(qint16 button, qint16 shift, QPoint atGrid)
{
    emit mouseDown(button, shift, float(forms::pixelsToTwipsX(atGrid.x())), float(forms::pixelsToTwipsY(atGrid.y())));
}

} // namespace flexgrid
