#include "sync/crypto/secret_memory.hpp"

#include <sodium.h>

namespace korvale::sync::crypto {

void wipe(void* data, size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void wipe_and_release(std::vector<uint8_t>& bytes) {
  wipe(bytes.data(), bytes.size());
  uint8_t* storage = bytes.data();
  const size_t capacity = bytes.capacity();
  bytes.clear();
  wipe(storage, capacity);
  std::vector<uint8_t>().swap(bytes);
}

void wipe_and_release(std::string& text) {
  wipe(text.data(), text.size());
  char* storage = text.data();
  const size_t capacity = text.capacity();
  text.clear();
  wipe(storage, capacity);
  std::string().swap(text);
}

}  // namespace korvale::sync::crypto
