// A library of the same name as the real one, planted where a search by name
// would find it: the loader tests check that it never runs unless asked for.
// Its load announces itself, and its filter answers with one recognisable byte.
// On Windows its DllMain also leaves a file beside it: the DLL ran, whatever
// loaded it and whether or not anything was called.
#include <cstdio>

#include "Pelsamorvique.h"

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t marker[MAX_PATH + 8];
        const DWORD n = GetModuleFileNameW(self, marker, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            lstrcatW(marker, L".ran");
            HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    return TRUE;
}
#endif

namespace {
[[gnu::constructor]] void announce() {
    std::fputs("PLANTED LIBRARY LOADED\n", stderr);
    std::fflush(stderr);
}
}  // namespace

JNIEXPORT jbyteArray JNICALL Java_Pelsamorvique_filterImage(JNIEnv* env, jclass, jbyteArray) {
    const jbyte planted[] = {99};
    jbyteArray result = env->NewByteArray(1);
    if (result != nullptr) env->SetByteArrayRegion(result, 0, 1, planted);
    return result;
}
