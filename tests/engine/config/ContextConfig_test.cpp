// The engine object loading its configuration from the folder layout of an
// installation, as the start-up does.
#include <gtest/gtest.h>

#include "engine/TransferContext.h"
#include "support/TestSupport.h"
#include "tests/engine/MainLogCapture.h"

using testing_support::WriteFile;

TEST(FolderLayout, LogCfgAndHubAreSiblingsOfTheProgramFolder) {
    // The trailing slash is dropped. The log, cfg and HUB folders sit beside the program folder
    // under its parent, and the ini paths sit in cfg.
    FolderLayout layout("/opt/mirvo/bin/");
    EXPECT_EQ(layout.ProgramDir(), "/opt/mirvo/bin");
    EXPECT_EQ(layout.LogDir(), "/opt/mirvo/log");
    EXPECT_EQ(layout.CfgDir(), "/opt/mirvo/cfg");
    EXPECT_EQ(layout.HubDir(), "/opt/mirvo/HUB");
    EXPECT_EQ(layout.AdvnIni(), "/opt/mirvo/cfg/advn.ini");
    // A program folder right under the root has an empty parent: the root holds them.
    EXPECT_EQ(FolderLayout("/mirvo").LogDir(), "/log");
    // A program folder of "/" also puts its siblings under the root.
    EXPECT_EQ(FolderLayout("/").HubDir(), "/HUB");
}

TEST(ContextConfig, StartUpLoadsTheThreeFilesAndBuildsTheWorkingList) {
    MainLogCapture log;
    CTransferContext context;
    // MainLogCapture supplies a scratch installation, and CreateLogAndCfgDirs must run before any
    // file is written into cfg.
    context.SetProgramDir(log.Home().ProgramDir());
    const FolderLayout layout = context.Layout();
    ASSERT_TRUE(layout.CreateLogAndCfgDirs());
    EXPECT_EQ(layout.CfgDir(), log.Home().Root() + "/cfg");
    WriteFile(layout.ConfigIni(), "[CONFIG]\nUSERID=k0001\nLinkUsers=k0002,k0003\nAdvnTypes=报表,空\n");
    WriteFile(layout.DetailIni(), "[k0002]\nUserName=上海分行\nSendPath=/out/k0002\n[k0003]\nUserName=深圳\n");
    WriteFile(layout.AdvnIni(), "[报表]\nSendPath=/out/<USERNAME>\nLinkUsers=k0002,k0003\n");

    // Each reader returns 0 on success. config.ini goes first because its lists choose the
    // sections the other two readers load.
    ASSERT_EQ(context.ReadConfigIni(layout.ConfigIni()), 0);
    ASSERT_EQ(context.ReadDetailIni(layout.DetailIni()), 0);
    ASSERT_EQ(context.ReadAdvnIni(layout.AdvnIni()), 0);
    // Builds m_advnWork with one entry per linked contact, <USERNAME> replaced by that contact's
    // name. So 报表 with two contacts gives two entries, and 空, with no section and no contacts,
    // still gives one.
    context.ExpandAdvnPathRules();

    EXPECT_EQ(context.m_config.USERID, "k0001");
    ASSERT_EQ(context.m_linkUsers.size(), 2u);
    // FindLinkUser returns a pointer to the element inside m_linkUsers, or nullptr for an unknown
    // id.
    ASSERT_EQ(context.FindLinkUser("k0003"), &context.m_linkUsers[1]);
    EXPECT_EQ(context.FindLinkUser("k0003")->UserName, "深圳");
    EXPECT_EQ(context.FindLinkUser("k9999"), nullptr);
    ASSERT_EQ(context.m_advnInfos.size(), 2u);
    EXPECT_EQ(context.FindAdvnInfo("报表"), &context.m_advnInfos[0]);
    // A listed type without a section gets default values, such as SendScanFreq 1.
    EXPECT_EQ(context.FindAdvnInfo("空")->SendScanFreq, 1);

    ASSERT_EQ(context.m_advnWork.size(), 3u);
    EXPECT_EQ(context.m_advnWork[0].SendPath, "/out/上海分行");
    EXPECT_EQ(context.m_advnWork[1].SendPath, "/out/深圳");
    EXPECT_EQ(context.m_advnWork[2].AdvnName, "空");

    // Built again, not appended to.
    context.ExpandAdvnPathRules();
    EXPECT_EQ(context.m_advnWork.size(), 3u);

    // Reading again replaces the records and the maps.
    WriteFile(layout.ConfigIni(), "[CONFIG]\nUSERID=k0001\nLinkUsers=k0003\n");
    context.ReadConfigIni(layout.ConfigIni());
    context.ReadDetailIni(layout.DetailIni());
    context.ReadAdvnIni(layout.AdvnIni());
    ASSERT_EQ(context.m_linkUsers.size(), 1u);
    EXPECT_EQ(context.FindLinkUser("k0002"), nullptr);
    EXPECT_EQ(context.FindLinkUser("k0003"), &context.m_linkUsers[0]);
    // AdvnTypes is absent from the new config.ini, so no types are read and the name map is
    // emptied too.
    EXPECT_TRUE(context.m_advnInfos.empty());
    EXPECT_TRUE(context.m_advnMap.empty());
}
