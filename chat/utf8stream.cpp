#include "chat/utf8stream.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVEXA_UTF8_SHUFFLE 1
#endif

namespace {

constexpr char16_t Replacement = QChar::ReplacementCharacter;

bool isContinuation(uchar byte) {
    return (byte & 0xC0) == 0x80;
}

// Whether `byte` may follow `lead` as the second byte of a well-formed
// character: the ranges of Unicode's table that leave out overlong forms,
// surrogates and code points beyond U+10FFFF.
bool mayFollow(uchar lead, uchar byte) {
    const uchar low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uchar high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    return byte >= low && byte <= high;
}

// The bytes of the character a byte begins: 2 to 4 for a lead byte of a
// well-formed character, 1 for anything else.
qsizetype sequenceLength(uchar lead) {
    return lead >= 0xC2 && lead <= 0xDF   ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 1;
}

// How many of the `size` bytes at `s` are the well-formed start of one
// character that needs more of them than there are (0 if none).
qsizetype unfinishedPrefix(const uchar* s, qsizetype size) {
    if (size == 0 || sequenceLength(s[0]) <= size)
        return 0;
    if (size >= 2 && !mayFollow(s[0], s[1]))
        return 0;
    if (size >= 3 && !isContinuation(s[2]))
        return 0;
    return size;
}

// How many bytes at the end of `bytes` are the well-formed start of a character
// that is not complete yet. They wait for the next piece; everything before
// them decodes on its own, exactly as in the whole stream. Bytes that can
// never become a character are not held back: they decode (to U+FFFD) now.
qsizetype incompleteTail(const uchar* bytes, qsizetype size) {
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        if (isContinuation(bytes[size - back]))
            continue; // its lead byte lies further back
        return unfinishedPrefix(bytes + size - back, back);
    }
    return 0;
}

// The length of the well-formed character that the lead byte s[0] (0xC2 to
// 0xF4) begins, or 0; four bytes must be readable at s. Worked out without
// branches: in random bytes whether a lead byte begins a character is a coin
// toss that the processor could not predict.
Q_ALWAYS_INLINE qsizetype wellFormedLength(const uchar* s) {
    const unsigned lead = s[0];
    const unsigned length = 2 + unsigned(lead >= 0xE0) + unsigned(lead >= 0xF0);
    const unsigned low = 0x80 + 0x20 * unsigned(lead == 0xE0) + 0x10 * unsigned(lead == 0xF0);
    const unsigned high = 0xBF - 0x20 * unsigned(lead == 0xED) - 0x30 * unsigned(lead == 0xF4);
    const unsigned second = s[1];
    const unsigned wellFormed = unsigned(second - low <= high - low) &
                                (unsigned(length < 3) | unsigned(isContinuation(s[2]))) &
                                (unsigned(length < 4) | unsigned(isContinuation(s[3])));
    return wellFormed ? qsizetype(length) : 0;
}

