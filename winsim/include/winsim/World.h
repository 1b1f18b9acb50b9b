// The simulated machine: the USB cameras attached to it, their identity, USB placement and media types.
// Tests and host programs drive it; the platform calls of the stand-in read it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <guiddef.h>
#include <winsim/RequestGate.h>

namespace winsim {

// A plan of faults on a device's USB wire (devices/faults/FaultPlan.h, devices/faults/FaultyUsbDevice.h).
template <class Request>
class FaultPlan;
struct UsbRequest;
struct I2cRequest;
class ModuleFlash;  // devices/module/ModuleFlash.h

// A media-type attribute value of an IUnknown kind: the type answers with an object, never read by value.
struct UnknownValue {
  bool operator==(const UnknownValue&) const = default;
};
using Blob = std::vector<uint8_t>;
using AttributeValue = std::variant<uint32_t, uint64_t, double, GUID, std::wstring, Blob, UnknownValue>;

struct MediaAttribute {
  GUID key;
  AttributeValue value;
};

// One native media type of a camera's video stream: its attributes in the order the store reports them.
struct SimMediaType {
  std::vector<MediaAttribute> attributes;
};

// The attributes a UVC camera reports for one (subtype, size, frame rate): major type, subtype, frame size,
// frame rate, rate range, aspect ratio, interlace mode, stride, sample size, independence and format type.
SimMediaType VideoMediaType(const GUID& subtype, uint32_t width, uint32_t height, uint32_t rateNumerator,
                            uint32_t rateDenominator);

// USB allows at most five external hubs between the root hub and a device.
constexpr std::size_t kMaxExternalHubs = 5;
std::string HubChainTooDeep(std::size_t hubs);  // the error text for a longer chain

// Where a device hangs in the USB tree and how its port answers.
struct UsbPlacement {
  int controller = 0;         // host controller number, opened as \\.\HCD<n>
  std::vector<int> hubPorts;  // ports of the external hubs between the root hub and the device, root side first
  int port = 1;               // port of the device on the last hub
  uint8_t speed = 2;          // connection speed code: 0 low, 1 full, 2 high, 3 super
  uint32_t v2Flags = 0;       // flags of the EX_V2 answer: bit 0 SuperSpeed or higher, bit 2 SuperSpeedPlus
};

// One DirectShow camera property (ProcAmp or camera control) and its current setting.
struct SimProperty {
  int32_t property = 0;  // VideoProcAmpProperty or CameraControlProperty number
  int32_t min = 0;
  int32_t max = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t caps = 2;  // 1 automatic | 2 manual
  int32_t value = 0;
  int32_t flags = 2;
  // Answer of every call on the property: a failure refuses it, a success other than S_OK is returned after it.
  HRESULT result = 0;
};

// The tables every camera has unless a test or the world file replaces them.
std::vector<SimProperty> DefaultProcAmp();
std::vector<SimProperty> DefaultCameraControl();

// A fault of one extension-unit selector.
struct SimXuFault {
  uint8_t selector = 0;
  // A failure refuses the request untouched; a success other than S_OK is returned after the request.
  HRESULT result = 0;
  std::optional<uint32_t> answerBytes;  // a GET fills only this many bytes
  std::shared_ptr<RequestGate> gate;    // requests wait here before the device answers (tests only)
};

// A protocol-level fault of a module's bootloader: its `nth` (0-based) command `command` (protocol A: the command
// byte; B: the command tag) is refused: kRefuse answers a non-zero acknowledgement (A) or a NAK (B), kStatus a
// failing status in the response; the command is not carried out.
struct SimBootloaderFault {
  enum class Kind { kRefuse, kStatus };
  uint8_t command = 0;
  uint32_t nth = 0;
  Kind kind = Kind::kRefuse;
  bool operator==(const SimBootloaderFault&) const = default;
};

// A microcontroller module with flash and a resident bootloader (KORA): type 0 has 128 KiB under bootloader A
// (packets), type 1 256 KiB under bootloader B (frames). Selector 12 set to 1 resets it into its bootloader; set to
// 0, after the bootloader's start of the application and at power-up it runs its application when one is present
// (the version bytes at 0x100 not erased and a version-3 header at `bootdataAddress`), else stays in its
// bootloader. The application serves 0x3000 (4 bytes) from flash 0x100, 0x4000.. from the boot data and 0x4800..
// from the calibration block (0x1F800 or 0x3F800).
struct SimKoraModule {
  uint8_t mcuType = 0;
  std::shared_ptr<ModuleFlash> flash;  // required; shared by copies, so a re-plugged module keeps its flash
  std::array<uint8_t, 32> password = FilledPassword();
  uint32_t maxPacketSize = 32;       // bootloader B's
  uint8_t bootloaderAddress = 0x48;  // bootloader B's: 0x48, or 0x10 alone
  uint32_t bootdataAddress = 0x8000;
  uint32_t ignoredEntries = 0;  // the first entries through selector 12 that leave the application running
  std::vector<SimBootloaderFault> faults;
  // Bootloader A refuses what its published limits refuse: program data whose address or length is not a multiple
  // of 8, a verification under 1 KiB or over 64 KiB.
  bool publishedLimits = false;
  // Device time the application takes to start after the bootloader, acknowledging nothing meanwhile.
  uint32_t restartMs = 0;
  // Set: the bootloader speaks no protocol but takes every write and answers reads with these bytes in order (across
  // its entries, from the start again when the module is built again), refusing a read once they cannot fill it.
  std::shared_ptr<const Blob> scriptedReplies;
  bool operator==(const SimKoraModule&) const = default;

