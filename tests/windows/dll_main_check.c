/* Loads the module as a Windows host does and calls the entry of ordinal 1,
 * DllMain, directly with each reason the loader passes: process detach (0),
 * process attach (1), thread attach (2) and thread detach (3), each with a
 * null and a non-null reserved pointer (the loader passes non-null for a
 * static load and at process exit). Every call must return TRUE (1).
 * Prints a line per call; exit status 0 when every call returned 1, 1 when
 * one did not, 2 when the module or its entry cannot be had. */
#include <stdio.h>
#include <windows.h>

typedef BOOL(WINAPI *DllEntry)(HINSTANCE, DWORD, LPVOID);

int main(int argc, char **argv)
{
    static const struct {
        DWORD reason;
        const char *name;
    } reasons[] = {
        {DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH"},
        {DLL_PROCESS_ATTACH, "DLL_PROCESS_ATTACH"},
        {DLL_THREAD_ATTACH, "DLL_THREAD_ATTACH"},
        {DLL_THREAD_DETACH, "DLL_THREAD_DETACH"},
    };
    const char *path = argc > 1 ? argv[1] : "xwdflt.dll";
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) {
        printf("LoadLibrary(%s) failed: error %lu\n", path, (unsigned long)GetLastError());
        return 2;
    }
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    FARPROC byName = GetProcAddress(module, "DllMain");
    if (byOrdinal == NULL || byOrdinal != byName) {
        printf("ordinal 1 of %s is not its DllMain\n", path);
        FreeLibrary(module);
        return 2;
    }
    DllEntry entry = (DllEntry)(void *)byOrdinal;
    int failed = 0;
    for (size_t i = 0; i < sizeof reasons / sizeof reasons[0]; i++) {
        for (int reserved = 0; reserved < 2; reserved++) {
            BOOL result = entry((HINSTANCE)module, reasons[i].reason, reserved ? (LPVOID)module : NULL);
            printf("DllMain(%s = %lu, reserved %s) = %ld\n", reasons[i].name, (unsigned long)reasons[i].reason,
                   reserved ? "set" : "null", (long)result);
            if (result != TRUE)
                failed++;
        }
    }
    FreeLibrary(module);
    return failed ? 1 : 0;
}
