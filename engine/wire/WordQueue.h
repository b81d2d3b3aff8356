#pragma once
// The words the station says to the hub about its tasks (statuses, announcements,
// re-announcements, requests), in the one order they were decided, and the one
// thread that says them.
//
// Whoever decides a word puts it here, under the direction's word lock when the
// word follows a change of a task made under it (TaskWordLock.h): the queue's
// order is then the order of the changes, for every task. The word thread
// (WordSendThread, engine/WorkerThreads.h) takes them one by one and hands each
// to the packet sender, paced at the hub's upload rate, holding no lock of the
// engine. So no thread waits for the pacing while it holds a word lock, and the
// hub never hears an older word about a task after a newer one.
//
// Some words are owed (OwedWords.h): the task's record keeps them until the hub
// is known to have read them, which bytes a socket or a proxy took do not tell.
// The hub reads its stream in order and answers each user query for the online
// states (kind 2) with one station list of that kind: once the list answering a
// query is in, every word written before that query has been read. So after an
// owed word goes out, a query follows it (one serves all the words before it;
// the window's own queries of kind 2 are put here too, so every query is known
// in its place), and the owed words written before the answered query are
// settled. The queries are answered in the order written; a list the hub sent
// unasked would settle early, which this hub does not do.
//
// A link that ends takes with it what waits and what was written but not yet
// answered: the owed words among them stay owed in their records and are put
// again after the next log-on (Restart).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/daytasks/FileTask.h"

// An owed word as it was put: enough to settle it in its record, and only it.
struct OwedTag {
    uint8_t direction = 0;   // TaskDirection; 0: the word is not owed
    int32_t fileIndex = 0;
    uint8_t code = 0;        // the status owed
    uint16_t serial = 0;     // the record's OwedSerial when put
    bool again = false;      // put again after a log-on: it had to wait
    FileTask task{};         // the task's key, for the log and to check it is still that task
};

class WordQueue {
public:
    // How a word goes to the hub: the packet sender, paced (true when handed
    // over). Set once, before the word thread starts.
    using Sender = std::function<bool(const void* packet, int length)>;
    // What becomes of owed words: read by the hub (settled), or gone with a link
    // before the hub answered (lost); each call with the words of one answer or
    // one link, never empty. Called with no lock of the queue held.
    using OwedHandler = std::function<void(const std::vector<OwedTag>& tags)>;
    void SetSender(Sender sender);
    void SetOwedHandlers(OwedHandler settled, OwedHandler lost);

    // A word (the packet as the packet sender takes it: header not yet filled),
    // owed when tag is given.
    void Put(const void* packet, int length, const OwedTag* tag = nullptr);
    // A user query of kind 2, the window's or the queue's own.
    void PutQuery();

    // The word thread's step: the next word, paced and handed to the link. False
    // when none waits.
    bool SendNext();
    // Waits until a word waits, or up to ms.
    void Wait(int ms);

    // The list answering the oldest query written is in: the owed words written
    // before that query are settled.
    void Answered();
    // The link ended (or a new log-on begins): the words that wait are dropped (a
    // query stays), and the owed words written but not answered are lost (their
    // records keep them).
    void Drop();
    // Words waiting, queries in flight (tests and the log).
    size_t Waiting();
    size_t QueriesInFlight();
    // Test seam: every word that waits now, said on the calling thread (a station
    // a test drives without a word thread).
    void SendAll();

private:
    struct Word {
        std::vector<uint8_t> packet;
        OwedTag tag;
        bool query = false;
    };

    static std::vector<uint8_t> QueryPacket();

    std::mutex m_lock;
    std::condition_variable m_put;
    std::deque<Word> m_waiting;
    // Owed words written with no query written behind them yet, and per query
    // written and not answered, the owed words written before it (oldest first).
    std::vector<OwedTag> m_unasked;
    std::deque<std::vector<OwedTag>> m_asked;
    int m_queriesWaiting = 0;
    uint64_t m_epoch = 0;   // one per link: a word sent across a Drop belongs to none
    Sender m_send;
    OwedHandler m_settled;
    OwedHandler m_lost;
};
