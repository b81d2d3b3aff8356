#pragma once
#include <QDialog>
#include <vector>
#include "engine/wire/HubPackets.h"
class CDlgShowUserInfo : public QDialog {
    Q_OBJECT

public:
    CDlgShowUserInfo(std::vector<StationEntry> entries, QWidget* parent = nullptr);
};
