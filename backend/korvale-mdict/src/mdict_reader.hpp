// Reading MDict files: MDX dictionaries (UTF-8 keywords, HTML records) and MDD resource files
// (UTF-16LE keys, binary resources), version 2.0.
//
//   auto reader = MdxFile::open(path, FileHandle::adopt(dup(fd)));
//   reader->stream_records([&](const Record& r) -> Status { ... });   // every keyword, in order
//
//   auto volume = MddFile::open_handle(path, std::move(handle));
//   auto found = MddFile::read_resource(*volume, "\\img\\a.png");      // nullopt when absent
//
// What is accepted: engine version 2.x; MDX records in UTF-8; block compression none, LZO and
// zlib, each checked against its Adler-32; a keyword index enciphered with the checksum-derived
// key (`Encrypted` 2). Refused with their own error kinds: other engine versions, other MDX
// encodings, password (record) encryption, unknown compression.
//
// Every length and count in the file is checked against the file's size and the limits below
// before anything is allocated for it, so a lying file costs bounded memory and gets an error.
//
// A reader owns its file handle. `stream_records` and the accessors may run on several threads at
// once; `read_resource` keeps a one-block cache and belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "mdict_error.hpp"
#include "mdict_file.hpp"
#include "mdict_header.hpp"

namespace korvale::mdict {

// Largest header text, record and keyword index the reader accepts.
inline constexpr uint64_t kMaxHeaderBytes = 8ull << 20;
inline constexpr uint64_t kMaxRecordBytes = 64ull << 20;
inline constexpr uint64_t kMaxKeywordIndexBytes = 1ull << 30;
inline constexpr uint64_t kMaxKeywords = 64ull << 20;

enum class MdictFileKind : uint8_t { Mdx, Mdd };

// One stored record block and where its decoded bytes sit in the record stream.
struct RecordBlock {
  uint64_t file_offset = 0;
  uint64_t stored_size = 0;
  uint64_t decoded_offset = 0;
  uint64_t decoded_size = 0;
};

// One keyword and its record, as the stream hands it over. The views live until the callback
// returns. MDX records have their trailing zero bytes removed; MDD resources are left intact.
struct Record {
  uint64_t index = 0;
  std::string_view key;
  std::string_view bytes;
};

// A resource found in an MDD: the key as stored in the file (UTF-8) and its bytes.
struct Resource {
  std::string key;
  std::string bytes;
};

// A record made ready for the dictionary store: the text (style sheet applied, decoded as UTF-8
// with replacement characters) and, for a `@@@LINK=` record, the headword it redirects to.
struct EntryText {
  std::string content;
  std::optional<std::string> redirect_target;
};

// Lays a record out anew (the built-in dictionary does); given the keyword's index and the record
// after the style sheet, returns the bytes to use instead. Never called for `@@@LINK=` records.
using RecordRenderer = std::function<std::string(uint64_t index, std::string_view record)>;

// Why a stream stopped: the reader's own error (index 0) or the callback's, unchanged (index 1).
template <class E>
using StreamError = std::variant<MdictError, E>;

class MdictReader {
 public:
  MdictReader(MdictReader&&) noexcept;
  MdictReader& operator=(MdictReader&&) noexcept;
  ~MdictReader();

  MdictFileKind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const MdictHeader& header() const { return header_; }
  uint64_t file_size() const { return identity_.size; }
  const FileIdentity& identity() const { return identity_; }
  // The reader's own handle (positioned reads only).
  const FileHandle& file() const { return file_; }

  // The keyword index in file order (MDD keys converted to UTF-8).
  uint64_t keyword_count() const { return record_offsets_.size(); }
  std::string_view keyword(uint64_t index) const;
  uint64_t record_offset(uint64_t index) const { return record_offsets_[index]; }

  // The record layout.
  std::span<const RecordBlock> record_blocks() const { return blocks_; }
  uint64_t record_section_size() const { return record_section_size_; }

  // Number of keys in the sorted resource-key index (MDD files; 0 for an MDX).
  uint64_t resource_key_count() const { return sorted_.size(); }
  // The keyword index of the key at `rank` in that sorted order.
  uint64_t resource_key_index(uint64_t rank) const { return sorted_[rank]; }
  // Estimate of the heap bytes this reader holds (saturating).
  uint64_t heap_size() const;

