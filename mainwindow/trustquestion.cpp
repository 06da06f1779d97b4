#include "mainwindow/trustquestion.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

bool askToTrust(QWidget* parent, const QString& text) {
    const QString title = parent && !parent->window()->windowTitle().isEmpty()
                              ? parent->window()->windowTitle()
                              : QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QObject::tr("&Trust"));
    box.button(QMessageBox::No)->setText(QObject::tr("&Don't trust"));
    return box.exec() == QMessageBox::Yes;
}
