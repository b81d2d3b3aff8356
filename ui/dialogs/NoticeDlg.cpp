#include "dialogs/NoticeDlg.h"

CNoticeDlg::CNoticeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NoticeDlg"));
    setWindowTitle(QStringLiteral("主站通知"));
    setModal(false);
}

bool CNoticeDlg::Create() { return true; }
