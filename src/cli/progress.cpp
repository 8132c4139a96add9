/*
 * Shows a join's progress on a given stream as nothing, as plain lines or as one bar redrawn in
 * place. A caller gets a display from MakeProgressDisplay and calls Begin, then Progress and
 * Saving as notices come, then End. The bar remembers the length of its last line so that the next
 * call can blank what remains of it.
 */
#include "cli/progress.h"

#include <algorithm>

#include "join/shown_text.h"

namespace tavlora::cli {

namespace {

class NoProgress : public ProgressDisplay {
public:
    void Begin(const std::string&) override {}
    void Progress(unsigned) override {}
    void Saving() override {}
    void End() override {}
};

class PlainProgress : public ProgressDisplay {
public:
    explicit PlainProgress(std::FILE* out) : out_(out) {}
    void Begin(const std::string&) override {}
    void Progress(unsigned percent) override {
        std::fprintf(out_, "progress %u\n", percent);
        // Flushed at once so that a reader on a pipe gets the notice as it happens.
        std::fflush(out_);
    }
    void Saving() override {
        std::fputs("saving\n", out_);
        std::fflush(out_);
    }
    void End() override {}

private:
    std::FILE* out_;
};

class BarProgress : public ProgressDisplay {
public:
    explicit BarProgress(std::FILE* out) : out_(out) {}
    void Begin(const std::string& folder) override {
        // A line break in the name would spoil redrawing in place.
        folder_ = ShownText(folder);
        Progress(0);
    }
    void Progress(unsigned percent) override {
        constexpr unsigned kWidth = 30;
        // Multiplies before dividing: 50 gives 50 * 30 / 100 = 15 marks. The cap at 100 keeps
        // `kWidth - filled` from wrapping below zero.
        const unsigned filled = std::min(percent, 100u) * kWidth / 100;
        Draw(folder_ + " [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
             std::to_string(percent) + "%");
    }
    void Saving() override { Draw(folder_ + " saving..."); }
    void End() override {
        // Nothing is on the line, so a repeated End writes nothing.
        if (shown_ == 0) return;
        std::fprintf(out_, "\r%*s\r", static_cast<int>(shown_), "");
        std::fflush(out_);
        shown_ = 0;
    }

private:
    void Draw(const std::string& line) {
        // Pad over what a longer previous line left.
        const std::size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
        // After "cats [...] 100%" with 42 characters, "cats saving..." has 14 and gets 28 blanks.
        std::fprintf(out_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
        std::fflush(out_);
        shown_ = line.size();
    }

    std::FILE* out_;
    std::string folder_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<ProgressDisplay> MakeProgressDisplay(ProgressMode mode, std::FILE* out) {
    switch (mode) {
        case ProgressMode::Bar:
            return std::make_unique<BarProgress>(out);
        case ProgressMode::Plain:
            return std::make_unique<PlainProgress>(out);
        // An Auto that was not resolved shows nothing; the result is never null.
        case ProgressMode::Auto:
        case ProgressMode::None:
            break;
    }
    return std::make_unique<NoProgress>();
}

}  // namespace tavlora::cli
