// How the job controller runs a join away from the user-interface thread.
#pragma once

#include <stdexcept>
#include <string>

#include "join/join.h"

namespace tavlora {

// Hears a job's notices and how it ended, on the user-interface thread, in
// the order the job made them.
class JobListener {
public:
    virtual ~JobListener() = default;
    // The join is about to open the tile at `percent` of its list.
    virtual void TileStarted(unsigned percent) = 0;
    // The last tile is placed; the output file is being written.
    virtual void Saving() = 0;
    // The job's thread has ended; its outcome comes as a value, after every
    // notice of the job.
    virtual void JobFinished(const JoinOutcome& outcome) = 0;
};

// The system could not make or start the job's thread.
class JobStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs one job at a time. Called on the user-interface thread only.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    // Starts `job` on a thread of its own at the lowest priority and returns
    // at once; the listener's notices and JobFinished follow later. After
    // Stop the listener hears nothing more of the job.
    // Throws JobStartError with the cause when the thread cannot be made or
    // started (nothing runs then), std::logic_error while a job runs.
    virtual void Start(const JoinJob& job, JobListener& listener) = 0;
    // From Start until JobFinished has been called, or until Stop.
    virtual bool Running() const = 0;
    // Raises the job to normal priority, asks it to stop and waits until its
    // thread has ended. The join itself does not look at the request, so the
    // wait lasts until its output file is written; the job's notices still
    // reach the listener meanwhile. JobFinished is not called for a job
    // stopped before it handed its outcome over. Does nothing while no job
    // runs.
    virtual void Stop() = 0;
};

}  // namespace tavlora
