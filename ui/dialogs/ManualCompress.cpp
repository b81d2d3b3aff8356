#include "dialogs/ManualCompress.h"

ManualCompress::ManualCompress(int kind, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ManualCompress"));
    setWindowTitle(kind == kCompress ? QStringLiteral("手工压缩文件") : QStringLiteral("手工解压缩文件"));
}
