#pragma once
// "证书选择": soft encryption or one of the token certificates.
#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

class CCertDlg : public QDialog {
    Q_OBJECT

public:
    CCertDlg(std::vector<std::string> names, QWidget* parent = nullptr);

    // The chosen position: 0 soft encryption, i > 0 the certificate names[i - 1].
    int m_nChoice = 0;
    uint8_t m_bCancelled = 0;
    QListWidget* List() const { return m_list; }

    void accept() override;
    void reject() override;

private:
    std::vector<std::string> m_names;
    QListWidget* m_list;
};
