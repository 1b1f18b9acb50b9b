// Long operations on threads of their own, one at a time per camera.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zelkorsdk {

// The operation mutex of the camera at `devicePath`, shared by every handle of that device; it lives while an
// operation holds it.
std::shared_ptr<std::mutex> CameraOperationMutex(const std::string& devicePath);

// Starts `body` on a detached thread that runs it while holding `operationMutex`; what it throws ends there. Throws
// std::system_error when the thread cannot start.
void StartDetachedOperation(std::shared_ptr<std::mutex> operationMutex, std::function<void()> body);

}  // namespace zelkorsdk
