#include "lineedit/undobound.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

namespace {

// What a change did to the text: characters removed plus characters added,
// which is how many undo steps the line edit recorded for it.
qsizetype changedCharacters(QStringView before, QStringView after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return (before.size() - head - tail) + (after.size() - head - tail);
}

// A key that types text, as the line edit decides it.
bool typesText(const QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty() || !text.front().isPrint())
        return false;
    return !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

bool isCaption(const QAction* action, const char* caption) {
    return action->text().section(u'\t', 0, 0) == QCoreApplication::translate("QLineEdit", caption);
}

} // namespace

UndoBound::UndoBound(QLineEdit* field)
    : QObject(field)
    , m_field(field)
    , m_lastText(field->text()) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, &UndoBound::noteChange);
}

UndoBound* UndoBound::install(QLineEdit* field) {
    return new UndoBound(field);
}

// A validator or an input mask decides what the field takes; such a field is
// left to the line edit alone.
bool UndoBound::guarded() const {
    return !m_field->isReadOnly() && !m_field->validator() && m_field->inputMask().isEmpty();
}

bool UndoBound::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || !guarded())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (m_steps > HistoryBudget)
            restartHistory();
        return keyPress(static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu: {
        if (m_steps > HistoryBudget)
            restartHistory();
        QMenu* menu = createContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        const qsizetype size = clipboard->text(QClipboard::Selection).size();
        if (refused(size))
            return true;
        if (size <= LargeEdit)
            return false;
        m_field->deselect();
        paste(QClipboard::Selection);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData() ? drop->mimeData()->text() : QString();
        if (refused(text.size())) {
            drop->ignore();
            return true;
        }
        if (text.size() <= LargeEdit)
            return false;
        const qsizetype at = m_field->cursorPositionAt(drop->position().toPoint());
        replace(at, at, text);
        drop->acceptProposedAction();
        // The line edit hides the drop caret it drew when a drag leaves.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_field, &leave);
        return true;
    }
    case QEvent::InputMethod: {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        const QString commit = input->commitString();
        if (input->replacementLength() != 0 || commit.isEmpty())
            return false;
        if (commit.size() <= LargeEdit && m_field->selectionLength() <= LargeEdit)
            return false;
        if (!refused(commit.size()))
            replaceSelection(commit);
        return true;
    }
    default:
        return false;
    }
}

bool UndoBound::keyPress(const QKeyEvent* key) {
    const qsizetype selected = m_field->selectionLength();
    if (key->matches(QKeySequence::Paste)) {
        const qsizetype size = QGuiApplication::clipboard()->text().size();
        if (refused(size))
            return true;
        if (size <= LargeEdit && selected <= LargeEdit)
            return false;
        paste(QClipboard::Clipboard);
        return true;
    }
    if (key->matches(QKeySequence::DeleteEndOfLine) ||
        key->matches(QKeySequence::DeleteCompleteLine)) {
        // Takes the line's end (or all of it) to the clipboard, as the line edit does.
        const qsizetype from =
            key->matches(QKeySequence::DeleteCompleteLine) ? 0 : m_field->cursorPosition();
        const qsizetype to = m_field->text().size();
        if (to - from <= LargeEdit)
            return false;
        QGuiApplication::clipboard()->setText(m_field->text().mid(from, to - from));
        replace(from, to, {});
        return true;
    }
    if (key->matches(QKeySequence::DeleteStartOfWord) ||
        key->matches(QKeySequence::DeleteEndOfWord)) {
        if (selected > 0) {
            if (selected <= LargeEdit)
                return false;
            deleteSelection();
            return true;
        }
        return dropWord(key->matches(QKeySequence::DeleteEndOfWord));
    }
    if (selected <= LargeEdit)
        return false;
    if (key->matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
        key->matches(QKeySequence::Delete) || key->matches(QKeySequence::Backspace)) {
        deleteSelection();
        return true;
    }
    if (typesText(key)) {
        replaceSelection(key->text());
        return true;
    }
    return false;
}

// Ctrl+Backspace or Ctrl+Delete with no selection: finds the word as the line
// edit does and takes it whole if it is long; otherwise leaves it to the edit.
bool UndoBound::dropWord(bool forward) {
    const int cursor = m_field->cursorPosition();
    if (forward)
        m_field->cursorWordForward(true);
    else
        m_field->cursorWordBackward(true);
    if (m_field->selectionLength() <= LargeEdit) {
        m_field->setCursorPosition(cursor);
        return false;
    }
    deleteSelection();
    return true;
}