  static std::array<uint8_t, 32> FilledPassword() {
    std::array<uint8_t, 32> password;
    password.fill(0xFF);
    return password;
  }
};

// An image sensor on the AP1302's own I2C bus (reached only through the processor's transfer engine and its sensor
// window): 2-byte registers at 2-byte addresses holding `contents`, its chip and customer identifiers at 0x3000 and
// 0x31FE and its fuse words.
struct SimImageSensor {
  uint8_t sid = 0x20;        // the address as the processor's transfers name it: the 8-bit (write) form
  uint16_t chipId = 0x0F56;  // register 0x3000, read only
  uint16_t customerId = 0;   // register 0x31FE, read only
  // The fuse words from `fuseBase` on, 2 addresses apart; they read as 0 until a fuse read-out is started (bit 4
  // written to 0x304A while 0x304C holds bit 8).
  uint16_t fuseBase = 0x34C0;
  std::array<uint16_t, 8> fuseWords{};
  std::vector<std::pair<uint32_t, Blob>> contents;  // other registers: (first register, bytes)
  bool operator==(const SimImageSensor&) const = default;
};

// A transfer of the AP1302's sensor window whose control word reads back wrong (its bit 7 set) once it ran.
struct SimWindowFault {
  uint32_t control = 8;  // the transfer the control word named: 8 addressing, 1 reading
  uint8_t sid = 0x20;    // the sensor it named, in the 8-bit form
  bool operator==(const SimWindowFault&) const = default;
};

// The AP1302 image signal processor: 2-byte big-endian registers with its acting registers (devices/module/AP1302.h).
struct SimAP1302 {
  uint16_t chipId = 0x0265;  // register 0x0000, read only
  bool standby = false;      // the sensor starts in standby (bit 9 of 0x601A)
  bool wakes = true;         // a wake request (0x0380 written to 0x601A) leaves standby
  // Status reads of 0x60AC after a transfer's start that still show it busy; none: it never completes.
  std::optional<uint32_t> transferBusyReads = 0;
  std::vector<SimImageSensor> sensors;  // on the processor's own bus
  // The boot-data stage (0x6002) it is caught in at power-up (1..0xFFFE) instead of the one its boot data gives; a
  // reset pulse clears it unless it sticks, and then bringing the processor up by hand leaves it too.
  std::optional<uint16_t> bootStage;
  bool bootStageSticks = false;
  // Brought up by hand: reads of 0x0000 after the start request (00 14 written to 0xF05A) that answer 00 00 before
  // its chip id; none: it never answers it.
  std::optional<uint32_t> startReads = 0;
  // Reads after the bring-up's last write that still answer non-zero: of the error register (0x0006) and of the
  // boot-data stage (0x6002).
  uint32_t errorReads = 0;
  uint32_t stageReads = 0;
  // Reads of the sensor window's GO register (0xE000) after a GO that still show it set; none: it never clears.
  std::optional<uint32_t> windowBusyReads = 0;
  std::vector<SimWindowFault> windowFaults;
  bool operator==(const SimAP1302&) const = default;
};

// One device on the I2C bus behind a module camera's bridge: byte registers at big-endian addresses of
// `registerWidth` bytes (auto-incrementing, wrapping past the end), holding `contents` and zeros elsewhere.
struct SimI2cDevice {
  struct Bytes {
    uint32_t at = 0;  // the first register
    Blob bytes;
    bool operator==(const Bytes&) const = default;
  };
  uint8_t address = 0;           // 7-bit, 0x08-0x77
  uint8_t registerWidth = 2;     // 1 or 2
  std::optional<uint32_t> size;  // registers 0 .. size-1; none: every address of the width
  std::vector<Bytes> contents;
  // The module's microcontroller instead of plain memory (2-byte registers): its control registers act, a 4-byte
  // register address F0 00 rh rl reaches its extended space, and it carries the IMU.
  struct Microcontroller {
    // Reads of the IMU mode register after a mode write before its first byte reads 8; none: it never does.
    std::optional<uint32_t> imuReadyAfterReads = 0;
    // Reads of the sensor-identification status (0x3006) after a request (00 01 written there) that answer 00 01
    // before it reads 00 00; none: it never does.
    std::optional<uint32_t> sensorIdDoneAfterReads = 0;
    // Acknowledges nothing at its address, as while it sits in its bootloader.
    bool silent = false;
    // The module's flash and bootloader; none: the registers alone, always running.
    std::optional<SimKoraModule> kora = std::nullopt;
    bool operator==(const Microcontroller&) const = default;
  };
  std::optional<Microcontroller> microcontroller = std::nullopt;
  // The AP1302 instead of plain memory (2-byte registers).
  std::optional<SimAP1302> ap1302 = std::nullopt;
  // Writes wrap inside pages of this many bytes, as an EEPROM's do (a power of two dividing the size); none: they
  // run on.
  std::optional<uint32_t> pageSize = std::nullopt;
  // An EEPROM's write cycle: after each write it acknowledges nothing for 5 ms of device time.
  bool writeCycle = false;
  bool operator==(const SimI2cDevice&) const = default;
};

// One direction of a GMSL link: it works while its transmit amplitude is at or above these limits (0: at any).
struct SimGmslDirection {
  int lockMv = 0;                   // below it the deserializer loses lock
  int errorFreeMv = 0;              // below it the receiver counts errors
  std::vector<uint8_t> errorReads;  // the first reads of the receiver's error counter answer these counts
  bool operator==(const SimGmslDirection&) const = default;
};

// A MAX96717 serializer on a deserializer's port, and the link between them. A transmitter that tunes its own
// amplitude (as at power-on) always reaches the other end.
struct SimGmslSerializer {
  uint8_t address = 0x40;    // 7-bit
  uint32_t port = 0;         // the deserializer's port: 0 is link A
  bool connected = true;     // false: the cable is off, so never locked
  SimGmslDirection forward;  // serializer to deserializer
  SimGmslDirection reverse;  // deserializer to serializer
  bool operator==(const SimGmslSerializer&) const = default;
};

// A GMSL deserializer and the serializers linked to its ports, on the module's bus.
struct SimGmslDeserializer {
  std::string model = "MAX96716A";  // "MAX9296A", "MAX96724", "MAX96716A" or "MAX96714"
  uint8_t address = 0x28;           // 7-bit
  std::vector<SimGmslSerializer> serializers;
  bool operator==(const SimGmslDeserializer&) const = default;
};

// The vendor extension unit of a module camera's USB bridge: a topology node under a property set, answering UVC
// class requests of its selectors, and the I2C bus of the module behind it. The bridge's own state (the tunnel's
// reply, the one-byte selectors, the requests it received) lives in the camera device: winsim/ModuleBridge.h.
struct SimExtensionUnit {
  std::optional<GUID> guid;  // the property set; unset: the one the bridge of the camera's pid exposes
  uint32_t node = 2;         // the topology node
  std::array<uint8_t, 4> firmwareVersion{1, 0, 0, 0};  // selector 1, most significant part first
  // Length of selector 6, the I2C tunnel; unset: the one of the firmware version (256 from 24.x.x.x on, and from
  // x.12.x.x on below; 512 before, and without a version).
  std::optional<uint16_t> tunnelSize;
  // The module's devices, built when the camera is attached (and again when a change alters this list).
  std::vector<SimI2cDevice> i2cDevices;
  // GMSL chips on the module's bus, built with the devices.
  std::vector<SimGmslDeserializer> gmsl;
  // Faults of the module's bus (shared by copies of the description); none: a clean bus.
  std::shared_ptr<FaultPlan<I2cRequest>> i2cFaults;
  std::vector<SimXuFault> faults;
};

// Faults of a camera's video stream. "After N" counts the reads one source reader completed before the fault
// starts; it then holds for every later read of that reader. Codes are HRESULT values.
struct SimStreamFaults {
  // The camera leaves the world after N reads: requests already made complete with
  // MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, later ones are refused with it (true) or complete with it (false).
  std::optional<uint32_t> unplugAfter;
  bool unplugRefusesReads = false;
  HRESULT nativeTypeZeroError = 0;           // native type 0 fails with this (in use: 0x80070005 or 0xC00D36B2)
  std::optional<uint32_t> refuseReadsAfter;  // ReadSample is refused with refuseReadsCode
  HRESULT refuseReadsCode = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED
  std::optional<uint32_t> failReadsAfter;                      // reads complete with failReadsStatus and no sample
  HRESULT failReadsStatus = static_cast<HRESULT>(0xC00D3704);  // MF_E_HW_MFT_FAILED_START_STREAMING
  std::optional<uint32_t> stallAfter;                          // reads never complete
  std::optional<uint32_t> endOfStreamAfter;  // reads complete with the end-of-stream flag and no sample
  std::optional<uint32_t> nullSampleAfter;   // reads complete with success and no sample
  std::optional<uint32_t> streamTickAfter;   // reads complete with the stream-tick flag and no sample (a gap)
  std::optional<uint32_t> convertFailAfter;  // ConvertToContiguousBuffer of the sample fails with E_OUTOFMEMORY
  std::optional<uint32_t> lockFailAfter;     // Lock of the sample's buffer fails with E_FAIL
  std::optional<uint32_t> zeroLengthAfter;   // the sample's buffer holds 0 bytes
  HRESULT flushError = 0;                    // Flush fails with this and cancels nothing
  uint32_t nativeTypeCount = 0;              // above the list's length: the list repeated up to this many types
};

// What a camera's bridge becomes when asked into its program mode (extension-unit selector 2): the camera leaves
// the bus and the program-mode device of `becomes` comes up on its port, at once, after `delayMs` (scaled as Sleep)
// or, with `never`, not at all.
struct SimProgramMode {
  std::string becomes;  // "fx3" (the FX3 boot loader) or "fx20"; empty: "fx20" for pid 0x00E1 and 0x9708, else "fx3"
  uint32_t delayMs = 0;
  bool never = false;
};

// One simulated USB camera.
struct SimCamera {
  std::string id;  // the world's key for the device (tests name devices by it)
  std::optional<std::wstring> friendlyName;
  // The symbolic link; when unset: \\?\usb#vid_xxxx&pid_xxxx&mi_00#<interfaceInstance lower-case>#{e5323777-...}\global
  std::optional<std::wstring> symbolicLink;
  uint16_t vid = 0;
  uint16_t pid = 0;
  // Instance tail of the video interface node (USB\VID_xxxx&PID_xxxx&MI_00\<this>), as the link carries it.
  std::string interfaceInstance = "6&1234&0&0000";
  // Instance identifier of the interface node's parent; when unset: USB\VID_xxxx&PID_xxxx\<serial>.
  std::optional<std::string> parentInstanceId;
  std::string serial;
  std::string containerId;     // SPDRP_BASE_CONTAINERID text; when empty one is made from the id
  bool hasContainerId = true;  // false: SPDRP_BASE_CONTAINERID cannot be read for the camera's nodes
  // Instance identifier of the node in the USB device interface class (second serial pass); when unset:
  // USB\VID_xxxx&PID_xxxx\<serial>. An empty text leaves the camera out of that class.
  std::optional<std::string> deviceInterfaceInstanceId;
  std::optional<std::wstring> locationPath;  // first string of DEVPKEY_Device_LocationPaths; none when unset
  uint32_t locationPathType = 0x2012;        // DEVPROP_TYPE_STRING_LIST; another value simulates a wrong type
  UsbPlacement usb;
  std::vector<SimMediaType> mediaTypes;
  SimStreamFaults faults;
  std::vector<SimProperty> procAmp = DefaultProcAmp();
  std::vector<SimProperty> cameraControl = DefaultCameraControl();
  std::optional<SimExtensionUnit> extensionUnit;  // module cameras only
  // Faults on the camera's USB wire: every class request the host sends its controls crosses this plan (shared by
  // copies of the description); its unplug and power loss detach the camera from the world. None: a clean wire.
  std::shared_ptr<FaultPlan<UsbRequest>> usbFaults;
  // Tests only: activating the camera's media source waits here before the source is made, and so does each
  // shutdown of its media sources before it takes effect (an open or a teardown held inside the host).
  std::shared_ptr<RequestGate> activationGate;
  std::shared_ptr<RequestGate> shutdownGate;
  // Tests only: every ProcAmp and camera-control call waits here, holding no lock, before the camera answers it.
  std::shared_ptr<RequestGate> propertyGate;
  SimProgramMode programMode;
};

// How cameras' frame intervals pass: in real time, as a live camera's do, or scaled as Sleep is (winsim/Clock.h),
// so that tests reading many frames run fast.
enum class FrameClock { kReal, kScaled };

class UvcCamera;
class UsbTree;
class BusDevice;

// A malformed world description: names the file (or "<text>") and the place.
class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The process-wide device world: the attached devices, each one object with its own state and lock, and an
// immutable snapshot of the topology that handles share until the world changes. Thread-safe; no device request
// takes the world's lock.
class World {
 public:
  // The world of this process. On first use it is loaded from WINSIM_WORLD (a JSON file, or "empty" for no
  // devices) or else from the default world document; a malformed file ends the process with a message naming it.
  static World& Get();

