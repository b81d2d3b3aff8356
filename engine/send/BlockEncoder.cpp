#include "engine/send/BlockEncoder.h"

#include <algorithm>
#include <cstddef>

#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketLayer.h"

namespace {

bool DeflatesFile(const DataBlock& block) { return block.Compressed() && block.deflateFile; }

}  // namespace

void EncodeBlock(DataBlock& block, DeflateStream& z) {
    block.triedDeflate = DeflatesFile(block);
    PacketDeflate how;
    // A file's last block, when short, costs little to deflate whole; with few file
    // bytes behind the head, that form can beat the copy by a few bytes.
    how.whole = block.deflateFile || block.length < kMaxDataPacketSize;
    // The task at the block's head shrinks whatever the file holds, and is the same
    // for every block of a transfer: the offset after it goes with the file bytes,
    // so the deflated task is made once.
    how.head = offsetof(FileDataHead, offset) - kPacketHeaderSize;
    PacketForm form = PacketForm::Plain;
    block.encoded = EncodePacket(z, block.packet, block.length, block.packet, block.wireLength, how, &form);
    block.filePaid = form == PacketForm::Whole;
}

int BlockEncoder::DefaultWorkers() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, 4);
}

BlockEncoder::BlockEncoder(int workers, int window) : m_slots(static_cast<size_t>(std::max(window, 1))) {
    for (int i = 0; i < workers; ++i) m_workers.emplace_back(&BlockEncoder::Work, this);
}

BlockEncoder::~BlockEncoder() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_jobReady.notify_all();
    for (auto& t : m_workers) t.join();
}

DataBlock& BlockEncoder::Reserve() { return m_slots[SlotAt(m_count)].block; }

void BlockEncoder::Submit() {
    const size_t index = SlotAt(m_count);
    Slot& slot = m_slots[index];
    ++m_count;
    m_newestQueued = !m_workers.empty() && DeflatesFile(slot.block);
    if (!m_newestQueued) {
        EncodeBlock(slot.block, DeflateStream::ForThread());
        slot.done = true;   // no worker sees this slot
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        slot.done = false;
        m_jobs.push_back(index);
    }
    m_jobReady.notify_one();
}

DataBlock* BlockEncoder::Oldest() {
    if (m_count == 0) return nullptr;
    Slot& slot = m_slots[m_head];
    std::unique_lock<std::mutex> lock(m_lock);
    m_awaited = m_head;
    m_jobDone.wait(lock, [&] { return slot.done; });
    m_awaited = SIZE_MAX;
    return &slot.block;
}

void BlockEncoder::Pop() {
    if (m_count == 0) return;
    m_head = SlotAt(1);
    --m_count;
    if (m_count == 0) m_newestQueued = false;
}

void BlockEncoder::Clear() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_jobs.clear();
    m_jobDone.wait(lock, [&] { return m_busy == 0; });
    m_head = m_count = 0;
    m_newestQueued = false;
}

void BlockEncoder::Work() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_jobReady.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
        if (m_stop) return;
        const size_t index = m_jobs.front();
        Slot& slot = m_slots[index];
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        EncodeBlock(slot.block, DeflateStream::ForThread());
        lock.lock();
        slot.done = true;
        --m_busy;
        // The sender waits for the oldest slot, Clear for none busy: only those
        // ends wake them, not every block finished ahead of the oldest.
        if (index == m_awaited || m_busy == 0) m_jobDone.notify_all();
    }
}
