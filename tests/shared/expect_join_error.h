// The one way the join tests expect a JoinError.
#pragma once

#include <gtest/gtest.h>

#include "join/join.h"
#include "platform/join_error.h"

namespace tavlora::testing {

// Runs `call`, which must throw a JoinError, and returns the error; a call
// that returns, or throws anything else, fails the test.
template <typename Call>
JoinError ExpectJoinError(Call&& call) {
    try {
        call();
        ADD_FAILURE() << "no JoinError";
    } catch (const JoinError& e) {
        return e;
    }
    return JoinError("(no error)", "(no error)");
}

// A join that must fail.
inline JoinError ExpectJoinError(JoinJob& job, const JoinContext& context) {
    try {
        const JoinOutcome outcome = JoinImages(job, context);
        ADD_FAILURE() << "no JoinError, result " << static_cast<int>(outcome.result);
    } catch (const JoinError& e) {
        return e;
    }
    return JoinError("(no error)", "(no error)");
}

}  // namespace tavlora::testing
