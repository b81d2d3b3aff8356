#pragma once
// "主站配置资源": the hub's limits as the engine last heard them, and the list of
// stations the hub last sent (user.dat).
#include <QDialog>
#include <vector>

#include "engine/wire/HubPackets.h"

class QLineEdit;
class QTableWidget;

class CDlgShowUserInfo : public QDialog {
    Q_OBJECT

public:
    CDlgShowUserInfo(std::vector<StationEntry> entries, QWidget* parent = nullptr);

    QTableWidget* Stations() const { return m_stations; }
    // The three lines: speeds, peers, days the hub keeps files.
    QString Line(int index) const;

private:
    QLineEdit* AddLine(const QString& text, const char* name);

    std::vector<QLineEdit*> m_lines;
    QTableWidget* m_stations = nullptr;
};
