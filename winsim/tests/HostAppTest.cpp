// The host harness with a small plug-in registered through its C function: replies of every kind, the faults the
// engine notes, events in posting order through the platform thread's queue, shut-down and several engines.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>
#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <winsim/HostApp.h>
#include <winsim/RequestGate.h>

namespace {

using flutter::EncodableValue;
using winsim::HostApp;
using winsim::HostReply;
namespace dart = winsim::dart;

// Private window messages: kDrain emits "event" carrying wParam, and kAnswerLater completes the
// result held by "later".
constexpr UINT kDrain = WM_APP + 1;
constexpr UINT kAnswerLater = WM_APP + 2;

// Written by the plugin destructor on the platform thread and read by the test thread, hence
// atomic.
std::atomic<std::thread::id> destroyedOn;
std::shared_ptr<winsim::RequestGate> holdGate;  // "hold" waits here on the platform thread

// Answers each method of "test" in its own way; a message-only window carries its events to the platform thread.
class TestPlugin final : public flutter::Plugin {
 public:
  // The handler captures a raw pointer. That pointer stays valid because AddPlugin hands the
  // plugin to the registrar, which keeps it until the engine shuts down.
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
    auto plugin = std::make_unique<TestPlugin>(registrar);
    TestPlugin* raw = plugin.get();
    raw->channel_->SetMethodCallHandler(
        [raw](const auto& call, auto result) { raw->HandleMethodCall(call, std::move(result)); });
    // A channel object that does not outlive registration: its handler stays on the messenger.
    flutter::MethodChannel<> transient(registrar->messenger(), "transient",
                                       &flutter::StandardMethodCodec::GetInstance());
    // The channel object is destroyed at the end of this function, yet
    // ChannelsWithoutHandlerAndAfterTheirObject expects "transient" to go on answering.
    transient.SetMethodCallHandler([](const auto&, auto result) { result->Success(EncodableValue("still here")); });
    registrar->AddPlugin(std::move(plugin));
  }

  // Construction happens during registration on the platform thread, so platformThread_ records
  // that thread for the "onPlatformThread" reply.
  explicit TestPlugin(flutter::PluginRegistrarWindows* registrar)
      : channel_(std::make_unique<flutter::MethodChannel<>>(registrar->messenger(), "test",
                                                            &flutter::StandardMethodCodec::GetInstance())),
        platformThread_(std::this_thread::get_id()) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WinsimTestPlugin";
    RegisterClassW(&windowClass);  // a second engine finds it registered
    // `this` is passed as the creation parameter so WindowProc can store it in GWLP_USERDATA when
    // WM_NCCREATE arrives.
    window_ = CreateWindowExW(0, L"WinsimTestPlugin", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
  }

  // Records its thread, so the shutdown test can check where plugins are destroyed.
  ~TestPlugin() override {
    destroyedOn = std::this_thread::get_id();
    DestroyWindow(window_);
  }

