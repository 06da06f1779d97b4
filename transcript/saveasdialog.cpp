#include "transcript/saveasdialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>

#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Qt's dialogs keep their state with QSettings under the organisation
// "QtProject". Below /dev/null, which is no folder, no settings file can be
// made and none is found, whoever runs the program.
void storeNoSettings() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, u"/dev/null"_s);
    }
}

// The longest file name, in bytes, that `folder`, or the nearest folder
// above it that exists, takes.
qsizetype longestName(QString folder) {
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : 255;
}

} // namespace

QString SaveAsDialog::ask(QWidget* parent, const QString& caption, const MessageBox& messageBox) {
    storeNoSettings();
    SaveAsDialog dialog(parent, caption, messageBox);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

SaveAsDialog::SaveAsDialog(QWidget* parent, const QString& caption, MessageBox messageBox)
    : QFileDialog(parent, caption, QString(), tr("Text files (*.txt);;All files (*)"))
    , m_messageBox(std::move(messageBox)) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    m_nameLabel = labelText(QFileDialog::FileName);
}

QString SaveAsDialog::problemWith(const QString& typed, const QString& folder) {
    if (typed.contains(u'"'))
        return tr("A file name cannot hold a double quote (\"): the file dialog would read "
                  "it as a list of names and save elsewhere.");
    const QString path = QDir(folder).absoluteFilePath(typed);
    const QString name = QFileInfo(path).fileName();
    const qsizetype bytes = QFile::encodeName(name).size();
    const qsizetype longest = longestName(QFileInfo(path).path());
    if (bytes > longest)
        return tr("The file name is %1 bytes long; a file name in this folder has at most %2 "
                  "bytes.")
            .arg(bytes)
            .arg(longest);
    return {};
}

void SaveAsDialog::accept() {
    if (refused())
        return;
    QFileDialog::accept();
}

void SaveAsDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (m_name)
        return;
    // Qt's own dialog (not a desktop's native one) has one line edit of its
    // own, the file name; the others belong to combo boxes and to renaming
    // in the views.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (qobject_cast<QComboBox*>(edit->parent()) ||
            qobject_cast<QAbstractItemView*>(edit->parent() ? edit->parent()->parent() : nullptr))
            continue;
        m_name = edit;
        connect(m_name, &QLineEdit::textChanged, this, &SaveAsDialog::nameEdited);
        nameEdited();
        break;
    }
}

void SaveAsDialog::keyPressEvent(QKeyEvent* event) {
    // Enter with a name Qt would not save (its Save greyed out) says why.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && refused()) {
        event->accept();
        return;
    }
    QFileDialog::keyPressEvent(event);
}

QString SaveAsDialog::typedName() const {
    return m_name ? m_name->text() : QString();
}

bool SaveAsDialog::refused() {
    const QString why = problemWith(typedName(), directory().absolutePath());
    if (why.isEmpty())
        return false;
    if (m_messageBox)
        m_messageBox(this, why);
    return true;
}

void SaveAsDialog::nameEdited() {
    const QString why = problemWith(typedName(), directory().absolutePath());
    const QString typed = typedName();
    QString label = m_nameLabel;
    if (typed.contains(u'"'))
        label = tr("File &name (no \"):");
    else if (!why.isEmpty())
        label = tr("File &name (too long):");
    setLabelText(QFileDialog::FileName, label);
    m_name->setToolTip(why);
}
