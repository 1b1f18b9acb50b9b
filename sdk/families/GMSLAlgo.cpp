// The margin sweeps: pre-checks, set-up, the amplitude steps, the margin and the restore.
#include "GMSLAlgo.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "GMSLLinkRegisters.h"
#include "GmslDevice.h"
#include "Logger.h"
#include "ProgressReporter.h"

namespace {

constexpr const char* kForward = "GMSLAlgo::ForwardMarginAlgo2";
constexpr const char* kReverse = "GMSLAlgo::ReverseMarginAlgo3";

// Both the pre-check and each sweep step test this bit in the deserializer's lock byte; the byte's
// other bits are ignored.
constexpr uint8_t kLocked = 0x08;  // CTRL3 bit 3
// This is the top bit of the deserializer TX amplitude value; the amplitude code sits in the six
// bits below it.
constexpr uint8_t kManualTx = 0x80;
// The counter is read up to five times, with a 50 ms wait after each nonzero read, so a counter
// that never clears costs 250 ms before the run is refused.
constexpr int kPreCheckReads = 5;
constexpr DWORD kRetryWaitMs = 50;
constexpr DWORD kAdaptPulseMs = 100;
// The reverse sweep always starts here, whatever params.startMv says; 250 mV gives TX code 25.
constexpr int kReverseStartMv = 250;

// A sweep's progress: link locked, no errors, settings applied, the steps up to 85, the margin, then 100.
constexpr int kLinkLocked = 5;
constexpr int kErrorFree = 10;
constexpr int kSetUp = 15;
// Sweep steps report progress between kSetUp and kSwept. kMeasured is reported after the margin is
// stored and before the restore.
constexpr int kSwept = 85;
constexpr int kMeasured = 90;

// Serializer registers.
constexpr uint16_t kSerErrors = 0x0022;
constexpr uint16_t kRLMS3 = 0x1403;  // global adapt; the deserializer's is at the same address
constexpr uint16_t kRLMS4 = 0x1404;
constexpr uint16_t kRLMS84 = 0x1484;
constexpr uint16_t kRLMS85 = 0x1485;
constexpr uint16_t kRLMSA4 = 0x14A4;
constexpr uint16_t kRLMSBA = 0x14BA;
constexpr uint16_t kRLMSC8 = 0x14C8;
constexpr uint16_t kRLMSC9 = 0x14C9;
constexpr uint16_t kRLMSCA = 0x14CA;
constexpr uint16_t kRLMSCE = 0x14CE;

// Adapt pulses: on, 100 ms, off.
constexpr uint8_t kDesAdaptOn = 0x8A;
constexpr uint8_t kDesAdaptOff = 0x0A;
constexpr uint8_t kSerAdaptOn = 0x80;
constexpr uint8_t kSerAdaptOff = 0x00;

// One write of a sweep's initial settings, after its line.
struct Setting {
  const char* line;
  uint16_t reg;
  uint8_t value;
};

// These are written to the serializer in array order before the forward sweep.
constexpr Setting kForwardSettings[] = {
    {"a. Disabling SER Main FFE   (RLMSC9 = 0x00)...", kRLMSC9, 0x00},
    {"b. Disabling SER Replica FFE (RLMSCA = 0x00)...", kRLMSCA, 0x00},
    {"c. Enabling Serializer TX Control (RLMSCE = 0x3E)...", kRLMSCE, 0x3E},
    {"d. Setting Serializer Minimum Tune Amp (RLMSBA = 0x08)...", kRLMSBA, 0x08},
};

// These are written to the serializer. The reverse set-up then adds the deserializer's manual-TX
// bit and a serializer error read.
constexpr Setting kReverseSettings[] = {
    {"a. Turning off Periodic Adapt on Serializer (RLMSA4 = 0x00)...", kRLMSA4, 0x00},
    {"b. Turning off EOM on Serializer (RLMS4 = 0x00)...", kRLMS4, 0x00},
    {"c. Turning off Global Adapt on Serializer (RLMS3 = 0x00)...", kRLMS3, 0x00},
};

// The set-up writes do not look at their results, as the pre-checks' reads.
void ApplySettings(GmslDevice& chip, std::span<const Setting> settings) {
  for (const Setting& setting : settings) {
    LogTrace("{}", setting.line);
    chip.WriteReg(setting.reg, setting.value);
  }
}

// lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Nearest(double value) { return static_cast<int>(std::lround(value)); }  // halves away from zero

// Example: 400 mV gives (400 + 174.5) / 5.35 = 107.38, so code 107 (0x6B). The mask keeps seven
// bits, so from 508 mV up the rounded code of 128 or more wraps to a low code.
uint8_t AmplitudeCode(int mv) { return static_cast<uint8_t>(Nearest((mv + 174.5) / 5.35) & 0x7F); }
// This inverts AmplitudeCode: code 107 gives 107 × 5.35 − 174.5 = 397.95, so 398 mV. Snapping 400
// mV therefore yields 398.
int CodeAmplitude(uint8_t code) { return Nearest(code * 5.35 - 174.5); }
// At or below 185 mV the replica is 6. Above that the result truncates toward zero; for example,
// 400 mV gives 205.4 × 0.568 + 14.8 = 131.47, so 131.
int ReplicaAmplitude(int mv) { return mv <= 185 ? 6 : static_cast<int>(std::trunc((mv - 194.6) * 0.568 + 14.8)); }
// This holds the replica's upper bits with the top bit set: 131 gives 65 + 128 = 193 (0xC1). The
// forward step writes the replica's low bit separately, into RLMS84 bit 7.
uint8_t ReplicaRegister(int replica) { return static_cast<uint8_t>((replica / 2 + 128) & 0xFF); }

// Negative seconds clamp to 0; 3 s gives 3000 ms.
DWORD DwellMs(int seconds) { return static_cast<DWORD>(std::max(seconds, 0)) * 1000u; }

// A read whose failure reads as 0 (not locked, no errors): the pre-checks and set-up do not look at results.
uint8_t ReadOrZero(GmslDevice& chip, uint16_t reg) {
  // The value starts at 0, so a failed read, whose result is not checked, returns 0.
  uint8_t value = 0;
  chip.ReadReg(reg, &value);
  return value;
}

// The first pre-check: the link's lock bit, read once. False after `refuse(lock byte)` when it is clear; a read that
// fails reads as not locked.
template <class Refuse>
bool CheckLocked(GmslDevice& deserializer, const GMSLLinkRegisters& regs, ProgressReporter& reporter, Refuse refuse) {
  LogTrace("[Step 1] Checking LOCK status on Deserializer Link {}.", regs.linkName);
  // The lock is read once, with no retry, so a clear bit or a failing read refuses the run at
  // once.
  const uint8_t lock = ReadOrZero(deserializer, regs.lockRegister);
  if ((lock & kLocked) == 0) {
    refuse(lock);
    return false;
  }
  LogTrace("[OK] Link {} is LOCKED.", regs.linkName);
  reporter.Report(kLinkLocked);
  return true;
}

// Reads the error counter up to five times, 50 ms apart, until it reads 0; the last count (0: error free).
template <class Warn>
uint8_t ErrorsAfterRetries(GmslDevice& chip, uint16_t reg, Warn warn) {
  uint8_t count = 0;
  for (int attempt = 1; attempt <= kPreCheckReads; ++attempt) {
    count = ReadOrZero(chip, reg);
    // Example: reads of 3 then 0 return 0 after one warning and one 50 ms wait. Five nonzero reads
    // return the fifth count.
    if (count == 0) return 0;
    warn(attempt, count);
    Sleep(kRetryWaitMs);
  }
  return count;
}

struct StepOutcome {
  // A step either passes or fails in one of three ways: the lock was lost, errors were counted, or
  // a register read or write returned nonzero.
  enum Kind { kPassed, kLostLock, kErrors, kAccessFailed } kind = kPassed;
  uint8_t value = 0;  // the lock byte or the error count
};

// `value` stays 0 here; only a lost lock and counted errors carry a byte.
constexpr StepOutcome kAccessFailed{StepOutcome::kAccessFailed};

bool AdaptPulse(GmslDevice& chip, uint8_t on, uint8_t off) {
  // A failed on-write returns false at once, with no wait and no off-write. A failed off-write
  // also returns false.
  if (chip.WriteReg(kRLMS3, on) != 0) return false;
  Sleep(kAdaptPulseMs);
  return chip.WriteReg(kRLMS3, off) == 0;
}

// After an amplitude change: the deserializer's lock, then the error counter over the dwell time.
StepOutcome WatchLink(GmslDevice& deserializer, uint16_t lockRegister, GmslDevice& counter, uint16_t errorRegister,
                      int dwellSeconds) {
  // The lock is always read from the deserializer. The counter is a separate chip argument: the
  // deserializer in the forward sweep, the serializer in the reverse one.
  uint8_t lock = 0;
  // The lock is read before the errors, and a lost lock ends the step without touching the
  // counter.
  if (deserializer.ReadReg(lockRegister, &lock) != 0) return kAccessFailed;
  if ((lock & kLocked) == 0) return {StepOutcome::kLostLock, lock};
  LogTrace("[OK] Link still LOCKED");
  uint8_t errors = 0;
  if (counter.ReadReg(errorRegister, &errors) != 0) return kAccessFailed;  // clears the counter
  LogTrace("Waiting {} s for error observation...", dwellSeconds);
  Sleep(DwellMs(dwellSeconds));
  // Because the read before the dwell emptied the counter, this read counts only errors seen while
  // the new amplitude was held. Any nonzero count fails the step.
  if (counter.ReadReg(errorRegister, &errors) != 0) return kAccessFailed;
  return errors == 0 ? StepOutcome{} : StepOutcome{StepOutcome::kErrors, errors};
}

void LogSweepStart(const GMSLMarginParams& params) {
  LogTrace("[Step 5] Starting amplitude sweep...");
  LogTrace("Start: {} mV", params.startMv);
  LogTrace("Stop:  {} mV", params.stopMv);
  LogTrace("Step:  {} mV", params.stepMv);
  LogTrace("Dwell: {} s", params.dwellSeconds);
}

// The amplitude steps from `initial` down while above the stop: `test` runs one step (and may snap the amplitude),
// `logFailure` writes the failing step's line. The last passing amplitude, or none after an error line when a
// register access failed.
template <class Test, class LogFailure>
std::optional<int> SweepSteps(const char* function, const std::string& linkName, int initial,
                              const GMSLMarginParams& params, ProgressReporter& reporter, Test test,
                              LogFailure logFailure) {
  // Parameters that leave no whole step count as one; steps beyond the count stay at its end.
  const int64_t tests = std::max<int64_t>((int64_t{initial} - params.stopMv) / params.stepMv, 1);
  // Example: initial 400, stop 100 and step 50 give tests = 6, with steps at 400, 350, 300, 250,
  // 200 and 150. 100 is not above the stop, so the loop ends there.
  int amplitude = initial;
  for (int64_t k = 1; amplitude > params.stopMv; ++k) {
    LogTrace("[Test #{}] Amplitude: {} mV", k, amplitude);
    reporter.Step(kSetUp, kSwept, static_cast<uint64_t>(std::min(k, tests)), static_cast<uint64_t>(tests));
    // `test` takes the amplitude by reference. A snapped value replaces it, and the following
    // steps count down from the snapped value.
    const StepOutcome outcome = test(amplitude);
    if (outcome.kind == StepOutcome::kAccessFailed) {
      LogErrorAt(function, "Register access failed on Link {} at {} mV; sweep stopped.", linkName, amplitude);
      return std::nullopt;
    }
    // A failure reports the previous amplitude as the last passing one: in the example, a failure
    // at 250 returns 300. A failure at the very first step returns initial plus one step, an
    // amplitude that was never tested.
    if (outcome.kind != StepOutcome::kPassed) {
      logFailure(outcome);
      LogTrace("[Step 6] Calculating Link Margin...");
      LogTrace("Failure detected at {} mV", amplitude);
      LogTrace("Last passing amplitude: {} mV", amplitude + params.stepMv);
      return amplitude + params.stepMv;
    }
    LogTrace("[OK] No errors detected");
    amplitude -= params.stepMv;
  }
  LogTrace("[Step 6] Calculating Link Margin...");
  LogTrace("Test completed successfully down to {} mV", amplitude + params.stepMv);
  // The loop exits after the decrement that passes the stop, so adding one step back gives the
  // last tested amplitude (150 in the example). When the start is not above the stop, no step runs
  // and initial plus one step is returned.
  return amplitude + params.stepMv;
}

// Refuses what the sweeps cannot run: missing chips or margin, a step that would never end the sweep.
bool Runnable(const char* function, const GmslDevice* serializer, const GmslDevice* deserializer,
              const GMSLMarginParams& params, const int* marginMv) {
  // Null pointers are refused without a log line. A step of 0 or less would never lower the
  // amplitude, so the loop could not end; the test count also divides by the step.
  if (serializer == nullptr || deserializer == nullptr || marginMv == nullptr) return false;
  if (params.stepMv > 0) return true;
  LogErrorAt(function, "Invalid amplitude step: {} mV.", params.stepMv);
  return false;
}

// This runs after both a finished sweep and an access failure. Its writes do not check their
// results, and it restores from `initial`, not from what the registers held before set-up.
void RestoreForward(GmslDevice& serializer, GmslDevice& deserializer, int initial) {
  LogTrace("[Step 7] Restoring Serializer settings to initial {} mV...", initial);
  const uint8_t code = AmplitudeCode(initial);
  LogTrace("a. Restoring TX Amplitude (RLMSC8 = 0x{:02X})...", code);
  serializer.WriteReg(kRLMSC8, code);
  LogTrace("b. Setting RLMSCE = 0x01...");
  serializer.WriteReg(kRLMSCE, 0x01);
  const int replica = ReplicaAmplitude(initial);
  LogTrace("c. Restoring Replica Amplitude (RLMS85 = 0x{:02X}, rep_ampl={})...", replica / 2 + 128, replica);
  serializer.WriteReg(kRLMS85, ReplicaRegister(replica));
  LogTrace("d. Enabling Deserializer global adapt...");
  // This is the same on, 100 ms, off pulse as a sweep step. It is written without AdaptPulse, so a
  // failed write does not stop the remaining writes.
  deserializer.WriteReg(kRLMS3, kDesAdaptOn);
  Sleep(kAdaptPulseMs);
  LogTrace("f. Disabling Deserializer global adapt...");
  deserializer.WriteReg(kRLMS3, kDesAdaptOff);
}

void RestoreReverse(GmslDevice& deserializer, const GMSLLinkRegisters& regs) {
  // The value is always that of 250 mV: 25 (0x19) plus the manual bit gives 0x99, whatever the
  // register held before set-up.
  const uint8_t value = ((kReverseStartMv / 10) & 0x3F) | kManualTx;
  LogTrace("[Step 7] Restoring Deserializer TX Amplitude to {} mV (RLMS95=0x{:02X})...", kReverseStartMv, value);
  deserializer.WriteReg(regs.txAmplitudeRegister, value);
}

}  // namespace

