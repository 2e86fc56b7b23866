// OpenShift and CloseShift, in the cashier's name, for both register dialects.
#pragma once

#include <string_view>

#include "records/call.h"

namespace velto {

// The host's InputParameters document in, the shift's output document out.
Outcome methOpenShiftv12(const Call& call, std::string_view input);
Outcome methOpenShiftv105(const Call& call, std::string_view input);
Outcome methCloseShiftv12(const Call& call, std::string_view input);
Outcome methCloseShiftv105(const Call& call, std::string_view input);

}  // namespace velto
