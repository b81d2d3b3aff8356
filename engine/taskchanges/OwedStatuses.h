#pragma once
// The statuses a user's command owes the hub (a stop's 18, an inbox restart's 1),
// kept until the link has written them. A command's status is owed from the
// moment its change is made: it goes on the link at once while the station is
// registered, and otherwise, or when the link drops before writing it, it waits
// for the next log-on, when the owed statuses go out first, in the order given.
// They are kept in a small file beside the day task databases ("owedstatus"), so
// they outlive the program's exit; each entry holds the whole task record, so it
// needs no day database to be sent.
//
// An inbox restart of a received file deletes that file only once its 1 is
// written, and only while the file is still the one that was there at the
// command (a file received again meanwhile stays).
//
// Lock: one mutex, taken after the word lock and the day databases' and queues'
// locks and before the link's send lock (a put only queues bytes: it never waits
// for the pacing or the link). The file is written under it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/daytasks/FileTask.h"
#include "engine/wire/PacketSink.h"

class OwedStatuses {
public:
    using FolderSource = std::string (*)();
    explicit OwedStatuses(FolderSource folder);

    // Reads what an earlier run left owed (all of it to be sent at the next
    // log-on). A file that is not a regular file of the right form is set aside
    // with a line; records that make no sense are dropped with a line.
    void Load();
    // Forgets everything, the file included (tests, and a station set up anew).
    void Clear();

    // The status code is owed for task (a copy of its record as the command
    // changed it). removeFile: the task's received file is deleted once the status
    // is written. Goes on the link now when the station is registered and nothing
    // owed before it still waits.
    void Owe(const FileTaskRecord& task, int code, bool removeFile);
    // The message thread's round: what the link has written is done (files to be
    // deleted are deleted), what it dropped is owed again, and while the station is
    // registered whatever waits goes out in order. Also right after a log-on.
    void Settle();

    // The code owed for a task of a direction not yet written, or 0. The window
    // shows a restart that waits for the link.
    int OwedCode(int direction, int fileIndex);
    // How many statuses are owed.
    int Count();

    // The file's name; empty without a folder.
    std::string FileName() const;

private:
    struct FileIdentity {
        uint64_t dev = 0;
        uint64_t ino = 0;
        int64_t size = -1;   // -1: no file to delete
        int64_t mtimeNs = 0;
    };
    struct Entry {
        FileTaskRecord task;
        int code = 0;
        FileIdentity file;   // the received file to delete once written
        bool put = false;    // on the link, ticket valid
        bool waited = false; // could not go out at once: its going out is logged
        LinkTicket ticket;
    };

    // Puts what waits, in order, while the station is registered. Lock held.
    void PutWaiting();
    // What the link has written leaves the list (and the file); what it dropped
    // unwritten is owed again. Lock held.
    std::vector<Entry> TakeWritten();
    // The written ones' received files go, and the window hears of the rows that
    // showed a restart waiting. No lock held.
    static void Finish(const std::vector<Entry>& written);
    bool Put(Entry& e);
    void Persist();
    static FileIdentity IdentityOf(const std::string& path);
    static void RemoveIfSame(const std::string& path, const FileIdentity& identity);

    FolderSource m_folder;
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::atomic<int> m_count{0};
};

extern OwedStatuses g_owedStatuses;
