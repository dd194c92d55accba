/*
 * Checks that a Wakeup makes its socket ready for pollSockets and stays quiet otherwise. A timeout
 * of 0 looks once and returns, while -1 waits without limit.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sockets.h"

namespace {

TEST(PlatformSockets, WakeupWakesAWaitingPoll) {
    platform::Wakeup wake;
    platform::PollItem quiet{wake.socket()};
    EXPECT_EQ(platform::pollSockets(&quiet, 1, 0), 0);
    EXPECT_FALSE(quiet.ready);

    int woken = -1;
    platform::PollItem waiting{wake.socket()};
    std::thread poller([&] { woken = platform::pollSockets(&waiting, 1, -1); });
    // The poke may come before the thread has begun to wait, so it must not be lost.
    wake.poke();
    poller.join();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(waiting.ready);

    // Several pokes are taken back at once; the next wait finds nothing.
    wake.poke();
    wake.poke();
    platform::PollItem poked{wake.socket()};
    EXPECT_EQ(platform::pollSockets(&poked, 1, -1), 1);
    wake.drain();
    platform::PollItem drained{wake.socket()};
    EXPECT_EQ(platform::pollSockets(&drained, 1, 0), 0);
}

}  // namespace
