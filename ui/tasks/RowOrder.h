#pragma once
// Where a task's row stands in a list that shows the newest first and loses rows
// from anywhere: rows live in slots numbered in the order they were added (a new
// row takes the next slot and shows at the top) and a removed row leaves its slot
// dead. A Fenwick tree over the live flags turns a slot into its row number and a
// row number into its slot in O(log n), so neither adding at the top nor removing
// a row renumbers the others: the cost of one task change does not grow with the
// number of rows.
#include <vector>

class CRowOrder {
public:
    // count live slots, 0 .. count - 1 (the last one is row 0).
    void Assign(int count);
    // A new live slot after all others, shown as row 0; its number.
    int Append();
    // The slot's row is gone; the slot stays dead.
    void Kill(int slot);

    int LiveCount() const { return m_live; }
    int SlotCount() const { return static_cast<int>(m_alive.size()); }
    bool IsLive(int slot) const { return slot >= 0 && slot < SlotCount() && m_alive[slot]; }
    // The row a live slot shows as: the number of live slots added after it.
    int RowOfSlot(int slot) const;
    // The slot of a row (0 the top); -1 outside the rows.
    int SlotOfRow(int row) const;

private:
    // Live slots among 0 .. slot.
    int LiveUpTo(int slot) const;
    void Add(int slot, int delta);
    void Rebuild(int capacity);

    std::vector<char> m_alive;   // by slot
    std::vector<int> m_tree;     // Fenwick tree over m_alive, 1-based, sized to its capacity
    int m_live = 0;
};
