#pragma once

#include <QPlainTextEdit>
#include <QString>

// Where a handler's writes into a transcript start: the transcript's length
// when the handler took its snapshot. Positions count every character ever
// written, so a mark stays valid while old lines are dropped from the front.
struct TranscriptMark {
    qint64 textEnd = 0;    // in the transcript's text (CR LF line ends)
    qint64 displayEnd = 0; // in the shown document (one break per line end)
};

// A read-only, wrapping, plain-text box that holds one role's conversation.
// Its text is exactly what the handlers wrote, CR LF line ends included.
// A write replaces the text after a mark with a line, so each write costs the
// length of the line, not of the conversation. Beyond a character budget the
// oldest whole lines are dropped, so no peer can exhaust memory.
class Transcript : public QPlainTextEdit {
    Q_OBJECT

public:
    // About 8 million characters: hours of chat, yet a bounded footprint.
    static constexpr qsizetype DefaultCharacterLimit = 8 * 1024 * 1024;

    explicit Transcript(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Replaces the whole text, as the clear commands do.
    void setText(const QString& text);

    TranscriptMark snapshot() const;
    // The text becomes what it was at `mark`, followed by `line`.
    void write(const TranscriptMark& mark, const QString& line);

    // The caret as an offset into text(); setting it to length() shows the end.
    qsizetype SelStart() const;
    void setSelStart(qsizetype position);

    void setCharacterLimit(qsizetype limit);
    qsizetype characterLimit() const { return m_limit; }

Q_SIGNALS:
    // Raised after every change of the text.
    void changed();

private:
    void replaceDisplayFrom(qint64 displayPos, const QString& shown);
    void dropOldestLines();

    QString m_text;
    qint64 m_textDropped = 0;    // characters dropped from the front so far
    qint64 m_displayDropped = 0; // the same, counted in the shown document
    qint64 m_displayLength = 0;
    qsizetype m_limit = DefaultCharacterLimit;
};
