#include "dialogs/HubKeepFile.h"

CHubKeepFile::CHubKeepFile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CHubKeepFile"));
    setWindowTitle(QStringLiteral("配置主站保留文件选项"));
}
