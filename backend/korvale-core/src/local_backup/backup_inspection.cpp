#include "local_backup/backup_inspection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "codec/record_json.hpp"
#include "digest/digest.hpp"
#include "local_backup/backup_format.hpp"
#include "text/unicode.hpp"

namespace korvale::local_backup {
namespace {

class FileSource final : public BackupSource {
 public:
  explicit FileSource(fs::File file) : file_(std::move(file)) {}

  std::optional<size_t> read(std::span<uint8_t> out) override {
    size_t filled = 0;
    while (filled < out.size()) {
      const auto n = file_.read(out.subspan(filled));
      if (!n) return std::nullopt;
      if (*n == 0) break;
      filled += *n;
    }
    return filled;
  }

 private:
  fs::File file_;
};

// A buffer that is wiped when it goes away.
struct WipedBuffer {
  std::vector<uint8_t> bytes;
  ~WipedBuffer() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

enum class Inflated { Ok, Broken, Oversized };

// One complete zlib stream with its Adler-32; at most 1 MiB of output is accepted.
Inflated inflate_piece(std::span<const uint8_t> payload, std::vector<uint8_t>& out,
                       size_t& produced) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Inflated::Broken;
  stream.next_in = const_cast<Bytef*>(payload.data());
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());  // kMaxPiece + 1
  const int rc = inflate(&stream, Z_FINISH);
  produced = out.size() - stream.avail_out;
  const bool ended = rc == Z_STREAM_END;
  const bool rest = stream.avail_in != 0;
  inflateEnd(&stream);
  if (produced > kMaxPiece) return Inflated::Oversized;
  if (rc == Z_BUF_ERROR && stream.avail_out == 0) return Inflated::Oversized;
  if (!ended || rest) return Inflated::Broken;
  return Inflated::Ok;
}

struct CurrentFile {
  std::string path;
  digest::Sha256 hash;
  uint64_t bytes = 0;
};

class BackupReader {
 public:
  explicit BackupReader(BackupSource& source) : source_(source) {}

  Result<BackupReport> read(std::string_view key_text) {
    BackupHeader header{};
    const auto got = source_.read(header);
    if (!got || *got != header.size()) return fail(backup_error("备份不完整"));
    if (std::memcmp(header.data(), kBackupMagic.data(), kBackupMagic.size()) != 0)
      return fail(backup_error("备份格式或版本不受支持"));
    auto cipher = parse_recovery_key(key_text, header);
    if (!cipher) return fail(std::move(cipher.error()));
    for (;;) {
      auto record = next_record(*cipher);
      if (!record) return fail(std::move(record.error()));
      const auto type = static_cast<BackupRecordType>(sealed_.bytes[0]);
      const std::span<const uint8_t> payload(sealed_.bytes.data() + 1, *record - 1);
      std::optional<BackupReport> manifest;
      auto handled = handle(type, payload, manifest);
      sodium_memzero(sealed_.bytes.data(), *record);
      if (!handled) return fail(std::move(handled.error()));
      if (manifest) return finish(std::move(*manifest));
    }
  }

 private:
  // Reads and opens the next record into sealed_; the plain record's length.
  Result<size_t> next_record(BackupCipher& cipher) {
    std::array<uint8_t, 4> length_bytes{};
    const auto got = source_.read(length_bytes);
    if (!got || *got != length_bytes.size()) return fail(backup_error("备份不完整或已损坏"));
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t{length_bytes[i]} << (8 * i);
    if (length < kMinSealedRecord || length > kMaxSealedRecord)
      return fail(backup_error("备份格式无效"));
    if (sealed_.bytes.size() < length) sealed_.bytes.resize(length);  // grows to the largest record
    const std::span<uint8_t> sealed(sealed_.bytes.data(), length);
    const auto body = source_.read(sealed);
    if (!body || *body != length) return fail(backup_error("备份不完整或已损坏"));
    if (auto opened = cipher.open(sealed); !opened) return fail(std::move(opened.error()));
    if (auto advanced = cipher.advance(); !advanced) return fail(std::move(advanced.error()));
    return length - kTagBytes;
  }

  Status handle(BackupRecordType type, std::span<const uint8_t> payload,
                std::optional<BackupReport>& manifest) {
    const auto out_of_order = [] { return fail(backup_error("备份数据顺序无效")); };
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    switch (type) {
      case BackupRecordType::FileStart: {
        if (current_) return out_of_order();
        if (!text::is_valid_utf8(text)) return fail(backup_error("备份路径无效"));
        if (auto checked = check_archive_path(text); !checked) return checked;
        if (!seen_.emplace(text).second) return fail(backup_error("备份包含重复文件"));
        current_.emplace();
        current_->path = std::string(text);
        return {};
      }
      case BackupRecordType::FileData: {
        if (!current_) return out_of_order();
        if (piece_.bytes.empty()) piece_.bytes.resize(kMaxPiece + 1);
        size_t produced = 0;
        const auto inflated = inflate_piece(payload, piece_.bytes, produced);
        if (inflated == Inflated::Oversized) return fail(backup_error("备份数据块无效"));
        if (inflated == Inflated::Broken) return fail(backup_io_error());
        if (produced == 0) return fail(backup_error("备份数据块无效"));
        current_->hash.update(std::span<const uint8_t>(piece_.bytes.data(), produced));
        current_->bytes += produced;
        sodium_memzero(piece_.bytes.data(), produced);
        return {};
      }
      case BackupRecordType::FileEnd: {
        if (!current_) return out_of_order();
        BackupFileInfo computed{current_->path, current_->bytes,
                                digest::to_hex(current_->hash.finish())};
        current_.reset();
        auto info = codec::from_json_text<BackupFileInfo>(text);
        if (!info) return fail(backup_error("备份清单无效"));
        if (*info != computed) return fail(backup_error("备份文件校验失败"));
        files_.push_back(std::move(computed));
        return {};
      }
      case BackupRecordType::Manifest: {
        if (current_) return out_of_order();
        auto report = codec::from_json_text<BackupReport>(text);
        if (!report) return fail(backup_error("备份清单无效"));
        manifest = std::move(*report);
        return {};
      }
    }
    return out_of_order();
  }

  Result<BackupReport> finish(BackupReport manifest) {
    uint64_t total = 0;
    for (const auto& file : files_) total += file.bytes;
    if (manifest.formatVersion != 1 || manifest.files != files_ || manifest.totalBytes != total)
      return fail(backup_error("备份清单校验失败"));
    std::array<uint8_t, 1> extra{};
    const auto got = source_.read(extra);
    if (!got) return fail(backup_io_error());
    if (*got != 0) return fail(backup_error("备份存在多余数据"));
    return manifest;
  }

  BackupSource& source_;
  WipedBuffer sealed_;
  WipedBuffer piece_;
  std::optional<CurrentFile> current_;
  std::set<std::string, std::less<>> seen_;
  std::vector<BackupFileInfo> files_;
};

}  // namespace

Result<BackupReport> read_backup(BackupSource& source, std::string_view key_text) {
  return BackupReader(source).read(key_text);
}

Result<BackupReport> read_backup(const std::string& backup_path, std::string_view key_text) {
  // Non-blocking open so a FIFO cannot hang the reader; only a regular file is read.
  const int fd = ::open(backup_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(backup_io_error());
  auto file = fs::File::adopt(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(backup_io_error());
  FileSource source(std::move(file));
  return read_backup(source, key_text);
}

}  // namespace korvale::local_backup