int GMSLAlgo::ForwardMarginAlgo2(GmslDevice* serializer, GmslDevice* deserializer, const GMSLMarginParams& params,
                                 bool snapToCode, int* marginMv, std::function<void(int)> progress) {
  // The refusal comes before the reporter exists, so a refused run reports no progress.
  if (!Runnable(kForward, serializer, deserializer, params, marginMv)) return -1;
  ProgressReporter reporter(std::move(progress));
  GmslDevice& ser = *serializer;
  GmslDevice& des = *deserializer;
  const GMSLLinkRegisters regs = GetGMSLLinkRegisters(des, params.link);
  // An empty link name counts as failure: -1 comes back before any register access.
  if (regs.linkName.empty()) return -1;
  const std::string& link = regs.linkName;

  if (!CheckLocked(des, regs, reporter, [&link](uint8_t lock) {
        LogErrorAt(kForward, "Link {} not locked (0x{:02X}). Verify link before running.", link, lock);
      })) {
    // Pre-check failures return before set-up, so nothing is restored; no register has been
    // written yet.
    return -1;
  }

  LogTrace("[Step 2] Checking initial errors on Deserializer Link {}.", link);
  // The forward run checks the deserializer's error register for this link; the reverse run checks
  // the serializer's counter.
  const uint8_t errors = ErrorsAfterRetries(des, regs.errorRegister, [&link](int attempt, uint8_t count) {
    LogWarn("Retry {}/5: Link {} has {} errors, waiting 50ms...", attempt, link, count);
  });
  if (errors != 0) {
    LogErrorAt(kForward, "Link {} still has {} errors after 5 retries", link, errors);
    return -1;
  }
  LogTrace("[OK] No initial errors.");
  reporter.Report(kErrorFree);
  LogTrace("[Step 3] Link {} is locked and running error free.", link);
  LogTrace("[Step 4] Applying initial settings...");
  ApplySettings(ser, kForwardSettings);
  LogTrace("[OK] Initial settings applied.");
  reporter.Report(kSetUp);

  LogSweepStart(params);
  // With snapping, the start becomes the amplitude its code stands for; for example, 400 mV starts
  // at 398. The margin is then measured from that value.
  const int initial = snapToCode ? CodeAmplitude(AmplitudeCode(params.startMv)) : params.startMv;
  // Each step runs in this order: the TX code, the replica's upper bits to RLMS85, its low bit to
  // RLMS84 bit 7, a deserializer adapt pulse, then the lock and error watch. The first failed
  // write ends the step as an access failure.
  const auto test = [&](int& amplitude) {
    const uint8_t code = AmplitudeCode(amplitude);
    if (snapToCode) amplitude = CodeAmplitude(code);
    LogTrace("TX_Amplitude_Code = {} (0x{:02X})", code, code);
    LogTrace("Setting Serializer TX Amplitude (RLMSC8 = 0x{:02X}))...", code);
    if (ser.WriteReg(kRLMSC8, code) != 0) return kAccessFailed;
    const int replica = ReplicaAmplitude(amplitude);
    LogTrace("Replica amplitude = {}", replica);
    if (ser.WriteReg(kRLMS85, ReplicaRegister(replica)) != 0) return kAccessFailed;
    if (ser.WriteReg(kRLMS84, static_cast<uint8_t>((replica & 1) << 7)) != 0) return kAccessFailed;
    LogTrace("Enabling Deserializer global adapt...");
    if (!AdaptPulse(des, kDesAdaptOn, kDesAdaptOff)) return kAccessFailed;
    return WatchLink(des, regs.lockRegister, des, regs.errorRegister, params.dwellSeconds);
  };
  const auto logFailure = [](const StepOutcome& outcome) {
    if (outcome.kind == StepOutcome::kLostLock) {
      LogTrace("[X] Link LOST LOCK (CTRL3 = 0x{:02X})", outcome.value);
    } else {
      LogTrace("[X] Errors detected: {}", outcome.value);
    }
  };
  const std::optional<int> last = SweepSteps(kForward, link, initial, params, reporter, test, logFailure);
  // After an access failure the serializer is still restored, and -1 returns with `*marginMv`
  // unwritten.
  if (!last) {
    RestoreForward(ser, des, initial);
    return -1;
  }
  *marginMv = initial - *last;
  // Example: initial 400 with a last passing amplitude of 300 gives a 100 mV margin.
  LogTrace("RESULT: Forward Link Margin = {} mV (Initial {} mV - Final Passing {} mV)", *marginMv, initial, *last);
  reporter.Report(kMeasured);
  RestoreForward(ser, des, initial);
  reporter.Done();
  return 0;
}

