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