  void Clear();
  // Adds a camera device made from the description, replacing one with the same id (objects of the replaced
  // device fail as after an unplug). Throws WorldError when wide text holds a unit above 0xFFFF or the hub chain
  // is deeper than USB allows (five external hubs).
  void Attach(SimCamera camera);
  bool Detach(const std::string& id);
  // Copies of the attached cameras' descriptions, in attach order.
  std::vector<SimCamera> Cameras() const;
  std::optional<SimCamera> Find(const std::string& id) const;
  // Runs `change` on the attached camera's description under the camera's own lock (its id stays); false when no
  // camera has the id.
  bool Update(const std::string& id, const std::function<void(SimCamera&)>& change);

  // For the stand-in's platform calls: the attached camera device of `id` (null when none), the topology as it
  // stands (shared until the world changes), and a device leaving by itself (false when it had left already).
  std::shared_ptr<UvcCamera> Device(const std::string& id) const;
  std::shared_ptr<const UsbTree> Topology() const;
  bool Detach(const UvcCamera& device);

  // Host controller numbers present on the machine; the default is {0}.
  void SetHostControllers(std::vector<int> numbers);
  std::vector<int> HostControllers() const;

  // The clock of the frame intervals of streams started from now on; kReal unless set, and again after Clear or a
  // load (whose document may set it).
  void SetFrameClock(FrameClock clock) { frameClock_ = clock; }
  FrameClock GetFrameClock() const { return frameClock_; }

