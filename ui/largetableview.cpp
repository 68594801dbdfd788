/*
 * Gives LargeTableView an accessible table whose children are the column headers and the cells of
 * the rows on screen, while the table interface reaches the whole model. A factory installed by
 * the first view makes a TableAccessible for each view. It creates a CellAccessible when a cell is
 * first asked for, registers it with QAccessible and holds at most CachedCells of their ids,
 * letting the least recently used go. Each CellAccessible holds only the view and its row and
 * column and reads the model on every call. The view's overrides fetch a growing model's end on
 * Ctrl+End, keep rows on screen steady when rows are inserted above, and report focus by child
 * index.
 */
#include "ui/largetableview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

namespace {

// Declared early because CellAccessible::columnHeaderCells, defined after both classes, casts to
// it.
class TableAccessible;

// One cell (row >= 0) or column header (row -1) of a LargeTableView. It
// keeps its place, not the value, and reads the model when asked.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    CellAccessible(LargeTableView *view, int row, int column) : m_view(view), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        // The QPointer becomes null once the view is destroyed. Row -1 passes because it stands
        // for the header; a negative column never occurs, since cell() refuses one.
        return m_view && m_view->model() && m_row < m_view->model()->rowCount()
            && m_column < m_view->model()->columnCount();
    }
    // No QObject of its own: the interface is tied to the view only through m_view.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        QAbstractItemModel *model = m_view->model();
        // Headers read headerData and cells read data, both with the default display role.
        if (m_row < 0)
            return model->headerData(m_column, Qt::Horizontal).toString();
        return model->data(model->index(m_row, m_column)).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        QRect r;
        QWidget *area = m_view->viewport();
        // A header's rect is in header coordinates, with its horizontal scroll taken in through
        // sectionViewportPosition; a cell's comes from visualRect in viewport coordinates.
        if (m_row < 0) {
            QHeaderView *header = m_view->horizontalHeader();
            area = header;
            r = QRect(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                      header->height());
        } else {
            r = m_view->visualRect(m_view->model()->index(m_row, m_column));
        }
        // Accessibility rects are in screen coordinates, so the rect is moved by the global
        // position of the widget it was measured in.
        return r.translated(area->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        // Headers always count as shown. Example: first shown row 100 with 20 rows shown makes
        // rows 100 to 119 visible.
        const bool rowShown = m_row < 0
            || (m_row >= m_view->firstShownRow() && m_row < m_view->firstShownRow() + m_view->shownRows());
        st.invisible = !rowShown || m_view->isColumnHidden(m_column);
        if (m_row >= 0) {
            const QModelIndex index = m_view->model()->index(m_row, m_column);
            st.selectable = true;
            st.focusable = true;
            st.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(index);
            st.focused = m_view->currentIndex() == index;
        }
        st.readOnly = true;
        return st;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this)
                                                       : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // indexOfChild compares this against the table it was asked on, so a cell from another view's
    // table gives -1.
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<LargeTableView> m_view;
    int m_row;
    int m_column;
};

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TableAccessible(LargeTableView *view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TableAccessible() override { forget(); }

    LargeTableView *view() const { return static_cast<LargeTableView *>(widget()); }

    // The cell's interface, made when first asked for; the oldest is let
    // go when more than LargeTableView::CachedCells are held.
    QAccessibleInterface *cell(int row, int column)
    {
        QAbstractItemModel *model = view()->model();
        // Row -1 is let through for the column headers; anything out of the model's range gives no
        // interface.
        if (!model || row < -1 || row >= model->rowCount() || column < 0 || column >= model->columnCount())
            return nullptr;
        // The row is stored plus one so the header row -1 becomes 0; row 4, column 2 gives the key
        // (5 << 32) | 2.
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        const auto held = m_cells.constFind(key);
        if (held != m_cells.cend()) {
            // A hit moves its key to the end, so m_order runs from least to most recently used.
            m_order.removeOne(key);
            m_order.append(key);
            return QAccessible::accessibleInterface(*held);
        }
        auto *made = new CellAccessible(view(), row, column);
        // QAccessible owns the registered interface from here; it goes only through
        // deleteAccessibleInterface on its id.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
        m_order.append(key);
        // Eviction takes from the front, the oldest use. The cell just made sits at the end, so it
        // is never the one evicted while CachedCells is above zero.
        while (m_order.size() > LargeTableView::CachedCells)
            QAccessible::deleteAccessibleInterface(m_cells.take(m_order.takeFirst()));
        return made;
    }

    void forget()
    {
        // Called from the destructor and on each model change, so no cell interface outlives its
        // table or keeps a place in an old model.
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
        m_order.clear();
    }

    int columns() const { return view()->model() ? view()->model()->columnCount() : 0; }

    // Children: the column headers, then the cells of the rows on screen.
    int childCount() const override
    {
        const int cols = columns();
        // Example: 5 columns with 20 rows on screen gives 5 + 100 = 105 children; a model with no
        // columns has none, not even headers.
        return cols == 0 ? 0 : cols + view()->shownRows() * cols;
    }
    QAccessibleInterface *child(int index) const override
    {
        const int cols = columns();
        if (index < 0 || cols == 0 || index >= childCount())
            return nullptr;
        auto *self = const_cast<TableAccessible *>(this);
        if (index < cols)
            return self->cell(-1, index);
        index -= cols;
        // Example: with 5 columns, child 12 becomes 7 after the headers, which is row
        // firstShownRow() + 1, column 2.
        return self->cell(view()->firstShownRow() + index / cols, index % cols);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessibleTableCellInterface *cell =
            child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        if (!cell || cell->table() != this)
            return -1;
        // A cell off screen gets -1 from childIndex, as it is not a child.
        return childIndex(cell->rowIndex(), cell->columnIndex());
    }
    int childIndex(int row, int column) const
    {
        const int cols = columns();
        if (row < 0)
            return column;
        // Example: first shown row 100, row 103, column 2, 5 columns gives 5 + 3 * 5 + 2 = 22.
        const int shown = row - view()->firstShownRow();
        if (shown < 0 || shown >= view()->shownRows())
            return -1;
        return cols + shown * cols + column;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates; indexAt wants viewport ones.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        if (!index.isValid())
            return nullptr;
        return const_cast<TableAccessible *>(this)->cell(index.row(), index.column());
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        if (!current.isValid())
            return nullptr;
        return const_cast<TableAccessible *>(this)->cell(current.row(), current.column());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The table interface: the whole model.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Headers are children only: the table interface addresses body cells from row 0.
        return row < 0 ? nullptr : const_cast<TableAccessible *>(this)->cell(row, column);
    }
    int columnCount() const override { return columns(); }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QString columnDescription(int column) const override
    {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    // The count is taken by building the list, which makes an interface for each selected cell.
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        if (!view()->selectionModel())
            return cells;
        for (const QModelIndex &index : view()->selectionModel()->selectedIndexes())
            cells << const_cast<TableAccessible *>(this)->cell(index.row(), index.column());
        return cells;
    }
    // Whole rows and columns are neither reported as selected nor selectable through this
    // interface; only cells are reported.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Any model change drops every cached cell, as their rows and columns may now mean other data.
    void modelChange(QAccessibleTableModelChangeEvent *) override { forget(); }

private:
    QHash<quint64, QAccessible::Id> m_cells;
    QList<quint64> m_order;
};

