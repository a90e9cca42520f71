/*
 * A fixed-size byte ring over storage the caller supplies, with a write index and a read index
 * kept as atomics. PutByte and PutBulk move only m_write, while GetByte, GetBulk and Discard move
 * only m_read. Each side loads its own index relaxed and stores it only after copying, so the new
 * index is published after the bytes. One slot always stays unused, so a ring of size N holds at
 * most N-1 bytes and equal indexes mean empty. Init must run before any other call.
 */
#include "quillon/CByteRing.h"

#include <algorithm>
#include <cstring>

void CByteRing::Init(std::uint8_t* storage, std::uint32_t size)
{
    m_storage = storage;
    m_size = size;
    Clear();
}

void CByteRing::Clear()
{
    m_write.store(0);
    m_read.store(0);
}

std::uint32_t CByteRing::CountOf(std::uint32_t write, std::uint32_t read, std::uint32_t size)
{
    // When write has wrapped below read, the count is size minus read plus write: size 8, read 6,
    // write 2 gives 4.
    return write >= read ? write - read : size - read + write;
}

std::uint32_t CByteRing::FreeOf(std::uint32_t write, std::uint32_t read, std::uint32_t size)
{
    // One less than the unused room, for the slot kept empty. A size of 0 gives 0 instead of
    // wrapping round.
    return size == 0 ? 0 : size - CountOf(write, read, size) - 1;
}

std::uint32_t CByteRing::Next(std::uint32_t index, std::uint32_t step) const
{
    index += step;
    // A single subtraction wraps correctly only while step is no larger than m_size: Next(6, 3) at
    // size 8 gives 1.
    return index >= m_size ? index - m_size : index;
}

bool CByteRing::IsEmpty() const
{
    return m_write.load() == m_read.load();
}

bool CByteRing::IsFull() const
{
    // A ring without storage counts as full, so a caller checking IsFull never writes into it.
    return m_size == 0 || Next(m_write.load(), 1) == m_read.load();
}

std::uint32_t CByteRing::Count() const
{
    // Read the other side's index last-to-first consistently: a stale answer
    // errs towards less data (consumer) or less space (producer).
    const std::uint32_t read = m_read.load();
    const std::uint32_t write = m_write.load();
    return CountOf(write, read, m_size);
}

std::uint32_t CByteRing::FreeSpace() const
{
    const std::uint32_t write = m_write.load();
    const std::uint32_t read = m_read.load();
    return FreeOf(write, read, m_size);
}

void CByteRing::PutByte(std::uint8_t byte)
{
    const std::uint32_t write = m_write.load(std::memory_order_relaxed);
    // Neither PutByte nor GetByte checks for room or data, so the caller must test IsFull or
    // IsEmpty first.
    m_storage[write] = byte;
    m_write.store(Next(write, 1));
}

std::uint8_t CByteRing::GetByte()
{
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    const std::uint8_t byte = m_storage[read];
    m_read.store(Next(read, 1));
    return byte;
}

std::uint32_t CByteRing::PutBulk(const std::uint8_t* source, std::uint32_t n)
{
    const std::uint32_t write = m_write.load(std::memory_order_relaxed);
    const std::uint32_t read = m_read.load();
    const std::uint32_t total = std::min(n, FreeOf(write, read, m_size));
    // First piece: up to the end of storage, or up to the byte before the read index.
    const std::uint32_t first = std::min(total, read > write ? read - 1 - write : m_size - write);
    if (first > 0)
        std::memcpy(m_storage + write, source, first);
    // With size 8, write 6, read 2 and n 5: the free room is 3, so 2 bytes go to indexes 6 and 7,
    // 1 byte goes to index 0, and write becomes 1.
    if (total > first)
        std::memcpy(m_storage, source + first, total - first);
    if (total > 0)
        m_write.store(Next(write, total));
    // Returns how many bytes did not fit, 0 when all were taken.
    return n - total;
}

std::uint32_t CByteRing::GetBulk(std::uint8_t* destination, std::uint32_t n)
{
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    const std::uint32_t write = m_write.load();
    const std::uint32_t total = std::min(n, CountOf(write, read, m_size));
    // The first piece runs up to write, or to the end of storage when write has wrapped; the rest
    // comes from the start.
    const std::uint32_t first = std::min(total, write >= read ? write - read : m_size - read);
    if (first > 0)
        std::memcpy(destination, m_storage + read, first);
    if (total > first)
        std::memcpy(destination + first, m_storage, total - first);
    if (total > 0)
        m_read.store(Next(read, total));
    // Returns how many of the n bytes were not available.
    return n - total;
}

void CByteRing::Discard()
{
    // Drops all unread bytes by moving read up to write; like the other read calls, it belongs to
    // the consumer side.
    m_read.store(m_write.load());
}
