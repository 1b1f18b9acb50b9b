// The extension unit behind a media source's topology: node property layout, the UVC class requests it becomes on
// the camera's wire (golden setup bytes), selectors and faults.
#include <array>
#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ks.h>
#include <vidcap.h>

#include "KsNodeControl.h"
#include "UvcCamera.h"
#include "support/ExtensionUnitTest.h"
#include <winsim/ModuleBridge.h>

namespace {

using testsupport::PlanPropertyFaults;
using testsupport::UnitCamera;
using testsupport::XuFault;
using winsim::World;

// The KS structures must match the platform layout: a 16-byte GUID followed by Id and Flags makes
// the 24-byte KSPROPERTY, and NodeId and Reserved extend it to the 32-byte KSP_NODE. The helper
// constants kGet and kSet must also carry the topology flag.
TEST(KsNodeLayout, HasThePlatformSizeAndOffsets) {
  EXPECT_EQ(sizeof(KSPROPERTY), 24u);
  EXPECT_EQ(sizeof(KSP_NODE), 32u);
  EXPECT_EQ(offsetof(KSP_NODE, Property.Set), 0u);
  EXPECT_EQ(offsetof(KSP_NODE, Property.Id), 16u);
  EXPECT_EQ(offsetof(KSP_NODE, Property.Flags), 20u);
  EXPECT_EQ(offsetof(KSP_NODE, NodeId), 24u);
  EXPECT_EQ(offsetof(KSP_NODE, Reserved), 28u);
  EXPECT_EQ(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, kGet);
  EXPECT_EQ(KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, kSet);
}

TEST_F(ExtensionUnitTest, RegisterRequestsReachTheImageProcessor) {
  const auto source = Source("fx20");
  const auto node = Node(source.Get());
  // Filling with 0xEE makes any byte the get fails to write stand out.
  Bytes before(5, 0xEE);
  ULONG returned = 99;
  // Selector 5 reads back five zero bytes before anything has been set.
  ASSERT_EQ(Send(node.Get(), Request(kFx20Set, 5, kGet), before, returned), S_OK);
  EXPECT_EQ(before, Bytes(5, 0)) << "zeros until set";

  // From the bytes and the module peek that follows, a record has byte 0 equal to 0 for a write,
  // then register 0x5006 in big-endian order, then two data bytes. Here C8 00 land at register
  // 0x5006 of module 0x3D.
  Bytes write = {0x00, 0x50, 0x06, 0xC8, 0x00};
  ASSERT_EQ(Send(node.Get(), Request(kFx20Set, 5, kSet), write, returned), S_OK);
  // A set returns no data, so the byte count is 0.
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(winsim::PeekModule("fx20", 0x3D, 0x5006, 2), (Bytes{0xC8, 0x00}));

  // A record whose first byte is 1 asks for a read of the same register. The next get returns the
  // record with the register's bytes filled in at offsets 3 and 4.
  Bytes readRecord = {0x01, 0x50, 0x06, 0x00, 0x00};
  ASSERT_EQ(Send(node.Get(), Request(kFx20Set, 5, kSet), readRecord, returned), S_OK);
  Bytes read(5, 0xEE);
  ASSERT_EQ(Send(node.Get(), Request(kFx20Set, 5, kGet), read, returned), S_OK);
  EXPECT_EQ(returned, 5u);
  EXPECT_EQ(read, (Bytes{0x01, 0x50, 0x06, 0xC8, 0x00}));
}

// Each Send builds a fresh source and node that are gone after the statement. Reading back the
// 0x01 through a second source shows that the value of selector 12 is kept by the world's camera.
TEST_F(ExtensionUnitTest, StoresOutliveTheMediaSource) {
  Bytes mode = {0x01};
  ULONG returned = 0;
  ASSERT_EQ(Send(Node(Source("fx3").Get()).Get(), Request(kFx3Set, 12, kSet), mode, returned), S_OK);
  Bytes read = {0xEE};
  ASSERT_EQ(Send(Node(Source("fx3").Get()).Get(), Request(kFx3Set, 12, kGet), read, returned), S_OK);
  EXPECT_EQ(read, Bytes{0x01});
}

TEST_F(ExtensionUnitTest, TunnelLengthIsTheCamerasOwn) {
  // The tunnel size is changed in the description before the source is built, so the node sees 256
  // as the tunnel length.
  World::Get().Update("fx3", [](winsim::SimCamera& camera) { camera.extensionUnit->tunnelSize = 256; });
  const auto node = Node(Source("fx3").Get());
  Bytes frame(256), longFrame(512);
  frame[0] = 0x3D << 1;  // a write of one byte at register 0x0010 of the image processor
  frame[1] = 2;
  frame[3] = 0x10;
  frame[5] = 1;
  ULONG returned = 0;
  EXPECT_EQ(Send(node.Get(), Request(kFx3Set, 6, kSet), frame, returned), S_OK);
  // A frame longer than the camera's tunnel size is refused with ERROR_GEN_FAILURE (0x8007001F).
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(kFx3Set, 6, kSet), longFrame, returned)), 0x8007001Fu);
}

