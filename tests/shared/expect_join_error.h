// The one way the join tests expect a JoinError: thrown by a step of the
// join, or in the outcome of a join that failed.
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

// The error of a join that must fail inside: its outcome is Error with
// JoinErrorKind::Failed. Another outcome fails the test.
inline JoinError ExpectJoinFailure(const JoinOutcome& outcome) {
    if (outcome.result != JoinResult::Error || outcome.error_kind != JoinErrorKind::Failed || !outcome.error) {
        ADD_FAILURE() << "no failure, result " << static_cast<int>(outcome.result) << ", error kind "
                      << static_cast<int>(outcome.error_kind);
        return JoinError("(no error)", "(no error)");
    }
    return *outcome.error;
}

// A join that must fail.
inline JoinError ExpectJoinError(const JoinJob& job, const JoinContext& context) {
    return ExpectJoinFailure(JoinImages(job, context));
}

}  // namespace tavlora::testing
