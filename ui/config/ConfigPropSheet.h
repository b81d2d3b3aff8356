#pragma once
// "参数配置": the one place where the station's configuration is edited. Three
// pages (general, contacts, business types) chosen from an icon list, working on
// a copy of the configuration taken when the sheet is built; OK checks the
// general page and writes config.ini, detail.ini and advn.ini through the
// engine's writers. The running engine keeps its configuration until the program
// starts again.
//
// The copy is read from the three files with the engine's readers, not taken
// from the engine's records: after an OK from the menu the files hold a newer
// configuration than the engine runs with, and a second OK in the same run must
// not put the older one back. (The engine's contacts also carry scan state that
// the scan thread writes while the sheet is open.)
#include <QDialog>
#include <string>
#include <vector>

#include "engine/config/AdvnInfo.h"
#include "engine/config/ConfigFiles.h"
#include "engine/config/FolderLayout.h"
#include "engine/config/LinkUserInfo.h"
#include "engine/config/StationConfig.h"

class QDialogButtonBox;
class QListWidget;
class QStackedWidget;
class CTransferContext;
class CConfigPage;
class CCommPropPage;
class CDetailPropPage;
class CAdvPropPage;

class CConfigPropSheet : public QDialog {
    Q_OBJECT

public:
    // Builds the sheet on the first page and takes its copy of the configuration
    // of the station g_context runs in.
    CConfigPropSheet(const QString& caption, QWidget* parent);
    ~CConfigPropSheet() override;

    // Fills the working copy from the three files of the engine's folders and
    // notes the station id the engine runs with.
    void LoadFromEngine(const CTransferContext& engine);

    // The writers, each replacing its file whole; false (logged) when that failed.
    bool WriteConfigIni();
    bool WriteDetailIni();
    bool WriteAdvnIni();

    CCommPropPage* GeneralPage() const { return m_general; }
    CDetailPropPage* ContactPage() const { return m_detail; }
    CAdvPropPage* BusinessTypePage() const { return m_advn; }
    QListWidget* PageList() const { return m_pageList; }
    QStackedWidget* Pages() const { return m_pages; }
    // Shows page index (0 general, 1 contacts, 2 business types), setting it up
    // when it is shown for the first time.
    void SetActivePage(int index);
    int ActivePage() const;

    // The station id the engine runs with (the general page warns when it changes).
    const std::string& RunningUserId() const { return m_runningUserId; }

    // The working copy.
    StationConfig m_config;
    std::vector<CLinkUserInfo> m_contacts;
    std::vector<CAdvnInfo> m_advnTypes;
    // Which parts the writers rewrite: the contact page or the business-type page
    // was shown, or the default rules were copied into every contact.
    int m_bContactsChanged = 0;
    int m_bAdvnChanged = 0;
    int m_bDefaultRuleApplied = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnOk();
    void OnCancel();
    // The cancel question every page asks; true when the sheet may close.
    bool OnQueryCancel();
    ConfigChangeFlags Flags() const;

    QListWidget* m_pageList;
    QStackedWidget* m_pages;
    QDialogButtonBox* m_buttons;
    CCommPropPage* m_general;
    CDetailPropPage* m_detail;
    CAdvPropPage* m_advn;
    std::vector<CConfigPage*> m_pageObjects;
    FolderLayout m_layout;
    std::string m_runningUserId;
};
