/*
 * Joins a kind's own columns and the two shared runs into one column list. The order must stay the
 * one FolderRecordCells writes cells in, or cells land under the wrong headers.
 */
#include "config/FolderRecordColumns.h"

using Column = CRecordListPage::Column;

std::vector<Column> FolderRecordColumns(const OwnParts<std::vector<Column>>& own) {
    const std::vector<Column> folders = {{QStringLiteral("发送路径"), 100, false},
                                         {QStringLiteral("接收路径"), 100, false},
                                         {QStringLiteral("子目录"), 50, true},
                                         {QStringLiteral("定时扫描"), 60, true},
                                         {QStringLiteral("开始时间"), 60, false},
                                         {QStringLiteral("结束时间"), 60, false}};
    const std::vector<Column> yesterday = {{QStringLiteral("设置扫描昨天发送目录"), 50, false},
                                           {QStringLiteral("扫描时间点"), 60, false},
                                           {QStringLiteral("压缩发送文件"), 50, false}};
    std::vector<Column> columns = own.before;
    // When the between list is empty, yesterday's run follows the scan window directly.
    for (const auto* run : {&folders, &own.between, &yesterday, &own.after})
        columns.insert(columns.end(), run->begin(), run->end());
    return columns;
}
