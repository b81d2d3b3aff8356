#pragma once
// A main frame started in a station folder against a test hub, with the login's
// dialogs answered: soft encryption and the hub's system password.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <memory>

#include "engine/CommandThread.h"
#include "frame/MainFrame.h"
#include "login/CertDlg.h"
#include "login/KeyDlg.h"
#include "platform/TickCount.h"
#include "support/LoginAnswer.h"
#include "support/UiHub.h"
#include "support/UiTestSupport.h"

namespace uitest {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

class FrameFixture : public ::testing::Test {
protected:
    ~FrameFixture() override {
        CloseFrame();
        platform::ReleaseTickCount();
    }

    // Answers the certificate choice with row (0: soft encryption) and the
    // password prompts with the texts given.
    void AnswerLogin(int certificateRow = 0, std::string pin = "", std::string password = UiHub::kPassword) {
        prompter.onDialog = [=](QDialog* dialog) { return AnswerLoginDialog(dialog, certificateRow, pin, password); };
    }

    CMainFrame& StartFrame() {
        frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(frame->Create());
        frame->show();   // as large as the screen's free area, as the frame makes itself
        return *frame;
    }

    // Waits for the log-on the frame queued at its start to ask its first dialog
    // (the certificate choice, refused unless the test answers it).
    void WaitForStartupLogin() {
        EXPECT_TRUE(WaitFor([this] { return !prompter.dialogs.empty(); }, kWait)) << "the start-up's log-on asked nothing";
    }

    // Waits until the window has handled the count-th close of the link. The socket
    // reports the link failed before the window hears that it closed; a reconnect
    // made in between could log on before that news arrives, and have it clear the
    // log-on.
    bool WaitForLinkClosed(size_t count) {
        return WaitFor([&] { return folder.CountLog("关闭网络连接，用户处于非注册状态") == count; }, kWait);
    }

    // Waits, without handling the window's events, until the command thread has
    // run every job posted to it so far (the window has yet to read what they
    // posted).
    bool CommandsRun() {
        CommandThread* commands = frame ? frame->Commands() : nullptr;
        return !commands ||
               testing_support::WaitUntil([commands] { return commands->Done() == commands->Posted(); }, kWait);
    }
    // The commands' jobs have run and the window has handled what they posted,
    // and so on for the jobs its handling posted in turn, until no more come.
    void SettleCommands() {
        for (int round = 0; round < 100; ++round) {
            EXPECT_TRUE(CommandsRun()) << "the command thread never got through its jobs";
            CommandThread* commands = frame ? frame->Commands() : nullptr;
            const uint64_t posted = commands ? commands->Posted() : 0;
            QCoreApplication::sendPostedEvents();
            if (!commands || commands->Posted() == posted) return;
        }
        ADD_FAILURE() << "the window kept posting commands";
    }

    // The exit question answered OK, then the shutdown.
    void CloseFrame() {
        if (!frame) return;
        auto saved = prompter.onBox;
        prompter.onBox = [](const ui::Box&) { return ui::kAnswerOk; };
        frame->close();
        prompter.onBox = saved;
        frame.reset();
    }

    StationFolder folder;
    TestPrompter prompter;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace uitest
