/*
 * Supplies the exception's members, including the clone that futures store.
 */
#include "Server/Foundation/Exceptions.h"

#include <typeinfo>

namespace Orvane::Foundation {

POCO_IMPLEMENT_EXCEPTION(OperationCancelledException, Poco::RuntimeException, "OperationCancelledException")

} // namespace Orvane::Foundation
