#pragma once
// What assistive technology (a screen reader, any AT-SPI client) reads of the
// window's lists (the task list, the log pane): a table whose children are its
// cells, row by row (child i is row i / columns, column i % columns), each
// column's title reached through its cells, no child for the corner or for a
// row's number.
//
// Qt's own table interface counts a header row and a header column among a
// table's children while its row and column counts leave them out, and its
// AT-SPI bridge turns a child's number back into a row and a column as if they
// were not there: a client asking about the lower rows was sent to rows the list
// does not have, and one asking an empty list for its column titles to its row
// 0, each time with a warning on stderr; the hidden row numbers were read as
// cells "1", "2"... Here the children, the rows and the columns agree, and a
// request outside the rows is answered with no cell.
#include <QAccessible>
#include <QItemSelection>
#include <QTableView>

// Makes the view read as a table of its cells (installs, once, the factory Qt
// asks for the views' interfaces).
void ReadAsTableOfCells(QTableView* view);

// The child number of a cell of such a view.
int CellChildIndex(const QModelIndex& index);

// Tells assistive technology of a change of the cell at index (focus,
// selection), by the view's own child numbers.
void TellOfCell(QTableView* view, QAccessible::Event type, const QModelIndex& index);

// A table view (QTableView, QTableWidget) read as a table of its cells. The
// table view's own focus and selection events name the cell by Qt's numbering,
// which counts the headers: these name it by the view's own, and the item view's
// versions are all that is wanted of them besides.
template <class View>
class CAccessibleTable : public View {
public:
    explicit CAccessibleTable(QWidget* parent = nullptr) : View(parent) { ReadAsTableOfCells(this); }
    Q_DISABLE_COPY_MOVE(CAccessibleTable)

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        TellOfCell(this, QAccessible::Focus, current);
        QAbstractItemView::currentChanged(current, previous);
    }
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        TellOfCell(this, QAccessible::SelectionAdd, selected.indexes().value(0));
        TellOfCell(this, QAccessible::SelectionRemove, deselected.indexes().value(0));
        QAbstractItemView::selectionChanged(selected, deselected);
    }
};
