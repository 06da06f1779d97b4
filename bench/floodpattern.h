#pragma once

// The flood patterns shared by the peer that sends them and the benchmark
// that checks what arrived. Deterministic, so both sides make the same bytes.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace flood {

enum class Kind { Lines, Long, Random };

inline bool parseKind(std::string_view name, Kind& kind)
{
    if (name == "lines")
        kind = Kind::Lines;
    else if (name == "long")
        kind = Kind::Long;
    else if (name == "random")
        kind = Kind::Random;
    else
        return false;
    return true;
}

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Lines:
        return "lines";
    case Kind::Long:
        return "long";
    case Kind::Random:
        return "random";
    }
    return "?";
}

// 76-byte lines (75 characters and LF), 64 KiB lines with no blank, or
// random bytes (mostly invalid UTF-8).
class Generator {
public:
    explicit Generator(Kind kind)
        : m_kind(kind)
    {
    }

    // Appends the next piece of the stream to `out`.
    void next(std::string& out)
    {
        switch (m_kind) {
        case Kind::Lines: {
            char head[32];
            std::snprintf(head, sizeof head, "flood line %010llu ",
                          static_cast<unsigned long long>(m_counter++));
            std::string line = head;
            while (line.size() < 75)
                line += static_cast<char>('a' + line.size() % 26);
            out += line;
            out += '\n';
            break;
        }
        case Kind::Long: {
            const std::size_t start = out.size();
            out.resize(start + 65535);
            for (std::size_t i = 0; i < 65535; ++i)
                out[start + i] = static_cast<char>('a' + (i + m_counter) % 26);
            out += '\n';
            ++m_counter;
            break;
        }
        case Kind::Random:
            for (int i = 0; i < 4096; ++i)
                out += static_cast<char>(m_random() & 0xFF);
            break;
        }
    }

    // The first `bytes` bytes of the stream.
    static std::string make(Kind kind, std::size_t bytes)
    {
        Generator g(kind);
        std::string out;
        out.reserve(bytes + 70000);
        while (out.size() < bytes)
            g.next(out);
        out.resize(bytes);
        return out;
    }

private:
    Kind m_kind;
    std::uint64_t m_counter = 0;
    std::mt19937 m_random{42};
};

} // namespace flood
