#include "dialogs/ManualSendFile.h"

ManualSendFile::ManualSendFile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ManualSendFile"));
    setWindowTitle(QStringLiteral("手工发送文件"));
}