// Writes the well-formed character of `length` bytes at s.
Q_ALWAYS_INLINE void decodeWellFormed(const uchar* s, qsizetype length, char16_t*& dst) {
    if (length == 2) {
        *dst++ = char16_t((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
    } else if (length == 3) {
        *dst++ = char16_t((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    } else {
        const char32_t code = char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 |
                              char32_t(s[2] & 0x3F) << 6 | char32_t(s[3] & 0x3F);
        *dst++ = QChar::highSurrogate(code);
        *dst++ = QChar::lowSurrogate(code);
    }
}

// wellFormedLength() where fewer than four bytes are left: `available` of them.
qsizetype wellFormedNearEnd(const uchar* s, qsizetype available) {
    std::array<uchar, 4> padded{}; // zeros continue nothing
    std::copy_n(s, std::min<qsizetype>(available, 4), padded.begin());
    const qsizetype length = wellFormedLength(padded.data());
    return length <= available ? length : 0;
}

// The bytes after the last whole sixteen, one by one.
char16_t* decodeRest(const uchar* s, const uchar* end, char16_t* dst) {
    while (s < end) {
        const uchar byte = *s;
        qsizetype length = 0;
        if (byte >= 0xC2 && byte <= 0xF4 && end - s >= 4)
            length = wellFormedLength(s);
        else if (byte >= 0xC2 && byte <= 0xF4)
            length = wellFormedNearEnd(s, end - s);
        if (length > 0) {
            decodeWellFormed(s, length, dst);
            s += length;
        } else {
            *dst++ = byte < 0x80 ? char16_t(byte) : Replacement;
            ++s;
        }
    }
    return dst;
}

#if defined(CORVEXA_UTF8_SHUFFLE)
// For each set of kept units among eight, the byte shuffle that puts them
// side by side at the front.
constexpr auto Compaction = [] {
    std::array<std::array<char, 16>, 256> table{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (keep & (1u << lane)) {
                table[keep][2 * out] = char(2 * lane);
                table[keep][2 * out + 1] = char(2 * lane + 1);
                ++out;
            }
        }
        for (unsigned byte = 2 * out; byte < 16; ++byte)
            table[keep][byte] = char(0x80); // zero
    }
    return table;
}();

// decodeWhole() where the processor shuffles bytes (SSSE3): sixteen bytes at
// a time, every unit worked out for every byte at once (as itself, U+FFFD,
// the character a lead byte begins, or the low surrogate after a four-byte
// one's high), and the units of the bytes a character takes up squeezed out
// by two table shuffles. No step depends on what the bytes are, so noise
// costs what text costs.
__attribute__((target("ssse3,popcnt"))) char16_t* decodeShuffled(const uchar* s, const uchar* end,
                                                                 char16_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const auto inRange = [](__m128i v, char from, char span) __attribute__((always_inline)) {
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(from));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
    };
    const auto equals = [](__m128i v, char c) __attribute__((always_inline)) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
    };
    const __m128i continuationEnd = _mm_set1_epi8(char(0xC0));
    const auto words = [](__m128i v, int half) __attribute__((always_inline)) {
        return half == 0 ? _mm_unpacklo_epi8(v, _mm_setzero_si128())
                         : _mm_unpackhi_epi8(v, _mm_setzero_si128());
    };
    const auto wordMask = [](__m128i m, int half) __attribute__((always_inline)) {
        return half == 0 ? _mm_unpacklo_epi8(m, m) : _mm_unpackhi_epi8(m, m);
    };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) __attribute__((always_inline)) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    // Sixteen bytes are read and three after them; sixteen units written.
    while (end - s >= 16 + 3) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if (_mm_movemask_epi8(bytes) == 0) {
            auto* out = reinterpret_cast<__m128i*>(dst);
            _mm_storeu_si128(out, _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(bytes, zero));
            s += 16;
            dst += 16;
            continue;
        }
        // Which bytes begin a well-formed character of each length, from
        // the three bytes after each, as in decodeWhole().
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
        const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
        const __m128i fourth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3));
        const __m128i secondContinues = _mm_cmplt_epi8(second, continuationEnd);
        const __m128i thirdContinues = _mm_cmplt_epi8(third, continuationEnd);
        const __m128i fourthContinues = _mm_cmplt_epi8(fourth, continuationEnd);
        const __m128i secondBelowA0 =
            _mm_cmpeq_epi8(_mm_and_si128(second, _mm_set1_epi8(0x20)), zero);
        const __m128i secondBelow90 =
            _mm_cmpeq_epi8(_mm_and_si128(second, _mm_set1_epi8(0x30)), zero);
        const __m128i two = _mm_and_si128(secondContinues, inRange(bytes, char(0xC2), 0xDF - 0xC2));
        const __m128i three = _mm_and_si128(
            secondContinues,
            _mm_andnot_si128(
                _mm_or_si128(_mm_and_si128(equals(bytes, char(0xE0)), secondBelowA0),
                             _mm_andnot_si128(secondBelowA0, equals(bytes, char(0xED)))),
                _mm_and_si128(inRange(bytes, char(0xE0), 0xEF - 0xE0), thirdContinues)));
        const __m128i four = _mm_and_si128(
            secondContinues,
            _mm_andnot_si128(
                _mm_or_si128(_mm_and_si128(equals(bytes, char(0xF0)), secondBelow90),
                             _mm_andnot_si128(secondBelow90, equals(bytes, char(0xF4)))),
                _mm_and_si128(inRange(bytes, char(0xF0), 0xF4 - 0xF0),
                              _mm_and_si128(thirdContinues, fourthContinues))));
        unsigned twos = unsigned(_mm_movemask_epi8(two));
        unsigned threes = unsigned(_mm_movemask_epi8(three));
        unsigned fours = unsigned(_mm_movemask_epi8(four));
        // A character that runs past the sixteen bytes starts the next round.
        const unsigned crossing = (twos & 0x8000u) | (threes & 0xC000u) | (fours & 0xE000u);
        const unsigned taken = crossing ? unsigned(std::countr_zero(crossing)) : 16u;
        twos &= ~crossing;
        threes &= ~crossing;
        fours &= ~crossing;
        // The bytes a character takes up after its lead byte give no unit,
        // but for the second of four, which gives the low surrogate.
        const unsigned removed = (twos | threes) << 1 | (threes | fours) << 2 | fours << 3;
        const unsigned keep = ~removed & ((1u << taken) - 1);

        const __m128i high = _mm_cmplt_epi8(bytes, zero);
        const __m128i lowBytes = _mm_or_si128(_mm_andnot_si128(high, bytes),
                                              _mm_and_si128(high, _mm_set1_epi8(char(0xFD))));
        const bool longer = (threes | fours) != 0;
        for (int half = 0; half < 2; ++half) {
            // As itself or U+FFFD.
            __m128i units =
                half == 0 ? _mm_unpacklo_epi8(lowBytes, high) : _mm_unpackhi_epi8(lowBytes, high);
            const __m128i b0 = words(bytes, half);
            const __m128i b1 = words(second, half);
            const __m128i b2 = words(third, half);
            const __m128i sixBits = _mm_set1_epi16(0x3F);
            const __m128i two16 =
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6),
                             _mm_and_si128(b1, sixBits));
            units = select(wordMask(two, half), two16, units);
            if (longer) {
                const __m128i three16 =
                    _mm_or_si128(_mm_slli_epi16(b0, 12),
                                 _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, sixBits), 6),
                                              _mm_and_si128(b2, sixBits)));
                // U+D800 + ((code - 0x10000) >> 10); U+DC00 + (code & 0x3FF) in
                // the place after it, whose next two bytes are the last two.
                const __m128i highSurrogate = _mm_add_epi16(
                    _mm_set1_epi16(short(0xD7C0)),
                    _mm_or_si128(
                        _mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x07)), 8),
                        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, sixBits), 2),
                                     _mm_and_si128(_mm_srli_epi16(b2, 4), _mm_set1_epi16(0x03)))));
                const __m128i lowSurrogate = _mm_or_si128(
                    _mm_set1_epi16(short(0xDC00)),
                    _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, _mm_set1_epi16(0x0F)), 6),
                                 _mm_and_si128(b2, sixBits)));
                units = select(wordMask(three, half), three16, units);
                units = select(wordMask(four, half), highSurrogate, units);
                units = select(wordMask(_mm_slli_si128(four, 1), half), lowSurrogate, units);
            }
            const unsigned halfKeep = (keep >> (8 * half)) & 0xFFu;
            const __m128i shuffle =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Compaction[halfKeep].data()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(units, shuffle));
            dst += _mm_popcnt_u32(halfKeep);
        }
        s += taken;
    }
    return decodeRest(s, end, dst);
}

