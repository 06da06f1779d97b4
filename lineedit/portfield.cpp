#include "lineedit/portfield.h"

#include <limits>

void portKeyFilter(const QString& fieldText, char16_t& keyAscii) {
    if ((keyAscii == u'.' && !fieldText.contains(u'.')) || keyAscii == 8)
        return;
    if (keyAscii >= u'0' && keyAscii <= u'9')
        return;
    keyAscii = 0;
}

qint32 portFromText(const QString& text) {
    if (text.isEmpty())
        throw ConversionError("empty port");
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            throw ConversionError("not a decimal number");
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            throw ConversionError("number too large");
    }
    return static_cast<qint32>(value);
}
