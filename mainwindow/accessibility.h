#pragma once

class QWidget;

// Gives the controls of the main window what a screen reader speaks: the
// fields are named after their labels (which become their buddies), the
// transcripts, input lines and picture boxes after what they are, the tab
// pages after their tabs and the status bar panels after what they show;
// tool tips become descriptions. Buttons keep the names Qt gives them, their
// captions. Call once the layout is built.
void nameForAssistiveTechnology(QWidget* form1);