#define CORVEXA_AVX2 __attribute__((target("avx2,popcnt"), always_inline)) inline
// Bytes from `from` to from + span: (byte - from) wraps past span for the rest.
CORVEXA_AVX2 __m256i wideInRange(__m256i v, char from, char span) {
    const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(from));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(span)), offset);
}
CORVEXA_AVX2 __m256i wideEquals(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}
// A continuation byte is 0x80 to 0xBF: below -64 as a signed byte.
CORVEXA_AVX2 __m256i wideContinues(__m256i v) {
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), v);
}
CORVEXA_AVX2 __m128i wideHalf(__m256i v, int which) {
    return which == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
}
CORVEXA_AVX2 __m256i wideSelect(__m256i mask, __m256i yes, __m256i no) {
    return _mm256_blendv_epi8(no, yes, mask);
}
#undef CORVEXA_AVX2

// decodeShuffled() thirty-two bytes at a time, where the processor has AVX2:
// the same steps, the masks for all thirty-two at once.
__attribute__((target("avx2,popcnt"))) char16_t* decodeShuffled32(const uchar* s, const uchar* end,
                                                                  char16_t* dst) {
    const __m256i zero = _mm256_setzero_si256();
    // Thirty-two bytes are read and three after them; thirty-two units written.
    while (end - s >= 32 + 3) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        if (_mm256_movemask_epi8(bytes) == 0) {
            auto* out = reinterpret_cast<__m256i*>(dst);
            _mm256_storeu_si256(out, _mm256_cvtepu8_epi16(wideHalf(bytes, 0)));
            _mm256_storeu_si256(out + 1, _mm256_cvtepu8_epi16(wideHalf(bytes, 1)));
            s += 32;
            dst += 32;
            continue;
        }
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
        const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2));
        const __m256i fourth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3));
        const __m256i secondContinues = wideContinues(second);
        const __m256i thirdContinues = wideContinues(third);
        const __m256i fourthContinues = wideContinues(fourth);
        const __m256i secondBelowA0 =
            _mm256_cmpeq_epi8(_mm256_and_si256(second, _mm256_set1_epi8(0x20)), zero);
        const __m256i secondBelow90 =
            _mm256_cmpeq_epi8(_mm256_and_si256(second, _mm256_set1_epi8(0x30)), zero);
        const __m256i two =
            _mm256_and_si256(secondContinues, wideInRange(bytes, char(0xC2), 0xDF - 0xC2));
        const __m256i three = _mm256_and_si256(
            secondContinues,
            _mm256_andnot_si256(
                _mm256_or_si256(_mm256_and_si256(wideEquals(bytes, char(0xE0)), secondBelowA0),
                                _mm256_andnot_si256(secondBelowA0, wideEquals(bytes, char(0xED)))),
                _mm256_and_si256(wideInRange(bytes, char(0xE0), 0xEF - 0xE0), thirdContinues)));
        const __m256i four = _mm256_and_si256(
            secondContinues,
            _mm256_andnot_si256(
                _mm256_or_si256(_mm256_and_si256(wideEquals(bytes, char(0xF0)), secondBelow90),
                                _mm256_andnot_si256(secondBelow90, wideEquals(bytes, char(0xF4)))),
                _mm256_and_si256(wideInRange(bytes, char(0xF0), 0xF4 - 0xF0),
                                 _mm256_and_si256(thirdContinues, fourthContinues))));
        quint64 twos = quint32(_mm256_movemask_epi8(two));
        quint64 threes = quint32(_mm256_movemask_epi8(three));
        quint64 fours = quint32(_mm256_movemask_epi8(four));
        const quint64 crossing =
            (twos & 0x80000000u) | (threes & 0xC0000000u) | (fours & 0xE0000000u);
        const unsigned taken = crossing ? unsigned(std::countr_zero(crossing)) : 32u;
        twos &= ~crossing;
        threes &= ~crossing;
        fours &= ~crossing;
        const quint64 removed = (twos | threes) << 1 | (threes | fours) << 2 | fours << 3;
        const quint64 keep = ~removed & ((quint64(1) << taken) - 1);
        const bool longer = (threes | fours) != 0;
        // The low surrogate's place: one after the lead byte of four.
        const __m256i lowPlace =
            _mm256_alignr_epi8(four, _mm256_permute2x128_si256(four, four, 0x08), 15);
        for (int which = 0; which < 2; ++which) {
            const __m256i b0 = _mm256_cvtepu8_epi16(wideHalf(bytes, which));
            const __m256i b1 = _mm256_cvtepu8_epi16(wideHalf(second, which));
            const __m256i b2 = _mm256_cvtepu8_epi16(wideHalf(third, which));
            const __m256i sixBits = _mm256_set1_epi16(0x3F);
            // As itself or U+FFFD.
            __m256i units = wideSelect(_mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0x7F)),
                                       _mm256_set1_epi16(short(Replacement)), b0);
            const __m256i two16 =
                _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6),
                                _mm256_and_si256(b1, sixBits));
            units = wideSelect(_mm256_cvtepi8_epi16(wideHalf(two, which)), two16, units);
            if (longer) {
                const __m256i three16 = _mm256_or_si256(
                    _mm256_slli_epi16(b0, 12),
                    _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b1, sixBits), 6),
                                    _mm256_and_si256(b2, sixBits)));
                const __m256i highSurrogate = _mm256_add_epi16(
                    _mm256_set1_epi16(short(0xD7C0)),
                    _mm256_or_si256(
                        _mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x07)), 8),
                        _mm256_or_si256(
                            _mm256_slli_epi16(_mm256_and_si256(b1, sixBits), 2),
                            _mm256_and_si256(_mm256_srli_epi16(b2, 4), _mm256_set1_epi16(0x03)))));
                const __m256i lowSurrogate = _mm256_or_si256(
                    _mm256_set1_epi16(short(0xDC00)),
                    _mm256_or_si256(
                        _mm256_slli_epi16(_mm256_and_si256(b1, _mm256_set1_epi16(0x0F)), 6),
                        _mm256_and_si256(b2, sixBits)));
                units = wideSelect(_mm256_cvtepi8_epi16(wideHalf(three, which)), three16, units);
                units =
                    wideSelect(_mm256_cvtepi8_epi16(wideHalf(four, which)), highSurrogate, units);
                units = wideSelect(_mm256_cvtepi8_epi16(wideHalf(lowPlace, which)), lowSurrogate,
                                   units);
            }
            for (int quarter = 0; quarter < 2; ++quarter) {
                const unsigned quarterKeep = unsigned(keep >> (16 * which + 8 * quarter)) & 0xFFu;
                const __m128i shuffle = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(Compaction[quarterKeep].data()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                                 _mm_shuffle_epi8(wideHalf(units, quarter), shuffle));
                dst += _mm_popcnt_u32(quarterKeep);
            }
        }
        s += taken;
    }
    return decodeShuffled(s, end, dst);
}
#endif

