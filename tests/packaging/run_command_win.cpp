/*
 * Builds one command line from the arguments, starts the program with its standard output tied to
 * a pipe, reads until the pipe closes and then fetches the exit code. The pipe is drained before
 * the wait, since a child blocked on a full pipe would never exit.
 */
#include <windows.h>

#include "platform/wide_text.h"
#include "run_command.h"

namespace tavlora::testing {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds
// a blank or a quote, backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: one backslash and a quote turn into three
        // backslashes and the quote. Before other characters they stay as they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: a folder ending in one gets
    // two.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    std::wstring command_line;
    for (const std::string& argument : argv) {
        if (!command_line.empty()) command_line += L' ';
        command_line += Quoted(WideFromUtf8(argument));
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return result;
    // Only the write end is for the child to inherit.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // With this copy open, ReadFile would never see the pipe close.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        result.output = "cannot start " + argv.at(0) + " (error " + std::to_string(GetLastError()) + ")";
        return result;
    }

    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(process.hProcess, &status)) result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace tavlora::testing
