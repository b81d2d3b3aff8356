#include "tasks/RowOrder.h"

void CRowOrder::Assign(int count) {
    m_alive.assign(count, 1);
    m_live = count;
    Rebuild(count);
}

// The tree is rebuilt at twice the size when it is full, so appends cost O(log n)
// amortised.
int CRowOrder::Append() {
    const int slot = SlotCount();
    m_alive.push_back(1);
    if (slot + 1 >= static_cast<int>(m_tree.size())) Rebuild(2 * (slot + 1));
    else Add(slot, 1);
    ++m_live;
    return slot;
}

void CRowOrder::Kill(int slot) {
    if (!IsLive(slot)) return;
    m_alive[slot] = 0;
    Add(slot, -1);
    --m_live;
}

int CRowOrder::RowOfSlot(int slot) const { return IsLive(slot) ? m_live - LiveUpTo(slot) : -1; }

// The row counts from the newest slot down, so row r is the (live - r)-th live slot
// from the oldest: the usual Fenwick descent for the k-th set flag.
int CRowOrder::SlotOfRow(int row) const {
    if (row < 0 || row >= m_live) return -1;
    int k = m_live - row;
    int position = 0;
    int step = 1;
    while (step * 2 < static_cast<int>(m_tree.size())) step *= 2;
    for (; step > 0; step /= 2) {
        const int next = position + step;
        if (next < static_cast<int>(m_tree.size()) && m_tree[next] < k) {
            position = next;
            k -= m_tree[next];
        }
    }
    return position;   // the 1-based position + 1, less one for the 0-based slot
}

int CRowOrder::LiveUpTo(int slot) const {
    int sum = 0;
    for (int i = slot + 1; i > 0; i -= i & -i) sum += m_tree[i];
    return sum;
}

void CRowOrder::Add(int slot, int delta) {
    for (int i = slot + 1; i < static_cast<int>(m_tree.size()); i += i & -i) m_tree[i] += delta;
}

// Built in O(n): each node hands its sum on to its parent once, the nodes past the
// last slot included, so the parents above them hold the whole of their range.
void CRowOrder::Rebuild(int capacity) {
    m_tree.assign(capacity + 1, 0);
    for (int i = 1; i <= capacity; ++i) {
        if (i <= SlotCount()) m_tree[i] += m_alive[i - 1];
        const int parent = i + (i & -i);
        if (parent <= capacity) m_tree[parent] += m_tree[i];
    }
}