 private:
  // Messages that arrive before WM_NCCREATE find no stored pointer, so self is null and they go to
  // DefWindowProcW.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      return TRUE;
    }
    auto* self = reinterpret_cast<TestPlugin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kDrain) {
      self->Emit("event", EncodableValue(static_cast<int32_t>(wParam)));
      return 0;
    }
    if (self != nullptr && message == kAnswerLater) {
      // held_ was filled by "later". Answering here, after the handler has returned, exercises a
      // deferred reply.
      self->held_->Success(EncodableValue("later"));
      self->held_.reset();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Emit(const std::string& method, const EncodableValue& value) {
    channel_->InvokeMethod(method, std::make_unique<EncodableValue>(value));
  }

  void HandleMethodCall(const flutter::MethodCall<>& call, std::unique_ptr<flutter::MethodResult<>> result) {
    const std::string& name = call.method_name();
    const EncodableValue& arguments = *call.arguments();
    if (name == "echo") {
      result->Success(arguments);
    } else if (name == "onPlatformThread") {
      result->Success(EncodableValue(std::this_thread::get_id() == platformThread_));
    } else if (name == "fail") {
      result->Error("CODE", "message", arguments);
    } else if (name == "failBare") {
      result->Error("CODE");
    } else if (name == "twice") {
      // A second answer to one call, which the engine notes as kSecondReply.
      result->Success(EncodableValue(1));
      result->Success(EncodableValue(2));
    } else if (name == "drop") {
      // The result is destroyed unanswered, which the engine notes as kNoReply.
      result.reset();
    } else if (name == "later") {
      held_ = std::move(result);
      PostMessageW(window_, kAnswerLater, 0, 0);
    } else if (name == "offThread") {
      // The answer comes from another thread, joined before the handler returns. The reply still
      // arrives, but it is noted as kReplyOffPlatformThread.
      std::thread([&result] { result->Success(); }).join();
    } else if (name == "emitFromWorker") {
      // Posted while the handler runs: delivered after it returns, in posting order.
      std::thread([this, count = std::get<int32_t>(arguments)] {
        for (int32_t i = 0; i < count; ++i) PostMessageW(window_, kDrain, static_cast<WPARAM>(i), 0);
      }).join();
      Emit("handlerDone", EncodableValue());
      result->Success();
    } else if (name == "post") {
      PostMessageW(window_, kDrain, 99, 0);
      result->Success();
    } else if (name == "mark") {
      Emit("mark", EncodableValue());
      result->Success();
    } else if (name == "invokeOffThread") {
      // Invoking from a worker is noted as kInvokeOffPlatformThread, yet the event is still
      // delivered.
      std::thread([this] { Emit("fromWorker", EncodableValue()); }).join();
      result->Success();
    } else if (name == "hold") {
      // Blocks the platform thread until the test opens the gate.
      holdGate->Pass();
      result->Success();
    } else if (name == "badText") {
      // A lone 0xFF byte is not valid UTF-8, so the reply is reported as kMalformed.
      result->Success(EncodableValue(std::string("\xff")));
    } else if (name == "badEvent") {
      // An overlong two-byte sequence, which strict UTF-8 rejects. The event is refused and noted
      // as kMalformedEvent.
      Emit("bad", EncodableValue(std::string("\xC0\x80")));
      result->Success();
    } else {
      // Unknown names, such as StartRecording, answer NotImplemented.
      result->NotImplemented();
    }
  }

  std::unique_ptr<flutter::MethodChannel<>> channel_;
  const std::thread::id platformThread_;
  HWND window_ = nullptr;
  // Holds the pending "later" result until the window message answers it.
  std::unique_ptr<flutter::MethodResult<>> held_;
};

}  // namespace

// The C entry point a host registers plugins through. It looks up the C++ Windows registrar that
// wraps the C handle.
extern "C" void TestPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  TestPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}

namespace {

class HostAppTest : public testing::Test {
 protected:
  // Each test gets its own engine with the plugin registered.
  HostAppTest() { app_.Register(TestPluginCApiRegisterWithRegistrar); }

  // Turns the reply into text such as Success(1) or Error("CODE", null, null).
  std::string Reply(const std::string& method, const EncodableValue& arguments = EncodableValue()) {
    return winsim::ToText(app_.Call("test", method, arguments));
  }

  HostApp app_;
};

struct ReplyCase {
  const char* name;
  const char* method;
  EncodableValue arguments;
  const char* reply;
};

class HostAppReplyTest : public HostAppTest, public testing::WithParamInterface<ReplyCase> {};

// These well-behaved replies must leave no fault noted.
TEST_P(HostAppReplyTest, DecodesTheReply) {
  EXPECT_EQ(Reply(GetParam().method, GetParam().arguments), GetParam().reply);
  EXPECT_TRUE(app_.Faults().empty());
}

// 1LL << 33 needs 64 bits and must come back whole. Bytes print as Uint8List. A bare Error fills
// its message and details with null.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HostAppReplyTest,
    testing::Values(ReplyCase{"echoMap", "echo",
                              dart::Map({{dart::String("handleId"), dart::Int(1)},
                                         {dart::String("big"), dart::Int(1LL << 33)}}),
                              "Success({\"big\": 8589934592, \"handleId\": 1})"},
                    ReplyCase{"echoList", "echo", dart::List({dart::Double(1.5), dart::Bytes({1, 2}), dart::Null()}),
                              "Success([1.5, Uint8List[1, 2], null])"},
                    ReplyCase{"onPlatformThread", "onPlatformThread", EncodableValue(), "Success(true)"},
                    ReplyCase{"fail", "fail", dart::Int(-1), "Error(\"CODE\", \"message\", -1)"},
                    ReplyCase{"failBare", "failBare", EncodableValue(), "Error(\"CODE\", null, null)"},
                    ReplyCase{"later", "later", EncodableValue(), "Success(\"later\")"},
                    ReplyCase{"StartRecording", "StartRecording", EncodableValue(), "NotImplemented"}),
    [](const auto& info) { return std::string(info.param.name); });

