#pragma once
// What the contact page and the business-type page share: the columns of a
// record's folders and scan window and of its scan of yesterday's folder and
// compression, and the texts of their cells. Each kind puts its own columns
// before, between and after these two runs.
#include <QString>
#include <QStringList>
#include <vector>

#include "config/ConfigText.h"
#include "config/RecordListPage.h"

// A kind's own columns, or cells, around the shared runs: before the folders,
// between the scan window and yesterday's scan, after compression.
template <class List>
struct OwnParts {
    List before = {};
    List between = {};
    List after = {};
};

std::vector<CRecordListPage::Column> FolderRecordColumns(const OwnParts<std::vector<CRecordListPage::Column>>& own);

// The cells of a record under those columns. The window's times show only when
// the window is on.
template <class Record>
QStringList FolderRecordCells(const Record& r, const OwnParts<QStringList>& own) {
    QStringList cells = own.before;
    cells << ui::FromStd(r.SendPath) << ui::FromStd(r.RecvPath) << ui::YesNo(r.SubDir) << ui::YesNo(r.ScanTime)
          << (r.ScanTime ? ui::TimeText(r.BeginTime) : QString()) << (r.ScanTime ? ui::TimeText(r.EndTime) : QString());
    cells << own.between;
    cells << ui::YesNo(r.ReplaceDate) << ui::TimeText(r.ReplaceHourMinPoint) << ui::YesNo(r.Compress);
    cells << own.after;
    return cells;
}
