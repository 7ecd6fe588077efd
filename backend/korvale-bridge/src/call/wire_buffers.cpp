#include "call/wire_buffers.hpp"

#include <string>

#include "call/call_fault.hpp"

namespace korvale::bridge {

void ArgumentBuffer::check() const {
  if (buffer_length_ < 0 || data_length_ < 0) {
    raise_fault("argument buffer with a negative length");
  }
  if (data_length_ > buffer_length_) {
    raise_fault("argument data length " + std::to_string(data_length_) +
                " exceeds the buffer length " + std::to_string(buffer_length_));
  }
  if (data_ == nullptr && buffer_length_ > 0) raise_fault("argument buffer missing");
}

void ArgumentBuffer::finish(size_t bytes_read) {
  free();
  if (bytes_read != data_length()) {
    raise_fault("argument buffer holds " + std::to_string(data_length()) + " bytes but the " +
                "arguments took " + std::to_string(bytes_read));
  }
}

}  // namespace korvale::bridge
