/*
 * Measures texts of live windows and menus and collects a CutText for each one that does not fit.
 * CutTexts sends one Walk through EnumChildWindows: Visit compares the control with its parent,
 * then works out by window class how much room its text has, and Check sets that against the size
 * from Needed. CutMenuTexts reads a menu bar in place, but a popup has to be open to be measured,
 * so MeasurePopup opens it and a timer callback measures and closes it. That callback finds its
 * work through openPopup, which is set just for that time.
 */
#include "textfit.h"

#include <windows.h>
#include <commctrl.h>

#include <climits>
#include <string>

#include "testing.h"

namespace mt {

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One place more than the length, for the null that GetWindowTextW writes. The length reported
    // may be larger than the real one, so the string is then cut to the count copied, which drops
    // the null too.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

// The link control's visible text: its markup without the tags.
std::wstring WithoutTags(const std::wstring& text) {
    // A < with no > after it drops the rest of the text, and a > outside a tag is dropped as well.
    std::wstring plain;
    bool inTag = false;
    for (wchar_t c : text) {
        if (c == L'<') inTag = true;
        else if (c == L'>') inTag = false;
        else if (!inTag) plain += c;
    }
    return plain;
}

// What one control's text needs, drawn with its own font: the size DrawTextW works out for that
// width (flags with DT_WORDBREAK wrap at it, others take one line).
SIZE Needed(HWND control, const std::wstring& text, LONG width, UINT flags) {
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    // The height starts at 0 and DrawTextW fills it in. When wrapping, the width given is the
    // limit, but a single word wider than that widens the rectangle, which is why Check compares
    // the width of wrapped text too.
    RECT rect = {0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags | DT_CALCRECT | DT_EXPANDTABS);
    // The font belongs to the control, so it is deselected here but not deleted.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int Dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

struct Walk {
    int dpi;
    std::vector<CutText> cut;

    // 96 DPI is the base: at 144 DPI 6 pixels become 9, and at 120 DPI the 7.5 is rounded to 8.
    int Scaled(int pixels) const { return MulDiv(pixels, dpi, 96); }

    void Note(HWND control, const std::wstring& text, const std::string& why) {
        const int id = GetDlgCtrlID(control);
        cut.push_back({Narrow(ClassOf(control)) + " " + std::to_string(id) + " \"" + Narrow(text) + "\"", why});
    }

    // The text in the room left (width and height in pixels), wrapped or on one line.
    void Check(HWND control, const std::wstring& text, LONG roomWidth, LONG roomHeight, UINT flags) {
        if (text.empty()) return;
        // Taking off margins can leave a room of 0 or less. The measuring then uses a width of 1,
        // while the comparison below keeps the real number, so a text of any width is reported.
        const SIZE needed = Needed(control, text, roomWidth > 0 ? roomWidth : 1, flags);
        if (needed.cx <= roomWidth && needed.cy <= roomHeight) return;
        Note(control, text,
             "needs " + std::to_string(needed.cx) + " x " + std::to_string(needed.cy) + ", has " +
                 std::to_string(roomWidth) + " x " + std::to_string(roomHeight));
    }

    void CheckStatic(HWND control, LONG style, const RECT& client) {
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
            type != SS_SIMPLE) {
            return;  // an icon, a bitmap, a frame
        }
        // Without SS_NOPREFIX a single & marks the mnemonic and adds no width.
        UINT flags = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        flags |= (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) ? DT_SINGLELINE : DT_WORDBREAK;
        Check(control, TextOf(control), client.right, client.bottom, flags);
    }

    void CheckButton(HWND control, LONG style, const RECT& client) {
        // Types not listed below, such as group boxes and owner-drawn buttons, leave the switch
        // unmeasured.
        const LONG type = style & BS_TYPEMASK;
        const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        switch (type) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            // The button's raised edge and focus rectangle take a few pixels on either side.
            Check(control, TextOf(control), client.right - Scaled(6), client.bottom - Scaled(2), lines);
            return;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            // The box and the gap before the text.
            Check(control, TextOf(control), client.right - GetSystemMetrics(SM_CXMENUCHECK) - Scaled(4),
                  client.bottom, lines);
            return;
        }
    }

