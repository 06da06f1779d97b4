// What a window must show for a flood, without holding the flood: the number
// of characters the first BYTES bytes of a pattern's stream decode to, and
// the SHA-1 of the last TAIL of them (UTF-16 code units, host order).
//
//   flood_check KIND BYTES [TAIL]
//
// Prints "chars=<n>" and, with TAIL, "tail_sha1=<hex>". The bytes decode as
// Qt's UTF-8 decoder decodes them whole (a U+FFFD for every byte that is no
// part of a character, a leading U+FEFF kept): the pattern's blocks end
// between characters, so each block decodes on its own.

#include "floodpattern.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString decode(const char* bytes, std::size_t size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, static_cast<qsizetype>(size)));
}

} // namespace

int main(int argc, char* argv[]) {
    flood::Kind kind;
    if (argc < 3 || !flood::parseKind(argv[1], kind)) {
        std::fprintf(stderr, "usage: flood_check lines|long|random BYTES [TAIL]\n");
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    const long long tail = argc > 3 ? std::atoll(argv[3]) : -1;

    const std::string period = flood::makePeriod(kind);
    const std::size_t blocks = period.size() / flood::Block;
    std::vector<qsizetype> blockChars(blocks);
    qsizetype periodChars = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        blockChars[b] = decode(period.data() + b * flood::Block, flood::Block).size();
        periodChars += blockChars[b];
    }

    // The stream, as blocks: whole periods, then whole blocks of the next one,
    // then a part of a block (only the ASCII streams end inside a block).
    const std::size_t wholeBlocks = bytes / flood::Block;
    const std::size_t partBytes = bytes % flood::Block;
    const auto blockAt = [&](std::size_t index) { return index % blocks; };
    const QString part = decode(period.data() + blockAt(wholeBlocks) * flood::Block, partBytes);

    long long chars = static_cast<long long>(wholeBlocks / blocks) * periodChars;
    for (std::size_t b = 0; b < wholeBlocks % blocks; ++b)
        chars += blockChars[b];
    chars += part.size();
    std::printf("chars=%lld\n", chars);

    if (tail >= 0) {
        if (tail > chars)
            return std::fprintf(stderr, "tail longer than the stream\n"), 1;
        // Walk back over whole blocks until they hold the tail, then decode forward.
        std::size_t first = wholeBlocks;
        long long held = part.size();
        while (held < tail && first > 0) {
            --first;
            held += blockChars[blockAt(first)];
        }
        QString text;
        text.reserve(static_cast<qsizetype>(held));
        for (std::size_t b = first; b < wholeBlocks; ++b)
            text += decode(period.data() + blockAt(b) * flood::Block, flood::Block);
        text += part;
        const QStringView end = QStringView(text).last(static_cast<qsizetype>(tail));
        QCryptographicHash sha(QCryptographicHash::Sha1);
        sha.addData(QByteArrayView(reinterpret_cast<const char*>(end.utf16()), end.size() * 2));
        std::printf("tail_sha1=%s\n", sha.result().toHex().constData());
    }
    return 0;
}
