// In-memory registry, environment, shell and machine facts for the tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/cc.h"
#include "support/extensioninfo.h"

namespace tavlora::testing {

// The registry and the file system of Windows ignore the case of names.
inline std::string Folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

class FakeRegistry final : public Registry {
public:
    // Creates the key and every key above it, as the registry holds them.
    void AddKey(RegistryRoot root, const std::string& path) {
        for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            keys_[{root, Folded(path.substr(0, at))}];
        keys_[{root, Folded(path)}];
    }
    // A text value; the empty name is the key's default value.
    void SetText(RegistryRoot root, const std::string& path, const std::string& name, const std::string& text) {
        AddKey(root, path);
        keys_[{root, Folded(path)}][Folded(name)] = Value{text, true};
    }
    // A value of a type other than text (a number or binary data).
    void SetNonText(RegistryRoot root, const std::string& path, const std::string& name) {
        AddKey(root, path);
        keys_[{root, Folded(path)}][Folded(name)] = Value{{}, false};
    }
    void RemoveKey(RegistryRoot root, const std::string& path) { keys_.erase({root, Folded(path)}); }

    // Keys opened and not yet closed.
    int open_keys() const { return *open_; }

    std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path) const override {
        const auto key = keys_.find({root, Folded(path)});
        if (key == keys_.end()) return nullptr;
        return std::make_unique<Key>(path, key->second, open_);
    }

private:
    struct Value {
        std::string text;
        bool is_text = true;
    };
    using Values = std::map<std::string, Value>;

    class Key final : public RegistryKey {
    public:
        Key(std::string path, const Values& values, std::shared_ptr<int> open)
            : path_(std::move(path)), values_(values), open_(std::move(open)) {
            ++*open_;
        }
        ~Key() override { --*open_; }
        std::string ReadText(const std::string& name) const override {
            const auto value = values_.find(Folded(name));
            if (value == values_.end()) return {};
            if (!value->second.is_text) throw RegistryError(path_, name, "the value is not text");
            return value->second.text;
        }

    private:
        std::string path_;
        const Values& values_;
        std::shared_ptr<int> open_;
    };

    std::map<std::pair<RegistryRoot, std::string>, Values> keys_;
    std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

class FakeEnvironment final : public Environment {
public:
    std::map<std::string, std::string> variables;  // names folded to lower case
    std::string system_folder = "C:\\Windows\\system32";
    std::string windows_folder = "C:\\Windows";
    std::set<std::string> files;  // folded paths of existing files; folders are never files
    bool expansion_fails = false;

    void SetVariable(const std::string& name, const std::string& value) { variables[Folded(name)] = value; }
    void AddFile(const std::string& path) { files.insert(Folded(path)); }

    // As Windows does: a defined %NAME% is replaced; anything else is kept,
    // and the closing "%" of an unknown name may open the next reference.
    std::optional<std::string> ExpandStrings(const std::string& text) const override {
        if (expansion_fails) return std::nullopt;
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t open = text.find('%', at);
            if (open == std::string::npos) break;
            out.append(text, at, open - at);
            const std::size_t close = text.find('%', open + 1);
            if (close == std::string::npos) {
                at = open;
                break;
            }
            const auto value = variables.find(Folded(text.substr(open + 1, close - open - 1)));
            if (close > open + 1 && value != variables.end()) {
                out += value->second;
                at = close + 1;
            } else {
                out.append(text, open, close - open);
                at = close;
            }
        }
        out.append(text, at, std::string::npos);
        return out;
    }
    std::string SystemFolder() const override { return system_folder; }
    std::string WindowsFolder() const override { return windows_folder; }
    bool IsFile(const std::string& path) const override { return files.contains(Folded(path)); }
};

class FakeShell final : public Shell {
public:
    struct Call {
        std::string program;
        std::string parameters;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    bool starts = true;

    bool Open(const std::string& program, const std::string& parameters) override {
        calls.push_back({program, parameters});
        return starts;
    }
};

class FakeMachineInfo final : public MachineInfo {
public:
    std::string temp_folder = "C:\\Users\\ann\\AppData\\Local\\Temp\\";
    std::map<std::string, std::uint32_t> serials;  // by volume root
    std::optional<std::string> computer_name = "DESK-7";

    std::string TempFolder() const override { return temp_folder; }
    std::optional<std::uint32_t> VolumeSerial(const std::string& root) const override {
        const auto serial = serials.find(root);
        if (serial == serials.end()) return std::nullopt;
        return serial->second;
    }
    std::optional<std::string> ComputerName() const override { return computer_name; }
};

}  // namespace tavlora::testing
