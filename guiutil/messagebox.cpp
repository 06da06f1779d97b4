#include "guiutil/messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

void showMessageBox(QWidget* parent, const QString& text) {
    const QString title = parent && !parent->window()->windowTitle().isEmpty()
                              ? parent->window()->windowTitle()
                              : QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
