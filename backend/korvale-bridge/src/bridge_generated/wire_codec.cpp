#include "bridge_generated/wire_codec.hpp"

namespace korvale::bridge::wire {

void invalid_variant(std::string_view enumeration, int32_t index) {
  raise_fault("internal error: entered unreachable code: Invalid variant for " +
              std::string(enumeration) + ": " + std::to_string(index));
}

}  // namespace korvale::bridge::wire
