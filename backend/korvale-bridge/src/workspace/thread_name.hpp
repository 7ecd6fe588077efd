// Names a thread for debuggers and process listings.
#pragma once

#include <string_view>
#include <thread>

namespace korvale::workspace {

// Named by its creator right after it starts, so the name is in place before anyone is told that
// the thread runs. Linux keeps at most 15 bytes of a thread name; longer names are cut there. The
// full name is what the workspace's own log lines use.
void name_thread(std::jthread& thread, std::string_view name);

}  // namespace korvale::workspace