// Bytes in which no character is cut off at the end, to text: each byte that
// is no part of a well-formed character becomes one U+FFFD, as in Qt's
// decoder, and a leading U+FEFF is kept. Writes at most one UTF-16 unit per
// byte and returns the end of what it wrote.
//
// Sixteen bytes at a time: each is first made one unit, ASCII as itself and
// any other byte U+FFFD, which is already right for runs of ASCII and for
// bytes that cannot begin a character. Which of the sixteen begin a
// well-formed character is told for all at once from the three bytes after
// each. That needs no order: the bytes after a lead byte are continuation
// bytes, which never begin one, so no character found can hold another. The
// characters found are then written in place of their bytes, the units
// between them copied on: a character costs a few instructions, whatever the
// others are, and noise costs the same as text.
char16_t* decodeWhole(const uchar* s, const uchar* end, char16_t* dst,
                      Utf8Stream::Decoder decoder) {
#if defined(CORVEXA_UTF8_SHUFFLE)
    using Decoder = Utf8Stream::Decoder;
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    static const bool avx2 = popcnt && __builtin_cpu_supports("avx2");
    static const bool ssse3 = popcnt && __builtin_cpu_supports("ssse3");
    if (avx2 && decoder == Decoder::Fastest)
        return decodeShuffled32(s, end, dst);
    if (ssse3 && (decoder == Decoder::Fastest || decoder == Decoder::Ssse3))
        return decodeShuffled(s, end, dst);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Bytes from `from` to from + span: (byte - from) wraps past span for the rest.
    const auto inRange = [](__m128i v, char from, char span) {
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(from));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(span)), offset);
    };
    const auto equals = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i continuationEnd = _mm_set1_epi8(char(0xC0));
    // The sixteen bytes' units, and room to read sixteen from any of them.
    alignas(16) char16_t units[32] = {};
    // Sixteen bytes are read, a lead byte among them may need three more, and
    // sixteen units are written from any of the sixteen bytes' places.
    while (end - s >= 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        auto* out = reinterpret_cast<__m128i*>(dst);
        if (_mm_movemask_epi8(bytes) == 0) {
            _mm_storeu_si128(out, _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(bytes, zero));
            s += 16;
            dst += 16;
            continue;
        }
        // Each byte's unit: ASCII as itself, any other byte U+FFFD (its high
        // byte 0xFF comes from the comparison, its low byte 0xFD put in).
        const __m128i high = _mm_cmplt_epi8(bytes, zero); // bytes 0x80 and above
        const __m128i lowBytes = _mm_or_si128(_mm_andnot_si128(high, bytes),
                                              _mm_and_si128(high, _mm_set1_epi8(char(0xFD))));
        // Which bytes begin a well-formed character, from the three bytes
        // after each. A continuation byte is 0x80 to 0xBF, below -64 as a
        // signed byte; one below 0xA0 has bit 5 clear, one below 0x90 bits
        // 4 and 5.
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
        const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
        const __m128i fourth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3));
        const __m128i secondContinues = _mm_cmplt_epi8(second, continuationEnd);
        const __m128i thirdContinues = _mm_cmplt_epi8(third, continuationEnd);
        const __m128i fourthContinues = _mm_cmplt_epi8(fourth, continuationEnd);
        const __m128i secondBelowA0 =
            _mm_cmpeq_epi8(_mm_and_si128(second, _mm_set1_epi8(0x20)), zero);
        const __m128i secondBelow90 =
            _mm_cmpeq_epi8(_mm_and_si128(second, _mm_set1_epi8(0x30)), zero);
        const __m128i two = inRange(bytes, char(0xC2), 0xDF - 0xC2);
        // E0 needs A0 to BF next (no overlong form), ED 80 to 9F (no surrogate).
        const __m128i three = _mm_andnot_si128(
            _mm_or_si128(_mm_and_si128(equals(bytes, char(0xE0)), secondBelowA0),
                         _mm_andnot_si128(secondBelowA0, equals(bytes, char(0xED)))),
            _mm_and_si128(inRange(bytes, char(0xE0), 0xEF - 0xE0), thirdContinues));
        // F0 needs 90 to BF next (no overlong form), F4 80 to 8F (up to U+10FFFF).
        const __m128i four = _mm_andnot_si128(
            _mm_or_si128(_mm_and_si128(equals(bytes, char(0xF0)), secondBelow90),
                         _mm_andnot_si128(secondBelow90, equals(bytes, char(0xF4)))),
            _mm_and_si128(inRange(bytes, char(0xF0), 0xF4 - 0xF0),
                          _mm_and_si128(thirdContinues, fourthContinues)));
        unsigned starts = unsigned(_mm_movemask_epi8(
            _mm_and_si128(secondContinues, _mm_or_si128(two, _mm_or_si128(three, four)))));
        if (starts == 0) {
            _mm_storeu_si128(out, _mm_unpacklo_epi8(lowBytes, high));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(lowBytes, high));
            s += 16;
            dst += 16;
            continue;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(units), _mm_unpacklo_epi8(lowBytes, high));
        _mm_store_si128(reinterpret_cast<__m128i*>(units) + 1, _mm_unpackhi_epi8(lowBytes, high));
        // Each character in place of its bytes, the units between copied on.
        // Sixteen units are copied where fewer are needed, and the rest
        // written over after; the room for the sixteen bytes holds them,
        // since what is written lags what is read.
        unsigned next = 0; // the first byte not yet taken
        const auto copyUnits = [&](unsigned to) __attribute__((always_inline)) {
            const auto* from = reinterpret_cast<const __m128i*>(units + next);
            auto* into = reinterpret_cast<__m128i*>(dst);
            _mm_storeu_si128(into, _mm_loadu_si128(from));
            _mm_storeu_si128(into + 1, _mm_loadu_si128(from + 1));
            dst += to - next;
        };
        do {
            const unsigned at = unsigned(std::countr_zero(starts));
            starts &= starts - 1;
            copyUnits(at);
            const qsizetype length = 2 + qsizetype(s[at] >= 0xE0) + qsizetype(s[at] >= 0xF0);
            decodeWellFormed(s + at, length, dst);
            next = at + unsigned(length);
        } while (starts != 0);
        if (next < 16) {
            copyUnits(16);
            next = 16;
        }
        s += next;
    }