    void CheckEdit(HWND control, const RECT& client) {
        const LRESULT margins = SendMessageW(control, EM_GETMARGINS, 0, 0);
        // The low word is the left margin, the high word the right one. A client area 200 wide
        // with margins of 3 and 3 leaves 200 - 3 - 3 - 2 = 192 at 96 DPI.
        const LONG room = client.right - LOWORD(margins) - HIWORD(margins) - Scaled(2);
        Check(control, TextOf(control), room, client.bottom, DT_SINGLELINE | DT_NOPREFIX);
    }

    void CheckHeader(HWND header) {
        const LRESULT count = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            HDITEMW item = {};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 256;
            RECT rect = {};
            // A column whose text or rectangle cannot be read is passed over without a finding.
            if (!SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)) ||
                !SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rect))) {
                continue;
            }
            // A header item keeps a margin of about three edges on either side of its text.
            Check(header, text, rect.right - rect.left - Scaled(12), rect.bottom - rect.top, DT_SINGLELINE);
        }
    }

    // The control lies inside its parent's client area, and a page inside its tab control's
    // display area, below the tabs and inside the frame.
    void CheckInside(HWND control) {
        HWND parent = GetParent(control);
        if (!parent) return;
        RECT room = {};
        GetClientRect(parent, &room);
        if (ClassOf(parent) == WC_TABCONTROLW) SendMessageW(parent, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&room));
        // The parent's area is in its own client coordinates, while GetWindowRect answers in
        // screen coordinates. Mapped as two points, both corners move to the screen, so the edges
        // can be compared.
        MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&room), 2);
        RECT rect = {};
        GetWindowRect(control, &rect);
        if (rect.left >= room.left && rect.top >= room.top && rect.right <= room.right && rect.bottom <= room.bottom)
            return;
        Note(control, TextOf(control), "reaches out of its parent: " + RectText(rect) + " in " + RectText(room));
    }

    // Hidden controls are checked as well, since nothing here looks at WS_VISIBLE. A class not
    // named below gets just the check against its parent.
    void Visit(HWND control) {
        CheckInside(control);
        const LONG style = static_cast<LONG>(GetWindowLongPtrW(control, GWL_STYLE));
        RECT client = {};
        GetClientRect(control, &client);
        const std::wstring name = ClassOf(control);
        if (lstrcmpiW(name.c_str(), L"Static") == 0) CheckStatic(control, style, client);
        else if (lstrcmpiW(name.c_str(), L"Button") == 0) CheckButton(control, style, client);
        else if (lstrcmpiW(name.c_str(), L"Edit") == 0) CheckEdit(control, client);
        else if (name == WC_LINK) Check(control, WithoutTags(TextOf(control)), client.right, client.bottom, DT_WORDBREAK);
        else if (name == WC_HEADERW) CheckHeader(control);
    }
};

// FALSE would end the enumeration at this control. EnumChildWindows goes down into children of
// children by itself, so Visit needs no recursion.
BOOL CALLBACK VisitProc(HWND control, LPARAM param) {
    reinterpret_cast<Walk*>(param)->Visit(control);
    return TRUE;
}

}  // namespace

std::vector<CutText> CutTexts(HWND root) {
    Walk walk = {Dpi(), {}};
    EnumChildWindows(root, VisitProc, reinterpret_cast<LPARAM>(&walk));
    return walk.cut;
}

std::string Describe(const std::vector<CutText>& cut) {
    std::string text;
    for (const CutText& c : cut) text += "  " + c.control + ": " + c.why + "\n";
    return text;
}

