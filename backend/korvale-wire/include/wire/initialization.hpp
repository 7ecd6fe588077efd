// The initialization module: init_app prepares the library's failure reporting once per process,
// before any other call. It takes nothing and always answers success.
#pragma once

#include "wire/call.hpp"

namespace korvale::bridge::calls {

using InitApp = Signature<"init_app", "initialization", kNoHandle, void>;

using InitializationCalls = CallList<InitApp>;

}  // namespace korvale::bridge::calls
