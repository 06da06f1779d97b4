#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// The text store's line index: values in order, added and taken at the back,
// dropped from the front. A ring: dropping from the front moves nothing, and
// an index at its usual size allocates nothing (a list of nodes allocated a
// node every few dozen lines of a flood). It grows by doubling, the only time
// its values move.
class LineStarts {
public:
    qsizetype size() const { return m_size; }
    qint64& operator[](qsizetype i) { return m_ring[std::size_t(m_head + i) & m_mask]; }
    qint64 operator[](qsizetype i) const { return m_ring[std::size_t(m_head + i) & m_mask]; }
    qint64& back() { return (*this)[m_size - 1]; }
    qint64 back() const { return (*this)[m_size - 1]; }

    void push_back(qint64 value) {
        if (m_size == qsizetype(m_ring.size()))
            grow();
        (*this)[m_size++] = value;
    }
    void pop_back() { --m_size; }
    void dropFront(qsizetype count) {
        m_head = qsizetype(std::size_t(m_head + count) & m_mask);
        m_size -= count;
    }
    void assign(qint64 value) {
        m_head = m_size = 0;
        push_back(value);
    }

    // The first index in [from, size()) whose key(value) exceeds `key`
    // (size() if none); the keys are in order.
    template <typename Key> qsizetype upperBound(qint64 key, Key keyOf, qsizetype from = 0) const {
        qsizetype low = from, high = m_size;
        while (low < high) {
            const qsizetype mid = low + (high - low) / 2;
            if (key < keyOf((*this)[mid]))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

private:
    void grow() {
        std::vector<qint64> larger(std::max<std::size_t>(64, m_ring.size() * 2));
        for (qsizetype i = 0; i < m_size; ++i)
            larger[std::size_t(i)] = (*this)[i];
        m_ring.swap(larger);
        m_mask = m_ring.size() - 1;
        m_head = 0;
    }

    std::vector<qint64> m_ring;
    std::size_t m_mask = 0;
    qsizetype m_head = 0;
    qsizetype m_size = 0;
};
