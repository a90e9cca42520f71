#pragma once

#include <atomic>
#include <cstdint>

// A circular byte buffer shared by one producer thread and one consumer thread
// without a lock. The storage belongs to the owner; the ring only indexes it.
//
// Empty when write == read; full when write + 1 (wrapped) == read, so a ring of
// size S holds at most S - 1 bytes. The producer copies bytes in before it
// advances the write index, the consumer copies bytes out before it advances
// the read index. Index stores and loads are sequentially consistent so that a
// flag checked right after an index update (the DataReceived arming) can never
// miss bytes the other side has just published.
class CByteRing {
public:
    CByteRing() = default;
    CByteRing(const CByteRing&) = delete;
    CByteRing& operator=(const CByteRing&) = delete;

    // Attach storage and size, then Clear. Only while neither side runs.
    void Init(std::uint8_t* storage, std::uint32_t size);
    // Both indexes to 0. Only while neither side runs.
    void Clear();

    bool IsEmpty() const;
    bool IsFull() const;
    std::uint32_t Count() const;
    std::uint32_t FreeSpace() const;

    // Producer side. The caller has tested IsFull.
    void PutByte(std::uint8_t byte);
    // Stores min(FreeSpace, n) bytes; returns the number not stored.
    std::uint32_t PutBulk(const std::uint8_t* source, std::uint32_t n);

    // Consumer side. The caller has tested IsEmpty.
    std::uint8_t GetByte();
    // Takes min(Count, n) bytes; returns the number not taken.
    std::uint32_t GetBulk(std::uint8_t* destination, std::uint32_t n);
    // Empties the ring from the consumer side: the read index catches up with
    // the write index. Safe while the producer keeps storing.
    void Discard();

    std::uint32_t Size() const { return m_size; }

private:
    std::uint32_t Next(std::uint32_t index, std::uint32_t step) const;
    static std::uint32_t CountOf(std::uint32_t write, std::uint32_t read, std::uint32_t size);
    static std::uint32_t FreeOf(std::uint32_t write, std::uint32_t read, std::uint32_t size);

    std::uint8_t* m_storage = nullptr;
    std::uint32_t m_size = 0;
    std::atomic<std::uint32_t> m_write{0};
    std::atomic<std::uint32_t> m_read{0};
};
