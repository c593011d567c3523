#include "settingspage.h"

#include "../res/resource.h"

SettingsRecord committedSettings;

namespace {

struct OptionBox {
    int id;
    int32_t SettingsRecord::*field;
};

const OptionBox kOptionBoxes[kOptionBoxCount] = {
    {IDC_OPT_MINIMIZE, &SettingsRecord::minimize},
    {IDC_OPT_FOREGROUND, &SettingsRecord::foreground},
    {IDC_OPT_BORDERLESS, &SettingsRecord::borderless},
    {IDC_OPT_FULLSCREEN, &SettingsRecord::fullscreen},
    {IDC_OPT_CHECK_UPDATES, &SettingsRecord::checkUpdates},
};

HWND optionBoxes[kOptionBoxCount];
const std::atomic<int32_t>* lockRunning;

bool Locked() { return lockRunning && lockRunning->load() != 0; }

int BoxIndex(int id) {
    for (int i = 0; i < kOptionBoxCount; ++i)
        if (kOptionBoxes[i].id == id) return i;
    return -1;
}

int32_t Checked(HWND box) { return static_cast<int32_t>(SendMessageW(box, BM_GETCHECK, 0, 0)); }

void SetChecks(const HWND* boxes, const SettingsRecord* record) {
    for (int i = 0; i < kOptionBoxCount; ++i) SendMessageW(boxes[i], BM_SETCHECK, record->*kOptionBoxes[i].field, 0);
}

void EnableApply(HWND page, BOOL enable) { EnableWindow(GetDlgItem(page, IDC_APPLY), enable); }

void ShownOrHidden(HWND page, bool shown) {
    EnableApply(page, FALSE);
    SyncSettingsPage(optionBoxes, &liveSettings, Locked());
    // Leaving the page drops the clicks that were not applied.
    if (shown) committedSettings = liveSettings;
    else liveSettings = committedSettings;
}

void Apply(HWND page) {
    EnableApply(page, FALSE);
    SettingsRecord applied = liveSettings;
    for (int i = 0; i < kOptionBoxCount; ++i) applied.*kOptionBoxes[i].field = Checked(optionBoxes[i]);
    committedSettings = applied;
}

void Cancel(HWND page) {
    liveSettings = committedSettings;
    SetChecks(optionBoxes, &liveSettings);
    EnableApply(page, FALSE);
}

void Command(HWND page, int id) {
    int box = BoxIndex(id);
    if (box >= 0) {
        // The live record changes at once, so the tray menu and a tray start already see it.
        EnableApply(page, TRUE);
        liveSettings.*kOptionBoxes[box].field = Checked(optionBoxes[box]);
        return;
    }
    switch (id) {
    case IDC_APPLY:
        Apply(page);
        break;
    case IDC_CANCEL:
        Cancel(page);
        break;
    case ID_SYNC_SETTINGS:
        // A tray toggle: it and any pending clicks become the committed state together.
        committedSettings = liveSettings;
        SyncSettingsPage(optionBoxes, &liveSettings, Locked());
        break;
    }
}

}  // namespace

void SyncSettingsPage(const HWND* boxes, const SettingsRecord* record, bool locked) {
    SetChecks(boxes, record);
    BOOL enable = locked ? FALSE : TRUE;
    for (int i = 0; i < kOptionBoxCount; ++i) EnableWindow(boxes[i], enable);
}

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        lockRunning = reinterpret_cast<const std::atomic<int32_t>*>(lParam);
        for (int i = 0; i < kOptionBoxCount; ++i) optionBoxes[i] = GetDlgItem(page, kOptionBoxes[i].id);
        return TRUE;
    case WM_SHOWWINDOW:
        ShownOrHidden(page, wParam != FALSE);
        return 0;
    case WM_COMMAND:
        Command(page, LOWORD(wParam));
        return 0;
    }
    return DefWindowProcW(page, message, wParam, lParam);
}
