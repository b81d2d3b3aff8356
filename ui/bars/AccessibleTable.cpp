/*
 * Replaces Qt's interface for marked table views with CellTable, which shows the view as a flat
 * table of cells numbered row * columns + column. Cells and column titles are registered with
 * QAccessible and cached by that number and by column, so an assistive program gets the same
 * interface each time. A cached cell whose persistent index has moved with inserted or removed
 * rows is deleted and made afresh on its next request. ReadAsTableOfCells installs the factory and
 * marks a view, and TellOfCell sends events that name a cell by the same child number.
 */
#include "bars/AccessibleTable.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWindow>
#include <unordered_map>
#include <vector>

namespace {

QRect ToGlobal(const QWidget* widget, const QRect& local) {
    // mapToGlobal moves the corner; the size carries over unchanged.
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// Common ground of the cells and the column titles: no children, text only.
class LeafInterface : public QAccessibleInterface {
public:
    explicit LeafInterface(QTableView* view) : m_view(view) {}

    // There is no QObject of its own: the interface reaches the view only through m_view.
    QObject* object() const override { return nullptr; }
    // It uses the top-level window's handle, since the view itself may have no native window.
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // The parent is whatever interface the view has, which is CellTable when the view is marked.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The text is read-only.
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // The pointer is guarded, so a cell outliving its view reads as invalid instead of touching a
    // deleted widget.
    QPointer<QTableView> m_view;
};

// A column's title, as the cells of the column name it.
class ColumnTitle : public LeafInterface {
public:
    ColumnTitle(QTableView* view, int column) : LeafInterface(view), m_column(column) {}

    // A column removed since the title was made leaves it invalid, so it answers with empty text
    // and an empty rect.
    bool isValid() const override { return m_view && m_column < m_view->model()->columnCount(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return QString();
        return m_view->model()->headerData(m_column, Qt::Horizontal).toString();
    }
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QHeaderView* header = m_view->horizontalHeader();
        // sectionViewportPosition is relative to the header's viewport, so the rect follows the
        // column as the header scrolls.
        return ToGlobal(header, QRect(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                                      header->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // An invalid or hidden title reports only invisible, with every other state flag clear.
        state.invisible = !isValid() || m_view->horizontalHeader()->isHidden();
        return state;
    }

private:
    int m_column;
};

class CellTable;

// One cell: its text, place and selection, its column's title.
class TableCell : public LeafInterface, public QAccessibleTableCellInterface {
public:
    // QPersistentModelIndex follows the item when rows are inserted or removed, and becomes
    // invalid when the item itself is removed.
    TableCell(QTableView* view, const QModelIndex& index) : LeafInterface(view), m_index(index) {}

    // The cell still stands where it was made for (rows before it come and go).
    bool IsAt(int row, int column) const { return m_index.row() == row && m_index.column() == column; }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QString text(QAccessible::Text t) const override {
        // Only the name carries text; the description, value and other texts read empty.
        return isValid() && t == QAccessible::Name ? m_index.data(Qt::DisplayRole).toString() : QString();
    }
    QRect rect() const override {
        return isValid() ? ToGlobal(m_view->viewport(), m_view->visualRect(m_index)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invisible = true;
            return state;
        }
        state.selectable = true;
        state.multiSelectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // A cell is focused only when the view has keyboard focus and the cell is its current
        // index; the current cell of an unfocused view is not.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == QModelIndex(m_index);
        // A cell scrolled out of the viewport reads invisible, though it still exists.
        state.invisible = !m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // Only the table-cell interface is offered; every other kind yields null.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    // No spans are reported: every cell counts as one row by one column.
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPersistentModelIndex m_index;
};

// The list as a table of its cells. The cells and titles it hands out are kept
// (an assistive program holds on to them by their number) and made anew when
// rows before them came or went.
class CellTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CellTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The caches own their registrations, so each cached cell and title is removed from
    // QAccessible along with the table.
    ~CellTable() override {
        for (const auto& entry : m_cells) QAccessible::deleteAccessibleInterface(entry.second);
        for (QAccessible::Id id : m_titles) QAccessible::deleteAccessibleInterface(id);
    }

    QTableView* View() const { return static_cast<QTableView*>(widget()); }

    QAccessibleInterface* Title(int column) const {
        if (column < 0 || column >= columnCount()) return nullptr;
        // The title cache grows on demand, with 0 marking a column not yet asked for.
        if (static_cast<int>(m_titles.size()) <= column) m_titles.resize(static_cast<size_t>(column) + 1, 0);
        QAccessible::Id& id = m_titles[static_cast<size_t>(column)];
        if (id == 0) id = QAccessible::registerAccessibleInterface(new ColumnTitle(View(), column));
        return QAccessible::accessibleInterface(id);
    }

    // --- the widget's tree: the cells are its only children -------------------------
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        // With no columns there are no cells, and this check also keeps index / columns from
        // dividing by zero.
        if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
        // Children run row by row: with 4 columns, child 9 is row 2, column 1.
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only a valid cell of this very table gets a number; any other interface gets -1.
        if (!child || !child->isValid() || child->role() != QAccessible::Cell || child->parent() != this) return -1;
        // tableCellInterface is non-const, hence the cast.
        auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        return cell ? cell->rowIndex() * columnCount() + cell->columnIndex() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates and is mapped into the viewport, where indexAt
        // works.
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- the table -----------------------------------------------------------------------
    QAccessibleInterface* cellAt(int row, int column) const override {
        const QModelIndex index = View()->model()->index(row, column);
        if (!index.isValid()) return nullptr;   // outside the rows: no cell, and nothing to warn of
        // The key is the child number, so child(), indexOfChild and the cache agree: row 2, column
        // 1 with 4 columns is key 9.
        const int key = row * columnCount() + column;
        auto it = m_cells.find(key);
        if (it != m_cells.end()) {
            // A registration deleted elsewhere comes back null and is replaced, like a moved cell.
            auto* cell = static_cast<TableCell*>(QAccessible::accessibleInterface(it->second));
            // The cached cell is reused only if its index still sits here; otherwise the stale
            // registration is deleted before a fresh cell takes the key.
            if (cell && cell->IsAt(row, column)) return cell;
            QAccessible::deleteAccessibleInterface(it->second);
            m_cells.erase(it);
        }
        // The cache keeps the registered id rather than the pointer, and reads the pointer back
        // through the id.
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(new TableCell(View(), index));
        m_cells.emplace(key, id);
        return QAccessible::accessibleInterface(id);
    }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // The description is the model's header text, the same text that ColumnTitle gives as its
    // name.
    QString columnDescription(int column) const override {
        return View()->model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int) const override { return QString(); }
    int columnCount() const override { return View()->model()->columnCount(); }
    int rowCount() const override { return View()->model()->rowCount(); }
    int selectedCellCount() const override { return static_cast<int>(Selected().size()); }
    int selectedColumnCount() const override { return 0; }   // the list selects rows
    // selectedRows counts only rows in which every column is selected.
    int selectedRowCount() const override { return static_cast<int>(SelectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        // Each selected index is mapped to its cached cell, so the same interfaces come back as
        // child() returns.
        for (const QModelIndex& index : Selected()) cells << cellAt(index.row(), index.column());
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QModelIndex& index : SelectedRows()) rows << index.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        // isRowSelected, under the root index, asks whether every column of the row is selected.
        return View()->selectionModel() && View()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override { return SelectRow(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return SelectRow(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // The cells check their place when they are handed out again.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QModelIndexList Selected() const {
        return View()->selectionModel() ? View()->selectionModel()->selectedIndexes() : QModelIndexList();
    }
    QModelIndexList SelectedRows() const {
        return View()->selectionModel() ? View()->selectionModel()->selectedRows() : QModelIndexList();
    }
    bool SelectRow(int row, QItemSelectionModel::SelectionFlag how) {
        // Column 0 serves as the row's anchor; a row past the model gives an invalid index and
        // false.
        const QModelIndex index = View()->model()->index(row, 0);
        if (!index.isValid() || !View()->selectionModel()) return false;
        // Rows widens the index to the whole row, so selecting row 3 selects each of its columns.
        View()->selectionModel()->select(index, how | QItemSelectionModel::Rows);
        return true;
    }

    // Both caches are mutable because cellAt and Title fill them from const methods.
    mutable std::unordered_map<int, QAccessible::Id> m_cells;   // by child number
    mutable std::vector<QAccessible::Id> m_titles;              // by column
};

QList<QAccessibleInterface*> TableCell::columnHeaderCells() const {
    // dynamic_cast is used because the view's interface may be Qt's own rather than CellTable, and
    // then no title is offered.
    auto* table = dynamic_cast<CellTable*>(parent());
    QAccessibleInterface* title = table && isValid() ? table->Title(m_index.column()) : nullptr;
    return title ? QList<QAccessibleInterface*>{title} : QList<QAccessibleInterface*>{};
}

// The views made readable carry this mark; every other object gets Qt's interface.
constexpr char kReadsAsCells[] = "readsAsTableOfCells";

QAccessibleInterface* CellTableFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QTableView*>(object);
    // An unmarked view, or any other object, gets null, so Qt's default interface answers.
    return view && view->property(kReadsAsCells).toBool() ? new CellTable(view) : nullptr;
}

}  // namespace

void ReadAsTableOfCells(QTableView* view) {
    // The factory is installed once per process, by the first view made readable.
    static const bool installed = [] {
        QAccessible::installFactory(CellTableFactory);
        return true;
    }();
    (void)installed;
    // The factory reads the mark each time it is asked, so the mark must be set before Qt next
    // builds the view's interface.
    view->setProperty(kReadsAsCells, true);
    // Qt keeps the first interface it makes for an object, and one made while
    // the view was being built (assistive technology listening) is its own.
    if (QAccessible::isActive())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(view)));
}

int CellChildIndex(const QModelIndex& index) {
    // This gives the child number CellTable uses, or -1 for an invalid index: row 0, column 3 with
    // 5 columns gives 3.
    return index.isValid() ? index.row() * index.model()->columnCount() + index.column() : -1;
}

void TellOfCell(QTableView* view, QAccessible::Event type, const QModelIndex& index) {
    // Nothing is built unless assistive technology is listening.
    if (!QAccessible::isActive() || !index.isValid()) return;
    QAccessibleEvent event(view, type);
    // The child number lets the listener fetch the cell from CellTable through child().
    event.setChild(CellChildIndex(index));
    QAccessible::updateAccessibility(&event);
}
