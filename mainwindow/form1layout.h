#pragma once

#include <QRgb>

// The stored layout of the main window, as data. Places and sizes are twips;
// "In" names the container: a tab page ("Tab0" to "Tab2") or a frame. The
// rows are in creation order, so a later row is drawn over an earlier one.
namespace form1layout {

enum class Kind { Frame, Label, TextBox, PortField, Transcript, MultiLineText, Button, PictureBox };
enum class Font { Form, Large }; // Arial 8.25 pt bold, Arial 9.75 pt bold
enum class Colour { Default, Rgb, ButtonFace, Highlight };

struct Control {
    const char* name;
    Kind kind;
    const char* in;
    int left, top, width, height;
    const char* caption = ""; // caption or initial text
    const char* toolTip = "";
    Font font = Font::Form;
    Colour background = Colour::Default;
    QRgb backgroundRgb = 0;
    Colour foreground = Colour::Default;
};

struct Window {
    const char* caption;
    int clientWidth, clientHeight;
};
inline constexpr Window MainWindow = {"Corvexa", 7005, 6075};

struct Tabs {
    int left, top, width, height, stripHeight;
};
inline constexpr Tabs TabStrip = {120, 120, 6735, 5655, 295};
inline constexpr const char* TabCaptions[] = {"&Client", "&Server", "&Options"};
inline constexpr int StatusBarHeight = 255;

// clang-format off
inline constexpr Control Controls[] = {
    // Client tab
    {"Frame1",    Kind::Frame,      "Tab0",   240,  480, 6135, 1335, "Remote Client"},
    {"Label1",    Kind::Label,      "Frame1", 360,  360,  615,  255, "Host:", "", Font::Large},
    {"Text1",     Kind::TextBox,    "Frame1", 1080, 360, 4815,  315, "", "Host Name"},
    {"Label2",    Kind::Label,      "Frame1", 360,  840,  735,  255, "Port:", "", Font::Large},
    {"Text2",     Kind::PortField,  "Frame1", 1080, 840, 1335,  315, "", "Port Number"},
    {"Command1",  Kind::Button,     "Frame1", 2640, 840, 1575,  375, "&Connect"},
    {"Command3",  Kind::Button,     "Frame1", 4320, 840, 1575,  375, "&Disconnect"},
    {"Frame2",    Kind::Frame,      "Tab0",   240, 1920, 6135, 3495},
    {"Text3",     Kind::Transcript, "Frame2", 120,  240, 5895, 2655},
    {"Text4",     Kind::TextBox,    "Frame2", 120, 3000, 5055,  315},
    {"Command2",  Kind::Button,     "Frame2", 5280, 3000, 735,  375, "&Send"},

    // Server tab
    {"Frame3",    Kind::Frame,      "Tab1",   120,  480, 6375, 1335, "Server Setup"},
    {"Label3",    Kind::Label,      "Frame3", 120,  240, 1335,  375, "Port to Open:", "Port number to open", Font::Large},
    {"Label4",    Kind::Label,      "Frame3", 120,  600, 1335,  615, "Message to Send", "Message to send on conenct", Font::Large},
    {"Text6",     Kind::TextBox,    "Frame3", 1560, 720, 4575,  315, "Enter Welcoming message", "Message to send once your connect"},
    {"Command5",  Kind::Button,     "Frame3", 3360, 240, 1335,  375, "&Open"},
    {"Command6",  Kind::Button,     "Frame3", 4800, 240, 1335,  375, "&Disconnect"},
    {"Text5",     Kind::PortField,  "Tab1",   1680, 720, 1695,  315, "", "Port Number to open"},
    {"Text7",     Kind::Transcript, "Tab1",   120, 1920, 6375, 3135},
    {"Text8",     Kind::TextBox,    "Tab1",   120, 5160, 5415,  315},
    {"Command4",  Kind::Button,     "Tab1",   5640, 5160, 855,  375, "&Send"},

    // Options tab
    {"Frame4",    Kind::Frame,      "Tab2",   240,  600, 6135, 2055, "Colours"},
    {"Command11", Kind::Button,     "Frame4", 240,  360, 1335,  255, "&Form "},
    {"Picture1",  Kind::PictureBox, "Frame4", 240,  720, 1335,  255},
    {"Command12", Kind::Button,     "Frame4", 240, 1080, 1335,  255, "&Tab"},
    {"Picture2",  Kind::PictureBox, "Frame4", 240, 1440, 1335,  255},
    {"Command13", Kind::Button,     "Frame4", 1800, 360, 1335,  255, "F&ont"},
    {"Picture3",  Kind::PictureBox, "Frame4", 1800, 720, 1335,  255, "", "", Font::Form, Colour::Rgb, qRgb(0x40, 0x40, 0x40)},
    {"Command14", Kind::Button,     "Frame4", 1800, 1080, 1815, 255, "T&ext boxes"},
    {"Picture4",  Kind::PictureBox, "Frame4", 1800, 1440, 1815, 255, "", "", Font::Form, Colour::Rgb, qRgb(0xFF, 0xFF, 0xFF)},
    {"Command7",  Kind::Button,     "Frame4", 4080, 600, 1695,  375, "&Activate"},
    {"Command8",  Kind::Button,     "Frame4", 4080, 1320, 1695, 375, "&Save Preferance"},
    {"Frame5",    Kind::Frame,      "Tab2",   240, 2760, 6135, 1695, "Fonts"},
    {"Command9",  Kind::Button,     "Frame5", 360,  480, 1575,  375, "&Pick a Font"},
    {"Command10", Kind::Button,     "Frame5", 360, 1080, 1575,  375, "O&K"},
    {"Text9",     Kind::MultiLineText, "Frame5", 2520, 480, 3255, 975, "-- abc ABC ZYX xyz --\r\n", "", Font::Form, Colour::ButtonFace, 0, Colour::Highlight},
    {"Frame6",    Kind::Frame,      "Tab2",   240, 4560, 6135,  855},
};

// Focus order with the Tab key; the tab strip comes before all of them.
inline constexpr const char* FocusOrder[] = {
    "Text1", "Text2", "Command1", "Text3", "Text4", "Command2", "Command3",
    "Text5", "Text6", "Text7", "Text8", "Command4", "Command5", "Command6",
    "Picture1", "Picture2", "Picture3", "Picture4", "Command7", "Command8", "Command9", "Text9",
    "URLLink1", "URLLink2", "Command10", "Command11", "Command12", "Command13", "Command14",
};

struct MenuItem {
    const char* menu;     // the menu's name; its caption is in Menus
    const char* name;
    const char* caption;  // "-" is a separator
    const char* shortcut; // portable key sequence text
};

struct Menu {
    const char* name;
    const char* caption;
};

inline constexpr Menu Menus[] = {
    {"mnuFile", "&File"}, {"mnuEdit", "&Edit"}, {"mnuView", "&View"},
    {"mnuOptions", "O&ptions"}, {"mnuHelp", "&Help"},
};

inline constexpr MenuItem MenuItems[] = {
    {"mnuFile",    "mnuClearC",     "&Clear Client Buffer", "Ctrl+D"},
    {"mnuFile",    "mnuClearS",     "C&lear Server Buffer", "Ctrl+F"},
    {"mnuFile",    "sep",           "-",                    ""},
    {"mnuFile",    "mnuExit",       "E&xit",                "Ctrl+Shift+F12"},
    {"mnuEdit",    "mnuCopy",       "Copy C&lient Text",    "Ctrl+C"},
    {"mnuEdit",    "mnuServerCopy", "Copy Server &Text",    "Ctrl+X"},
    {"mnuView",    "mnuIP",         "&IP Address",          "Ctrl+I"},
    {"mnuView",    "mnuPort",       "&Port in use",         "Ctrl+P"},
    {"mnuOptions", "mnuUserName",   "&Enter User Name",     "Ctrl+N"},
    {"mnuHelp",    "mnuHelp1",      "&Help",                "Ctrl+H"},
    {"mnuHelp",    "sep1",          "-",                    ""},
    {"mnuHelp",    "mnuAbout",      "&About",               "Ctrl+A"},
};
// clang-format on

// One entry of a user control's property store: a string, or a 32-bit
// integer when `text` is null.
struct StoredProperty {
    const char* name;
    const char* text = nullptr;
    int number = 0;
};

// The hyperlink controls (URLLink) with their places, sizes and stored
// property entries. "_extentx" and "_extenty" are the container's own
// entries: the size in HIMETRIC. Entries not listed keep their defaults.
struct HyperlinkControl {
    const char* name;
    const char* in;
    int left, top, width, height;
    StoredProperty properties[4];
};

// clang-format off
inline constexpr HyperlinkControl HyperlinkControls[] = {
    {"URLLink1", "Frame6", 1560, 240, 3015, 255, {
        {.name = "text",     .text = "Visit My Homepage for updates and fixes"},
        {.name = "url",      .text = "https://corvexa.example.org/updates"},
        {.name = "_extentx", .number = 5318},
        {.name = "_extenty", .number = 450}}},
    {"URLLink2", "Frame6", 240, 480, 5655, 255, {
        {.name = "text",     .text = "Email Me and report bugs and tell me what you like and what you want to see"},
        {.name = "url",      .text = "mailto:bugs@corvexa.example.org"},
        {.name = "_extentx", .number = 9975},
        {.name = "_extenty", .number = 450}}},
};
// clang-format on

} // namespace form1layout
