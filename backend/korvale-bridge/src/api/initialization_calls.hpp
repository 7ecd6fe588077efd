// The initialization function of the call interface: init_app (35) prepares the library's failure
// reporting once per process, before any other call.
#pragma once

#include "bridge_generated/call.hpp"

namespace korvale::bridge::api {

// No arguments; always answers success. Installs the hook that records the stack trace of every
// later failure, so that fault replies carry it.
CallTask prepare_init_app(CallContext& call);

}  // namespace korvale::bridge::api
