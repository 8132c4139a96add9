// The fakes of the windows' dialogs answer from queues that a test fills
// beforehand.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace tavlora::testing {

// The next answer, taken from the front; a question the test did not
// expect fails it and gets no answer.
template <typename Answer>
std::optional<Answer> NextAnswer(std::deque<std::optional<Answer>>& answers, const std::string& question) {
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected " << question;
        return std::nullopt;
    }
    // Taken apart rather than moved whole: GCC 12 at -O3 takes the moved-from
    // optional's inside for uninitialised (-Wmaybe-uninitialized).
    if (!answers.front()) {
        answers.pop_front();
        return std::nullopt;
    }
    Answer answer = std::move(*answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace tavlora::testing
