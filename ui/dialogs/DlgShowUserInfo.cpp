#include "dialogs/DlgShowUserInfo.h"

CDlgShowUserInfo::CDlgShowUserInfo(std::vector<StationEntry>, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDlgShowUserInfo"));
    setWindowTitle(QStringLiteral("主站配置资源"));
}