struct VersionCase {
  const char* name;
  uint16_t pid;
  // Property set that this camera's pid answers under; otherSet is the set it must refuse.
  std::array<uint8_t, 16> set;
  std::array<uint8_t, 16> otherSet;
};

class FirmwareVersion : public ExtensionUnitTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersion, AnswersTheWorldsBytesUnderThePidsSet) {
  World::Get().Attach(UnitCamera("cam", GetParam().pid, true));
  const auto node = Node(Source("cam").Get());
  Bytes version(4, 0xEE);
  ULONG returned = 0;
  ASSERT_EQ(Send(node.Get(), Request(GetParam().set, 1, kGet), version, returned), S_OK);
  // All three rows expect the same version bytes 24, 7, 3, 0 and a count of 4.
  EXPECT_EQ(version, (Bytes{24, 7, 3, 0}));
  EXPECT_EQ(returned, 4u);
  // Asking under the other set fails with ERROR_SET_NOT_FOUND (0x80070492).
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(GetParam().otherSet, 1, kGet), version, returned)),
            0x80070492u);
}

INSTANTIATE_TEST_SUITE_P(Bridges, FirmwareVersion,
                         testing::Values(VersionCase{"Fx20BridgeItself", 0x00E1, kFx20Set, kFx3Set},
                                         VersionCase{"Fx20Camera", 0x9708, kFx20Set, kFx3Set},
                                         VersionCase{"Fx3Camera", 0x0A1B, kFx3Set, kFx20Set}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  uint32_t selector;
  uint32_t flags;
  // NodeId placed in the KSP_NODE; the unit sits at node 2.
  uint32_t requestNode;
  std::array<uint8_t, 16> set;
  std::size_t size;
  // Length of the property structure handed to KsProperty. 32 is the full KSP_NODE, while 24
  // covers only the KSPROPERTY.
  ULONG requestLength;
  HRESULT fault;
  uint32_t expected;
};

class Refusal : public ExtensionUnitTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, LeavesTheUnitUntouched) {
  const RefusalCase& row = GetParam();
  // The fault is planned on the row's own selector. It only shows in the rows that pass validation
  // and have a non-S_OK fault.
  PlanPropertyFaults("fx20")->Add(XuFault(static_cast<uint8_t>(row.selector), winsim::Fault::Result(row.fault)));
  const auto node = Node(Source("fx20").Get());
  // The buffer is sized per row, so the rows test the byte count that each selector requires.
  Bytes data(row.size, 0x42);
  ULONG returned = 99;
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(row.set, row.selector, row.flags, row.requestNode), data,
                                       returned, row.requestLength)),
            row.expected);
  // Every refusal writes 0 over the seeded 99.
  EXPECT_EQ(returned, 0u);
  // The bridge must still hold its default state, and nothing that reached it may be marked
  // accepted.
  EXPECT_EQ(winsim::BridgeStateOf("fx20"), winsim::BridgeState{});
  for (const winsim::BridgeRequest& received : winsim::BridgeRequests("fx20")) EXPECT_FALSE(received.accepted);
}

