#pragma once

// The flood patterns shared by the peer that sends them and the checker that
// says what the window must show. Each stream is one period of bytes sent
// over and over, so the peer never has to make data while it sends, and a
// stream of any length can be checked without holding it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace flood {

enum class Kind { Lines, Long, Random };

inline bool parseKind(std::string_view name, Kind& kind) {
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

// Decoding may stop after any whole block: in the random stream every block
// ends in a line feed, the other streams are ASCII throughout. A peer that
// sends for a time stops at a block's end, so the receiver holds back no
// unfinished character.
constexpr std::size_t Block = 4096;

constexpr std::size_t LineBytes = 76;
constexpr std::size_t LongLineBytes = 65536;

// A whole number of lines and of blocks.
constexpr std::size_t periodBytes(Kind kind) {
    switch (kind) {
    case Kind::Lines:
        return LineBytes * Block * 256; // 1,048,576 lines
    case Kind::Long:
        return LongLineBytes * 1024;
    case Kind::Random:
        return std::size_t(64) << 20;
    }
    return 0;
}

// One period of the stream:
//  - lines: 76-byte lines, "flood line <10 digits> " then letters, then LF;
//  - long: 64 KiB lines without a blank (65,535 letters and LF);
//  - random: random bytes, mostly invalid UTF-8, each block ending in LF.
inline std::string makePeriod(Kind kind) {
    std::string out(periodBytes(kind), '\0');
    char* p = out.data();
    switch (kind) {
    case Kind::Lines:
        for (std::size_t line = 0; line < out.size() / LineBytes; ++line, p += LineBytes) {
            char head[32];
            std::snprintf(head, sizeof head, "flood line %010zu ", line);
            std::memcpy(p, head, std::strlen(head));
            for (std::size_t i = std::strlen(head); i < LineBytes - 1; ++i)
                p[i] = static_cast<char>('a' + i % 26);
            p[LineBytes - 1] = '\n';
        }
        break;
    case Kind::Long:
        for (std::size_t line = 0; line < out.size() / LongLineBytes; ++line, p += LongLineBytes) {
            for (std::size_t i = 0; i < LongLineBytes - 1; ++i)
                p[i] = static_cast<char>('a' + (i + line) % 26);
            p[LongLineBytes - 1] = '\n';
        }
        break;
    case Kind::Random: {
        std::uint64_t state = 42; // splitmix64
        for (std::size_t i = 0; i < out.size(); i += 8) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            std::memcpy(p + i, &z, 8);
        }
        for (std::size_t end = Block - 1; end < out.size(); end += Block)
            p[end] = '\n';
        break;
    }
    }
    return out;
}

} // namespace flood
