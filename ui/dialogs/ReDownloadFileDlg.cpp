#include "dialogs/ReDownloadFileDlg.h"

CReDownloadFileDlg::CReDownloadFileDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CReDownloadFileDlg"));
    setWindowTitle(QStringLiteral("重新下载主站文件"));
}
