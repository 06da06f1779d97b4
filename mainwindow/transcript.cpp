#include "mainwindow/transcript.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// The document shows one line break for each CR LF, lone CR or lone LF.
QString shownForm(QStringView text) {
    QString shown = text.toString();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

qint64 shownLength(QStringView text) {
    return text.size() - text.count(u"\r\n");
}

} // namespace

Transcript::Transcript(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only still lets the user select and copy, with mouse and keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void Transcript::setText(const QString& text) {
    m_text = text;
    m_textDropped = 0;
    m_displayDropped = 0;
    const QString shown = shownForm(m_text);
    m_displayLength = shown.size();
    setPlainText(shown);
    dropOldestLines();
    Q_EMIT changed();
}

TranscriptMark Transcript::snapshot() const {
    return {m_textDropped + m_text.size(), m_displayDropped + m_displayLength};
}

void Transcript::write(const TranscriptMark& mark, const QString& line) {
    // A mark older than the dropped lines means "from the start".
    const qsizetype keep = std::clamp<qint64>(mark.textEnd - m_textDropped, 0, m_text.size());
    const qint64 keepShown =
        std::clamp<qint64>(mark.displayEnd - m_displayDropped, 0, m_displayLength);
    m_text.truncate(keep);
    QString shown = shownForm(line);
    // A CR before the mark and an LF opening the line are one CR LF, already shown as a break.
    if (keep > 0 && m_text.at(keep - 1) == u'\r' && line.startsWith(u'\n'))
        shown.remove(0, 1);
    m_text += line;
    replaceDisplayFrom(keepShown, shown);
    m_displayLength = keepShown + shown.size();
    dropOldestLines();
    Q_EMIT changed();
}

void Transcript::replaceDisplayFrom(qint64 displayPos, const QString& shown) {
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(displayPos));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(shown);
}

void Transcript::dropOldestLines() {
    if (m_text.size() <= m_limit)
        return;
    // Drop down to three quarters of the budget, so trimming is rare and cheap.
    const qsizetype target = m_limit / 4 * 3;
    const qsizetype from = m_text.size() - target;
    qsizetype cut = m_text.indexOf(u'\n', from - 1) + 1;
    if (cut == 0 || cut == m_text.size()) {
        // The newest line alone reaches back past `from`: keep it whole if it fits
        // the budget; a single line longer than that is cut, keeping its end.
        const qsizetype lineStart = m_text.lastIndexOf(u'\n', from - 1) + 1;
        cut = m_text.size() - lineStart <= m_limit ? lineStart : from;
    }
    const qint64 cutShown = shownLength(QStringView(m_text).first(cut));

    QTextCursor cursor(document());
    cursor.setPosition(0);
    cursor.setPosition(static_cast<int>(cutShown), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    m_text.remove(0, cut);
    m_textDropped += cut;
    m_displayDropped += cutShown;
    m_displayLength -= cutShown;
}

qsizetype Transcript::SelStart() const {
    // Map the caret back from the shown document into the text.
    const qint64 shownPos = textCursor().position();
    qint64 shown = 0;
    qsizetype i = 0;
    while (i < m_text.size() && shown < shownPos) {
        if (m_text.at(i) == u'\r' && i + 1 < m_text.size() && m_text.at(i + 1) == u'\n')
            ++i;
        ++i;
        ++shown;
    }
    return i;
}

void Transcript::setSelStart(qsizetype position) {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qint64 shown = position == m_text.size()
                             ? m_displayLength // the usual case: no scan of the text
                             : shownLength(QStringView(m_text).first(position));
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(shown));
    setTextCursor(cursor);
    ensureCursorVisible();
    // The plain-text edit can stop a line short of its last one; the end must show.
    if (position == m_text.size())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Transcript::setCharacterLimit(qsizetype limit) {
    m_limit = std::max<qsizetype>(limit, 1);
    dropOldestLines();
}
