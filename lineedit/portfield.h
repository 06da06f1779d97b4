#pragma once

#include <QString>

#include <stdexcept>

// Thrown when a port field's text is not a port number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key filter of both port fields, given the field's text before the key:
// digits, backspace and one "." pass; every other key is discarded (set to 0).
void portKeyFilter(const QString& fieldText, char16_t& keyAscii);

// The port field's text as a number: ASCII decimal digits only, leading zeros
// allowed, within 32 bits. Anything else, the empty text and "80.5" included,
// throws ConversionError.
qint32 portFromText(const QString& text);
