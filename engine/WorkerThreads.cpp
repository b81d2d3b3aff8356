/*
 * Runs the loops of the message, data, send-data and word threads over one shared
 * CTransferContext, which holds the queues, events, link state and m_running flag they all read.
 * The data thread frames received bytes into packets. The message and data threads pop packets,
 * check each into a stack buffer and dispatch it through CheckAndDispatch. The send-data thread
 * feeds blocks through a BlockEncoder it owns, and the word thread paces the word queue. Each
 * destructor joins its thread before dropping the context pointer, so the context must outlive the
 * thread objects.
 */
#include "engine/WorkerThreads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/send/BlockEncoder.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Checks a queued packet into the thread's decode buffer and hands it to its
// handler; a packet that fails the check has had its line and is skipped.
void CheckAndDispatch(CTransferContext& context, const QueueItem& item, uint8_t (&buffer)[kPacketBufferSize]) {
    // The decode goes into the caller's array, which must hold kPacketBufferSize bytes; sizeof
    // buffer gives that size because the array reference keeps its bound.
    if (CTransferContext::CheckPacket(item.packet.data(), item.Length(), buffer, sizeof buffer) != 0) return;
    // The check wrote the plain payload's length as the sent length.
    const int length = kPacketHeaderSize + ReadPacketHeader(buffer).sentLength;
    // The length covers header plus payload: a 40-byte payload dispatches kPacketHeaderSize + 40
    // bytes.
    context.DispatchPacket(buffer, length);
}

bool LinkNormal(CTransferContext& context) { return context.GetLinkState() == LINK_NORMAL; }

}  // namespace

// --- message thread -----------------------------------------------------------

MessageProcessThread::~MessageProcessThread() {
    // Waits for Run to return before the pointer is cleared, so the loop never reads a null
    // context.
    Join();
    m_context = nullptr;
}

int MessageProcessThread::Run() {
    LOG_MAIN(1, "启动消息处理线程...");
    CTransferContext& c = *m_context;
    // Also the order of priority when several are set.
    const std::vector<platform::Event*> events = {c.m_hRecvMsgEvent.get(), c.m_hCompressEndEvent.get(),
                                                  c.m_hCompressStartEvent.get(), c.m_hCloseCompressEvent.get(),
                                                  c.m_hNewDayEvent.get()};
    while (c.m_running.Get()) {
        // The queue checks run only on a normal link, once before every wait, so they recur at
        // least every 20 ms.
        if (LinkNormal(c)) {
            c.CheckSendQue();
            c.CheckRecvQue();
        }
        // Gives an index into events, or kWaitTimeout after 20 ms with none set; any other result
        // just starts the next pass.
        switch (platform::WaitForAny(events, 20)) {
        case 0:
            c.m_hRecvMsgEvent->Reset();
            // One message per receive signal; a backlog drains one per pass, timeouts included.
            if (c.m_msgQueue.Size() > 0) ProcessMessage();
            break;
        case 1:
            // Results are collected before the event is reset and workers are started, so slots
            // freed by finished jobs fill in the same pass.
            c.ProcessCompressResults();
            c.m_hCompressEndEvent->Reset();
            c.StartCompressWorkers();
            break;
        case 2:
            c.StartCompressWorkers();
            c.m_hCompressStartEvent->Reset();
            break;
        case 3:
            c.m_hCloseCompressEvent->Reset();
            c.StopAllCompressWorkers();
            break;
        case 4:
            c.m_hNewDayEvent->Reset();
            c.OnNewDay();
            break;
        case platform::kWaitTimeout:
            // The idle pass repeats the work the events trigger, so a signal that was missed is
            // acted on within 20 ms.
            c.RemoveTimedOutTasks();
            if (c.m_msgQueue.Size() > 0) ProcessMessage();
            c.ProcessCompressResults();
            c.StartCompressWorkers();
            c.CheckCompressQueue();
            break;
        default: break;
        }
    }
    return 0;
}

int MessageProcessThread::ProcessMessage() {
    QueueItem item;
    // A nonzero return means no item was taken, although the caller saw a nonzero size.
    if (m_context->m_msgQueue.Pop(item) != 0) {
        LOG_MAIN(3, "从数据接收队列中取数据失败");
        return -1;
    }
    uint8_t buffer[kPacketBufferSize];
    CheckAndDispatch(*m_context, item, buffer);
    return 0;
}

// --- data thread --------------------------------------------------------------

DataProcessThread::~DataProcessThread() {
    Join();
    m_context = nullptr;
}

