// Stands in for the browser in the registry tests: appends the arguments it
// was started with, one per line, and a closing "--" line, to the file that
// TAVLORA_PAGE_RECORD names.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    wchar_t record[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TAVLORA_PAGE_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return 3;
    FILE* out = _wfopen(record, L"ab");
    if (!out) return 4;
    for (int i = 1; i < count; ++i) {
        char utf8[4096];
        const int n = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, utf8, sizeof utf8, nullptr, nullptr);
        std::fprintf(out, "%s\n", n > 0 ? utf8 : "?");
    }
    std::fprintf(out, "--\n");
    std::fclose(out);
    LocalFree(arguments);
    return 0;
}
