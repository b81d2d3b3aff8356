// Where the focus is when each dialog opens: the first field in the order the
// dialog is read, whatever order its parts were made in.
#include <QPointer>
#include <functional>
#include <memory>

#include "config/AdvPropPage.h"
#include "config/AdvnDlg.h"
#include "config/ConfigPropSheet.h"
#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "config/RulePropPage.h"
#include "ConfigFixture.h"
#include "dialogs/DlgShowUserInfo.h"
#include "dialogs/HistDlg.h"
#include "dialogs/HubKeepFile.h"
#include "dialogs/ManualCompress.h"
#include "dialogs/ManualSendFile.h"
#include "dialogs/ReDownloadFileDlg.h"
#include "login/CertDlg.h"
#include "login/KeyDlg.h"

using namespace uitest;

namespace {

class OpeningFocusTest : public ConfigFixture {
protected:
    void SetUp() override {
        folder.WriteConfig("A1", {7015}, "LinkUsers=B2\nAdvnTypes=日报\n");
        testing_support::WriteFile(CfgFile("detail.ini"), "[B2]\nUserName=乙站\nSendPath=/o/B2\nRecvPath=/i/B2\n");
        testing_support::WriteFile(CfgFile("advn.ini"), "[日报]\nSendPath=/o/d\nRecvPath=/i/d\nLinkUsers=B2\n");
        LoadEngine();
        OpenSheet();
    }

    // The object name of the widget with the focus once the dialog is up; its
    // picture is saved.
    QString FocusOf(QDialog* dialog, const QString& picture) {
        QPointer<QDialog> guard(dialog);
        dialog->show();
        dialog->activateWindow();
        const bool focused = WaitFor([&] { return guard && guard->isActiveWindow() && guard->focusWidget(); });
        if (!guard) return QStringLiteral("<closed>");
        if (!focused) return QStringLiteral("<no focus>");
        SavePicture(dialog, TestName() + QStringLiteral("-") + picture);
        return guard->focusWidget()->objectName();
    }
};

}  // namespace

// A dialog built on a shared base (the contact and business-type dialogs make
// their folder panels first) or with a navigation beside its pages (the sheet)
// still opens in its first field.
TEST_F(OpeningFocusTest, EveryDialogOpensInItsFirstField) {
    const struct {
        const char* picture;
        std::function<QDialog*()> make;
        const char* focus;
    } dialogs[] = {
        {"contact", [&] { return new CDetailDlg(sheet.get(), sheet->ContactPage(), -1); }, "UserIdEdit"},
        {"contact-modify", [&] { return new CDetailDlg(sheet.get(), sheet->ContactPage(), 0); }, "UserIdEdit"},
        {"business-type", [&] { return new CAdvnDlg(sheet.get(), sheet->BusinessTypePage(), -1); }, "AdvnNameEdit"},
        {"default-rules", [&] { return new CRulePropPage(sheet.get(), sheet->ContactPage()); }, "SendRuleEdit"},
        {"sheet", [] { return new CConfigPropSheet(QStringLiteral("参数配置"), nullptr); }, "UserIdEdit"},
        {"manual-send", [] { return new ManualSendFile; }, "DirTree"},
        {"manual-compress", [] { return new ManualCompress(ManualCompress::kCompress); }, "DirTree"},
        {"history", [] { return new CHistDlg; }, "DateEdit"},
        {"keep-files", [] { return new CHubKeepFile; }, "KeepCheck"},
        {"redownload", [] { return new CReDownloadFileDlg; }, "UserEdit"},
        {"hub-resources", [] { return new CDlgShowUserInfo({}); }, "SpeedLine"},
        {"certificate", [] { return new CCertDlg({"soft", "token"}); }, "CertList"},
        {"password", [] { return new CKeyDlg(QStringLiteral("系统密码")); }, "SecretEdit"},
    };
    for (const auto& d : dialogs) {
        std::unique_ptr<QDialog> dialog(d.make());
        EXPECT_EQ(FocusOf(dialog.get(), QString::fromLatin1(d.picture)), QString::fromLatin1(d.focus)) << d.picture;
    }
}