int DataProcessThread::Run() {
    LOG_MAIN(1, "启动数据处理线程...");
    CTransferContext& c = *m_context;
    // Slot 0 is refilled each pass with the current link's receive event, since the link can
    // change between passes.
    std::vector<platform::Event*> events = {nullptr, c.m_hRecvDataEvent.get(), c.m_hDataProcessExitEvent.get()};
    while (c.m_running.Get()) {
        HubLink* link = c.GetHubLink();
        // Until the link is normal and the station registered, the thread polls every 10 ms
        // instead of waiting.
        if (!link || link->GetLinkState() != LINK_NORMAL || !c.m_registered) {
            SleepMs(10);
            continue;
        }
        events[0] = &link->RecvEvent();
        const int fired = platform::WaitForAny(events, 2);
        if (fired == 0) {
            link->RecvEvent().Reset();   // before framing, so a later arrival sets it again
            link->FramePackets();
            if (c.m_dataQueue.Size() > 0) DrainDataQueue();
        } else if (fired == 1) {
            c.m_hRecvDataEvent->Reset();   // drained at the next receive event or time-out
        } else if (fired == 2) {
            LOG_MAIN(1, "数据处理线程收到退出事件!");
            c.m_hDataProcessExitEventAns->Set();
            break;
        } else if (fired == platform::kWaitTimeout) {
            if (c.m_dataQueue.Size() > 0) DrainDataQueue();
        }
    }
    // The answer is set whether the loop ends on the exit event or on a cleared m_running, so a
    // waiter is released either way.
    c.m_hDataProcessExitEventAns->Set();
    return 0;
}

int DataProcessThread::DrainDataQueue() {
    uint8_t buffer[kPacketBufferSize];
    // At most 1024 packets a call, so control returns to check the link and the exit event; the
    // rest waits for the next event or timeout.
    for (int i = 0; i < kMaxPacketsPerPass && m_context->m_dataQueue.Size() > 0; ++i) {
        QueueItem item;
        if (m_context->m_dataQueue.Pop(item) != 0) {
            LOG_MAIN(1, "从数据接收队列中取数据失败");
            return -1;
        }
        // Zeroed for each packet, so no bytes of the previous decode remain past the new packet's
        // length.
        memset(buffer, 0, sizeof buffer);
        CheckAndDispatch(*m_context, item, buffer);
    }
    return 0;
}

// --- send-data thread ---------------------------------------------------------

SendDataThread::~SendDataThread() {
    Join();
    m_context = nullptr;
}

int SendDataThread::Run() {
    LOG_MAIN(1, "启动发送数据处理线程...");
    CTransferContext& c = *m_context;
    const int workers = BlockEncoder::DefaultWorkers();
    // The read-ahead window is kWindowPerWorker blocks per worker, with at least one worker's
    // worth when DefaultWorkers gives 0.
    BlockEncoder encoder(workers, std::max(workers, 1) * BlockEncoder::kWindowPerWorker);
    while (c.m_running.Get()) {
        if (!LinkNormal(c) || !c.m_registered) {
            // Blocks read ahead for a link that has gone go nowhere: the hub asks
            // for the rest from what it holds.
            encoder.Clear();
            SleepMs(10);
            continue;
        }
        // Blocks already held by the encoder keep the loop sending even with an empty send queue.
        if (c.m_sendQueue.GetCount() == 0 && encoder.Count() == 0) {
            SleepMs(2);
            continue;
        }
        SendBlocks([&c, &encoder] {
            c.SendFileDataAhead(encoder);
            return c.m_sendQueue.GetCount() > 0 || encoder.Count() > 0;
        });
    }
    return 0;
}

int SendDataThread::SendBlocks(const std::function<bool()>& sendNextBlock) {
    CTransferContext& c = *m_context;
    int sent = 0;
    while (sent < kMaxBlocksPerPass && LinkNormal(c)) {
        HubLink* link = c.GetHubLink();
        // This wait does not count toward kMaxBlocksPerPass, so a pass lasts as long as the socket
        // stays at or above 20 MiB and the link stays normal.
        if (link && link->GetPendingSendBytes() >= kSendBacklogLimit) {
            SleepMs(1);   // let the socket drain; no block counted
            continue;
        }
        // Counted before the call, so a call that ends the pass still counts as one block.
        ++sent;
        if (!sendNextBlock()) break;
    }
    return sent;
}

// --- word thread ----------------------------------------------------------------

WordSendThread::~WordSendThread() {
    Join();
    m_context = nullptr;
}

int WordSendThread::Run() {
    LOG_MAIN(1, "启动文件任务状态发送线程...");
    CTransferContext& c = *m_context;
    // Remembers that the previous pass had a registered link, so Drop runs once per loss and not
    // every 10 ms.
    bool linked = false;
    while (c.m_running.Get()) {
        if (!LinkNormal(c) || !c.m_registered) {
            // What the link took without an answer went with it.
            if (linked) c.m_words.Drop();
            linked = false;
            SleepMs(10);
            continue;
        }
        linked = true;
        // When nothing went out, the thread waits up to 20 ms on the word queue before trying
        // again.
        if (!c.m_words.SendNext()) c.m_words.Wait(20);
    }
    return 0;
}
