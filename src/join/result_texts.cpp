/*
 * Turns the outcome of a join into the words a user reads: ReportResult picks the case and fills
 * the status, the message or both from the small text functions, which share no state.
 */
#include "join/result_texts.h"

#include "codec/stored_texts.h"
#include "join/shown_text.h"

namespace tavlora {

std::string FinalSizeText(std::int32_t width, std::int32_t height) {
    return "Completed\r\n\r\nfinal size\r\n" + std::to_string(width) + "x" + std::to_string(height);
}

std::string NoFilesText() { return "No JPEG or BMP files were found in that folder."; }

std::string WrongCountText(std::int64_t tiles) {
    return "Selected folder does not have exactly " + std::to_string(tiles) + " images (JPEG or BMP).";
}

std::string TooLargeText(bool first_paragraph) {
    const std::string text = stored::TooLargeMessage.Decode();
    // Without a blank line in the text, find gives npos and substr returns the whole message.
    return first_paragraph ? text.substr(0, text.find("\r\n\r\n")) : text;
}

std::string ProcessingText(unsigned percent) { return "Processing " + std::to_string(percent) + "%..."; }

ResultReport ReportResult(const JoinOutcome& outcome, std::int64_t tiles) {
    switch (outcome.result) {
        case JoinResult::Error:
            // A join that failed inside says why, its names shown with
            // their control characters escaped; a missing folder is told by
            // the status alone.
            if (outcome.error_kind == JoinErrorKind::Failed) return {kErrorStatus, ShownText(outcome.ErrorText())};
            return {kErrorStatus, std::nullopt};
        case JoinResult::Done:
            return {FinalSizeText(outcome.width, outcome.height), std::nullopt};
        case JoinResult::NoFiles:
            // The empty status clears the label; nullopt would leave its earlier text standing.
            return {"", NoFilesText()};
        case JoinResult::WrongCount:
            return {"", WrongCountText(tiles)};
        case JoinResult::TooLarge:
            // Called without an argument, so the words about the page stay in, matching the true
            // that has it opened.
            return {"", TooLargeText(), true};
    }
    // A result without a case above changes no label and shows no box.
    return {};
}

}  // namespace tavlora
