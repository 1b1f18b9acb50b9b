// Long operations on threads of their own, one at a time per camera.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <zelkorsdk.h>

namespace zelkorsdk {

// The operation mutex of the camera at `devicePath`, shared by every handle of that device; it lives while an
// operation holds it.
std::shared_ptr<std::mutex> CameraOperationMutex(const std::string& devicePath);

// The operation mutex of `camera`'s device.
std::shared_ptr<std::mutex> CameraOperationMutex(const std::shared_ptr<ZkCamera>& camera);

// The one mutex of the operations that drive the bridges' boot devices, which any camera's upgrade may meet.
std::shared_ptr<std::mutex> BridgeUpgradeMutex();

// Starts `body` on a detached thread that runs it while holding `operationMutex`; what it throws ends there. Throws
// std::system_error when the thread cannot start.
void StartDetachedOperation(std::shared_ptr<std::mutex> operationMutex, std::function<void()> body);

}  // namespace zelkorsdk
