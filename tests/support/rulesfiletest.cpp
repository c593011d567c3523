/*
 * Builds the bytes of a rules file and puts them on disk where the program looks for them. FileOf
 * joins the encoding's mark and the encoded text; WriteRules writes that straight to the file,
 * while ReplaceRules writes a neighbour and renames it over the file. RulesBytes reads the result
 * back for comparison.
 */
#include "rulesfiletest.h"

namespace mt {

std::wstring RulesFolder() { return RoamingFolder() + L"\\Mureta"; }
std::wstring RulesPath() { return RulesFolder() + L"\\rules.ini"; }
std::wstring RulesTemp() { return RulesFolder() + L"\\rules.new"; }
std::wstring EditTemp() { return RulesFolder() + L"\\rules.edit"; }

void RemoveRulesFiles() {
    for (const std::wstring& path : {RulesPath(), RulesTemp(), EditTemp()}) {
        // A read-only file cannot be deleted, so its attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveTree(path);
    }
}

std::vector<uint8_t> Bom(Encoding encoding) {
    if (encoding == Encoding::Utf8Bom) return {0xEF, 0xBB, 0xBF};
    if (encoding == Encoding::Utf16) return {0xFF, 0xFE};
    return {};
}

std::vector<uint8_t> Encoded(const std::wstring& text, Encoding encoding, bool crlf) {
    std::wstring lines;
    for (wchar_t c : text) {
        // With crlf, "a\nb" becomes "a\r\nb"; a \r already in the text would be doubled.
        if (c == L'\n' && crlf) lines += L'\r';
        lines += c;
    }
    std::vector<uint8_t> bytes;
    if (encoding == Encoding::Utf16) {
        for (wchar_t c : lines) {
            // Low byte first, to agree with the mark FF FE: 0x20AC is written as AC 20.
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return bytes;
    }
    const std::string utf8 = Narrow(lines);
    bytes.assign(utf8.begin(), utf8.end());
    return bytes;
}

std::vector<uint8_t> FileOf(const std::wstring& text, Encoding encoding, bool crlf) {
    std::vector<uint8_t> bytes = Bom(encoding);
    const std::vector<uint8_t> body = Encoded(text, encoding, crlf);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

bool WriteRules(const std::wstring& text, Encoding encoding, bool crlf) {
    return WriteBytes(RulesPath(), FileOf(text, encoding, crlf));
}

bool ReplaceRules(const std::wstring& text) {
    // Both paths are in one folder, so the move is a rename and no copy.
    return WriteBytes(EditTemp(), FileOf(text, Encoding::Utf8Bom, true)) &&
           MoveFileExW(EditTemp().c_str(), RulesPath().c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<uint8_t> RulesBytes() {
    std::vector<uint8_t> bytes;
    ReadBytes(RulesPath(), &bytes);
    return bytes;
}

std::wstring SystemText(DWORD error) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, 512, nullptr);
    std::wstring reason(text, length);
    // System messages end in a line break, which is cut off here.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    return reason;
}

}  // namespace mt
