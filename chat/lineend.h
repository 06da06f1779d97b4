#pragma once

#include <QString>

// What ends each line sent: nothing (the text as typed), LF or CR LF.
enum class LineEnd { None, Lf, CrLf };

// The characters `lineEnd` appends to a sent line; SendData() puts them on
// the wire as the bytes LF or CR LF.
QString lineEndText(LineEnd lineEnd);
