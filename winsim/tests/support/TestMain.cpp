// The main of every test program: runs the tests, then fails when a stand-in COM object or handle is still alive.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <winsim/Handles.h>
#include <winsim/LiveObjects.h>

namespace {

// The SDK's process-wide camera manager keeps its last enumeration until the next one or exit: the activation
// objects (with the media sources they cache) and the enumeration's attributes. Those classes are checked at exit,
// after the manager is gone, instead of at the tests' end.
const std::set<std::string> kHeldUntilExit = {"IMFActivate", "IMFAttributes", "IMFMediaSource"};

// The objects alive now, but those held until exit; empty when none.
std::string AliveNow() {
  std::string alive;
  for (const auto& [name, count] : winsim::LiveObjects())
    if (count != 0 && !kHeldUntilExit.contains(name)) alive += name + ": " + std::to_string(count) + "\n";
  return alive;
}

// A reader's worker thread keeps a leaked reader reachable, so a leak checker at exit sees nothing: the counts do. A
// release handed to a pool thread may still be under way when the last test ends: it is given a bounded time.
class LiveObjectCheck final : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string alive = AliveNow();
    while ((!alive.empty() || winsim::OpenHandleCount() != 0) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      alive = AliveNow();
    }
    EXPECT_TRUE(alive.empty()) << "winsim objects left alive after the tests:\n" << alive;
    EXPECT_EQ(winsim::OpenHandleCount(), 0u) << "kernel handles or device information sets left open";
  }
};

// Runs after the destructors of objects with static storage made after it was registered.
void CheckAtExit() {
  const std::string alive = winsim::LiveObjectsText();
  if (alive.empty()) return;
  std::fprintf(stderr, "winsim objects left alive at exit:\n%s", alive.c_str());
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(CheckAtExit);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new LiveObjectCheck);
  return RUN_ALL_TESTS();
}
