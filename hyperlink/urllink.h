#pragma once

#include "guiutil/messagebox.h"
#include "hyperlink/urlopener.h"

#include <QPointF>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class PropBag;
class QLabel;

// A label-like hyperlink: one underlined label shows Text, and a left press on
// it opens URL (a web address, a mailto: address or a file of a registered
// type) through the desktop; so do Enter and Space while the control has the
// focus, which a ring round it shows. Before each opening GoToURL lets the
// container cancel it or open another address for that one press. The three
// settings live in the container's property store. The text is drawn in the
// desktop's link colour, made legible on the colour behind it.
//
// The container creates the control, gives it its place and size, and then
// calls exactly one of UserControl_InitProperties (a new instance) and
// UserControl_ReadProperties (stored settings).
class URLLink : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText USER true)
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(bool ShowToolTip READ ShowToolTip WRITE setShowToolTip)
    // What a form designer would show for each property. Text is the
    // control's text property (USER above; member id -517 where ids exist).
    Q_CLASSINFO("Text.Description", "Text displayed in control")
    Q_CLASSINFO("Text.Category", "Text")
    Q_CLASSINFO("Text.MemberId", "-517")
    Q_CLASSINFO("URL.Description",
                "URL loaded when mouse is clicked over text. May also be a data file that has an "
                "extension registered by an application on your system.")
    Q_CLASSINFO("URL.Category", "Behavior")
    Q_CLASSINFO("ShowToolTip.Description",
                "Determines if the URL is displayed in a tooltip when the mouse is parked over "
                "the text")
    Q_CLASSINFO("ShowToolTip.Category", "Behavior")

public:
    static constexpr QStringView DefaultText = u"Click Me";
    // The address of a new instance and the default of the stored "URL".
    static constexpr QStringView DefaultURL = u"https://corvexa.example.org/";

    explicit URLLink(QWidget* parent = nullptr);
    ~URLLink() override;

    QString Text() const;
    void setText(const QString& sText);
    QString URL() const;
    void setURL(const QString& sURL);
    bool ShowToolTip() const;
    void setShowToolTip(bool bShowToolTip);

    // What the text takes up in the font it is drawn in, rounded up to whole
    // pixels: the size the label gets. The control's own size is its
    // container's to set.
    QSize textExtent() const;

    // The label's mouse press. Only a left press opens; Shift and pos are
    // not used.
    void lblURL_MouseDown(Qt::MouseButtons Button, Qt::KeyboardModifiers Shift, QPointF pos);

    void UserControl_InitProperties();
    void UserControl_ReadProperties(const PropBag& propBag);
    void UserControl_WriteProperties(PropBag& propBag) const;

    void setDesktopOpener(DesktopOpener opener);
    void setMessageBox(MessageBox messageBox);

Q_SIGNALS:
    // Raised before every opening. Both arguments are in/out, so connect
    // handlers directly (same thread): URL starts as a copy of the property
    // and is what this press opens; setting Cancel opens nothing.
    void GoToURL(QString& URL, bool& Cancel);

    // The container's notice that a property changed ("Text", "URL",
    // "ShowToolTip"), so that it knows its stored layout is out of date.
    void propertyChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateToolTip();
    void fitLabelToText();
    void updateLinkColour();

    QString m_sURL;
    bool m_bShowToolTip = false;
    bool m_fitPending = false; // the label is sized once the control shows

    QLabel* lblURL;
    DesktopOpener m_desktopOpener;
    MessageBox m_messageBox;
};
