// What a job's result says, in the windows and in tavlora-join alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "join/join.h"

namespace tavlora {

// The status label and the information box for one outcome. `tiles` is
// the grid's rows times columns, for the wrong-count message.
struct ResultReport {
    // Shown in the status label; nothing: the label keeps its text.
    std::optional<std::string> status;
    // Shown in an information box; nothing: no box.
    std::optional<std::string> message;
    // After the box, the page about very large pictures opens.
    bool open_too_large_page = false;
};
ResultReport ReportResult(const JoinOutcome& outcome, std::int64_t tiles);

// "Completed", an empty line, "final size", "4000x3000".
std::string FinalSizeText(std::int32_t width, std::int32_t height);
std::string NoFilesText();
std::string WrongCountText(std::int64_t tiles);
// The decoded too-large message; `first_paragraph` leaves out the words
// about the page that only the windows open.
std::string TooLargeText(bool first_paragraph = false);
// The status while the tile at `percent` of the list is joined: "Processing 37%...".
std::string ProcessingText(unsigned percent);

// The status after the last tile, while the output file is written.
inline constexpr char kSavingStatus[] = "Saving image...";
inline constexpr char kErrorStatus[] = "Error occurred";
inline constexpr char kCanceledStatus[] = "canceled";

}  // namespace tavlora
