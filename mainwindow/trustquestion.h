#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks whether to trust a certificate: modal, the text as plain text, Yes
// and No with No the default, so Enter never trusts by accident. True for
// Yes. The window takes one of these so that tests can answer it.
using TrustQuestion = std::function<bool(QWidget* parent, const QString& text)>;

bool askToTrust(QWidget* parent, const QString& text);