// Selector 4 is unknown and gives not-found; the fx3 set or node 1 give set-not-found. Four bytes
// for selector 5, or any set of read-only selector 1, give ERROR_GEN_FAILURE. Flags 2 lack the
// topology bit, and a 24-byte request lacks NodeId; both give E_INVALIDARG. A planned
// E_ACCESSDENIED on selector 5 is returned for both set and get.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refusal,
    testing::Values(RefusalCase{"UnknownSelector", 4, kSet, 2, kFx20Set, 1, 32, S_OK, 0x80070490},
                    RefusalCase{"OtherSet", 5, kSet, 2, kFx3Set, 5, 32, S_OK, 0x80070492},
                    RefusalCase{"OtherNode", 5, kSet, 1, kFx20Set, 5, 32, S_OK, 0x80070492},
                    RefusalCase{"WrongLength", 5, kSet, 2, kFx20Set, 4, 32, S_OK, 0x8007001F},
                    RefusalCase{"VersionIsReadOnly", 1, kSet, 2, kFx20Set, 4, 32, S_OK, 0x8007001F},
                    RefusalCase{"NotATopologyRequest", 5, 2, 2, kFx20Set, 5, 32, S_OK, 0x80070057},
                    RefusalCase{"ShortRequest", 5, kSet, 2, kFx20Set, 5, 24, S_OK, 0x80070057},
                    RefusalCase{"RefusedSelector", 5, kSet, 2, kFx20Set, 5, 32, E_ACCESSDENIED, 0x80070005},
                    RefusalCase{"RefusedGet", 5, kGet, 2, kFx20Set, 5, 32, E_ACCESSDENIED, 0x80070005}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionUnitTest, ShortAnswerFillsOnlyWhatItSends) {
  // The rule strikes only gets of selector 1, and the answer is cut to two bytes.
  PlanPropertyFaults("fx20")->Add(XuFault(1, winsim::Fault::ShortAnswer(2), winsim::PropertyCall::Verb::kGet));
  Bytes version(4, 0xEE);
  ULONG returned = 0;
  ASSERT_EQ(Send(Node(Source("fx20").Get()).Get(), Request(kFx20Set, 1, kGet), version, returned), S_OK);
  EXPECT_EQ(returned, 2u);
  // Only 24 and 7 arrive; the last two bytes keep their 0xEE seed and the count says 2.
  EXPECT_EQ(version, (Bytes{24, 7, 0xEE, 0xEE}));
}

TEST_F(ExtensionUnitTest, SuccessCodeOfAFaultComesWithADoneRequest) {
  // No verb is given, so the S_FALSE rule covers both the set and the get of selector 7.
  PlanPropertyFaults("fx20")->Add(XuFault(7, winsim::Fault::Result(S_FALSE)));
  const auto node = Node(Source("fx20").Get());
  Bytes flag = {0x03};
  ULONG returned = 0;
  EXPECT_EQ(Send(node.Get(), Request(kFx20Set, 7, kSet), flag, returned), S_FALSE);
  Bytes read = {0};
  // The get also returns S_FALSE, yet it still fills the stored 0x03 and reports one byte, so a
  // success code of a fault does not stop the request.
  EXPECT_EQ(Send(node.Get(), Request(kFx20Set, 7, kGet), read, returned), S_FALSE);
  EXPECT_EQ(read, Bytes{0x03});
  EXPECT_EQ(returned, 1u);
}

TEST_F(ExtensionUnitTest, HungRequestWaitsAtItsGate) {
  const auto gate = std::make_shared<winsim::RequestGate>();
  // A Hang fault on selector 3 holds each matching request until the gate opens.
  PlanPropertyFaults("fx20")->Add(XuFault(3, winsim::Fault::Hang(gate)));
  const auto node = Node(Source("fx20").Get());
  HRESULT result = E_FAIL;
  std::thread request([&] {
    Bytes reset = {0x01};
    ULONG returned = 0;
    // result is written on the thread and read only after the join.
    result = Send(node.Get(), Request(kFx20Set, 3, kSet), reset, returned);
  });
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(10)));
  // A set of 0x01 on selector 3 counts one bridge reset, but only once it is answered, so the
  // count stays 0 while the request is held.
  EXPECT_EQ(winsim::BridgeStateOf("fx20").resets, 0u) << "not answered before the gate opens";
  gate->Open();
  request.join();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(winsim::BridgeStateOf("fx20").resets, 1u);
}

