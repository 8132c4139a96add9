#include "support/extensioninfo.h"

#include <algorithm>
#include <charconv>

namespace tavlora {

RegistryError::RegistryError(std::string key, std::string value, std::string cause)
    : std::runtime_error("registry key \"" + key + "\", value \"" + value + "\": " + cause),
      key_(std::move(key)),
      value_(std::move(value)),
      cause_(std::move(cause)) {}

namespace {

constexpr RegistryRoot kClasses = RegistryRoot::ClassesRoot;
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

// Blanks are spaces and control characters, codes 0 to 32. UTF-8 sequences
// never hold bytes in that range, so trimming bytes is safe.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Only A to Z: the registry's own case rules are not ours to imitate.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool HasFolderPart(const std::string& path) { return path.find_first_of("\\:") != std::string::npos; }

// The extension of a Windows path: from its last dot, unless a folder or
// drive separator comes after that dot.
std::string FileExtension(const std::string& path) {
    const std::size_t at = path.find_last_of(".\\:");
    if (at == std::string::npos || path[at] != '.') return {};
    return path.substr(at);
}

// An optionally signed decimal integer that fills the whole text, else 0.
int ParseIndex(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return 0;
    return value;
}

// Both under HKEY_CLASSES_ROOT.
std::string ReadDefault(const Registry& registry, const std::string& path) {
    const auto key = registry.OpenKey(kClasses, path);
    return key ? key->ReadText("") : std::string();
}

bool KeyExists(const Registry& registry, const std::string& path) { return registry.OpenKey(kClasses, path) != nullptr; }

// A DefaultIcon value: enclosing quotes dropped (with anything after the
// closing one), then trimmed and expanded. A value that still begins with "%"
// names no file yet; GetFileAssociation resolves it from the command.
IconLocation IconFromValue(const Environment& env, std::string value) {
    if (value.starts_with('"')) {
        const std::size_t close = value.find('"', 1);
        value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    value = ExpandEnvVars(env, Trim(value));
    if (value.empty()) return {};
    if (value.starts_with('%')) return {value, 0};
    return SplitIconLocation(env, value);
}

// Removes the placeholder that starts at `at`, up to the next double quote or
// the next space, or to the end. `take_quote` also removes that double quote.
void ErasePlaceholder(std::string& params, std::size_t at, bool take_quote) {
    const std::size_t quote = params.find('"', at + 1);
    if (quote != std::string::npos) {
        params.erase(at, quote - at + (take_quote ? 1 : 0));
        return;
    }
    const std::size_t space = params.find(' ', at + 1);
    params.erase(at, space == std::string::npos ? std::string::npos : space - at);
}

}  // namespace

std::string ExpandEnvVars(const Environment& env, const std::string& text) {
    const std::optional<std::string> expanded = env.ExpandStrings(text);
    if (!expanded) return text;
    return Trim(expanded->substr(0, expanded->find('\0')));
}

std::string FindInSystemFolders(const Environment& env, const std::string& name) {
    for (const std::string& folder : {env.SystemFolder(), env.WindowsFolder()}) {
        // An unknown folder would turn the name into a path at the root of
        // the current drive.
        if (folder.empty()) continue;
        const std::string path = folder + (folder.back() == '\\' ? "" : "\\") + name;
        if (env.IsFile(path)) return path;
    }
    return {};
}

std::string ReadOpenCommand(const Registry& registry, const std::string& name) {
    if (!KeyExists(registry, name)) return {};
    const std::string shell_path = name + "\\shell";
    std::string verb;
    {
        const auto shell = registry.OpenKey(kClasses, shell_path);
        if (!shell) return {};
        verb = shell->ReadText("");
    }
    // A default verb is taken at its word: when its key is missing the
    // command stays empty and "open" is not tried.
    if (verb.empty()) {
        if (KeyExists(registry, shell_path + "\\open"))
            verb = "open";
        else if (KeyExists(registry, shell_path + "\\opennew"))
            verb = "opennew";
        else
            return {};
    }
    return ReadDefault(registry, shell_path + "\\" + verb + "\\command");
}

UserFileExt ReadUserFileExt(const Registry& registry, const std::string& ext) {
    UserFileExt result;
    std::string application;
    {
        const auto key = registry.OpenKey(kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + ext);
        if (!key) return result;
        result.prog_id = key->ReadText("ProgID");
        application = key->ReadText("Application");
    }
    if (!application.empty()) result.application_command = ReadOpenCommand(registry, "Applications\\" + application);
    if (!result.prog_id.empty()) result.prog_id_command = ReadOpenCommand(registry, result.prog_id);
    result.found = true;
    return result;
}

ClassesExt ReadClassesExt(const Registry& registry, const std::string& ext) {
    ClassesExt result;
    {
        const auto key = registry.OpenKey(kClasses, ext);
        if (!key) return result;
        result.prog_id = key->ReadText("");
        result.content_type = key->ReadText("Content Type");
        result.perceived_type = key->ReadText("PerceivedType");
    }
    if (!result.prog_id.empty()) result.prog_id_command = ReadOpenCommand(registry, result.prog_id);
    if (!result.perceived_type.empty())
        result.perceived_command = ReadOpenCommand(registry, "SystemFileAssociations\\" + result.perceived_type);
    result.found = true;
    return result;
}

IconLocation ReadClassIcon(const Registry& registry, const Environment& env, const std::string& name) {
    const auto key = registry.OpenKey(kClasses, name + "\\DefaultIcon");
    return key ? IconFromValue(env, key->ReadText("")) : IconLocation{};
}

IconLocation ReadClsidIcon(const Registry& registry, const Environment& env, const std::string& name) {
    const std::string clsid = ReadDefault(registry, name + "\\CLSID");
    if (clsid.empty()) return {};
    return ReadClassIcon(registry, env, "CLSID\\" + clsid);
}

IconLocation ReadPerceivedIcon(const Registry& registry, const Environment& env, const std::string& type) {
    return ReadClassIcon(registry, env, "SystemFileAssociations\\" + type);
}

IconLocation SplitIconLocation(const Environment& env, const std::string& location) {
    const std::string text = Trim(LowerAscii(location));
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return {ExeFromCommand(env, text), 0};
    return {ExeFromCommand(env, text.substr(0, comma)), ParseIndex(Trim(text.substr(comma + 1)))};
}

std::string ExeFromCommand(const Environment& env, const std::string& line) {
    const std::string text = Trim(LowerAscii(line));
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return {};
    std::string program;
    if (const std::size_t space = text.find(' ', dot); space != std::string::npos) {
        program = text.substr(0, space);
    } else if (const std::size_t quote = text.find('"', dot); quote != std::string::npos) {
        program = text.substr(0, quote + 1);
    } else {
        program = text;
    }
    std::erase(program, '"');
    program = ExpandEnvVars(env, program);
    if (HasFolderPart(program)) return program;
    std::string found = FindInSystemFolders(env, program);
    return found.empty() ? program : found;
}

HandlerCall BuildHandlerCall(const Environment& env, const std::string& command, const std::string& target) {
    const std::string expanded = ExpandEnvVars(env, command);
    HandlerCall call;
    std::string& program = call.program;
    std::string& params = call.parameters;

    const std::size_t exe = LowerAscii(expanded).find(".exe");
    if (exe != std::string::npos) {
        const std::size_t end = exe + 4;  // just past ".exe"
        if (end == expanded.size()) {
            program = expanded;
        } else if (expanded[end] == '"' || expanded[end] == ' ') {
            const std::size_t start = expanded.starts_with('"') ? 1 : 0;
            program = expanded.substr(start, end - start);
            params = expanded.substr(end + 1);
        }
        if (!program.empty() && !HasFolderPart(program)) program = FindInSystemFolders(env, Trim(program));
        params = Trim(params);
        // From here on "|" marks a placeholder; the target is inserted as it
        // is, so a "|" or "%" inside it is never taken for one.
        std::replace(params.begin(), params.end(), '%', '|');
    }

    if (params.empty()) {
        if (!program.empty())
            params = target;
        else if (LowerAscii(FileExtension(target)) == ".exe")
            program = target;
        return call;
    }

    const std::size_t first = params.find('|');
    if (first == std::string::npos) {
        // The parameters were trimmed, so they never end with the space.
        params += " \"";
        for (char c : target) {
            if (c == '"') params += '"';
            params += c;
        }
        params += '"';
        return {program, Trim(params)};
    }

    // The first placeholder gives way to the target; quotes that stood around
    // it stay around the target.
    ErasePlaceholder(params, first, false);
    params.insert(first, target);
    const std::size_t after = first + target.size();
    // Later placeholders go with their quotes. Taking the quote before one
    // may take the quote where the first removal stopped, so a later "|" can
    // come right after the target: the character before it is then the
    // target's own (or, for an empty target, none) and stays.
    for (std::size_t at = params.find('|', after); at != std::string::npos; at = params.find('|', after)) {
        ErasePlaceholder(params, at, true);
        if (at > after && params[at - 1] == '"') params.erase(at - 1, 1);
    }
    return {program, Trim(params)};
}

FileAssociation GetFileAssociation(const Registry& registry, const Environment& env, const std::string& ext) {
    const UserFileExt user = ReadUserFileExt(registry, ext);
    const ClassesExt classes = ReadClassesExt(registry, ext);
    FileAssociation result;
    result.known = user.found || classes.found;
    for (const std::string* command :
         {&user.application_command, &user.prog_id_command, &classes.prog_id_command, &classes.perceived_command}) {
        if (!command->empty()) {
            result.command = *command;
            break;
        }
    }

    // A "%" icon from a DefaultIcon value stands for the handler itself.
    IconLocation& icon = result.icon;
    bool may_name_handler = false;
    auto from_prog_id = [&](const std::string& prog_id) {
        icon = ReadClassIcon(registry, env, prog_id);
        may_name_handler = !icon.file.empty();
        if (icon.file.empty()) icon = ReadClsidIcon(registry, env, prog_id);
    };
    if (!user.prog_id.empty()) from_prog_id(user.prog_id);
    if (icon.file.empty() && !classes.prog_id.empty()) from_prog_id(classes.prog_id);
    if (icon.file.empty() && !classes.perceived_type.empty()) {
        icon = ReadPerceivedIcon(registry, env, classes.perceived_type);
        may_name_handler = !icon.file.empty();
    }
    if (may_name_handler && icon.file.starts_with('%')) {
        const std::string exe = ExeFromCommand(env, result.command);
        icon.file = exe.empty() ? "%1" : exe;
    }
    if (icon.file.empty() && !result.command.empty()) icon = SplitIconLocation(env, result.command);
    return result;
}

std::string MakeAddressArgumentSafe(const std::string& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string safe;
    safe.reserve(address.size());
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"') {
            safe += '%';
            safe += kHex[byte >> 4];
            safe += kHex[byte & 15];
        } else {
            safe += c;
        }
    }
    return safe;
}

bool OpenWebPage(const Registry& registry, const Environment& env, Shell& shell, const std::string& address) {
    const FileAssociation association = GetFileAssociation(registry, env, ".htm");
    if (!association.known || association.command.empty()) return false;
    const HandlerCall call = BuildHandlerCall(env, association.command, MakeAddressArgumentSafe(address));
    return shell.Open(call.program, call.parameters);
}

}  // namespace tavlora
