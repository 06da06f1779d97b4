#include "chat/escapes.h"

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

EscapedBytes bytesFromEscapes(const QString& line) {
    EscapedBytes result;
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype to) {
        result.bytes += QStringView(line).mid(plainFrom, to - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != u'\\')
            continue;
        flushPlain(i);
        const auto fail = [&](qsizetype length) {
            result.bytes.clear();
            result.errorAt = i;
            result.badEscape = line.mid(i, length);
            return result;
        };
        if (i + 1 >= line.size())
            return fail(1);
        const char16_t c = line.at(i + 1).unicode();
        char byte = 0;
        qsizetype length = 2;
        switch (c) {
        case u'r':
            byte = '\r';
            break;
        case u'n':
            byte = '\n';
            break;
        case u't':
            byte = '\t';
            break;
        case u'0':
            byte = '\0';
            break;
        case u'e':
            byte = '\x1b';
            break;
        case u'\\':
            byte = '\\';
            break;
        case u'x': {
            const int high = i + 2 < line.size() ? hexValue(line.at(i + 2)) : -1;
            const int low = i + 3 < line.size() ? hexValue(line.at(i + 3)) : -1;
            if (high < 0 || low < 0)
                return fail(std::min<qsizetype>(4, line.size() - i));
            byte = static_cast<char>(high * 16 + low);
            length = 4;
            break;
        }
        default:
            return fail(2);
        }
        result.bytes += byte;
        i += length - 1;
        plainFrom = i + 1;
    }
    flushPlain(line.size());
    return result;
}
