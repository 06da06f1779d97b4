#pragma once

#include "chat/wirelog.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class Transcript;

// A role's details view: what its wire log holds, one row per event, shown
// in place of the role's transcript while the user asks for it. It is a
// transcript of its own, fed with formatted rows, so it follows the end,
// wraps long rows and is read by assistive technology as the transcript is.
// The role's transcript stays as its handlers write it, shown or not.
//
// Rows are written once per frame of the view, from the record: a flood
// costs the formatting of at most the record's budget per frame, not of
// every byte, and what the record dropped before a frame showed it is told
// by one row where it fell.
class DetailsView : public QObject {
    Q_OBJECT

public:
    // The view is made a sibling of `transcript`, when first shown, and kept
    // over it.
    DetailsView(WireLog* log, Transcript* transcript);
    ~DetailsView() override;

    // Null until first shown.
    Transcript* view() const;
    // Called with the view when it has been made, to dress it as the window's
    // transcripts are.
    void setViewMade(std::function<void(Transcript*)> made) { m_made = std::move(made); }

    bool detailsShown() const { return m_detailsShown; }
    void setDetailsShown(bool shown);
    bool hexShown() const { return m_hexShown; }
    void setHexShown(bool shown);

    // "Show &Details", and "Show &Hex" while the details are shown, before
    // the menu's "Save &As..." (which saves what is shown).
    void addMenuItems(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void onRecorded(const WireEvent& event);
    void catchUp();
    void follow();
    void makeView();
    void takeColours();

    WireLog* m_log;
    QPointer<Transcript> m_transcript;
    // A sibling of the transcript, so either may go first when the window does.
    QPointer<Transcript> m_view;
    std::function<void(Transcript*)> m_made;
    bool m_detailsShown = false;
    bool m_hexShown = false;
    // What of the record the view shows rows for; and, while rows are owed,
    // the time of the first event owed.
    WireLog::Position m_shown;
    bool m_owed = false;
    qint64 m_owedSince = 0;
};
