/*
 * Keeps the interface texts that the tests expect, in simplified Chinese, traditional Chinese and
 * English. Ui, Item and Caption look a resource id up in a table, from its front, and pass the
 * three texts of the first match to InRunLanguage, whose answer is the text used. Ui then puts the
 * caller's parts in the places %1 to %9; the other two return the text as it stands. An id without
 * a row records a test failure and gives "?", so the test runs on and the gap is still reported.
 * The tables are constant, so the calls may come in any order.
 */
#include "uitexts.h"

#include <gtest/gtest.h>

#include "res/resource.h"
#include "testing.h"

namespace mt {
namespace {

// One row of the string and caption tables. The three texts have the same type, so two of them
// swapped still compile; the order must be the one in which Find passes them on.
struct UiTextCase {
    // Should occur once in its table: Find stops at the first match, so a second row with the same
    // id would not be reached.
    UINT id;
    const wchar_t* chinese;
    const wchar_t* traditional;
    const wchar_t* english;
};

// Nothing here reads the program's resources, so a text reworded there reaches the tests only when
// its row is changed too. Line breaks, spaces and the kind of quotation mark are part of a text:
// IDS_WRITE_FAILED breaks the line before %2, IDS_RULES_NOT_WRITTEN does not. In the usage,
// neighbouring literals join into one text and a comma ends each language; with a comma missing,
// two languages would run together and the last field would be left null.
const UiTextCase kStrings[] = {
    {IDS_APP_TITLE, L"鼠标锁定",
     L"滑鼠鎖定",
     L"Mureta"},
    {IDS_EDIT_RULE_TITLE, L"编辑规则",
     L"編輯規則",
     L"Edit rule"},
    {IDS_WAY_OUT, L"Alt+Tab 或托盘图标的“停止”可解除锁定",
     L"Alt+Tab 或通知區域圖示的“停止”可解除鎖定",
     L"Alt+Tab or Stop in the tray menu frees the cursor"},
    {IDS_WAY_OUT_HOTKEY, L"Alt+Tab、%1 或托盘图标的“停止”可解除锁定",
     L"Alt+Tab、%1 或通知區域圖示的“停止”可解除鎖定",
     L"%1, Alt+Tab or Stop in the tray menu frees the cursor"},
    {IDS_RULES_HEAD, L"; Mureta 的规则：每条规则以 [名称] 开头，其下每行一个“键 = 值”。\n; title = 窗口标题中含有的文字（不分大小写）\n; program = 程序的文件名，如 game.exe；含 \\ 时为完整路径\n; fills-monitor = yes：只在窗口占满显示器时\n; borderless、fullscreen、monitor = yes 或 no；enabled = no：停用该规则\n; 例如：\n; [我的游戏]\n; program = game.exe\n; borderless = yes",
     L"; Mureta 的規則：每條規則以 [名稱] 開頭，其下每行一個“鍵 = 值”。\n; title = 視窗標題中含有的文字（不分大小寫）\n; program = 程式的檔名，如 game.exe；含 \\ 時為完整路徑\n; fills-monitor = yes：只在視窗佔滿顯示器時\n; borderless、fullscreen、monitor = yes 或 no；enabled = no：停用該規則\n; 例如：\n; [我的遊戲]\n; program = game.exe\n; borderless = yes",
     L"; Mureta's rules: each rule starts with [name], then one key = value a line.\n; title = text that the window's title contains (case ignored)\n; program = the program's file name, such as game.exe; with a \\ the whole path\n; fills-monitor = yes: only while the window fills its monitor\n; borderless, fullscreen, monitor = yes or no; enabled = no: the rule is off\n; For example:\n; [My game]\n; program = game.exe\n; borderless = yes"},
    {IDS_PORTABLE_READ_ONLY, L"无法写入便携文件夹“%1”。Mureta 继续运行，设置只保存在内存中：本次的更改不会保存，文件夹中已有的文件保持原样。",
     L"無法寫入可攜式資料夾“%1”。Mureta 會繼續執行，設定只保存在記憶體中：本次的變更不會儲存，資料夾中原有的檔案保持不變。",
     L"The portable folder “%1” cannot be written. Mureta runs on with its settings in memory: the changes of this run are not saved, and the files already in the folder stay as they are."},
    {IDS_TAB_TARGET, L"目标窗口",
     L"目標視窗",
     L"Target window"},
    {IDS_TAB_SETTINGS, L"设置",
     L"設定",
     L"Settings"},
    {IDS_TRAY_WINDOWS, L"选择目标窗口",
     L"選擇目標視窗",
     L"Target window"},
    {IDS_TAB_RULES, L"规则",
     L"規則",
     L"Rules"},
    {IDS_MATCH_PROGRAM, L"程序 %1",
     L"程式 %1",
     L"program %1"},
    {IDS_MATCH_TITLE, L"标题含“%1”",
     L"標題含“%1”",
     L"title has “%1”"},
    {IDS_MATCH_ANY_FULL, L"任意全屏窗口",
     L"任意全螢幕視窗",
     L"any full-screen window"},
    {IDS_OPTION_BORDERLESS, L"无边框",
     L"無邊框",
     L"borderless"},
    {IDS_OPTION_KEEP_BORDER, L"保留边框",
     L"保留邊框",
     L"keeps its border"},
    {IDS_OPTION_FULLSCREEN, L"全屏",
     L"全螢幕",
     L"full screen"},
    {IDS_OPTION_NOT_FULLSCREEN, L"不全屏",
     L"非全螢幕",
     L"not full screen"},
    {IDS_OPTION_BETWEEN, L"、",
     L"、",
     L", "},
    {IDS_ROW_FAULT, L"第 %1 行：%2",
     L"第 %1 行：%2",
     L"Line %1: %2"},
    {IDS_REMOVE_QUESTION, L"删除规则“%1”？",
     L"刪除規則“%1”？",
     L"Remove the rule “%1”?"},
    {IDS_RULE_LEFT_OUT, L"规则“%1”未生效：\n%2。",
     L"規則“%1”未生效：\n%2。",
     L"The rule “%1” is not in use:\n%2."},
    {IDS_RULE_BOTH_MATCHES, L"规则“%1”同时按程序和标题匹配，无法在此编辑。\n请用“在文本编辑器中打开”修改它。",
     L"規則“%1”同時依程式與標題比對，無法在此編輯。\n請用“在文字編輯器中開啟”修改它。",
     L"The rule “%1” matches by both program and title and cannot be edited here.\nUse “Open in editor” to change it."},
    {IDS_ADD_NAME_TAKEN, L"已有名为“%1”的规则。要替换它吗？",
     L"已有名為“%1”的規則。要替換它嗎？",
     L"There is already a rule named “%1”. Replace it?"},
    {IDS_ADD_ANY_FULL_NAME, L"任意全屏窗口",
     L"任意全螢幕視窗",
     L"Any full-screen window"},
    {IDS_FILE_FAULTS, L"规则文件“%1”中有无法使用的内容：\n第 %2 行：%3。",
     L"規則檔案“%1”中有無法使用的內容：\n第 %2 行：%3。",
     L"The rules file “%1” has content that cannot be used:\nLine %2: %3."},
    {IDS_FILE_MORE_FAULTS, L"\n另有 %1 处错误。",
     L"\n另有 %1 處錯誤。",
     L"\nMore errors: %1."},
    {IDS_FAULT_UNKNOWN_KEY, L"无法识别的键%1",
     L"無法識別的鍵%1",
     L"unknown key %1"},
    {IDS_FAULT_BAD_VALUE, L"键%1的值%2无效，只能是 yes 或 no",
     L"鍵%1的值%2無效，只能是 yes 或 no",
     L"the value %2 of the key %1 is not yes or no"},
    {IDS_WRITE_FAILED, L"无法写入规则文件“%1”：\n%2",
     L"無法寫入規則檔案“%1”：\n%2",
     L"Cannot write the rules file “%1”:\n%2"},
    {IDS_CODE_PAGE, L"系统代码页（%1）",
     L"系統字碼頁（%1）",
     L"the system code page (%1)"},
    {IDS_CODE_PAGE_TURNS_UTF8, L"文件以%1保存，这样修改后其余内容会被误读为 UTF-8",
     L"檔案以%1儲存，這樣修改後其餘內容會被誤讀為 UTF-8",
     L"The file is saved in %1; after this change the rest would be read as UTF-8"},
    {IDS_UPDATE_FAILED, L"无法检查更新：%1",
     L"無法檢查更新：%1",
     L"Could not check for updates: %1"},
    {IDS_UPDATE_TIMEOUT, L"更新服务器 %1 没有及时回答（错误 %2）。",
     L"更新伺服器 %1 沒有及時回應（錯誤 %2）。",
     L"The update server %1 did not answer in time (error %2)."},
    {IDS_RULES_NOT_WRITTEN, L"无法写入规则文件“%1”：%2",
     L"無法寫入規則檔案“%1”：%2",
     L"Cannot write the rules file \"%1\": %2"},
    {IDS_TARGET_REFUSED_TITLE, L"目标窗口以管理员身份运行",
     L"目標視窗以系統管理員身分執行",
     L"Target window runs as administrator"},
    {IDS_TARGET_REFUSED, L"该窗口以管理员身份运行，拒绝 Mureta 更改它。要使用无边框、全屏和固定窗口样式，Mureta 也须以管理员身份运行。鼠标仍锁定在窗口内。",
     L"該視窗以系統管理員身分執行，拒絕 Mureta 更改它。要使用無邊框、全螢幕和固定視窗樣式，Mureta 也須以系統管理員身分執行。滑鼠仍鎖定在視窗內。",
     L"This window runs as administrator and refuses changes from Mureta. To make it borderless, full screen or fixed, run Mureta as administrator too. The cursor is still locked to the window."},
    {IDS_REFUSAL, L"%1：“%2”\n\n%3",
     L"%1：“%2”\n\n%3",
     L"%1: \"%2\"\n\n%3"},
    {IDS_HOTKEY_HELD, L"热键“%1”已被其他程序占用，无法注册。",
     L"熱鍵“%1”已被其他程式佔用，無法註冊。",
     L"The hotkey \"%1\" is taken by another program and cannot be registered."},
    // The usage, a line of the box to a line here.
    {IDS_USAGE,
     L"用法：Mureta.exe [选项]\n"
     L"\n"
     L"--title 文本\n"
     L"　　标题含有该文本的窗口来到前台时锁定它\n"
     L"--program 程序\n"
     L"　　该程序的窗口来到前台时锁定它\n"
     L"　　（可省略 .exe；含 \\ 时比较完整路径）\n"
     L"--hotkey 组合键\n"
     L"　　无锁定时锁定前台窗口，锁定中则停止\n"
     L"　　（如 Ctrl+Alt+L）\n"
     L"--free-key 键\n"
     L"　　按住该键时鼠标不受限制，松开后恢复锁定\n"
     L"--monitor\n"
     L"　　锁定到目标所在的整个显示器\n"
     L"--borderless、--no-borderless\n"
     L"--fullscreen、--no-fullscreen\n"
     L"　　命令行启动的锁定是否无边框、全屏（不保存）\n"
     L"--fills-monitor\n"
     L"　　只锁定铺满其显示器的窗口；\n"
     L"　　单独使用时锁定任何这样的窗口\n"
     L"--save 名称\n"
     L"　　把规则（--title、--program、--fills-monitor\n"
     L"　　及其选项）保存到 rules.ini，不启动\n"
     L"--forget 名称\n"
     L"　　从 rules.ini 删除该规则\n"
     L"--tray\n"
     L"　　启动时隐藏在通知区域（用于登录时启动）\n"
     L"--stop\n"
     L"　　停止正在运行的 Mureta 的锁定并取消其规则\n"
     L"--exit\n"
     L"　　退出正在运行的 Mureta\n"
     L"--help、-h、/?\n"
     L"　　显示本说明\n"
     L"\n"
     L"值可以跟在选项后面，也可以写在“=”之后\n"
     L"（--title=名称）；选项名不区分大小写。\n"
     L"组合键：Ctrl、Alt、Shift、Win\n"
     L"与一个键用“+”连接。键：A–Z、0–9、F1–F24、\n"
     L"Pause、ScrollLock、Insert、Delete、Home、End、\n"
     L"PageUp、PageDown、Space、Tab、Backspace。",

     L"用法：Mureta.exe [選項]\n"
     L"\n"
     L"--title 文字\n"
     L"　　標題含有該文字的視窗來到前景時鎖定它\n"
     L"--program 程式\n"
     L"　　該程式的視窗來到前景時鎖定它\n"
     L"　　（可省略 .exe；含 \\ 時比較完整路徑）\n"
     L"--hotkey 組合鍵\n"
     L"　　無鎖定時鎖定前景視窗，鎖定中則停止\n"
     L"　　（如 Ctrl+Alt+L）\n"
     L"--free-key 鍵\n"
     L"　　按住該鍵時滑鼠不受限制，鬆開後恢復鎖定\n"
     L"--monitor\n"
     L"　　鎖定到目標所在的整個顯示器\n"
     L"--borderless、--no-borderless\n"
     L"--fullscreen、--no-fullscreen\n"
     L"　　命令列啟動的鎖定是否無邊框、全螢幕（不儲存）\n"
     L"--fills-monitor\n"
     L"　　只鎖定鋪滿其顯示器的視窗；\n"
     L"　　單獨使用時鎖定任何這樣的視窗\n"
     L"--save 名稱\n"
     L"　　把規則（--title、--program、--fills-monitor\n"
     L"　　及其選項）儲存到 rules.ini，不啟動\n"
     L"--forget 名稱\n"
     L"　　從 rules.ini 刪除該規則\n"
     L"--tray\n"
     L"　　啟動時隱藏在通知區域（用於登入時啟動）\n"
     L"--stop\n"
     L"　　停止正在執行的 Mureta 的鎖定，並取消\n"
     L"　　其命令列規則（已儲存的規則與熱鍵照常）\n"
     L"--exit\n"
     L"　　結束正在執行的 Mureta\n"
     L"--help、-h、/?\n"
     L"　　顯示本說明\n"
     L"\n"
     L"值可以跟在選項後面，也可以寫在“=”之後\n"
     L"（--title=名稱）；選項名不區分大小寫。\n"
     L"組合鍵：Ctrl、Alt、Shift、Win\n"
     L"與一個鍵用“+”相連。鍵：A–Z、0–9、F1–F24、\n"
     L"Pause、ScrollLock、Insert、Delete、Home、End、\n"
     L"PageUp、PageDown、Space、Tab、Backspace。",

     L"Usage: Mureta.exe [options]\n"
     L"\n"
     L"--title text\n"
     L"    lock a window whose title has the text\n"
     L"    when it comes to the front\n"
     L"--program program\n"
     L"    lock the program's window when it\n"
     L"    comes to the front (.exe may be left\n"
     L"    out; with a \\ the full path is compared)\n"
     L"--hotkey combination\n"
     L"    lock the front window, or stop the lock\n"
     L"    (such as Ctrl+Alt+L)\n"
     L"--free-key key\n"
     L"    the cursor is free while the key is held\n"
     L"--monitor\n"
     L"    lock to the whole monitor of the target\n"
     L"--borderless, --no-borderless\n"
     L"--fullscreen, --no-fullscreen\n"
     L"    whether this lock makes the target\n"
     L"    borderless or full screen (not saved)\n"
     L"--fills-monitor\n"
     L"    lock only a window that fills its\n"
     L"    monitor; alone, lock any such window\n"
     L"--save name\n"
     L"    save the rule (--title, --program,\n"
     L"    --fills-monitor and its options) to\n"
     L"    rules.ini, and do not start\n"
     L"--forget name\n"
     L"    remove the rule from rules.ini\n"
     L"--tray\n"
     L"    start hidden in the notification area\n"
     L"    (for the start at sign-in)\n"
     L"--stop\n"
     L"    the running Mureta ends its lock and\n"
     L"    forgets the rule of its command line;\n"
     L"    its saved rules, hotkey and free key stay\n"
     L"--exit\n"
     L"    exit the running Mureta\n"
     L"--help, -h, /?\n"
     L"    show this text\n"
     L"\n"
     L"A value follows its option or comes after \"=\"\n"
     L"(--title=name); option names ignore case.\n"
     L"Combination: Ctrl, Alt, Shift, Win\n"
     L"joined to one key with \"+\". Keys: A–Z, 0–9, F1–F24,\n"
     L"Pause, ScrollLock, Insert, Delete, Home, End,\n"
     L"PageUp, PageDown, Space, Tab, Backspace."},
};

// Dialog captions have a table apart from the strings because the two kinds of resource are
// numbered independently: a dialog and a string may share a number, and one table would then give
// the wrong text for one of them.
const UiTextCase kCaptions[] = {
    {IDD_ADD_RULE, L"添加规则", L"新增規則", L"Add rule"},
    {IDD_ABOUT, L"关于", L"關於", L"About"},
    {IDD_UPDATE, L"可用更新", L"可用更新", L"Update available"},
};

// Items of a menu and controls of a dialog, by the menu's or dialog's id and their own. A popup
// with no id of its own is 0 in its menu, and so is About's credit line, the one text of that id
// there that the tests read.
struct ItemCase {
    // Needed beside the item's own id, as that is not unique: 0 stands in the table both under
    // IDR_TRAYMENU and under IDD_ABOUT.
    UINT owner;
    // Unique only together with owner; the first row that matches both is the one used.
    UINT item;
    const wchar_t* chinese;
    const wchar_t* traditional;
    const wchar_t* english;
};

// The four options for minimize, foreground, borderless and full screen stand here twice with the
// same words, once for the tray menu and once for the settings page. A change of wording in both
// places needs both rows changed. The texts carry no & marks.
const ItemCase kItems[] = {
    {IDR_TRAYMENU, IDM_TRAY_STOP, L"停止", L"停止", L"Stop"},
    {IDR_TRAYMENU, IDM_TRAY_SHOW, L"显示 Mureta 主程序窗口", L"顯示 Mureta 主程式視窗", L"Show the Mureta window"},
    {IDR_TRAYMENU, 0, L"Mureta 设置", L"Mureta 設定", L"Mureta settings"},
    {IDR_TRAYMENU, IDM_TRAY_OPT_MINIMIZE, L"点击开始后 Mureta 最小化", L"點選開始後 Mureta 最小化",
     L"Minimize Mureta when a lock starts"},
    {IDR_TRAYMENU, IDM_TRAY_OPT_FOREGROUND, L"点击开始后目标窗口前置", L"點選開始後目標視窗移到最前",
     L"Bring target to front when a lock starts"},
    {IDR_TRAYMENU, IDM_TRAY_OPT_BORDERLESS, L"点击开始后目标窗口无边框", L"點選開始後目標視窗無邊框",
     L"Make target borderless when a lock starts"},
    {IDR_TRAYMENU, IDM_TRAY_OPT_FULLSCREEN, L"点击开始后目标窗口全屏", L"點選開始後目標視窗全螢幕",
     L"Make target full screen when a lock starts"},
    {IDR_TRAYMENU, IDM_TRAY_EXIT, L"退出", L"結束", L"Exit"},
    {IDD_SETTINGS_PAGE, IDC_OPT_MINIMIZE, L"点击开始后 Mureta 最小化", L"點選開始後 Mureta 最小化",
     L"Minimize Mureta when a lock starts"},
    {IDD_SETTINGS_PAGE, IDC_OPT_FOREGROUND, L"点击开始后目标窗口前置", L"點選開始後目標視窗移到最前",
     L"Bring target to front when a lock starts"},
    {IDD_SETTINGS_PAGE, IDC_OPT_BORDERLESS, L"点击开始后目标窗口无边框", L"點選開始後目標視窗無邊框",
     L"Make target borderless when a lock starts"},
    {IDD_SETTINGS_PAGE, IDC_OPT_FULLSCREEN, L"点击开始后目标窗口全屏", L"點選開始後目標視窗全螢幕",
     L"Make target full screen when a lock starts"},
    {IDD_SETTINGS_PAGE, IDC_OPT_CHECK_UPDATES, L"启动后检查更新", L"啟動後檢查更新",
     L"Check for updates when Mureta starts"},
    {IDD_ABOUT, IDC_ABOUT_TITLE, L"窗口鼠标锁定 Mureta", L"視窗滑鼠鎖定 Mureta", L"Mureta window cursor lock"},
    {IDD_ADD_RULE, IDC_ADD_HINT, L"方框呈半选状态时，按“设置”页的选项", L"方塊呈半選狀態時，依“設定”頁的選項",
     L"A box neither ticked nor empty follows the Settings page"},
    {IDD_ABOUT, 0, L"汉化：Mureta 项目组", L"中文化：Mureta 專案團隊", L"Translations: the Mureta project"},
};

// Serves both tables of UiTextCase, which is why the range comes as two pointers, with end one
// past the last row. The word in what goes into the failure message and has no part in the search,
// so a missing caption is told apart from a missing string with the same number.
std::wstring Find(const UiTextCase* begin, const UiTextCase* end, UINT id, const char* what) {
    for (const UiTextCase* c = begin; c != end; ++c)
        if (c->id == id) return InRunLanguage(c->chinese, c->traditional, c->english);
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has
    // to be returned. A fatal assertion would not compile here, because it returns without a
    // value.
    ADD_FAILURE() << "the tests have no text for " << what << " " << id;
    // Not empty, so that a comparison with an empty text from the window does not happen to
    // succeed. Ui treats it like any other pattern and returns it unchanged, as it holds no %.
    return L"?";
}

}  // namespace

// Parts are given by number, not by their place in the sentence, so one call suits the three
// languages. For IDS_FAULT_BAD_VALUE the Chinese text names %1 first and the English one %2: with
// the parts "monitor" and "maybe" the English result is "the value maybe of the key monitor is not
// yes or no".
std::wstring Ui(UINT id, std::initializer_list<std::wstring> parts) {
    const std::wstring pattern = Find(std::begin(kStrings), std::end(kStrings), id, "string");
    std::wstring text;
    // The pattern is read once from left to right and the result is not read again. A part that
    // itself contains %1, such as a window title, is therefore put in as it is.
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The null stands for the end of the pattern, so a % in last place has no digit after it
        // and is copied as plain text.
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        // One digit is read: %10 means part 1 followed by a 0. %0 and %% are not places to fill
        // and stay as they are, both characters included.
        if (pattern[i] == L'%' && next >= L'1' && next <= L'9') {
            const size_t part = static_cast<size_t>(next - L'1');
            if (part < parts.size()) text += parts.begin()[part];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

// Takes the id of the menu or dialog first, then that of the item. Both are UINT, so swapped
// arguments compile and show up as a missing text. No parts are filled in here, so a %1 in a row
// would be returned as it is.
std::wstring Item(UINT owner, UINT item) {
    // Both ids have to match. By the item alone, a search for the 0 of IDD_ABOUT would stop at the
    // tray menu's row, which comes earlier in the table.
    for (const ItemCase& c : kItems)
        if (c.owner == owner && c.item == item) return InRunLanguage(c.chinese, c.traditional, c.english);
    // Names both ids as numbers, item first and owner second, the reverse of the parameter order.
    ADD_FAILURE() << "the tests have no text for item " << item << " of " << owner;
    return L"?";
}

// Looks only in kCaptions, so a dialog that has rows in kItems but none there, such as
// IDD_SETTINGS_PAGE, is reported as missing.
std::wstring Caption(UINT dialog) { return Find(std::begin(kCaptions), std::end(kCaptions), dialog, "dialog"); }

}  // namespace mt
