// When the window counts as closed, from the page's beats and closing words, on given times.
#include <gtest/gtest.h>

#include <thread>

#include "shell/heartbeat.h"

namespace {

using shell::Heartbeat;
using std::chrono::seconds;

// Each row plays its events into a fresh Heartbeat, with no real time passing. A page's last
// accepted event sets its own end and the latest end wins: a closed at 10 ends at 12, b beating at
// 9 ends at 19, so 19 counts.
TEST(Heartbeat, TheDeadlineFollowsTheBeatsAndTheClosingPages) {
    const Heartbeat::Clock::time_point t0{};
    // As the rows show: 120 before any beat, 10 after a shown page's beat, 180 after a hidden
    // one's (7 + 180 = 187), 2 after a closing.
    const Heartbeat::Limits limits{seconds(120), seconds(10), seconds(180), seconds(2)};
    struct Event {
        const char* page;
        int at;  // seconds after the start
        bool closing;
        bool hidden = false;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        int deadline;  // seconds after the start
    };
    const Case cases[] = {
        {"no page yet", {}, 120},
        {"one beat", {{"a", 5, false}}, 15},
        {"the last beat counts", {{"a", 5, false}, {"a", 7, false}}, 17},
        {"the page closed", {{"a", 5, false}, {"a", 6, true}}, 8},
        {"a reload beats again", {{"a", 5, false}, {"a", 6, true}, {"b", 7, false}}, 17},
        {"another page stays open", {{"a", 5, false}, {"b", 9, false}, {"a", 10, true}}, 19},
        {"the later of two pages", {{"a", 9, false}, {"b", 5, false}}, 19},
        {"closing before any beat", {{"a", 3, true}}, 120},
        {"a closed page's late beat", {{"a", 5, false}, {"a", 6, true}, {"a", 6, false, true}}, 8},
        {"a hidden page", {{"a", 5, false}, {"a", 7, false, true}}, 187},
        {"shown again", {{"a", 7, false, true}, {"a", 9, false}}, 19},
        {"a hidden page beside a shown one", {{"a", 5, false, true}, {"b", 30, false}}, 185},
    };
    for (const auto& c : cases) {
        Heartbeat h(t0, limits);
        // Order matters: a's hidden beat after its own closing changes nothing, so the end stays 6
        // + 2 = 8.
        for (const auto& e : c.events) {
            if (e.closing) h.closing(e.page, t0 + seconds(e.at));
            else h.beat(e.page, t0 + seconds(e.at), e.hidden);
        }
        EXPECT_EQ(h.deadline(), t0 + seconds(c.deadline)) << c.what;
    }
}

TEST(Heartbeat, AWaitEndsAtAPassedDeadlineOrAtStop) {
    Heartbeat passed(Heartbeat::Clock::now() - seconds(200));
    EXPECT_TRUE(passed.waitForEnd());

    Heartbeat open(Heartbeat::Clock::now());
    // The stop may come before the wait begins or during it; both must give false.
    std::thread stopper([&] { open.stop(); });
    EXPECT_FALSE(open.waitForEnd());
    // The thread uses open by reference, so it has to finish before open is destroyed.
    stopper.join();
}

}  // namespace
