#include "guiutil/layoutfonts.h"

#include <QStringList>

QFont layoutFont(QStringView face, qreal pointSize, bool bold) {
    QFont font;
    if (face == u"Arial" || face == u"MS Sans Serif") {
        // Liberation Sans and Arimo are drawn to Arial's widths letter for
        // letter. A copy of the bitmap "MS Sans Serif" is passed over even
        // where one is installed: it does not scale, and its widths differ.
        font.setFamilies(
            {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    } else {
        font.setFamily(face.toString());
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
