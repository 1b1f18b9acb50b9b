// A call answered through the fault it meets, as a platform call answers it.
#pragma once

#include <functional>
#include <optional>

#include <minwindef.h>
#include <winsim/Fault.h>

namespace winsim {

// The answer of `call` struck by `fault`: a failing result refuses it untouched; a hang waits at its gate, holding no
// lock, then lets it run; a succeeding result comes in place of a success of the call. Other effects act on a wire,
// not on a call: the call runs as it is.
HRESULT AnswerCall(const std::optional<Fault>& fault, const std::function<HRESULT()>& call);

}  // namespace winsim
