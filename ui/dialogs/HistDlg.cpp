#include "dialogs/HistDlg.h"

CHistDlg::CHistDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CHistDlg"));
    setWindowTitle(QStringLiteral("历史收发信息查询"));
}
