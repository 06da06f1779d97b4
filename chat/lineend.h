#pragma once

#include <QString>

// What ends each line sent: nothing (the text as typed), LF or CR LF.
enum class LineEnd { None, Lf, CrLf };

// The characters `lineEnd` appends to a sent line; SendData() puts them on
// the wire as the bytes LF or CR LF.
QString lineEndText(LineEnd lineEnd);

// `text` with each line break in it (CR LF, a lone CR or a lone LF, as a
// pasted text holds them) made `lineEnd`; with LineEnd::None, `text` itself.
QString withLineBreaksAs(const QString& text, LineEnd lineEnd);
