#pragma once
// "通信参数配置", the general page: the station id, the four hub addresses, the
// backup of sent files, log clean-up, the interface program, sounds and two
// running options. Its apply checks the page and writes all three files.
#include <array>
#include <initializer_list>

#include "config/ConfigPage.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class CPathRow;

class CCommPropPage : public CConfigPage {
    Q_OBJECT

public:
    explicit CCommPropPage(CConfigPropSheet* sheet);

    // Checks the page in order; the first failure shows its box, puts the focus on
    // the control at fault and returns false. Otherwise copies the page into the
    // sheet's configuration and writes config.ini, detail.ini and advn.ini; a file
    // that cannot be written is shown and keeps the sheet open (false).
    bool OnApply();

protected:
    void OnInitDialog() override;

private:
    void BuildControls();
    // Each group makes its controls and wires its switch to the controls it
    // enables.
    QGroupBox* BuildStationGroup();
    QGroupBox* BuildAddressGroup();
    QGroupBox* BuildBackupGroup();
    QGroupBox* BuildLogGroup();
    QGroupBox* BuildInterfaceGroup();
    QGroupBox* BuildSoundGroup();
    QGroupBox* BuildOtherGroup();
    void PlaceInColumns(std::initializer_list<QGroupBox*> left, std::initializer_list<QGroupBox*> right);
    void OnAddressCheck(int n);
    void OnBackupCheck();
    void OnDealLogCheck();
    void OnCallInterfaceCheck();
    void OnPlayMusicCheck();
    bool CheckPage();
    bool CheckAddresses();
    bool CheckPathLength(CPathRow* row, const QString& message);
    void CopyToSheet();
    bool WriteFiles();

    QLineEdit* m_userId = nullptr;
    std::array<QCheckBox*, 4> m_useAddress{};
    std::array<QLineEdit*, 4> m_ipAddress{};
    std::array<QLineEdit*, 4> m_port{};
    QCheckBox* m_isBackup = nullptr;
    QCheckBox* m_isMoveBackup = nullptr;
    CPathRow* m_backupPath = nullptr;
    QCheckBox* m_isDealLog = nullptr;
    QLineEdit* m_saveLogDay = nullptr;
    QCheckBox* m_isCallInterface = nullptr;
    CPathRow* m_interfacePath = nullptr;
    QCheckBox* m_isPlayMusic = nullptr;
    CPathRow* m_successSound = nullptr;
    CPathRow* m_errorSound = nullptr;
    QCheckBox* m_isReReadEkey = nullptr;
    QCheckBox* m_isQuendaMode = nullptr;
    // Carried through unchanged: the loaded address bits beyond the four, the
    // line selection and the automatic link flag.
    int m_useIpPort = 0;
    int m_commLine = 1;
    int m_autoLink = 0;
};
