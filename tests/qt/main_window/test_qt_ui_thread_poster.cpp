// The Qt window's hand-over from other threads to its own: every routine
// runs once, on the window's thread, in the order it was posted, also while
// an earlier routine runs a loop of its own; a wait hears routines; what is
// queued when the window goes never runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QWidget>

#include "qt/main_window/qt_ui_thread_poster.h"

namespace tavlora {
namespace {

constexpr int kWaitMs = 20000;

class QtUiThreadPosterTest : public ::testing::Test {
protected:
    // On any thread: the routine records its number and the thread it ran on.
    void PostNumbered(int number) {
        poster->Post([this, number] {
            ran.push_back(number);
            if (QThread::currentThread() != window.thread()) off_thread = true;
        });
    }

    QWidget window;
    std::unique_ptr<QtUiThreadPoster> poster = std::make_unique<QtUiThreadPoster>(&window);
    // Touched on the window's thread only (the routines and the test body).
    std::vector<int> ran;
    bool off_thread = false;
};

// Threads post at once; a lock of the test's own makes their global order
// known: the numbers must come out as they were handed out.
TEST_F(QtUiThreadPosterTest, RoutinesFromManyThreadsRunOnceInTheOrderPosted) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::mutex order;
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const std::lock_guard lock(order);
                PostNumbered(next++);
            }
        });
    }
    // The window's thread takes routines while the others still post.
    const bool all_ran = QTest::qWaitFor([&] { return ran.size() == kThreads * kEach; }, kWaitMs);
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(all_ran) << ran.size();
    QCoreApplication::processEvents();
    ASSERT_EQ(ran.size(), std::size_t{kThreads * kEach});
    for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(off_thread);
}

// A routine that opens a box runs a loop of its own until the user answers:
// the routines posted meanwhile run inside that loop, in turn, and one of
// them can end it.
TEST_F(QtUiThreadPosterTest, RoutinesBehindOneThatRunsALoopOfItsOwnRunInsideItInTurn) {
    QEventLoop box;
    std::atomic<bool> box_open = false;
    poster->Post([&] {
        ran.push_back(0);
        box_open = true;
        box.exec();
        ran.push_back(-1);
    });
    std::thread poster_thread([&] {
        while (!box_open) std::this_thread::yield();
        for (int i = 1; i <= 50; ++i) PostNumbered(i);
        poster->Post([&] { box.quit(); });
        PostNumbered(51);
    });
    const bool done = QTest::qWaitFor([&] { return ran.size() == 53; }, kWaitMs);
    poster_thread.join();
    ASSERT_TRUE(done) << ran.size();
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    // Then the box closed (the routine that opened it ended) and 51 ran.
    EXPECT_EQ(std::min(ran[51], ran[52]), -1);
    EXPECT_EQ(std::max(ran[51], ran[52]), 51);
}

// A wait inside a routine (a window closing while a box is open) still
// hears the routines posted after it.
TEST_F(QtUiThreadPosterTest, AWaitHearsRoutinesPostedWhileItWaitsAlsoInsideARoutine) {
    for (const bool inside_a_routine : {false, true}) {
        SCOPED_TRACE(inside_a_routine ? "inside a routine" : "from the test");
        std::atomic<bool> finished = false;
        bool waited = false;
        auto wait = [&] {
            std::thread worker([&] {
                for (int i = 0; i < 20; ++i) poster->Post([] {});
                finished = true;
                poster->Post([] {});
            });
            poster->WaitUntil([&] { return finished.load(); });
            worker.join();
            waited = true;
        };
        if (inside_a_routine) {
            poster->Post(wait);
            ASSERT_TRUE(QTest::qWaitFor([&] { return waited; }, kWaitMs));
        } else {
            wait();
        }
        EXPECT_TRUE(waited);
        // Every routine ran: the queue is empty and a new one is heard.
        PostNumbered(7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, kWaitMs));
        EXPECT_EQ(ran.back(), 7);
        ran.clear();
    }
}

TEST_F(QtUiThreadPosterTest, WhatIsQueuedWhenThePosterGoesNeverRuns) {
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) PostNumbered(i);
    });
    worker.join();
    poster.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace tavlora
