#include "hyperlink/propbag.h"

#include <QStringList>

namespace {

bool isStorable(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
        return true;
    default:
        return false;
    }
}

// Equal only when both hold the same type: a stored "0" is not the Boolean
// false, so it must be kept.
bool sameValue(const QVariant& a, const QVariant& b) {
    return a.typeId() == b.typeId() && a == b;
}

QString typeName(const QVariant& value) {
    return value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("no value");
}

[[noreturn]] void conversionFailed(const QVariant& value, const char* target) {
    throw PropertyError(QStringLiteral("Cannot convert %1 to %2")
                            .arg(typeName(value), QString::fromLatin1(target))
                            .toStdString());
}

} // namespace

qsizetype PropBag::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant PropBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    const qsizetype i = indexOf(name);
    return i < 0 ? defaultValue : m_entries.at(i).second;
}

void PropBag::WriteProperty(const QString& name, const QVariant& value,
                            const QVariant& defaultValue) {
    if (!isStorable(value))
        throw PropertyError(QStringLiteral("Cannot store %1 as property \"%2\"")
                                .arg(typeName(value), name)
                                .toStdString());
    const qsizetype i = indexOf(name);
    if (defaultValue.isValid() && sameValue(value, defaultValue)) {
        if (i >= 0)
            m_entries.removeAt(i);
        return;
    }
    if (i >= 0)
        m_entries[i].second = value;
    else
        m_entries.append({name, value});
}

bool PropBag::contains(const QString& name) const {
    return indexOf(name) >= 0;
}

QStringList PropBag::names() const {
    QStringList result;
    result.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        result.append(entry.first);
    return result;
}

QString propertyToString(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
        return QString::number(value.toInt());
    default:
        conversionFailed(value, "String");
    }
}

bool propertyToBoolean(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(u"True", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"False", Qt::CaseInsensitive) == 0)
            return false;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        if (isNumber)
            return number != 0.0;
        break;
    }
    default:
        break;
    }
    conversionFailed(value, "Boolean");
}

qint32 propertyToInt32(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool isNumber = false;
        const qint32 number = text.toInt(&isNumber, 10);
        if (isNumber)
            return number;
        break;
    }
    default:
        break;
    }
    conversionFailed(value, "Integer");
}
