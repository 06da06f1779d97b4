#pragma once

class QWidget;

// Lets assistive technology see the window's own kinds of control as what
// they are: the status bar panels as texts named by what they show, the
// picture boxes as pictures. Installs once; call it before the window's
// controls exist, so that none has an interface made without it.
void installWindowAccessibility();

// Gives the controls of the main window what a screen reader speaks: the
// fields are named after their labels (which become their buddies), the
// transcripts, input lines and picture boxes after what they are, the tab
// pages after their tabs; tool tips become descriptions. Buttons keep the
// names Qt gives them, their captions, less any blank at either end. Call
// once the layout is built.
void nameForAssistiveTechnology(QWidget* form1);
