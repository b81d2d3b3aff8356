#pragma once
// The engine's three worker threads. Each runs until the engine's m_running flag
// is cleared, testing it at the top of every pass and waiting at most 20 ms at a
// time, so clearing the flag ends every loop within one pass.
//
//   message thread    control packets of m_msgQueue, one per signal or idle pass
//   data thread       frames received bytes once the station is registered and
//                     handles data packets of m_dataQueue, up to 1024 a pass
//   send-data thread  sends blocks of the active send transfers, up to 1024 a
//                     pass, holding back while 20 MiB wait unsent in the socket;
//                     blocks to deflate are read ahead into its BlockEncoder
//   word thread       says the words of the word queue (engine/wire/WordQueue.h)
//                     to the hub, paced, while the station is registered
#include <cstdint>
#include <functional>

#include "engine/ThreadBase.h"

class CTransferContext;

class MessageProcessThread : public ThreadBase {
public:
    explicit MessageProcessThread(CTransferContext* context) : m_context(context) {}
    ~MessageProcessThread() override;
    int Run() override;
    // Takes one packet of m_msgQueue, checks it and dispatches it. 0, or -1 when
    // the queue gave nothing.
    int ProcessMessage();

private:
    CTransferContext* m_context;
};

class DataProcessThread : public ThreadBase {
public:
    static constexpr int kMaxPacketsPerPass = 1024;

    explicit DataProcessThread(CTransferContext* context) : m_context(context) {}
    ~DataProcessThread() override;
    int Run() override;
    // Handles up to kMaxPacketsPerPass packets of m_dataQueue. 0, or -1 when the
    // queue gave nothing while it said it held some.
    int DrainDataQueue();

private:
    CTransferContext* m_context;
};

class SendDataThread : public ThreadBase {
public:
    static constexpr int kMaxBlocksPerPass = 1024;
    // Unsent bytes in the socket at which no more blocks are handed over.
    static constexpr int kSendBacklogLimit = 20971520;

    explicit SendDataThread(CTransferContext* context) : m_context(context) {}
    ~SendDataThread() override;
    int Run() override;
    // One pass of block sending: while fewer than kMaxBlocksPerPass blocks went
    // out and the link is normal, waits 1 ms while the socket holds
    // kSendBacklogLimit unsent bytes or more, else calls sendNextBlock, which sends
    // the next block of the next active transfer and returns whether a transfer is
    // still active (false ends the pass). Returns the blocks sent.
    int SendBlocks(const std::function<bool()>& sendNextBlock);

private:
    CTransferContext* m_context;
};

class WordSendThread : public ThreadBase {
public:
    explicit WordSendThread(CTransferContext* context) : m_context(context) {}
    ~WordSendThread() override;
    int Run() override;

private:
    CTransferContext* m_context;
};
