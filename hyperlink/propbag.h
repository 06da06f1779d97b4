#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>
#include <utility>

// A stored value that cannot be taken as the type asked for, or a value of a
// type the store does not hold.
class PropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The property store that a container keeps for each of its user controls:
// name, value pairs in the order first written. Names match without regard to
// case. Values are strings, Booleans or 32-bit integers.
class PropBag {
public:
    // The value stored under `name`, or `defaultValue` when none is stored.
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = {}) const;

    // Stores `value` under `name`, replacing any entry of that name. A value
    // equal to a valid `defaultValue` (same type, same value) is not stored,
    // and an older entry of that name is removed, so the store only ever
    // holds what differs from the defaults. Throws PropertyError for a value
    // that is not a string, a Boolean or a 32-bit integer.
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue = {});

    bool contains(const QString& name) const;
    QStringList names() const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    qsizetype indexOf(const QString& name) const;

    QList<std::pair<QString, QVariant>> m_entries;
};

// Conversions of stored values, each throwing PropertyError when the value
// cannot be taken as the type:
//  - to a string: a string as it is, a Boolean as "True" or "False", an
//    integer in decimal;
//  - to a Boolean: a Boolean; an integer, true unless 0; a string "True" or
//    "False" in any case, or a number in C notation, true unless 0 (blanks
//    around either are ignored);
//  - to a 32-bit integer: an integer; a Boolean as -1 or 0; a string of
//    decimal digits with an optional sign, within 32 bits.
QString propertyToString(const QVariant& value);
bool propertyToBoolean(const QVariant& value);
qint32 propertyToInt32(const QVariant& value);
