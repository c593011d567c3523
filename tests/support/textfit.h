// Whether a window's texts fit their controls: each control's text measured with the control's
// own font (WM_GETFONT) against the room its client area leaves, and each control against its
// parent's client area. Meant for every dialog and page, in every language the program has.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace mt {

struct CutText {
    std::string control;  // class, id and text
    std::string why;      // what was measured against what
};

// Every descendant of root (root itself not included) whose text is cut or that reaches out of its
// parent: a window of this process, as fonts cannot be measured in another.
std::vector<CutText> CutTexts(HWND root);
// Every item of a menu whose text is wider than the item: the menu bar of window (shown, all its
// items in one row) when popup is null, else the popup opened at the top left of the work area and
// measured while it is up (each submenu apart, as its own popup), with the system's menu font.
std::vector<CutText> CutMenuTexts(HWND window, HMENU popup);
// One line per finding, for a failure message.
std::string Describe(const std::vector<CutText>& cut);

}  // namespace mt