struct NodeCase {
  const char* name;
  const char* camera;
  DWORD node;
  const IID* iid;
  uint32_t expected;
};

class Topology : public ExtensionUnitTest, public testing::WithParamInterface<NodeCase> {};

TEST_P(Topology, CreatesTheNodesTheCameraHas) {
  const auto source = Source(GetParam().camera);
  // Seeded with a non-null value so that a refusal has to write nullptr; any object returned is
  // released.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(static_cast<uint32_t>(CreateNode(source.Get(), GetParam().node, *GetParam().iid, &object)),
            GetParam().expected);
  if (object != nullptr) static_cast<IUnknown*>(object)->Release();
  if (GetParam().expected != S_OK) {
    EXPECT_EQ(object, nullptr);
  }
}

// Node 2 is fx20's extension unit and node 1 is the webcam's processing unit. The webcam has no
// node 2 and fx20 has no node 3; both give E_INVALIDARG. A node asked for IKsTopologyInfo answers
// E_NOINTERFACE.
INSTANTIATE_TEST_SUITE_P(Nodes, Topology,
                         testing::Values(NodeCase{"ExtensionUnit", "fx20", 2, &IID_IUnknown, S_OK},
                                         NodeCase{"ProcessingUnit", "webcam", 1, &IID_IKsControl, S_OK},
                                         NodeCase{"WebcamHasNoExtensionUnit", "webcam", 2, &IID_IUnknown, 0x80070057},
                                         NodeCase{"BeyondTheUnit", "fx20", 3, &IID_IUnknown, 0x80070057},
                                         NodeCase{"OtherInterface", "fx20", 2, &IID_IKsTopologyInfo, 0x80004002}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionUnitTest, MethodsAndEventsAreNotServed) {
  const auto node = Node(Source("fx20").Get());
  KSMETHOD method{};
  KSEVENT event{};
  ULONG returned = 0;
  // Zeroed method and event structures get E_NOTIMPL.
  EXPECT_EQ(node->KsMethod(&method, sizeof method, nullptr, 0, &returned), E_NOTIMPL);
  EXPECT_EQ(node->KsEvent(&event, sizeof event, nullptr, 0, &returned), E_NOTIMPL);
}

using winsim::SetupPacket;
using winsim::UsbStatus;

struct PacketCase {
  const char* name;
  uint8_t request;
  uint8_t selector;
  uint8_t unit;
  uint16_t length;
  std::array<uint8_t, 8> bytes;
};

class ClassRequest : public testing::TestWithParam<PacketCase> {};

TEST_P(ClassRequest, HasTheUvcSetupBytes) {
  const PacketCase& row = GetParam();
  // The packet must serialize to the golden bytes and parse back to an equal packet. The 0
  // argument matches the zero low byte of wIndex in every row.
  const SetupPacket packet = winsim::UvcClassRequest(row.request, row.selector, row.unit, 0, row.length);
  EXPECT_EQ(packet.Bytes(), row.bytes);
  EXPECT_EQ(SetupPacket::FromBytes(row.bytes), packet);
}

// Per the USB setup layout, byte 0 is 0xA1 for class interface IN and 0x21 for OUT, and byte 1 is
// the request. wValue carries the selector in its high byte and wIndex the unit in its high byte.
// wLength is little-endian, so 512 becomes 00 02. The error-code row addresses unit 0, selector 2.
INSTANTIATE_TEST_SUITE_P(
    Requests, ClassRequest,
    testing::Values(PacketCase{"GetCurVersion", 0x81, 1, 3, 4, {0xA1, 0x81, 0x00, 0x01, 0x00, 0x03, 0x04, 0x00}},
                    PacketCase{"SetCurTunnel", 0x01, 6, 3, 512, {0x21, 0x01, 0x00, 0x06, 0x00, 0x03, 0x00, 0x02}},
                    PacketCase{"GetLenTunnel", 0x85, 6, 3, 2, {0xA1, 0x85, 0x00, 0x06, 0x00, 0x03, 0x02, 0x00}},
                    PacketCase{"GetRequestErrorCode", 0x81, 2, 0, 1, {0xA1, 0x81, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// One transfer the camera receives as golden setup bytes, and what it answers on the wire.
struct WireCase {
  const char* name;
  std::array<uint8_t, 8> setup;
  Bytes data;  // the data stage sent, or the buffer for an answer
  UsbStatus status;
  Bytes answer;       // the data stage afterwards
  uint8_t errorCode;  // the request error code control's value afterwards
};

class CameraWire : public testing::TestWithParam<WireCase> {};

TEST_P(CameraWire, AnswersTheClassRequest) {
  const WireCase& row = GetParam();
  winsim::SimCamera description = UnitCamera("wire", 0x00F3, true);
  // 0x0123 is chosen so that GET_LEN shows the little-endian pair 23 01.
  description.extensionUnit->tunnelSize = 0x0123;
  // The camera is built straight from the description, without any world or media source.
  winsim::UvcCamera camera(description);
  Bytes data = row.data;
  // The transfer reads and writes data in place, so data afterwards is the answer compared below.
  const winsim::UsbTransfer transfer = camera.ControlTransfer(SetupPacket::FromBytes(row.setup), data);
  EXPECT_EQ(transfer.status, row.status);
  EXPECT_EQ(data, row.answer);
  Bytes code = {0xEE};
  // This second transfer is the request-error-code GET_CUR from the packet rows; it reads the code
  // that the first transfer left behind.
  ASSERT_EQ(
      camera
          .ControlTransfer(
              SetupPacket::FromBytes(std::array<uint8_t, 8>{0xA1, 0x81, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00}), code)
          .status,
      UsbStatus::kOk);
  EXPECT_EQ(code[0], row.errorCode);
}

// GET_INFO answers 0x01 (GET only) for version selector 1 and 0x03 (GET and SET) for selector 5. A
// SET_CUR on selector 7 keeps its byte. Every stall leaves the buffer as sent. Selector 4 leaves
// error code 0x06, unit 2 leaves 0x05, and SET on selector 1, a 4-byte selector 5 or the vendor
// type 0xC1 leave 0x07.
INSTANTIATE_TEST_SUITE_P(Transfers, CameraWire,
                         testing::Values(WireCase{"GetCurVersion",
                                                  {0xA1, 0x81, 0x00, 0x01, 0x00, 0x03, 0x04, 0x00},
                                                  Bytes(4, 0xEE),
                                                  UsbStatus::kOk,
                                                  {24, 7, 3, 0},
                                                  0x00},
                                         WireCase{"GetLenTunnel",
                                                  {0xA1, 0x85, 0x00, 0x06, 0x00, 0x03, 0x02, 0x00},
                                                  Bytes(2, 0xEE),
                                                  UsbStatus::kOk,
                                                  {0x23, 0x01},
                                                  0x00},
                                         WireCase{"GetInfoReadOnly",
                                                  {0xA1, 0x86, 0x00, 0x01, 0x00, 0x03, 0x01, 0x00},
                                                  Bytes(1, 0xEE),
                                                  UsbStatus::kOk,
                                                  {0x01},
                                                  0x00},
                                         WireCase{"GetInfoReadWrite",
                                                  {0xA1, 0x86, 0x00, 0x05, 0x00, 0x03, 0x01, 0x00},
                                                  Bytes(1, 0xEE),
                                                  UsbStatus::kOk,
                                                  {0x03},
                                                  0x00},
                                         WireCase{"SetCurStores",
                                                  {0x21, 0x01, 0x00, 0x07, 0x00, 0x03, 0x01, 0x00},
                                                  {0x5A},
                                                  UsbStatus::kOk,
                                                  {0x5A},
                                                  0x00},
                                         WireCase{"UnknownSelectorIsAnInvalidControl",
                                                  {0xA1, 0x81, 0x00, 0x04, 0x00, 0x03, 0x01, 0x00},
                                                  Bytes(1, 0xEE),
                                                  UsbStatus::kStall,
                                                  Bytes(1, 0xEE),
                                                  0x06},
                                         WireCase{"SetOfAReadOnlyControlIsAnInvalidRequest",
                                                  {0x21, 0x01, 0x00, 0x01, 0x00, 0x03, 0x04, 0x00},
                                                  Bytes(4, 0),
                                                  UsbStatus::kStall,
                                                  Bytes(4, 0),
                                                  0x07},
                                         WireCase{"WrongLengthIsAnInvalidRequest",
                                                  {0xA1, 0x81, 0x00, 0x05, 0x00, 0x03, 0x04, 0x00},
                                                  Bytes(4, 0xEE),
                                                  UsbStatus::kStall,
                                                  Bytes(4, 0xEE),
                                                  0x07},
                                         WireCase{"OtherUnitIsAnInvalidUnit",
                                                  {0xA1, 0x81, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00},
                                                  Bytes(4, 0xEE),
                                                  UsbStatus::kStall,
                                                  Bytes(4, 0xEE),
                                                  0x05},
                                         WireCase{"VendorRequestStalls",
                                                  {0xC1, 0x81, 0x00, 0x01, 0x00, 0x03, 0x04, 0x00},
                                                  Bytes(4, 0xEE),
                                                  UsbStatus::kStall,
                                                  Bytes(4, 0xEE),
                                                  0x07}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
  const char* name;
  uint32_t selector;
  uint32_t expected;
  ULONG returned;
};

class LengthQuery : public ExtensionUnitTest, public testing::WithParamInterface<LengthCase> {};

// An empty get reports ERROR_MORE_DATA (0x800700EA) and puts the needed length in returned.
// Version needs 4, and the tunnel of fx20 needs 256 since its size is not changed here. An unknown
// selector gives not-found and writes 0 over the seeded 99.
TEST_P(LengthQuery, ZeroLengthGetAnswersMoreDataWithTheLength) {
  const auto node = Node(Source("fx20").Get());
  Bytes none;
  ULONG returned = 99;
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(kFx20Set, GetParam().selector, kGet), none, returned)),
            GetParam().expected);
  EXPECT_EQ(returned, GetParam().returned);
}

INSTANTIATE_TEST_SUITE_P(Selectors, LengthQuery,
                         testing::Values(LengthCase{"Version", 1, 0x800700EA, 4},
                                         LengthCase{"Tunnel", 6, 0x800700EA, 256},
                                         LengthCase{"Unknown", 4, 0x80070490, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera whose pid the bridges' rule does not cover, carrying its set and node explicitly.
TEST_F(ExtensionUnitTest, SetAndNodeComeFromTheDescription) {
  // Pid 0x4321 matches neither bridge row, so the set and node must come from the description.
  winsim::SimCamera camera = UnitCamera("explicit", 0x4321, true);
  // This GUID is the set that Request(kFx20Set) carries, which is why the first get below is
  // answered.
  camera.extensionUnit->guid = GUID{0x2C7B9C4D, 0xCCC2, 0x47DA, {0x82, 0xF2, 0x7F, 0x7A, 0x26, 0x3A, 0x49, 0xC2}};
  camera.extensionUnit->node = 4;
  World::Get().Attach(camera);
  const auto source = Source("explicit");
  // The extension unit node is now 4, so node 4 is created and each request names it.
  const auto node = Node(source.Get(), 4);
  Bytes version(4, 0xEE);
  ULONG returned = 0;
  ASSERT_EQ(Send(node.Get(), Request(kFx20Set, 1, kGet, 4), version, returned), S_OK);
  EXPECT_EQ(version, (Bytes{24, 7, 3, 0}));
  // Under kFx3Set the unit answers set-not-found even on the right node.
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(kFx3Set, 1, kGet, 4), version, returned)), 0x80070492u);
  // Node 2, where other cameras keep the unit, answers set-not-found for this camera.
  EXPECT_EQ(static_cast<uint32_t>(Send(Node(source.Get(), 2).Get(), Request(kFx20Set, 1, kGet, 2), version, returned)),
            0x80070492u);
}

}  // namespace
