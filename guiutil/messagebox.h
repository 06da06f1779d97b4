#pragma once

#include <QString>

#include <functional>

class QWidget;

// Shows one message: modal, the text as plain text, a single OK. Controls
// take one of these so that tests can record messages instead of showing them.
using MessageBox = std::function<void(QWidget* parent, const QString& text)>;

// The real box. Its title is the program's title: the caption of the
// parent's window, or the application's display name without a parent.
void showMessageBox(QWidget* parent, const QString& text);
