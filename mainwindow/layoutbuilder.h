#pragma once

class QWidget;
class TabControl;

// Creates the controls of form1layout::Controls on the pages of `tabs`, with
// their places, captions, tool tips, fonts and colours, and chains the focus
// order. Controls are found afterwards by their object names.
void buildForm1Controls(TabControl* tabs);