// 2147483648 is one past the int32 maximum, so it arrives as int64, while -5 fits in int32 and
// arrives as int32.
TEST_F(HostAppTest, IntegersArriveAsDartSendsThem) {
  const HostReply reply = app_.Call("test", "echo", dart::Int(2147483648LL));
  EXPECT_TRUE(std::holds_alternative<int64_t>(reply.value));
  EXPECT_TRUE(std::holds_alternative<int32_t>(app_.Call("test", "echo", dart::Int(-5)).value));
}

struct FaultCase {
  const char* method;
  HostReply::Kind kind;
  winsim::EngineFault fault;
};

class HostAppFaultTest : public HostAppTest, public testing::WithParamInterface<FaultCase> {};

// Each misuse yields exactly one fault, which names the channel and the method as well as its
// kind.
TEST_P(HostAppFaultTest, IsReportedAndNoted) {
  EXPECT_EQ(app_.Call("test", GetParam().method).kind, GetParam().kind);
  ASSERT_EQ(app_.Faults().size(), 1u);
  EXPECT_EQ(app_.Faults()[0].fault, GetParam().fault) << winsim::ToText(app_.Faults()[0].fault);
  EXPECT_EQ(app_.Faults()[0].channel, "test");
  EXPECT_EQ(app_.Faults()[0].method, GetParam().method);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, HostAppFaultTest,
    testing::Values(FaultCase{"twice", HostReply::Kind::kTwoReplies, winsim::EngineFault::kSecondReply},
                    FaultCase{"drop", HostReply::Kind::kNoReply, winsim::EngineFault::kNoReply},
                    FaultCase{"offThread", HostReply::Kind::kSuccess, winsim::EngineFault::kReplyOffPlatformThread}),
    [](const auto& info) { return std::string(info.param.method); });

// Only two faults are noted: the malformed reply is reported through the reply kind alone, not as
// a fault.
TEST_F(HostAppTest, InvokingOffThePlatformThreadIsNotedAndInvalidTextRefused) {
  EXPECT_TRUE(app_.Call("test", "invokeOffThread").IsSuccess());
  EXPECT_TRUE(app_.Call("test", "badEvent").IsSuccess());
  EXPECT_EQ(app_.Call("test", "badText").kind, HostReply::Kind::kMalformed);
  const auto faults = app_.Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].fault, winsim::EngineFault::kInvokeOffPlatformThread);
  EXPECT_EQ(faults[1].fault, winsim::EngineFault::kMalformedEvent);
  ASSERT_EQ(app_.Events().size(), 1u);  // the refused event is not delivered
  EXPECT_EQ(app_.Events()[0].method, "fromWorker");
}

TEST_F(HostAppTest, ChannelsWithoutHandlerAndAfterTheirObject) {
  // A channel no plugin set up answers kNoHandler.
  EXPECT_EQ(app_.Call("nothing", "echo").kind, HostReply::Kind::kNoHandler);
  EXPECT_EQ(winsim::ToText(app_.Call("transient", "any")), "Success(\"still here\")");
}

