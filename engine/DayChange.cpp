// The day change: logs and day task databases move to the new date.
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/config/FileCleanup.h"
#include "engine/daytasks/TaskArray.h"

void CTransferContext::CheckNewDay() {
    if (IsNewDay() && m_hNewDayEvent) m_hNewDayEvent->Set();
}

int CTransferContext::OnNewDay() {
    const int today = TodayDate();
    OpenDayLogs();
    DeleteExpiredLogs();
    // A database whose carry fails keeps its flag clear and is taken up again at
    // the next signal; the one already carried is not carried twice.
    if (!m_sendCarried && g_sendTasks.CarryOver() == 0) {
        m_sendCarried = 1;
        LOG_MAIN(3, "跨日期操作:转存发送队列成功");
    }
    if (!m_recvCarried && g_recvTasks.CarryOver() == 0) {
        m_recvCarried = 1;
        LOG_MAIN(3, "跨日期操作:转存接收队列成功");
    }
    if (m_sendCarried && m_recvCarried) {
        platform::PostMessageTo(nullptr, UM_REFRESH_LIST);
        m_day = today;
        m_sendCarried = 0;
        m_recvCarried = 0;
    }
    DeleteHubTempFiles();
    return 0;
}
