#include <string>

#include "../res/resource.h"
#include "../settings/rulesstore.h"
#include "instance.h"

namespace {

// Each option on a line of its own and what it does on the next, indented, every line short: a
// message box has no columns (its tab stops fall differently for options of different lengths),
// and it wraps a long line wherever its width ends.
const wchar_t kUsage[] =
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
    L"PageUp、PageDown、Space、Tab、Backspace。";

const wchar_t* Reason(Refusal refusal) {
    switch (refusal) {
    case Refusal::UnknownOption: return L"无法识别的参数";
    case Refusal::MissingValue: return L"选项缺少值";
    case Refusal::EmptyValue: return L"选项的值为空";
    case Refusal::TakesNoValue: return L"此选项不带值";
    case Refusal::UnknownKey: return L"无法识别的按键";
    case Refusal::TwoKeys: return L"组合键只能有一个主键";
    case Refusal::NoKey: return L"组合键缺少主键";
    case Refusal::TooLong: return L"值超过 1024 个字符";
    case Refusal::Repeated: return L"选项重复或与前面的选项冲突";
    case Refusal::NotAlone: return L"--stop 和 --exit 不能与其他选项一起使用";
    case Refusal::BadName: return L"规则名称须为 1 到 100 个字符，不含 [、] 或换行";
    case Refusal::SaveNeedsRule: return L"--save 需要 --title、--program 或 --fills-monitor";
    case Refusal::NotWithSave: return L"--save 不能与 --hotkey、--free-key、--stop、--exit 或 --forget 一起使用";
    case Refusal::NotWithForget: return L"--forget 不能与其他选项一起使用";
    case Refusal::NotWritable: return L"要保存的值不能含有换行";
    case Refusal::None: break;
    }
    return L"参数有误";
}

std::wstring Title() {
    wchar_t title[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, 100);
    return title;
}

// A long value is cut in the box; the rest is no help in finding it.
std::wstring Shown(const std::wstring& argument) {
    constexpr size_t kShown = 80;
    return argument.size() <= kShown ? argument : argument.substr(0, kShown) + L"…";
}

void Box(const std::wstring& text, UINT icon) {
    MessageBoxW(nullptr, text.c_str(), Title().c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace

void ShowUsage() { Box(kUsage, MB_ICONINFORMATION); }

void ShowRefusal(const CommandLineParse& parse) {
    Box(std::wstring(Reason(parse.refusal)) + L"：“" + Shown(parse.badArgument) + L"”\n\n" + kUsage, MB_ICONERROR);
}

void ShowRulesNotWritten(const std::wstring& path, DWORD error) {
    Box(L"无法写入规则文件“" + path + L"”：" + RulesWriteReason(error), MB_ICONERROR);
}

void ShowHandOffDenied() {
    wchar_t text[256] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_HANDOFF_DENIED, text, 256);
    Box(text, MB_ICONERROR);
}

void ShowHotkeyHeld(const std::wstring& combination) {
    Box(L"热键“" + Shown(combination) + L"”已被其他程序占用，无法注册。", MB_ICONERROR);
}