QList<QAccessibleInterface *> CellAccessible::columnHeaderCells() const
{
    if (m_row < 0 || !m_view)
        return {};
    // The view's interface is the TableAccessible that makeAccessible made for it.
    auto *table = static_cast<TableAccessible *>(QAccessible::queryAccessibleInterface(m_view));
    return {table->cell(-1, m_column)};
}

QAccessibleInterface *makeAccessible(const QString &, QObject *object)
{
    // Any other object gets nullptr, leaving it to the other factories and Qt's own interfaces.
    if (auto *view = qobject_cast<LargeTableView *>(object))
        return new TableAccessible(view);
    return nullptr;
}

} // namespace

LargeTableView::LargeTableView(QWidget *parent) : QTableView(parent)
{
    // The static runs its initializer once, so the factory is installed by the first view and
    // never again.
    static const bool installed = [] {
        QAccessible::installFactory(makeAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

int LargeTableView::firstShownRow() const
{
    // rowAt gives -1 when no row is at the top, such as for an empty model; that is treated as row
    // 0.
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

int LargeTableView::shownRows() const
{
    if (!model() || model()->rowCount() == 0)
        return 0;
    const int first = firstShownRow();
    // rowAt is -1 when the rows end above the viewport's bottom edge; then the model's last row
    // closes the range. Example: 30 rows with row 25 first gives rows 25 to 29, so 5.
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model()->rowCount() - 1;
    return last - first + 1;
}

QModelIndex LargeTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    bool atEnd = false;
    // fetchEnd is looked up by its signature in the model's meta-object, so only a model that
    // declares it invokable takes this path.
    if (action == MoveEnd && (modifiers & Qt::ControlModifier) && model()
        && model()->metaObject()->indexOfMethod("fetchEnd()") >= 0) {
        // The model may drop the rows the cursor was on to make room for
        // its last ones: the cursor goes to the last row in its column.
        const int column = currentIndex().column();
        // The direct connection runs fetchEnd now and stores its bool result in atEnd.
        QMetaObject::invokeMethod(model(), "fetchEnd", Qt::DirectConnection, Q_RETURN_ARG(bool, atEnd));
        const int rows = model()->rowCount(rootIndex());
        // When the rows under the cursor were dropped the current index is no longer valid, so the
        // column taken before the call decides where the cursor lands.
        if (!currentIndex().isValid() && column >= 0 && rows > 0)
            return model()->index(rows - 1, column, rootIndex());
    }
    // Also reached when fetchEnd returned false, so the remaining rows are fetched one batch at a
    // time.
    if (!atEnd && action == MoveEnd && (modifiers & Qt::ControlModifier) && model()) {
        // Each fetch learns more rows; a model whose fetches keep failing
        // is given up on after a few that learned nothing.
        int idle = 0;
        while (model()->canFetchMore(rootIndex()) && idle < MaxIdleFetches) {
            const int rows = model()->rowCount(rootIndex());
            model()->fetchMore(rootIndex());
            // The idle count restarts after any fetch that added rows; 64 fetches in a row that
            // add nothing end the loop.
            idle = model()->rowCount(rootIndex()) == rows ? idle + 1 : 0;
        }
    }
    // The base class then moves to the last row loaded so far.
    return QTableView::moveCursor(action, modifiers);
}

void LargeTableView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    const int shownFirst = firstShownRow();
    // Decided before the base call changes the layout: top-level rows only, with rows after the
    // inserted block, starting at or above the first row shown, and with a row actually at the
    // top.
    const bool above = !parent.isValid() && model() && model()->rowCount() > end + 1 && start <= shownFirst
                       && rowAt(0) >= 0;
    QTableView::rowsInserted(parent, start, end);
    if (!above)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int rows = end - start + 1;
    // Per item the scroll bar counts rows; per pixel it counts the rows times the default section
    // height, so 10 rows of 24 pixels move it 240.
    const int step = verticalScrollMode() == ScrollPerItem ? rows : rows * verticalHeader()->defaultSectionSize();
    // The scroll bar's range must include the new rows first, or setValue would be clamped to the
    // old maximum.
    updateGeometries();
    bar->setValue(bar->value() + step);
}

void LargeTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The base class scrolls to the cell first, so it is among the
    // children when the event names it.
    QAbstractItemView::currentChanged(current, previous);
    // No event is built while no assistive client is listening or the cursor is on no cell.
    if (!QAccessible::isActive() || !current.isValid())
        return;
    auto *table = static_cast<TableAccessible *>(QAccessible::queryAccessibleInterface(this));
    if (!table)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    const int child = table->childIndex(current.row(), current.column());
    // A current cell off screen is no child, so the event names the table alone.
    if (child >= 0)
        event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void LargeTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // One cell at most is selected; the focus event tells about it.
    QAbstractItemView::selectionChanged(selected, deselected);
}
