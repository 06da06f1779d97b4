// Saving a transcript to a file, as "Save &As..." in its context menu does.

#include "transcript/transcript.h"

#include "transcript/saveasdialog.h"

#include <QDir>
#include <QSaveFile>

bool Transcript::saveTo(const QString& fileName, QString* reason) const {
    QSaveFile file(fileName);
    const QByteArray bytes = text().toUtf8();
    const auto failed = [&] {
        if (reason)
            *reason = file.errorString();
        return false; // a QSaveFile not committed removes what it wrote
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // A short write is no error yet; the next one says why (a full disk, a
    // file grown too large).
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return failed();
        done += written;
    }
    // The reason is taken before commit(), which forgets it.
    if (!file.flush())
        return failed();
    return file.commit() || failed();
}

void Transcript::saveAs() {
    const QString caption = tr("Save Transcript As");
    const QString fileName = m_saveFileDialog ? m_saveFileDialog(this, caption)
                                              : SaveAsDialog::ask(this, caption, m_messageBox);
    if (fileName.isEmpty())
        return;
    // Up to the moment: what a frame has not yet shown is saved too.
    if (m_feed)
        m_feed();
    QString reason;
    if (!saveTo(fileName, &reason))
        m_messageBox(this, tr("The transcript could not be saved to %1: %2")
                               .arg(QDir::toNativeSeparators(fileName), reason));
}
