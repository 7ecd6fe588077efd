// Fuzzes the backup reader. The first byte picks the mode: even, the rest is a backup file as it
// stands on disk; odd, the rest is a list of plain records (type byte, 16-bit length, payload)
// that the harness seals with a fixed key, so the record state machine, the zlib pieces and the
// manifest readers behind authentication are reached too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "local_backup/backup_format.hpp"
#include "local_backup/backup_inspection.hpp"

namespace {

using namespace korvale::local_backup;

constexpr std::string_view kKey =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class MemorySource final : public BackupSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<size_t> read(std::span<uint8_t> out) override {
    const size_t n = std::min(out.size(), bytes_.size() - at_);
    std::memcpy(out.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// Seals records into `file` the way the writer does, through a pipe-free in-memory path.
std::vector<uint8_t> seal_records(std::span<const uint8_t> input) {
  BackupHeader header{};
  std::memcpy(header.data(), kBackupMagic.data(), kBackupMagic.size());
  std::vector<uint8_t> file(header.begin(), header.end());
  auto cipher = parse_recovery_key(kKey, header);
  if (!cipher) return file;
  size_t at = 0;
  while (at + 3 <= input.size()) {
    const uint8_t type = input[at];
    const size_t length =
        std::min<size_t>(input[at + 1] | input[at + 2] << 8, input.size() - at - 3);
    std::vector<uint8_t> plain(1 + length);
    plain[0] = type;
    std::memcpy(plain.data() + 1, input.data() + at + 3, length);
    at += 3 + length;
    std::vector<uint8_t> sealed;
    if (!cipher->seal(plain, sealed)) break;
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(sealed.size() >> (8 * i)));
    file.insert(file.end(), sealed.begin(), sealed.end());
    if (!cipher->advance()) break;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    MemorySource source(rest);
    (void)read_backup(source, kKey);
  } else {
    const auto file = seal_records(rest);
    MemorySource source(file);
    (void)read_backup(source, kKey);
  }
  return 0;
}
