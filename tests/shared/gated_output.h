// A gate in front of a job's output: while it is shut the job stops at its
// first byte, after its saving notice (the file itself is made before the
// first notice).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace tavlora::testing {

// A point where a worker waits while the gate is shut.
class Gate {
public:
    void Shut() { Set(false); }
    void Open() { Set(true); }
    bool Waiting() const {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    // On the worker: returns once the gate is open.
    void Pass() {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [this] { return open_; });
        waiting_ = false;
    }

private:
    void Set(bool open) {
        {
            const std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool waiting_ = false;
};

// The real output, whose first byte waits at the gate.
class GatedOutput : public OutputFile {
public:
    GatedOutput(std::unique_ptr<OutputFile> file, Gate& gate) : file_(std::move(file)), gate_(gate) {}
    std::string Name() const override { return file_->Name(); }
    void Write(const void* data, std::size_t size) override {
        Pass();
        file_->Write(data, size);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        Pass();
        file_->WriteAt(offset, data, size);
    }
    void Commit() override {
        Pass();
        file_->Commit();
    }

private:
    void Pass() {
        if (std::exchange(passed_, true)) return;
        gate_.Pass();
    }

    std::unique_ptr<OutputFile> file_;
    Gate& gate_;
    bool passed_ = false;
};

// The real disk, with a gate in front of every output's first byte.
class OutputGateFileSystem : public FileSystem {
public:
    bool IsDirectory(const std::string& path) const override { return real_.IsDirectory(path); }
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override { return real_.ListDirectory(dir); }
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override { return real_.OpenFile(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<GatedOutput>(real_.CreateOutput(path), gate_);
    }
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        return real_.CreateScratch(path);
    }
    Gate& gate() { return gate_; }

private:
    FileSystem& real_ = RealFileSystem();
    Gate gate_;
};

}  // namespace tavlora::testing
