// Stands in for the browser: the tests register it as the shell's "open" command for https
// addresses, "recorder.exe <record file> <address>". It appends the address to the record file
// as one UTF-8 line.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 3) return 1;
    FILE* record = _wfopen(args[1], L"ab");
    if (!record) return 1;
    char line[4096];
    int length = WideCharToMultiByte(CP_UTF8, 0, args[2], -1, line, sizeof line - 1, nullptr, nullptr);
    if (length > 0) std::fprintf(record, "%s\n", line);
    std::fclose(record);
    return 0;
}