  // Compares the identity of the file now at the reader's path, and of the reader's own handle,
  // with the identity recorded at open. A difference is InvalidData "source file changed".
  MdictResult<void> verify_unchanged() const;
  // The same, through a fresh open of the path.
  MdictResult<void> reopen_unchanged() const;

  // Walks the record blocks in order and hands every keyword's record to `callback`, in keyword
  // order. `callback(const Record&)` returns std::expected<void, E>; its first error stops the
  // stream and comes back unchanged. The record layout is checked as the stream goes: gaps,
  // overlaps, data beyond the final keyword, and keywords never reached are InvalidData.
  template <class Callback>
  auto stream_records(Callback&& callback) const;

  // Turns one MDX record into entry text: applies the header's style sheet, lets `render` replace
  // a record that is not a redirect, decodes, and finds the `@@@LINK=` target.
  MdictResult<EntryText> read_entry(uint64_t index, std::string_view record,
                                    const RecordRenderer* render = nullptr) const;

  // Looks a resource key up in an MDD (keys compare after normalisation, see
  // check_resource_key). Reads only the blocks that hold the resource and keeps the last one.
  MdictResult<std::optional<Resource>> read_resource(std::string_view key);

 private:
  friend struct MdictOpener;
  MdictReader();

  // The stream without the callback's error type: `visit` returns false to stop.
  MdictResult<void> stream_until(const std::function<bool(const Record&)>& visit) const;
  MdictResult<void> check_identity(const FileIdentity& now) const;

  MdictFileKind kind_ = MdictFileKind::Mdx;
  std::filesystem::path path_;
  FileHandle file_;
  FileIdentity identity_;
  MdictHeader header_;
  std::unordered_map<std::string, std::pair<std::string, std::string>> styles_;

  std::string keyword_text_;              // every keyword, back to back
  std::vector<uint32_t> keyword_ends_;    // end of keyword i in keyword_text_
  std::vector<uint64_t> record_offsets_;  // start of keyword i's record in the record stream
  std::vector<uint32_t> sorted_;          // MDD: keyword indexes by normalised key

  std::vector<RecordBlock> blocks_;
  uint64_t record_section_size_ = 0;

  // read_resource's cache of the last decoded block.
  uint64_t cached_block_ = UINT64_MAX;
  std::string cached_bytes_;
};

struct MdxFile {
  // Parses an MDX from `file` (taking it over); `path` is kept for the identity re-checks and
  // messages. The encoding must be UTF-8.
  static MdictResult<MdictReader> open(const std::filesystem::path& path, FileHandle file);
};

struct MddFile {
  // Parses an MDD from `file` (taking it over) and builds its sorted resource-key index.
  static MdictResult<MdictReader> open_handle(const std::filesystem::path& path, FileHandle file);
  // Opens the MDD at `path` (not following a link) and holds it to the rules of files this system
  // generates: every key passes check_resource_key, no two keys normalise alike, and the record
  // data is exactly covered by the keys.
  static MdictResult<MdictReader> open_path(const std::filesystem::path& path);
  static MdictResult<std::optional<Resource>> read_resource(MdictReader& reader,
                                                            std::string_view key) {
    return reader.read_resource(key);
  }
};

// Validates a resource key and returns its normalised form: "/" read as "\", one leading "\",
// ASCII letters lower-cased. Refused with InvalidResourceKey: more than 4,096 bytes ("length"),
// malformed UTF-8 or control characters ("syntax"), nothing after the leading separators
// ("empty path"), more than 32 segments ("path depth"), an empty, "." or ".." segment
// ("path segment").
MdictResult<std::string> check_resource_key(std::string_view key);

// --- template definitions -------------------------------------------------------------------

template <class Callback>
auto MdictReader::stream_records(Callback&& callback) const {
  using Returned = std::invoke_result_t<Callback&, const Record&>;
  using E = typename Returned::error_type;
  using Outcome = std::expected<void, StreamError<E>>;
  std::optional<E> stopped;
  auto streamed = stream_until([&](const Record& record) {
    auto result = callback(record);
    if (result) return true;
    stopped.emplace(std::move(result).error());
    return false;
  });
  if (stopped) {
    return Outcome(std::unexpect, std::in_place_index<1>, std::move(*stopped));
  }
  if (!streamed) {
    return Outcome(std::unexpect, std::in_place_index<0>, std::move(streamed).error());
  }
  return Outcome();
}

}  // namespace korvale::mdict