  // Replaces the world by a JSON description; throws WorldError naming `source` and the place of a fault.
  void LoadJson(const std::string& text, const std::string& source = "<text>");
  void LoadFile(const std::string& path);
  void LoadDefault();

  // USB devices that are not cameras (winsim/UsbBus.h, devices/usb/BusDevice.h). Attach replaces a bus device of the
  // same id; the device arrives (powers up) at once or `after` a delay scaled as Sleep. Detach(id) above takes a bus
  // device of the id off the bus too.
  void Attach(std::shared_ptr<BusDevice> device, std::chrono::milliseconds after = {});
  bool Detach(const BusDevice& device);
  // The bus device of `id`, on the bus, waiting to arrive, or else the last one of the id that left it (until a new
  // world); null when none.
  std::shared_ptr<BusDevice> BusDeviceOf(const std::string& id) const;
  // The bus devices on the bus, in the order they arrived.
  std::vector<std::shared_ptr<BusDevice>> BusDevices() const;
  // A bus device's identity changed: the topology is taken anew.
  void Changed();
  // The camera's bridge was asked into its program mode: the camera leaves and its program-mode device comes up on
  // its port as its description says.
  void EnterProgramMode(const std::string& cameraId);
  // `device` turns back into `camera` (the same id) on its port: the device leaves, the camera arrives.
  void ReturnCamera(const BusDevice& device, SimCamera camera);

