// Finding the program that handles a file type, and opening web pages with it.
//
// On Windows the handler comes from the registry: the user's choice under
// HKEY_CURRENT_USER, then the class entry under HKEY_CLASSES_ROOT. That
// lookup runs over small interfaces (registry, environment, shell) so that it
// can be tested anywhere against in-memory fakes. Other systems have no
// registry; there OpenWebPage asks the freedesktop association database for
// the browser by type.
//
// Every text here is UTF-8; the Windows layer converts to and from UTF-16 at
// the API boundary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavlora {

// Opens `address` (UTF-8) in the user's web browser: on Windows the program
// that handles ".htm" files, on freedesktop systems the desktop's handler of
// the address's scheme, else of text/html. Returns whether that program was
// started. Callers do not look at the result.
// On Windows it throws RegistryError when the association holds a value that
// is not text.
bool OpenWebPage(const std::string& address);

// How windows open pages; tests replace it with a recorder.
using PageOpener = std::function<bool(const std::string& address)>;

// ---------------------------------------------------------------------------
// Platform interfaces

enum class RegistryRoot { ClassesRoot, CurrentUser };

// A registry value that could not be read as text.
class RegistryError : public std::runtime_error {
public:
    RegistryError(std::string key, std::string value, std::string cause);
    const std::string& key() const { return key_; }
    const std::string& value() const { return value_; }
    const std::string& cause() const { return cause_; }

private:
    std::string key_;
    std::string value_;
    std::string cause_;
};

// One open, read-only registry key; destroying it closes the key, so a key
// is closed on every path, also when RegistryError passes through.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // The text of the value `name`; the empty name is the key's default value.
    // A missing value reads as empty. Throws RegistryError for a value of a
    // type other than plain or expandable text (which is returned unexpanded).
    virtual std::string ReadText(const std::string& name) const = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens `path` (backslash-separated, relative to `root`, no leading
    // backslash) for reading; nullptr when it cannot be opened.
    virtual std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path) const = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    // `text` with its %NAME% references expanded; nullopt when the expansion
    // fails or needs more than kExpandRoom characters with its null.
    virtual std::optional<std::string> ExpandStrings(const std::string& text) const = 0;
    // The system folder and the Windows folder; empty when unknown.
    virtual std::string SystemFolder() const = 0;
    virtual std::string WindowsFolder() const = 0;
    // Whether `path` is an existing file, not a folder, links followed.
    virtual bool IsFile(const std::string& path) const = 0;

    static constexpr std::size_t kExpandRoom = 1024;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Runs the "open" verb on `program` with `parameters`, no owner window,
    // no working folder, shown normally. True when the shell reports that it
    // started the program.
    virtual bool Open(const std::string& program, const std::string& parameters) = 0;
};

// The Windows registry, environment and shell behind these interfaces
// (Windows builds only, extensioninfo_win.cpp); OpenWebPage uses them, and
// the tests run the lookup against them.
const Registry& WindowsRegistry();
const Environment& WindowsEnvironment();
Shell& WindowsShell();

// ---------------------------------------------------------------------------
// The lookup

struct UserFileExt {
    bool found = false;
    std::string prog_id;
    std::string application_command;  // open command of the user's chosen application
    std::string prog_id_command;
};

struct ClassesExt {
    bool found = false;
    std::string prog_id;
    std::string content_type;
    std::string perceived_type;
    std::string prog_id_command;
    std::string perceived_command;
};

struct IconLocation {
    std::string file;
    int index = 0;
};

struct FileAssociation {
    bool known = false;
    std::string command;
    IconLocation icon;
};

struct HandlerCall {
    std::string program;
    std::string parameters;
};

// `ext` is written with its leading dot (".htm").
FileAssociation GetFileAssociation(const Registry& registry, const Environment& env, const std::string& ext);
UserFileExt ReadUserFileExt(const Registry& registry, const std::string& ext);
ClassesExt ReadClassesExt(const Registry& registry, const std::string& ext);
// The open command of the class key `name` under HKEY_CLASSES_ROOT, unchanged;
// empty when there is none.
std::string ReadOpenCommand(const Registry& registry, const std::string& name);

// Splits an open command into the program to start and its parameters, with
// `target` put in place of the command's placeholder.
HandlerCall BuildHandlerCall(const Environment& env, const std::string& command, const std::string& target);
std::string ExpandEnvVars(const Environment& env, const std::string& text);
// Full path of the bare file name `name` in the system folder or the Windows
// folder; empty when it is in neither.
std::string FindInSystemFolders(const Environment& env, const std::string& name);

IconLocation ReadClassIcon(const Registry& registry, const Environment& env, const std::string& name);
IconLocation ReadClsidIcon(const Registry& registry, const Environment& env, const std::string& name);
IconLocation ReadPerceivedIcon(const Registry& registry, const Environment& env, const std::string& type);
// "file,index" as found in DefaultIcon values and open commands.
IconLocation SplitIconLocation(const Environment& env, const std::string& location);
// The program that a command line names; empty when it names none.
std::string ExeFromCommand(const Environment& env, const std::string& line);

// OpenWebPage over the given platform: the registry lookup of ".htm" and the
// shell's "open" verb. The address is made safe for the handler's command line
// first (see MakeAddressArgumentSafe).
bool OpenWebPage(const Registry& registry, const Environment& env, Shell& shell, const std::string& address);

// A web address whose blanks, control characters and double quotes are
// percent-encoded: such characters would otherwise split the address into
// several arguments, or end its quotes, on the handler's command line.
std::string MakeAddressArgumentSafe(const std::string& address);

}  // namespace tavlora
