#pragma once
// "通配符说明": the wildcards a folder rule may hold. One text and no buttons; the
// window's close button or Escape ends it.
#include <QDialog>

class CHelpDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHelpDlg(QWidget* parent);

    static QString Text();
};
