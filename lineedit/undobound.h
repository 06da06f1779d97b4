#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QMenu;

// Keeps what a line edit holds for undo small, whatever goes in or out of it.
// QLineEdit records one undo step per character and keeps the memory of its
// longest history for as long as it lives, so a pasted megabyte would cost
// tens of megabytes for good. Here an edit of more than LargeEdit characters
// at once (a paste, a drop, cutting or deleting a long selection, typing over
// one, deleting a long word) is made as a whole, without undo steps, and the
// history starts afresh once it has taken HistoryBudget steps.
//
// It also owns the field's context menu, whose Cut, Paste and Delete must go
// the same way; setMenuExtension() adds the caller's items at its end.
class UndoBound : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype LargeEdit = 1024;
    static constexpr qsizetype HistoryBudget = 64 * 1024;
    // The most a paste or a drop may leave in the field. A line edit lays
    // its whole text out as one line on every change and every paint, so
    // many megabytes would hold the window for minutes (a key takes some
    // 0.2 s at this bound, 17 MiB took minutes); a paste past it is refused
    // as a whole and the caller tells the user.
    static constexpr qsizetype PasteLimit = 1024 * 1024;

    // Owned by the field.
    static UndoBound* install(QLineEdit* field);

    void setMenuExtension(std::function<void(QMenu*)> extend) { m_extend = std::move(extend); }
    // Called with a refused paste's length and PasteLimit; without it, no
    // paste is refused.
    void setPasteLimitExceeded(std::function<void(qsizetype, qsizetype)> tell) {
        m_tooLarge = std::move(tell);
    }
    // The field's usual menu, its Cut, Paste and Delete bounded, then the
    // extension. The caller owns it.
    QMenu* createContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit UndoBound(QLineEdit* field);

    bool guarded() const;
    bool keyPress(const QKeyEvent* key);
    bool dropWord(bool forward);
    void paste(QClipboard::Mode mode);
    void cut();
    void deleteSelection();
    void replaceSelection(const QString& with);
    void replace(qsizetype from, qsizetype to, const QString& with);
    void restartHistory();
    void noteChange(const QString& text);

    QLineEdit* m_field;
    QString m_lastText;
    qsizetype m_steps = 0; // undo steps taken since the history last started
    bool m_replacing = false;
    std::function<void(QMenu*)> m_extend;
    std::function<void(qsizetype, qsizetype)> m_tooLarge;
    bool refused(qsizetype pasted);
};
