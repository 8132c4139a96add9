// The one error type of the engine: which file, and why.
#pragma once

#include <stdexcept>
#include <string>

namespace tavlora {

class JoinError : public std::runtime_error {
public:
    JoinError(std::string path, std::string cause)
        : std::runtime_error(path.empty() ? cause : path + ": " + cause),
          path_(std::move(path)),
          cause_(std::move(cause)) {}

    const std::string& path() const { return path_; }
    const std::string& cause() const { return cause_; }

private:
    std::string path_;
    std::string cause_;
};

}  // namespace tavlora