int GMSLAlgo::ReverseMarginAlgo3(GmslDevice* serializer, GmslDevice* deserializer, const GMSLMarginParams& params,
                                 int* marginMv, std::function<void(int)> progress) {
  if (!Runnable(kReverse, serializer, deserializer, params, marginMv)) return -1;
  ProgressReporter reporter(std::move(progress));
  GmslDevice& ser = *serializer;
  GmslDevice& des = *deserializer;
  // This is only a warning. The sweep below always starts at kReverseStartMv, while LogSweepStart
  // still prints the requested start.
  if (params.startMv != kReverseStartMv) {
    LogWarn("Reverse channel must start at 250mV, adjusting from {} mV", params.startMv);
  }
  const GMSLLinkRegisters regs = GetGMSLLinkRegisters(des, params.link);
  if (regs.linkName.empty()) return -1;
  const std::string& link = regs.linkName;

  if (!CheckLocked(des, regs, reporter, [&link](uint8_t lock) {
        LogErrorAt(kReverse, "Link {} not locked initially (CTRL3 = 0x{:02X}).", link, lock);
      })) {
    return -1;
  }

  LogTrace("[Step 2] Checking initial errors on Serializer...");
  const uint8_t errors = ErrorsAfterRetries(ser, kSerErrors, [](int attempt, uint8_t count) {
    LogWarn("Retry {}/5: Serializer has {} errors, waiting 50ms...", attempt, count);
  });
  if (errors != 0) {
    LogErrorAt(kReverse, "Serializer still has {} errors after 5 retries", errors);
    return -1;
  }
  LogTrace("[OK] No initial errors on Serializer");
  reporter.Report(kErrorFree);
  LogTrace("[Step 3] Link {} is locked and running error free", link);
  LogTrace("[Step 4] Applying initial settings...");
  ApplySettings(ser, kReverseSettings);
  LogTrace("d. Enabling Manual TX on Deserializer Link {} (RLMS95[7] = 1)...", link);
  // This read-modify-write sets the manual bit and keeps the other bits; a failed read means 0x80
  // is written alone. The write's result is not checked.
  des.WriteReg(regs.txAmplitudeRegister, ReadOrZero(des, regs.txAmplitudeRegister) | kManualTx);
  LogTrace("e. Clear errors on Serializer");
  // The value is discarded; the read empties the serializer counter before the sweep starts.
  ReadOrZero(ser, kSerErrors);
  LogTrace("[OK] Initial settings applied");
  reporter.Report(kSetUp);

  LogSweepStart(params);
  const auto test = [&](int& amplitude) {
    // Integer division truncates: 250 gives code 25 (0x99 with the manual bit), while 245 gives 24
    // even though the sweep keeps counting 245.
    const int code = amplitude / 10;
    LogTrace("TX_Amplitude_Code = {} (0x{:02X})", code, code);
    const auto value = static_cast<uint8_t>((code & 0x3F) | kManualTx);
    LogTrace("Setting DES TX Amplitude (RLMS95 = 0x{:02X})...", value);
    if (des.WriteReg(regs.txAmplitudeRegister, value) != 0) return kAccessFailed;
    LogTrace("Enabling Serializer global adapt...");
    // Unlike the forward step, the pulse goes to the serializer, and the serializer's counter is
    // the one watched.
    if (!AdaptPulse(ser, kSerAdaptOn, kSerAdaptOff)) return kAccessFailed;
    return WatchLink(des, regs.lockRegister, ser, kSerErrors, params.dwellSeconds);
  };
  const auto logFailure = [](const StepOutcome& outcome) {
    if (outcome.kind == StepOutcome::kLostLock) {
      LogTrace("[X] Link LOST LOCK (CTRL3 = 0x{:02X}).", outcome.value);
    } else {
      LogTrace("[X] Errors detected on Serializer: {}", outcome.value);
    }
  };
  // Example: stop 100, step 10 and errors first at 180 give a last passing amplitude of 190 and a
  // margin of 250 − 190 = 60 mV.
  const std::optional<int> last = SweepSteps(kReverse, link, kReverseStartMv, params, reporter, test, logFailure);
  if (!last) {
    // An access failure still puts the deserializer amplitude back to 250 mV, and `*marginMv`
    // stays unwritten.
    RestoreReverse(des, regs);
    return -1;
  }
  *marginMv = kReverseStartMv - *last;
  LogTrace("RESULT: Reverse Link Margin = {} mV (Initial {} mV - Final Passing {} mV)", *marginMv, kReverseStartMv,
           *last);
  reporter.Report(kMeasured);
  RestoreReverse(des, regs);
  reporter.Done();
  return 0;
}
