/*
 * Builds the engine's shared context. The constructor fixes the current date and the start time,
 * and routes outgoing words through SendWord. InitSystemVariables then creates the eight events
 * and both file queues, stopping with -1 and a log line at the first failure; anything created
 * before that failure is kept. OpenDayLogs points both day logs at files named by the current
 * date.
 */
#include "engine/TransferContext.h"

#include <new>

#include "engine/Logger.h"
#include "engine/taskchanges/OwedWords.h"
#include "platform/FileSystem.h"

namespace {
// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The result packs the date as
// the decimal digits yyyymmdd, so a later day always compares greater.
int DateOf(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}
}  // namespace

CTransferContext::CTransferContext() : m_day(DateOf(time(nullptr))), m_startTime(time(nullptr)) {
    // The lambda captures this, so words can be sent only while this context is alive.
    m_words.SetSender([this](const void* packet, int length) { return SendWord(packet, length); });
    m_words.SetOwedHandlers(&OwedWordsHeard, &OwedWordsLost);
}

int CTransferContext::TodayDate() const { return DateOf(Now()); }

CTransferContext::~CTransferContext() = default;

void CTransferContext::SetProgramDir(const std::string& folder) { m_programDir = folder; }

int CTransferContext::InitSystemVariables() {
    // A file-size limit set on the running station then fails the write that
    // passes it, which ends its transfer with the reason, instead of the station.
    platform::CatchFileSizeSignal();
    struct {
        std::unique_ptr<platform::Event>* event;
        const char* failure;
    } const events[] = {
        {&m_hCompressEndEvent, "Create m_hCompressEndEvent error!"},
        {&m_hCompressStartEvent, "Create m_hCompressStartEvent error!"},
        {&m_hCloseCompressEvent, "Create m_hCloseCompressEvent error!"},
        {&m_hRecvMsgEvent, "Create m_hRecvMsgEvent error!"},
        {&m_hRecvDataEvent, "Create m_hRecvDataEvent error!"},
        {&m_hNewDayEvent, "Create m_hNewDayEvent error!"},
        {&m_hDataProcessExitEvent, "Create m_hDataProcessExitEvent error!"},
        {&m_hDataProcessExitEventAns, "Create m_hDataProcessExitEventAns error!"},
    };
    for (const auto& e : events) {
        // With nothrow, a failed allocation leaves a null pointer instead of throwing, and the
        // check below turns that into the logged -1.
        e.event->reset(new (std::nothrow) platform::Event(true, false));
        if (!*e.event) {
            LOG_MAIN(4, "%s", e.failure);
            return -1;
        }
    }
    // The queues are set up only once every event exists. Both use the same capacity and the
    // current m_fileBufferSize.
    if (m_sendQueue.Init(FileQueueSend, this, kFileQueueCapacity, m_fileBufferSize) != 0) {
        LOG_MAIN(4, "Initialize send file queue error!");
        return -1;
    }
    if (m_recvQueue.Init(FileQueueRecv, this, kFileQueueCapacity, m_fileBufferSize) != 0) {
        LOG_MAIN(4, "Initialize recv file queue error!");
        return -1;
    }
    // The data thread goes on taking blocks while the last piece is written.
    m_recvQueue.WriteBehind();
    StopPacing(false);
    return 0;
}

void CTransferContext::OpenDayLogs() {
    char date[16];
    time_t now = Now();
    struct tm local {};
    localtime_r(&now, &local);
    // "%Y%m%d" gives the same eight digits as DateOf, so both log names carry the day's date.
    strftime(date, sizeof date, "%Y%m%d", &local);
    g_mainLog.SetFile(std::string("mirvo") + date + ".log");
    g_mainLog.SetWriteTime(true);
    g_fileLog.SetFile(std::string("file") + date + ".txt");
    g_fileLog.SetWriteTime(true);
    // These lines are written after SetWriteTime, so they carry the time. Each one confirms that
    // its own file can be written.
    g_fileLog.Log(nullptr, 1, "文件日志初始化成功");
    g_mainLog.Log(nullptr, 1, "日志模块初始化成功");
}
