#include "uitexts.h"

#include <gtest/gtest.h>

#include "res/resource.h"
#include "testing.h"

namespace mt {
namespace {

struct UiTextCase {
    UINT id;
    const wchar_t* chinese;
    const wchar_t* english;
};

const UiTextCase kStrings[] = {
    {IDS_APP_TITLE, L"鼠标锁定",
     L"Mureta"},
    {IDS_EDIT_RULE_TITLE, L"编辑规则",
     L"Edit rule"},
    {IDS_TAB_TARGET, L"目标窗口",
     L"Target window"},
    {IDS_TAB_SETTINGS, L"设置",
     L"Settings"},
    {IDS_TAB_RULES, L"规则",
     L"Rules"},
    {IDS_MATCH_PROGRAM, L"程序 %1",
     L"program %1"},
    {IDS_MATCH_TITLE, L"标题含“%1”",
     L"title has “%1”"},
    {IDS_MATCH_ANY_FULL, L"任意全屏窗口",
     L"any full-screen window"},
    {IDS_OPTION_BORDERLESS, L"无边框",
     L"borderless"},
    {IDS_OPTION_KEEP_BORDER, L"保留边框",
     L"keeps its border"},
    {IDS_OPTION_FULLSCREEN, L"全屏",
     L"full screen"},
    {IDS_OPTION_NOT_FULLSCREEN, L"不全屏",
     L"not full screen"},
    {IDS_OPTION_BETWEEN, L"、",
     L", "},
    {IDS_ROW_FAULT, L"第 %1 行：%2",
     L"Line %1: %2"},
    {IDS_REMOVE_QUESTION, L"删除规则“%1”？",
     L"Remove the rule “%1”?"},
    {IDS_RULE_LEFT_OUT, L"规则“%1”未生效：\n%2。",
     L"The rule “%1” is not in use:\n%2."},
    {IDS_RULE_BOTH_MATCHES, L"规则“%1”同时按程序和标题匹配，无法在此编辑。\n请用“在文本编辑器中打开”修改它。",
     L"The rule “%1” matches by both program and title and cannot be edited here.\nUse “Open in editor” to change it."},
    {IDS_ADD_NAME_TAKEN, L"已有名为“%1”的规则。要替换它吗？",
     L"There is already a rule named “%1”. Replace it?"},
    {IDS_ADD_ANY_FULL_NAME, L"任意全屏窗口",
     L"Any full-screen window"},
    {IDS_FILE_FAULTS, L"规则文件“%1”中有无法使用的内容：\n第 %2 行：%3。",
     L"The rules file “%1” has content that cannot be used:\nLine %2: %3."},
    {IDS_FILE_MORE_FAULTS, L"\n另有 %1 处错误。",
     L"\nMore errors: %1."},
    {IDS_FAULT_UNKNOWN_KEY, L"无法识别的键%1",
     L"unknown key %1"},
    {IDS_FAULT_BAD_VALUE, L"键%1的值%2无效，只能是 yes 或 no",
     L"the value %2 of the key %1 is not yes or no"},
    {IDS_WRITE_FAILED, L"无法写入规则文件“%1”：\n%2",
     L"Cannot write the rules file “%1”:\n%2"},
    {IDS_RULES_NOT_WRITTEN, L"无法写入规则文件“%1”：%2",
     L"Cannot write the rules file “%1”: %2"},
    {IDS_TARGET_REFUSED_TITLE, L"目标窗口以管理员身份运行",
     L"Target window runs as administrator"},
    {IDS_TARGET_REFUSED, L"该窗口以管理员身份运行，拒绝 Mureta 更改它。要使用无边框、全屏和固定窗口样式，Mureta 也须以管理员身份运行。鼠标仍锁定在窗口内。",
     L"This window runs as administrator and refuses changes from Mureta. To make it borderless, full screen or fixed, run Mureta as administrator too. The cursor is still locked to the window."},
    {IDS_PORTABLE_READ_ONLY, L"无法写入便携文件夹“%1”。Mureta 继续运行，设置只保存在内存中：本次的更改不会保存，文件夹中已有的文件保持原样。",
     L"The portable folder “%1” cannot be written. Mureta runs on with its settings in memory: the changes of this run are not saved, and the files already in the folder stay as they are."},
};

const UiTextCase kCaptions[] = {
    {IDD_ADD_RULE, L"添加规则", L"Add rule"},
    {IDD_ABOUT, L"关于", L"About"},
    {IDD_UPDATE, L"可用更新", L"Update available"},
};

std::wstring Find(const UiTextCase* begin, const UiTextCase* end, UINT id, const char* what) {
    for (const UiTextCase* c = begin; c != end; ++c)
        if (c->id == id) return InRunLanguage(c->chinese, c->english);
    ADD_FAILURE() << "the tests have no text for " << what << " " << id;
    return L"?";
}

}  // namespace

std::wstring Ui(UINT id, std::initializer_list<std::wstring> parts) {
    const std::wstring pattern = Find(std::begin(kStrings), std::end(kStrings), id, "string");
    std::wstring text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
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

std::wstring Caption(UINT dialog) { return Find(std::begin(kCaptions), std::end(kCaptions), dialog, "dialog"); }

}  // namespace mt
