#pragma once

namespace quelmo::partname {

// The object names by which tests, UI inspectors and accessibility tools find the window's parts.
// They are kept byte for byte from the first version; each stands beside the member of the
// window (or of the area) that holds the part, named as the member is without its underscore.
// This is the one place where the old names meet the code.
inline constexpr char window[] = "fmMain";
inline constexpr char statusBar[] = "StatusBar1";
inline constexpr char contrastPanel[] = "StatusPanel0";
inline constexpr char statusLine[] = "StatusPanel1";
inline constexpr char actions[] = "ActionManager1";
inline constexpr char decimalGroup[] = "gbRGBGroup";
inline constexpr char redLabel[] = "lbRed";
inline constexpr char greenLabel[] = "lbGreen";
inline constexpr char blueLabel[] = "lbBlue";
inline constexpr char redField[] = "edtRed";
inline constexpr char greenField[] = "edtGreen";
inline constexpr char blueField[] = "edtBlue";
inline constexpr char chooseBackgroundColour[] = "actHaikeishokuHenkou";
inline constexpr char chooseTextColour[] = "actMojishokuHenkou";
inline constexpr char openHomePage[] = "actHomepage";
inline constexpr char showAbout[] = "actAbout";
inline constexpr char help[] = "actHelp";
inline constexpr char helpMenu[] = "HelpMenu";
inline constexpr char helpButton[] = "HelpButton";
inline constexpr char menuRow[] = "ActionMainMenuBar1";
inline constexpr char outputGroup[] = "GroupBoxHTMLOut";
inline constexpr char bandBar[] = "CoolBar1";
inline constexpr char addressBox[] = "edtUrl";
inline constexpr char sizeLabel[] = "lbMojiSize";
inline constexpr char textColourLabel[] = "lbHtmlColor";
inline constexpr char backgroundColourLabel[] = "lbBgColor";
inline constexpr char outputLabel[] = "lbHtmlFont";
inline constexpr char sizeBox[] = "edtSize";
inline constexpr char textColourField[] = "edtColor";
inline constexpr char backgroundColourField[] = "edtBgColor";
inline constexpr char decimalButton[] = "btnRgbColor";
inline constexpr char colourDialog[] = "ColorDialog1";
inline constexpr char decimalToTextColour[] = "atrRGBToVandrel";
inline constexpr char rebuildTag[] = "actOutHtml";
inline constexpr char statusTimer[] = "Timer1";
inline constexpr char http[] = "IdHTTP1";
inline constexpr char menuPictures[] = "ImageListMain";
inline constexpr char outputBox[] = "edtOutHtml";
inline constexpr char rightPanel[] = "Panelright";
inline constexpr char inputGroup[] = "GroupBoxTextInput";
inline constexpr char inputBox[] = "edtMoji";
inline constexpr char splitter[] = "Splitter2";
inline constexpr char inputMenu[] = "PopupMenuMoji";
inline constexpr char clearInput[] = "actMojiClear";
inline constexpr char clearInputItem[] = "N1";
inline constexpr char makeTag[] = "actMojiOutHtmlChange";
inline constexpr char makeTagItem[] = "HTML1";
inline constexpr char fontForm[] = "actFontTagForm";
inline constexpr char spanForm[] = "actSpanTagForm";
inline constexpr char contrastMenu[] = "PopupMenuContrast";
inline constexpr char textColourToAa[] = "actTextColourToAA";
inline constexpr char textColourToAaa[] = "actTextColourToAAA";
inline constexpr char backgroundColourToAa[] = "actBackgroundColourToAA";
inline constexpr char backgroundColourToAaa[] = "actBackgroundColourToAAA";

} // namespace quelmo::partname
