// The Windows test programs' own output, formatted by them and written with
// WriteFile: Debian's Wine for arm64 builds its C runtime as Linux code,
// which misreads a Windows ARM64 va_list, so printf and its kind are not
// called at all.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace winout {

inline void say(const std::string& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    for (std::size_t done = 0; done < text.size(); done += written) {
        if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) || written == 0) {
            return;
        }
    }
}

// 0x and eight hex digits, as an NTSTATUS or exit code is written.
inline std::string hex32(unsigned long value) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(value >> shift) & 0xF];
    return text;
}

}  // namespace winout