 private:
  World() = default;
  // Replaces what is attached and the frame clock; takes the lock.
  void Replace(std::vector<std::shared_ptr<UvcCamera>> cameras, std::vector<int> controllers, FrameClock clock,
               std::vector<std::shared_ptr<BusDevice>> busDevices = {});
  bool DetachIf(const std::function<bool(const std::shared_ptr<UvcCamera>&)>& match);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<UvcCamera>> cameras_;
  std::vector<int> hostControllers_{0};
  struct Arrival {
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<BusDevice> device;
  };
  // Moves the arrivals that are due onto the bus; under the lock.
  void Arrived() const;
  mutable std::vector<std::shared_ptr<BusDevice>> busDevices_;
  mutable std::vector<Arrival> arrivals_;
  std::map<std::string, std::shared_ptr<BusDevice>> departed_;
  mutable std::shared_ptr<const UsbTree> topology_;        // made on first use after a change
  std::atomic<FrameClock> frameClock_{FrameClock::kReal};  // read by devices, which take no world lock
};

// A camera with this identity on port 1 of controller 0: interface instance "6&<id>&0&0000", serial "SN<id>",
// the default property tables, no media types. Tests and hosts change what they need.
SimCamera MakeCamera(const std::string& id, const std::wstring& friendlyName, uint16_t vid, uint16_t pid);

// Text of the symbolic link, parent instance, container and device-interface instance a camera reports,
// with the defaults above applied.
std::wstring SymbolicLinkOf(const SimCamera& camera);
std::string ParentInstanceIdOf(const SimCamera& camera);
std::string InterfaceInstanceIdOf(const SimCamera& camera);
std::string ContainerIdOf(const SimCamera& camera);
std::string DeviceInterfaceInstanceIdOf(const SimCamera& camera);

}  // namespace winsim
