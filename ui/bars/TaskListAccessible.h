#pragma once
// What assistive technology (a screen reader, any AT-SPI client) reads of the
// task list: a table whose children are its cells, row by row (child i is row
// i / columns, column i % columns), each column's title reached through its
// cells.
//
// Qt's own table interface counts a header row and a header column among a
// table's children while its row and column counts leave them out, and its
// AT-SPI bridge turns a child's number back into a row and a column as if they
// were not there: a client asking about the lower rows was sent to rows the list
// does not have, and one asking an empty list for its column titles to its row
// 0, each time with a warning on stderr. Here the children, the rows and the
// columns agree, and a request outside the rows is answered with no cell.
class QModelIndex;

// Qt asks this factory for the task list's interface; installed once, by the
// first task list made.
void InstallTaskListAccessibility();

// The child number of a cell of the task list.
int TaskListChildIndex(const QModelIndex& index);
