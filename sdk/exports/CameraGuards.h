// The guards of the camera exports: the null test and the narrowing to the class that owns an operation.
#pragma once

#include <memory>
#include <string>

#include "core/Logger.h"
#include "core/ZkGenericCamera.h"

// Logs "<functionName>: Invalid Camera Pointer"; -1.
int LogInvalidCameraPointer(const char* functionName);
// The camera's device name for messages: "<null camera>" or "<unknown camera>" when there is none.
std::string DescribeCamera(const std::shared_ptr<ZkCamera>& camera);

// The camera narrowed to T, sharing ownership; empty after an error line when it is null or of another class.
template <class T>
std::shared_ptr<T> CastCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName) {
  if (!camera) {
    LogInvalidCameraPointer(functionName);
    return nullptr;
  }
  std::shared_ptr<T> narrowed = std::dynamic_pointer_cast<T>(camera);
  if (!narrowed) LogError("{}: Cannot Support this Function: {}", DescribeCamera(camera), functionName);
  return narrowed;
}

std::shared_ptr<ZkGenericCamera> CastGenericCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName);
// CastGenericCamera, and the camera must be on the USB interface.
std::shared_ptr<ZkGenericCamera> CastUVCCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName);

// The result of `call` on the camera narrowed to T; -1 when the guard refuses it.
template <class T, class Call>
int OnCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName, Call call) {
  const std::shared_ptr<T> narrowed = CastCamera<T>(camera, functionName);
  return narrowed ? call(*narrowed) : -1;
}