void UndoBound::paste(QClipboard::Mode mode) {
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (refused(text.size()))
        return;
    if (text.size() <= LargeEdit && m_field->selectionLength() <= LargeEdit) {
        m_field->paste();
        return;
    }
    replaceSelection(text);
}

// Past the limit nothing goes in, and the user is told, so nothing of the
// text is lost unseen: the clipboard still holds it.
bool UndoBound::refused(qsizetype pasted) {
    const qsizetype kept = m_field->text().size() - m_field->selectionLength();
    if (kept + pasted <= PasteLimit || !m_tooLarge)
        return false;
    m_tooLarge(pasted, PasteLimit);
    return true;
}

void UndoBound::cut() {
    if (m_field->selectionLength() <= LargeEdit) {
        m_field->cut();
        return;
    }
    m_field->copy();
    replaceSelection({});
}

void UndoBound::deleteSelection() {
    if (m_field->selectionLength() <= LargeEdit) {
        m_field->del();
        return;
    }
    replaceSelection({});
}

void UndoBound::replaceSelection(const QString& with) {
    if (m_field->hasSelectedText()) {
        const qsizetype from = m_field->selectionStart();
        replace(from, from + m_field->selectionLength(), with);
    } else {
        replace(m_field->cursorPosition(), m_field->cursorPosition(), with);
    }
}

// The edit as the line edit would make it (cut to its maximum length), but
// through setText(), which records no undo steps.
void UndoBound::replace(qsizetype from, qsizetype to, const QString& with) {
    QString text = m_field->text();
    const qsizetype room =
        std::max<qsizetype>(0, m_field->maxLength() - (text.size() - (to - from)));
    const QString inserted = with.left(room);
    text.replace(from, to - from, inserted);
    m_replacing = true;
    m_field->setText(text);
    m_replacing = false;
    m_field->setCursorPosition(static_cast<int>(from + inserted.size()));
    m_lastText = m_field->text();
    m_steps = 0;
}

// setText() with the same text empties the history and changes nothing else;
// the caret and selection are put back.
void UndoBound::restartHistory() {
    const int cursor = m_field->cursorPosition();
    const int start = m_field->selectionStart();
    const int length = m_field->selectionLength();
    m_replacing = true;
    m_field->setText(m_field->text());
    m_replacing = false;
    if (length > 0 && cursor == start)
        m_field->setSelection(start + length, -length);
    else if (length > 0)
        m_field->setSelection(start, length);
    else
        m_field->setCursorPosition(cursor);
    m_steps = 0;
}

void UndoBound::noteChange(const QString& text) {
    if (!m_replacing) {
        if (!m_field->isUndoAvailable() && !m_field->isRedoAvailable())
            m_steps = 0; // set as a whole: nothing recorded
        else
            m_steps += changedCharacters(m_lastText, text);
    }
    m_lastText = text;
}

QMenu* UndoBound::createContextMenu() {
    QMenu* menu = m_field->createStandardContextMenu();
    // The line edit's own Cut, Paste and Delete give way to bounded ones with
    // the same caption, icon and state.
    for (QAction* action : menu->actions()) {
        std::function<void()> bounded;
        if (isCaption(action, "Cu&t"))
            bounded = [this] { cut(); };
        else if (isCaption(action, "&Paste"))
            bounded = [this] { paste(QClipboard::Clipboard); };
        else if (isCaption(action, "Delete"))
            bounded = [this] { deleteSelection(); };
        else
            continue;
        auto* replacement = new QAction(action->icon(), action->text(), menu);
        replacement->setEnabled(action->isEnabled());
        connect(replacement, &QAction::triggered, this, bounded);
        menu->insertAction(action, replacement);
        menu->removeAction(action);
        action->deleteLater();
    }
    // Every item gets a letter of its own: the line edit gives these none.
    const std::pair<const char*, QString> lettered[] = {
        {"Delete", QStringLiteral("&Delete")}, {"Select All", QStringLiteral("Select &All")}};
    for (QAction* action : menu->actions()) {
        for (const auto& [caption, withLetter] : lettered) {
            if (isCaption(action, caption)) {
                const qsizetype tab = action->text().indexOf(u'\t');
                action->setText(withLetter + (tab < 0 ? QString() : action->text().mid(tab)));
            }
        }
    }
    if (m_extend)
        m_extend(menu);
    return menu;
}
