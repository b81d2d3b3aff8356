#pragma once
// Which tasks each mailbox holds, and whose they are: the rules the task list's
// filling, its updates and the tree's counts share.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/config/LinkUserInfo.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"

// Outbox: send tasks not yet done and not deleted. Inbox: receive tasks not
// deleted. Sent box: send tasks done. Any other mailbox holds nothing.
bool MailboxHolds(int mailbox, int direction, int state);

// The station at the other end of a task: the receiver of a send task, the sender
// of a receive task, as the record holds it (the hub's code page, bounded by the
// field, which may lack its zero).
std::string_view PeerId(const FileTaskRecord& record, int direction);

// A station id in the hub's code page, as a record's field holds it; empty when it
// cannot be encoded (it then matches no task).
std::string HubIdOf(const std::string& utf8);
// The task's peer is that station (hubId from HubIdOf).
bool PeerIs(const FileTaskRecord& record, int direction, const std::string& hubId);

// Station ids compared as the hub's bytes: the contacts' ids encoded once, so a
// record's field is matched without decoding it.
class ContactIds {
public:
    explicit ContactIds(const std::vector<CLinkUserInfo>& contacts);
    // The index of the contact with that id, or -1.
    int Find(std::string_view hubId) const;
    size_t Size() const { return m_encoded.size(); }

private:
    std::vector<std::string> m_encoded;
    std::unordered_map<std::string_view, int> m_index;
};

// Calls visit with a copy of each record of the database, in file order, each
// read under the database's lock on its own.
template <class Visit>
void ForEachTask(TaskArray& db, Visit&& visit) {
    FileTaskRecord record;
    const int size = db.GetSize();
    for (int i = 0; i < size; ++i)
        if (db.GetAt(i, record) == 0) visit(record);
}

// What the tree shows of one contact, or of a whole mailbox.
struct MailboxCount {
    int outbox = 0;
    int sent = 0;
    int inbox = 0;
    bool outboxBusy = false;   // one of the outbox's tasks is transferring
    bool inboxBusy = false;
};

struct MailboxCounts {
    std::vector<MailboxCount> contacts;   // by contact index
    MailboxCount total;                   // over the contacts only
};

// One pass over each database. Tasks of stations that are not contacts are not
// counted.
MailboxCounts CountMailboxes(TaskArray& send, TaskArray& recv, const ContactIds& contacts);
