#include "chat/lineend.h"

QString lineEndText(LineEnd lineEnd) {
    switch (lineEnd) {
    case LineEnd::None:
        return {};
    case LineEnd::Lf:
        return QStringLiteral("\n");
    case LineEnd::CrLf:
        return QStringLiteral("\r\n");
    }
    return {};
}

QString withLineBreaksAs(const QString& text, LineEnd lineEnd) {
    if (lineEnd == LineEnd::None ||
        (!text.contains(u'\r') && (lineEnd == LineEnd::Lf || !text.contains(u'\n'))))
        return text;
    const QString end = lineEndText(lineEnd);
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            result += end;
        } else if (c == u'\n') {
            result += end;
        } else {
            result += c;
        }
    }
    return result;
}
