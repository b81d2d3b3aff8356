#include "station/StationUnderTest.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/ScanSendPath.h"
#include "engine/WorkerThreads.h"
#include "engine/daytasks/TaskArray.h"

namespace {
constexpr TaskArray* kTaskDatabases[] = {&g_sendTasks, &g_recvTasks};
}

StationUnderTest::StationUnderTest(const Options& options, SSL_CTX* tls) : link(engine), m_options(options) {
    if (options.clock) engine.SetClock(options.clock);
    engine.SetProgramDir(options.programDir);
    engine.m_config.USERID = options.userId;
    strcpy(engine.m_systemPassword, "sys-pass");
    engine.MaxIPUpSpeed = 1 << 30;
    // The map points into the list, which stays as it is from here on.
    engine.m_linkUsers = options.contacts;
    for (CLinkUserInfo& user : engine.m_linkUsers) engine.m_linkUserMap[user.UserID] = &user;
    EXPECT_EQ(engine.InitSystemVariables(), 0);
    if (options.openTaskDatabases) {
        for (TaskArray* db : kTaskDatabases) db->SetClock(options.clock);
        EXPECT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        EXPECT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    }
    link.SetContext(tls);
    threads.push_back(std::make_unique<MessageProcessThread>(&engine));
    threads.push_back(std::make_unique<DataProcessThread>(&engine));
    threads.push_back(std::make_unique<SendDataThread>(&engine));
    threads.push_back(std::make_unique<WordSendThread>(&engine));
    for (auto& t : threads) EXPECT_EQ(t->Start(), 0);
    EXPECT_TRUE(link.Start());
}

StationUnderTest::~StationUnderTest() {
    // The data thread is asked to end and answers before the link goes; the
    // others end once m_running is cleared.
    engine.m_running.Set(0);
    engine.m_hDataProcessExitEvent->Set();
    engine.m_hDataProcessExitEventAns->Wait(10000);
    link.Close(true, 0);
    link.Shutdown();
    for (auto& t : threads) t->Join();
    engine.ShutdownCompressWorkers();
    engine.m_sendQueue.ClearAll();
    engine.m_recvQueue.ClearAll();
    // The databases are the process's: the next test's station must not see this clock.
    if (m_options.openTaskDatabases)
        for (TaskArray* db : kTaskDatabases) db->SetClock(nullptr);
}

void StationUnderTest::Connect(uint16_t port) {
    engine.m_sendQueue.ClearAll();
    engine.m_recvQueue.ClearAll();
    if (m_options.openTaskDatabases) {
        g_sendTasks.ResetTaskStates();
        g_recvTasks.ResetTaskStates();
    }
    link.ConnectToHub(port);
}

void StationUnderTest::StartScanning() {
    auto scan = std::make_unique<ScanSendPath>(engine, [this] { return link.GetLinkState() == LINK_NORMAL; });
    EXPECT_EQ(scan->Start(), 0);
    threads.push_back(std::move(scan));
}