#else
    Q_UNUSED(decoder);
#endif
    return decodeRest(s, end, dst);
}

} // namespace

char16_t* Utf8Stream::decode(QByteArrayView bytes, char16_t* dst) {
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype from = 0;
    if (m_pendingSize > 0) {
        // The held-back start of a character, followed by the first new bytes.
        std::array<uchar, 4> joined{};
        std::copy_n(m_pending.begin(), m_pendingSize, joined.begin());
        const qsizetype taken = std::min<qsizetype>(size, 4 - m_pendingSize);
        std::copy_n(in, taken, joined.begin() + m_pendingSize);
        const qsizetype joinedSize = m_pendingSize + taken;
        if (unfinishedPrefix(joined.data(), joinedSize) == joinedSize) {
            // Still only the start of that character.
            std::copy_n(joined.begin(), joinedSize, m_pending.begin());
            m_pendingSize = joinedSize;
            return dst;
        }
        if (const qsizetype length = wellFormedNearEnd(joined.data(), joinedSize)) {
            decodeWellFormed(joined.data(), length, dst);
            from = length - m_pendingSize;
        } else {
            // The new bytes do not finish it: each held-back byte is no part
            // of a character, and the new ones are read from their start.
            dst = std::fill_n(dst, m_pendingSize, Replacement);
        }
        m_pendingSize = 0;
    }

    const qsizetype held = incompleteTail(in + from, size - from);
    dst = decodeWhole(in + from, in + size - held, dst, m_decoder);
    std::copy_n(in + size - held, held, m_pending.begin());
    m_pendingSize = held;
    return dst;
}

void Utf8Stream::feed(QByteArrayView bytes, QString& text) {
    if (bytes.isEmpty())
        return;
    // At most one unit per byte, the held-back ones included.
    const qsizetype old = text.size();
    text.resize(old + m_pendingSize + bytes.size());
    char16_t* const start = reinterpret_cast<char16_t*>(text.data()) + old;
    text.truncate(old + (decode(bytes, start) - start));
}

QString Utf8Stream::feed(QByteArrayView bytes) {
    // Decoded aside first, so that the piece holds no more than its text.
    QVarLengthArray<char16_t, 1024> units(m_pendingSize + bytes.size());
    const char16_t* const end = decode(bytes, units.data());
    return QStringView(units.data(), end).toString();
}

QString Utf8Stream::finish() {
    if (m_pendingSize == 0)
        return {};
    m_pendingSize = 0;
    return QString(QChar(QChar::ReplacementCharacter));
}
