// The stores of the thread that serves a lane. The workspace thread holds every store of the
// workspace; a dictionary queue thread holds only its dictionary service and the video-example
// thread only its library store. The lane routing guarantees that a command reaches only a thread
// that holds the store its arm uses.
#pragma once

namespace korvale::workspace {

struct WorkerStores {};

}  // namespace korvale::workspace