// WaitEvent takes events in order. Events() still lists all four afterwards, and a fifth wait of
// 20 ms finds nothing.
TEST_F(HostAppTest, EventsPostedDuringAHandlerFollowItInOrder) {
  ASSERT_TRUE(app_.Call("test", "emitFromWorker", dart::Int(3)).IsSuccess());
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const auto event = app_.WaitEvent("test", i == 0 ? "handlerDone" : "event");
    ASSERT_TRUE(event.has_value()) << i;
    if (i > 0) {
      EXPECT_EQ(event->arguments, EncodableValue(i - 1));
    }
  }
  EXPECT_FALSE(app_.WaitEvent("test", "event", nullptr, std::chrono::milliseconds(20)).has_value());
  const auto events = app_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].method, "handlerDone");
}

// The window message posted by "post" is handled before the later "mark" call, so event 99 comes
// before "mark".
TEST_F(HostAppTest, CallsAndWindowMessagesShareOneQueue) {
  ASSERT_TRUE(app_.Call("test", "post").IsSuccess());  // queues a window message, delivered after the handler
  ASSERT_TRUE(app_.Call("test", "mark").IsSuccess());  // delivered after that message
  const auto events = app_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].method, "event");
  EXPECT_EQ(events[0].arguments, EncodableValue(99));
  EXPECT_EQ(events[1].method, "mark");
}

// The predicate takes event 1 and skips event 0, which stays queued for the next wait.
TEST_F(HostAppTest, WaitEventMatchesAndTakesEachEventOnce) {
  ASSERT_TRUE(app_.Call("test", "emitFromWorker", dart::Int(2)).IsSuccess());
  const auto second = app_.WaitEvent("test", "event", [](const EncodableValue& v) { return v == EncodableValue(1); });
  ASSERT_TRUE(second.has_value());
  const auto first = app_.WaitEvent("test", "event");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->arguments, EncodableValue(0));
}

// After Shutdown, calls answer kStopped and RunOnPlatformThread throws. A second Shutdown is
// accepted.
TEST_F(HostAppTest, ShutdownDestroysThePluginsOnThePlatformThreadThenStops) {
  const std::thread::id platform = app_.PlatformThread();
  std::thread::id ranOn;
  app_.RunOnPlatformThread([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, platform);
  destroyedOn = std::thread::id();
  app_.Shutdown();
  EXPECT_EQ(destroyedOn.load(), platform);
  EXPECT_EQ(app_.Call("test", "echo").kind, HostReply::Kind::kStopped);
  EXPECT_THROW(app_.RunOnPlatformThread([] {}), std::runtime_error);
  app_.Shutdown();
}

// The second engine runs its own platform thread. Once it is destroyed, the first engine still
// answers.
TEST_F(HostAppTest, EnginesLiveSideBySide) {
  {
    HostApp second;
    second.Register(TestPluginCApiRegisterWithRegistrar);
    EXPECT_NE(second.PlatformThread(), app_.PlatformThread());
    EXPECT_EQ(winsim::ToText(second.Call("test", "echo", dart::Int(2))), "Success(2)");
    EXPECT_EQ(Reply("echo", dart::Int(1)), "Success(1)");
  }
  EXPECT_EQ(Reply("echo", dart::Int(3)), "Success(3)");
}

// The call times out after 50 ms while the handler stays blocked. WaitArrivals confirms the
// handler reached the gate, and opening it lets the late answer pass without any fault being
// noted.
TEST_F(HostAppTest, AHandlerPastTheLimitTimesOutAndTheEngineGoesOn) {
  holdGate = std::make_shared<winsim::RequestGate>();
  EXPECT_EQ(app_.Call("test", "hold", EncodableValue(), std::chrono::milliseconds(50)).kind,
            HostReply::Kind::kTimedOut);
  ASSERT_TRUE(holdGate->WaitArrivals(1, std::chrono::seconds(5)));
  holdGate->Open();
  EXPECT_EQ(Reply("echo", dart::Int(4)), "Success(4)");
  EXPECT_TRUE(app_.Faults().empty());
}

// Four threads make 25 calls each with distinct values, and all 100 must receive their own value
// back.
TEST_F(HostAppTest, CallsFromManyThreadsEachGetTheirReply) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const HostReply reply = app_.Call("test", "echo", dart::Int(t * 100 + i));
        if (reply.IsSuccess() && reply.value == EncodableValue(t * 100 + i)) ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, 100);
}

}  // namespace
