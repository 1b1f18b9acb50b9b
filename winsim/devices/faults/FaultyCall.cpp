// A call answered through the fault it meets.
#include "FaultyCall.h"

#include <winerror.h>

namespace winsim {

HRESULT AnswerCall(const std::optional<Fault>& fault, const std::function<HRESULT()>& call) {
  if (!fault) return call();
  if (fault->Refuses()) return fault->code;
  fault->Wait();
  const HRESULT answer = call();
  return fault->effect == FaultEffect::kResult && SUCCEEDED(answer) ? fault->code : answer;
}

}  // namespace winsim