namespace {

// An item's text as drawn: mnemonic marks gone, the accelerator's column after the tab apart.
std::wstring MenuText(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    std::wstring shown;
    for (const wchar_t* c = text; *c; ++c) {
        // "&Open" gives "Open". Of "&&" the first is kept, as another follows it, and the second
        // is dropped: "A && B" gives "A & B".
        if (*c == L'&' && c[1] != L'&') continue;
        shown += *c;
    }
    return shown;
}

LONG MenuTextWidth(const std::wstring& text) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rect = {0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    // A font must not be deleted while a DC has it selected, so the old one goes back first.
    // Unlike the font in Needed, this one was created here and has to be deleted here.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return rect.right - rect.left;
}

void MeasureItems(HWND window, HMENU menu, bool bar, std::vector<CutText>* cut) {
    const int count = GetMenuItemCount(menu);
    // LONG_MIN means that no item has set the row yet. With tops of 31, 31 and 51 the first sets
    // 31 and the third is reported as wrapped.
    LONG rowTop = LONG_MIN;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) continue;
        const std::wstring text = MenuText(menu, static_cast<UINT>(i));
        RECT rect = {};
        // With a null window GetMenuItemRect looks for the popup's own window. A failure is a
        // finding, so a menu that did not come up cannot pass as one that fits.
        if (!GetMenuItemRect(window, menu, static_cast<UINT>(i), &rect)) {
            cut->push_back({"menu item " + std::to_string(i) + " \"" + Narrow(text) + "\"", "has no rectangle: the menu is not up"});
            continue;
        }
        const LONG needed = MenuTextWidth(text);
        if (needed > rect.right - rect.left)
            cut->push_back({"menu item " + std::to_string(i) + " \"" + Narrow(text) + "\"",
                            "needs " + std::to_string(needed) + " px, the item is " + std::to_string(rect.right - rect.left)});
        if (bar) {
            if (rowTop == LONG_MIN) rowTop = rect.top;
            else if (rect.top != rowTop)
                cut->push_back({"menu bar item " + std::to_string(i) + " \"" + Narrow(text) + "\"", "wraps to a second row"});
        }
    }
}

struct OpenPopup {
    HMENU menu;
    std::vector<CutText>* cut;
};
// A timer callback gets no pointer from its caller, so the work is passed here. It points to a
// local of MeasurePopup and must be null again before that returns.
OpenPopup* openPopup = nullptr;

// Runs inside the popup's modal loop once it is up: measures, then closes it.
void CALLBACK MeasureOpenPopup(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer keeps firing until it is killed; this makes it a single measurement.
    KillTimer(nullptr, timer);
    if (openPopup) MeasureItems(nullptr, openPopup->menu, false, openPopup->cut);
    EndMenu();
}

void MeasurePopup(HWND owner, HMENU menu, std::vector<CutText>* cut) {
    OpenPopup open = {menu, cut};
    openPopup = &open;
    RECT area = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetForegroundWindow(owner);
    // Must come before TrackPopupMenuEx, which returns only after the menu has closed; the menu's
    // own message loop dispatches the timer. With no window the id 0 is ignored, and the callback
    // receives the id the system chose.
    SetTimer(nullptr, 0, 200, MeasureOpenPopup);
    TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, area.left, area.top, owner, nullptr);
    openPopup = nullptr;
    const int count = GetMenuItemCount(menu);
    // Submenus come after their parent popup has closed and openPopup is null again, so one popup
    // at a time is open and measured.
    for (int i = 0; i < count; ++i)
        if (HMENU sub = GetSubMenu(menu, i)) MeasurePopup(owner, sub, cut);
}

}  // namespace

std::vector<CutText> CutMenuTexts(HWND window, HMENU popup) {
    std::vector<CutText> cut;
    // A window without a menu bar yields no findings: the item count of a null menu is -1 and the
    // loop does not run.
    if (popup) MeasurePopup(window, popup, &cut);
    else MeasureItems(window, GetMenu(window), true, &cut);
    return cut;
}

}  // namespace mt
