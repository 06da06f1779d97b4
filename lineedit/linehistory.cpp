#include "lineedit/linehistory.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

LineHistory::LineHistory(QLineEdit* field)
    : QObject(field)
    , m_field(field) {
    field->installEventFilter(this);
}

void LineHistory::add(const QString& line) {
    m_position = -1;
    m_draft.clear();
    if (line.isEmpty() || line.size() > MaxLineLength)
        return;
    m_lines.prepend(line);
    if (m_lines.size() > MaxLines)
        m_lines.removeLast();
}

bool LineHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
        return false;
    if (key->key() == Qt::Key_Up) {
        if (m_position + 1 < m_lines.size()) {
            if (m_position < 0)
                m_draft = m_field->text(); // what the user was writing comes back
            show(m_position + 1);
        }
        return true;
    }
    if (key->key() == Qt::Key_Down) {
        if (m_position >= 0)
            show(m_position - 1);
        return true;
    }
    return false;
}

void LineHistory::show(qsizetype position) {
    m_position = position;
    // setText(), not an edit: a recalled line leaves no undo steps behind.
    m_field->setText(position < 0 ? std::exchange(m_draft, QString()) : m_lines.at(position));
}
