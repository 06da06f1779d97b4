#pragma once

#include "guiutil/messagebox.h"

#include <QFileDialog>
#include <QString>

class QLineEdit;

// The file dialog of "Save &As...": Qt's own, with two of its ways closed.
//
// Qt's file dialog reads double quotes in the typed name as a list of names
// ("a" "b"), so d"q.txt would save q.txt in the folder shown; and it greys
// out Save, without a word, for a name longer than the folder allows. Here
// such a name is refused with a message that says why, the dialog stays
// open with the name as typed, and the name's label says what is wrong.
//
// Qt's file dialog also keeps the folders visited in QtProject.conf, which it
// reads when made and writes when it goes; the program stores nothing, so
// ask() first points the user's QSettings where no file can be made (the
// program keeps no settings of its own). Within a run the dialog still opens
// where the last one ended.
class SaveAsDialog : public QFileDialog {
    Q_OBJECT

public:
    // The name of the file to write, or empty for Cancel.
    static QString ask(QWidget* parent, const QString& caption, const MessageBox& messageBox);

    // Why `typed` cannot be saved in `folder`; empty when it can.
    static QString problemWith(const QString& typed, const QString& folder);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SaveAsDialog(QWidget* parent, const QString& caption, MessageBox messageBox);

    QString typedName() const;
    // True, after saying why, when the typed name cannot be saved.
    bool refused();
    void nameEdited();

    MessageBox m_messageBox;
    QLineEdit* m_name = nullptr; // the dialog's file name field, once shown
    QString m_nameLabel;
};
