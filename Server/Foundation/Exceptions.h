#pragma once

#include <Poco/Exception.h>

namespace Orvane::Foundation {

// Raised or recorded when an operation is cancelled; its name is
// "OperationCancelledException".
POCO_DECLARE_EXCEPTION(, OperationCancelledException, Poco::RuntimeException)

} // namespace Orvane::Foundation
