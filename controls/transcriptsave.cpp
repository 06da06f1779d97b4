// Saving a transcript to a file, as "Save &As..." in its context menu does.

#include "controls/transcript.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace {

QString askForFile(QWidget* parent, const QString& caption) {
    return QFileDialog::getSaveFileName(parent, caption, QString(),
                                        Transcript::tr("Text files (*.txt);;All files (*)"));
}

} // namespace

bool Transcript::saveTo(const QString& fileName, QString* reason) const {
    QSaveFile file(fileName);
    const QByteArray bytes = text().toUtf8();
    const bool saved =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!saved && reason)
        *reason = file.errorString();
    return saved; // a QSaveFile not committed removes what it wrote
}

void Transcript::saveAs() {
    const QString caption = tr("Save Transcript As");
    const QString fileName =
        m_saveFileDialog ? m_saveFileDialog(this, caption) : askForFile(this, caption);
    if (fileName.isEmpty())
        return;
    QString reason;
    if (!saveTo(fileName, &reason))
        m_messageBox(this, tr("The transcript could not be saved to %1: %2")
                               .arg(QDir::toNativeSeparators(fileName), reason));
}
