/*
 * Tests the channel queue, which holds bodies by number until they are taken, and the registry of
 * command families that the program builds around such a queue. The queue is tried first on one
 * thread and then on several at once. The registry is checked for its exact contents, for refusing
 * a second family of the same name, and for lookup by name.
 */
#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/family_registry.hpp"
#include "bridge/names.hpp"

namespace bridge {
namespace {

TEST(ChannelQueue, EachEntryIsTakenOnce) {
    ChannelQueue queue;
    EXPECT_TRUE(queue.insert(1, Body::json("[1]")));
    // A number already in use is refused and the stored body is kept, as the take below shows by
    // returning "[1]".
    EXPECT_FALSE(queue.insert(1, Body::json("[2]")));
    EXPECT_EQ(queue.take(2), std::nullopt);
    EXPECT_EQ(queue.take(1), Body::json("[1]"));
    EXPECT_EQ(queue.take(1), std::nullopt);
}

TEST(ChannelQueue, ConcurrentInsertsAndTakesLoseNothing) {
    ChannelQueue queue;
    constexpr int k_threads = 8;
    constexpr int k_per_thread = 500;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < k_per_thread; ++i) {
                // Each thread has its own block of numbers, for instance 1000 to 1499 for t = 2,
                // so no insert should meet a duplicate.
                auto id = static_cast<std::uint32_t>(t * k_per_thread + i);
                // On failure this returns from the lambda only. The thread then takes nothing, and
                // the total below falls short too.
                ASSERT_TRUE(queue.insert(id, Body::raw(std::to_string(id))));
            }
            for (int i = 0; i < k_per_thread; ++i) {
                auto id = static_cast<std::uint32_t>(t * k_per_thread + i);
                auto body = queue.take(id);
                // Comparing the text with the number also catches a body handed out under the
                // wrong number.
                if (body && body->data == std::to_string(id)) taken.fetch_add(1);
            }
        });
    // All threads must be joined before the count is read, and before the queue they refer to goes
    // away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(taken.load(), k_threads * k_per_thread);
}

TEST(FamilyRegistry, ProgramFamiliesInRegistrationOrder) {
    ChannelQueue queue;
    auto registry = make_program_registry(queue);
    // The comparison covers order as well as content, so a new family has to be added here at its
    // place of registration.
    EXPECT_EQ(registry.names(),
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources",
                                        "image", "menu", "__ORIEL_CHANNEL__"}));
    EXPECT_FALSE(registry.add(std::make_unique<EmptyFamily>("window")));
    EXPECT_EQ(registry.find("nosuch"), nullptr);
    ASSERT_NE(registry.find("menu"), nullptr);
    EXPECT_EQ(registry.find("menu")->name(), "menu");
}

}  // namespace
}  // namespace bridge
