#pragma once
// Receive tasks whose last block is in and whose file is being checked and
// published. The transfer's queue entry has gone by then while the task is still
// transferring (2), and the check of a large file reads it whole: an offer of the
// task that arrives meanwhile must find the task being handled, not ended, or it
// would set it going again and the file would be fetched anew from its start.
//
// The data thread enters a task before its entry leaves the queue and leaves it
// after the completion has moved the task on (or handed it to a decompression
// job); an offer asks in between. The set locks itself and calls nothing outside
// while it holds its lock.
#include <mutex>
#include <string>
#include <vector>

#include "engine/daytasks/FileTask.h"
#include "platform/TestSeam.h"

class RecvCompletions {
public:
    // True while the task's received file is being completed.
    bool Has(const FileTask& task);
    // True once its transfer has handed the whole file over: from then on the
    // completion alone moves the task on, and the link's end or a new connection
    // leaves it to that (LinkTaskChanges.h), or the file would be fetched anew.
    bool HandedOver(const FileTask& task);

    // The task is being completed for the scope's lifetime.
    class Scope {
    public:
        Scope(RecvCompletions& set, const FileTask& task);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // The transfer has handed the file over.
        void HandedOver();

    private:
        RecvCompletions& m_set;
        FileTask m_task;
    };

private:
    struct Completing {
        FileTask task;
        bool handedOver = false;
    };
    std::vector<Completing>::iterator Find(const FileTask& task);

    std::mutex m_lock;
    std::vector<Completing> m_tasks;   // a task twice when completed twice at once
};

// Test seam: called on the data thread with the temporary file's name once the
// transfer has handed its received file over (CompleteReceivedFile), before the
// file is checked and published, so a test can hold the completion or change the
// folder at that very moment.
extern platform::TestSeam<const std::string&> g_fileHandedOverSeam;
