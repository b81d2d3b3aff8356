#pragma once
// The station side of the station tests: an engine with its three worker threads
// (message, data, send-data) over a StationLink to the test hub, started in the
// order the program starts them and stopped the way it stops them. What differs
// between the tests (the station id, the clock, today's task databases, the
// contacts, the program folder) comes in as options.
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ThreadBase.h"
#include "engine/TransferContext.h"
#include "engine/config/LinkUserInfo.h"
#include "station/StationLink.h"

class StationUnderTest {
public:
    struct Options {
        std::string programDir{};
        std::string userId = "A1";
        // The engine's clock, and the task databases' when they are opened; null
        // leaves the system's.
        CTransferContext::Clock clock = nullptr;
        // Opens today's send and receive task databases (g_sendTasks, g_recvTasks).
        bool openTaskDatabases = false;
        // The station's contacts, known to the engine by id.
        std::vector<CLinkUserInfo> contacts{};
    };

    // Logs on with the password "sys-pass" and paces nothing (pacing is the packet
    // layer's test). Failures to start are test failures.
    StationUnderTest(const Options& options, SSL_CTX* tls);
    ~StationUnderTest();
    StationUnderTest(const StationUnderTest&) = delete;
    StationUnderTest& operator=(const StationUnderTest&) = delete;

    // What the frame does before every connection: the transfers of the last link
    // are gone, and the tasks they were carrying go back to waiting.
    void Connect(uint16_t port);
    // Starts the send-folder scan thread, which scans while the link is up.
    void StartScanning();

    CTransferContext engine;
    StationLink link;
    std::vector<std::unique_ptr<ThreadBase>> threads;

private:
    const Options m_options;
};
