#pragma once

#include "guiutil/messagebox.h"
#include "transcript/framepacer.h"
#include "transcript/textbuffer.h"
#include "transcript/transcriptannouncer.h"
#include "transcript/transcriptlayout.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>
#include <initializer_list>

class QMenu;

// Where a handler's writes into a transcript start: the transcript's length
// when the handler took its snapshot. Positions count every character ever
// written, so a mark stays valid while old lines are dropped from the front.
struct TranscriptMark {
    qint64 textEnd = 0;
};

// A read-only, wrapping, plain-text view of one role's conversation that keeps
// up with any peer. The text is stored once, with an index of line starts; a
// write replaces only the tail after a mark; only the lines on screen are laid
// out and painted, and repaints are held to one per display frame; text that
// streams in frame after frame is shown every other frame, while what the
// user does still shows within one.
//
// A write costs the length of what it adds: where the end now lies is
// estimated at once, so the scroll bar and "shows the end" follow every
// write, and the rows at the end are laid out exactly once per frame, before
// they are painted. Assistive technology hears of the changes once per frame
// too (see TranscriptAnnouncer).
//
// The vertical scroll bar counts logical lines, as a plain-text edit's does;
// the view itself scrolls by wrapped row, so a line taller than the view can
// still be read with the wheel, the keyboard or the scroll bar's arrows.
class Transcript : public QAbstractScrollArea {
    Q_OBJECT

public:
    // About 8 million characters: hours of chat, yet a bounded footprint.
    static constexpr qsizetype DefaultCharacterLimit = 8 * 1024 * 1024;

    explicit Transcript(QWidget* parent = nullptr);
    ~Transcript() override;

    QString text() const { return m_buffer.text(); }
    // The last line that has characters, without its line break (empty if
    // none): what a write ended with, without copying the rest.
    QString lastLineText() const;
    qsizetype length() const { return m_buffer.size(); }
    // The text as shown: one '\n' for each CR LF, lone CR or lone LF.
    QString toPlainText() const;

    // Replaces the whole text, as the clear commands do. A text equal to the
    // present one changes nothing (changed() is not raised).
    void setText(const QString& text);

    TranscriptMark snapshot() const;
    // The text becomes what it was at `mark`, followed by `line`; if that is
    // the text as it stands, nothing changes.
    void write(const TranscriptMark& mark, const QString& line);
    // The same with the line given in pieces, which are stored as they are
    // rather than joined first.
    void write(const TranscriptMark& mark, std::initializer_list<QStringView> pieces);

    // For a text its owner writes at the view's pace rather than as it comes:
    // `feed` is called at the start of every frame and paint, before anything
    // is laid out or announced, to write what is owed; feedSoon() asks for
    // such a frame. A flood then costs a frame's worth of text per frame.
    void setFeed(std::function<void()> feed) { m_feed = std::move(feed); }
    void feedSoon() { m_pacer.scheduleText(); }

    // The caret as an offset into text(); setting it to length() shows the end.
    qsizetype SelStart() const { return qsizetype(m_caret - m_buffer.base()); }
    void setSelStart(qsizetype position);

    void setCharacterLimit(qsizetype limit);
    qsizetype characterLimit() const { return m_limit; }

    // The user can never edit a transcript; the flag is kept for callers
    // written against a text box.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // The selection, as offsets into text(); start <= end.
    bool hasSelection() const { return m_anchor != m_caret; }
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    // Selects from `anchor` to `position` and puts the caret at `position`.
    void setSelection(qsizetype anchor, qsizetype position);
    // The selected text as shown (one '\n' per line break), as it is copied.
    QString selectedText() const;

    // The menu offered on a right click: "&Copy", "Select &All" and
    // "Save &As...". The caller owns it (it is parented to the view).
    QMenu* createContextMenu();
    // Adds the caller's items at the end of that menu.
    void setMenuExtension(std::function<void(QMenu*)> extend) { m_extendMenu = std::move(extend); }

    // Asks for the file that "Save &As..." writes; an empty name cancels.
    using SaveFileDialog = std::function<QString(QWidget* parent, const QString& caption)>;
    void setSaveFileDialog(SaveFileDialog dialog) { m_saveFileDialog = std::move(dialog); }
    // Tells the user why saving failed.
    void setMessageBox(MessageBox messageBox) { m_messageBox = std::move(messageBox); }

    // Writes the text as it stands, as UTF-8 with its CR LF line ends, in
    // place of the file as a whole: a failure leaves the file as it was.
    // False with the reason on failure.
    bool saveTo(const QString& fileName, QString* reason) const;

public Q_SLOTS:
    void copy();
    void selectAll();
    // Asks for a file and saves to it; says why if that fails.
    void saveAs();

Q_SIGNALS:
    // Raised after every change of the text, and only then.
    void changed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TranscriptAccessible;

    using RowPos = TranscriptLayout::RowPos;
    using Place = TranscriptLayout::Place;
    static constexpr int Margin = TranscriptLayout::Margin;

    // Where the layout meets the view.
    qreal layoutWidth() const;
    int visibleRows() const;
    void settleGeometry();
    void settleView();
    void followEnd();
    RowPos clampTop(RowPos top);
    qint64 positionAtPoint(QPointF point);
    QRect characterRect(qint64 pos); // viewport coordinates, empty when off screen

    // Scrolling and painting.
    void ensureVisible(qint64 pos);
    void scrollRows(qint64 rows);
    void updateScrollBar();
    void syncScrollBar();
    void setScrollBarValue(int value);
    void onScrollBarValue(int value);
    void onScrollBarAction(int action);
    void scheduleRepaint();
    void settleFrame();
    void autoScroll();

    // Caret and selection.
    void moveCaret(qint64 pos, bool select, bool keepGoalX = false);
    bool moveByKey(QKeyEvent* event);
    // Whether the text from `pos` on is `pieces`, so writing them changes nothing.
    bool tailIs(qint64 pos, std::initializer_list<QStringView> pieces) const;
    void afterTextChange();
    void dropOverLimit();
    void notifySelection();
    void announceSelection();

    SaveFileDialog m_saveFileDialog;
    std::function<void(QMenu*)> m_extendMenu;
    std::function<void()> m_feed;
    MessageBox m_messageBox = showMessageBox;

    TextBuffer m_buffer;
    TranscriptLayout m_layout{m_buffer};
    TranscriptAnnouncer m_announcer{m_buffer, this};
    qsizetype m_limit = DefaultCharacterLimit;
    bool m_readOnly = true;

    qint64 m_caret = 0;
    qint64 m_anchor = 0;
    qreal m_goalX = -1; // kept while moving up and down

    RowPos m_top;    // first row shown
    RowPos m_endTop; // first row shown when the end is shown
    bool m_syncingScrollBar = false;
    int m_wheelRemainder = 0;

    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_autoScroll;

    bool m_scrollBarChanged = false;
    bool m_inFrame = false;
    bool m_geometryEstimated = false; // the end rows await their exact layout
    bool m_selectionMoved = false;    // not yet announced
    bool m_textPaced = false;         // repaints asked for follow the text's pace
    FramePacer m_pacer{[this] {
                           settleFrame();
                           viewport()->update();
                       },
                       this};
};
