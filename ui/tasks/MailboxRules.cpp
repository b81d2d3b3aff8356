/*
 * Sorts tasks into mailboxes by direction and state, and finds their peer by comparing ids in the
 * hub's code page. ContactIds encodes each contact once and indexes them by encoded id, so record
 * fields are matched byte for byte without decoding. CountMailboxes uses both to tally each
 * contact's tasks in one pass per database.
 */
#include "tasks/MailboxRules.h"

#include <cstring>

#include "bars/NavBar.h"
#include "platform/TextCodec.h"

bool MailboxHolds(int mailbox, int direction, int state) {
    switch (mailbox) {
        // A send task in error or stopped stays in the outbox; only done moves it to the sent box.
        case CNavBar::kOutbox: return direction == TaskDirSend && state != TaskDone && state != TaskDeleted;
        // A done receive task stays in the inbox, as there is no box of received tasks.
        case CNavBar::kInbox: return direction == TaskDirRecv && state != TaskDeleted;
        case CNavBar::kSentBox: return direction == TaskDirSend && state == TaskDone;
        default: return false;
    }
}

std::string_view PeerId(const FileTaskRecord& record, int direction) {
    const char* field = direction == TaskDirSend ? record.FileTask.DestID : record.FileTask.SrcId;
    // strnlen stops at the field size, so a field filled to its end without a zero still gives a
    // bounded view.
    return std::string_view(field, strnlen(field, sizeof record.FileTask.DestID));
}

std::string HubIdOf(const std::string& utf8) {
    char field[sizeof FileTask::DestID];
    // When EncodeHubField fails the empty result matches no record, because PeerIs rejects an
    // empty id.
    return platform::EncodeHubField(utf8, field, sizeof field) ? std::string(field) : std::string();
}

bool PeerIs(const FileTaskRecord& record, int direction, const std::string& hubId) {
    return !hubId.empty() && PeerId(record, direction) == hubId;
}

ContactIds::ContactIds(const std::vector<CLinkUserInfo>& contacts) {
    m_encoded.reserve(contacts.size());
    for (const CLinkUserInfo& contact : contacts) m_encoded.push_back(HubIdOf(contact.UserID));
    // The views point into m_encoded, which no longer grows.
    for (size_t i = 0; i < m_encoded.size(); ++i)
        if (!m_encoded[i].empty()) m_index.emplace(m_encoded[i], static_cast<int>(i));
}

int ContactIds::Find(std::string_view hubId) const {
    auto it = m_index.find(hubId);
    return it == m_index.end() ? -1 : it->second;
}

namespace {

void CountTask(MailboxCount& count, int direction, int state) {
    const bool busy = state == TaskTransferring;
    if (MailboxHolds(CNavBar::kOutbox, direction, state)) {
        ++count.outbox;
        // Busy stays set once any counted task is transferring, for the rest of the count.
        count.outboxBusy = count.outboxBusy || busy;
    }
    if (MailboxHolds(CNavBar::kSentBox, direction, state)) ++count.sent;
    if (MailboxHolds(CNavBar::kInbox, direction, state)) {
        ++count.inbox;
        count.inboxBusy = count.inboxBusy || busy;
    }
}

}  // namespace

MailboxCounts CountMailboxes(TaskArray& send, TaskArray& recv, const ContactIds& contacts) {
    MailboxCounts counts;
    counts.contacts.resize(contacts.Size());
    // Both databases go through the same visit; direction decides which field names the peer and
    // which mailboxes can hold the record.
    for (auto [db, direction] : {std::pair<TaskArray*, int>{&send, TaskDirSend}, {&recv, TaskDirRecv}}) {
        ForEachTask(*db, [&](const FileTaskRecord& record) {
            const int contact = contacts.Find(PeerId(record, direction));
            if (contact < 0) return;
            CountTask(counts.contacts[static_cast<size_t>(contact)], direction, record.State);
            // The total sums the contacts: two outbox tasks for each of three contacts give a
            // total outbox of 6.
            CountTask(counts.total, direction, record.State);
        });
    }
    return counts;
}
