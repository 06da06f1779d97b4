#pragma once

#include <QObject>
#include <QStringList>

class QLineEdit;

// The lines sent from one line edit, walked with Up and Down: Up gives the
// newest, then older ones; Down goes back towards the newest and past it to
// the line not yet sent, as it was when Up was first pressed. Kept in memory only, at most MaxLines
// lines; a line longer than MaxLineLength characters (a paste, not something to type again) is not
// kept, so the history stays within a few megabytes.
class LineHistory : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype MaxLines = 100;
    static constexpr qsizetype MaxLineLength = 16 * 1024;

    // Watches the field's keys; owned by the field.
    explicit LineHistory(QLineEdit* field);

    // A line was sent: it becomes the newest, and the walk starts again there.
    void add(const QString& line);
    // Newest first.
    const QStringList& lines() const { return m_lines; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(qsizetype position);

    QLineEdit* m_field;
    QStringList m_lines;
    qsizetype m_position = -1; // the line shown, or -1 while none is
    QString m_draft;           // the unsent line, while a sent one is shown
};
