#include "mdict_reader.hpp"

#include <algorithm>

#include "entry_text.hpp"
#include "mdict_block.hpp"
#include "mdict_text.hpp"
#include "resource_key.hpp"

namespace korvale::mdict {

std::string_view MdictReader::keyword(uint64_t index) const {
  const uint32_t begin = index == 0 ? 0 : keyword_ends_[index - 1];
  return std::string_view(keyword_text_).substr(begin, keyword_ends_[index] - begin);
}

uint64_t MdictReader::heap_size() const {
  const auto add = [](uint64_t total, uint64_t more) {
    uint64_t sum;
    return __builtin_add_overflow(total, more, &sum) ? UINT64_MAX : sum;
  };
  uint64_t total = sizeof(MdictReader);
  total = add(total, keyword_text_.capacity());
  total = add(total, keyword_ends_.capacity() * sizeof(uint32_t));
  total = add(total, record_offsets_.capacity() * sizeof(uint64_t));
  total = add(total, sorted_.capacity() * sizeof(uint32_t));
  total = add(total, blocks_.capacity() * sizeof(RecordBlock));
  total = add(total, cached_bytes_.capacity());
  for (const auto& [name, value] : header_.attributes) {
    total = add(total, name.capacity() + value.capacity());
  }
  for (const auto& [number, style] : styles_) {
    total = add(total, number.capacity() + style.first.capacity() + style.second.capacity() + 64);
  }
  return total;
}

MdictResult<void> MdictReader::check_identity(const FileIdentity& now) const {
  if (now != identity_) return fail(MdictError::invalid_data("source file changed"));
  return {};
}

MdictResult<void> MdictReader::verify_unchanged() const {
  auto own = file_.identity();
  if (!own) return fail(own.error());
  if (auto same = check_identity(*own); !same) return same;
  return reopen_unchanged();
}

MdictResult<void> MdictReader::reopen_unchanged() const {
  auto reopened = FileHandle::open_regular(path_);
  if (!reopened) return fail(reopened.error());
  auto identity = reopened->identity();
  if (!identity) return fail(identity.error());
  return check_identity(*identity);
}

MdictResult<EntryText> MdictReader::read_entry(uint64_t index, std::string_view record,
                                               const RecordRenderer* render) const {
  std::string expanded;
  if (!styles_.empty()) {
    auto styled = expand_stylesheet(record, styles_);
    if (!styled) return fail(styled.error());
    expanded = std::move(*styled);
    record = expanded;
  }
  std::string rendered;
  if (render != nullptr && *render && !record.starts_with("@@@LINK=")) {
    rendered = (*render)(index, record);
    record = rendered;
  }
  EntryText entry{utf8_lossy(record), std::nullopt};
  entry.redirect_target = redirect_target(entry.content);
  return entry;
}

MdictResult<std::optional<Resource>> MdictReader::read_resource(std::string_view key) {
  auto normalized = check_resource_key(key);
  if (!normalized) return fail(normalized.error());
  const auto match = std::partition_point(sorted_.begin(), sorted_.end(), [&](uint32_t i) {
    return compare_resource_keys(keyword(i), *normalized) < 0;
  });
  if (match == sorted_.end() || compare_resource_keys(keyword(*match), *normalized) != 0) {
    return std::optional<Resource>();
  }
  const uint64_t index = *match;

  auto own = file_.identity();
  if (!own) return fail(own.error());
  if (auto same = check_identity(*own); !same) return fail(same.error());

  const uint64_t start = record_offsets_[index];
  const uint64_t end =
      index + 1 < record_offsets_.size() ? record_offsets_[index + 1] : record_section_size_;
  if (end < start) return fail(MdictError::invalid_data("invalid record boundary ordering"));
  if (end > record_section_size_) {
    return fail(MdictError::invalid_data("record range is not covered by blocks"));
  }
  if (end - start > kMaxRecordBytes) return fail(MdictError::resource_limit("record length"));

  Resource resource{std::string(keyword(index)), {}};
  try {
    resource.bytes.reserve(static_cast<size_t>(end - start));
  } catch (const std::bad_alloc&) {
    return fail(MdictError::resource_limit("record allocation"));
  }
  // The first block whose decoded range reaches past `start`.
  auto block = std::ranges::partition_point(
      blocks_, [&](const RecordBlock& b) { return b.decoded_offset + b.decoded_size <= start; });
  uint64_t position = start;
  std::string stored;
  while (position < end) {
    if (block == blocks_.end()) {
      return fail(MdictError::invalid_data("record range is not covered by blocks"));
    }
    const auto block_index = static_cast<uint64_t>(block - blocks_.begin());
    if (block_index != cached_block_) {
      cached_block_ = UINT64_MAX;
      if (auto read = read_file_section(file_, block->file_offset,
                                        static_cast<size_t>(block->stored_size), stored);
          !read) {
        return fail(read.error());
      }
      if (auto decoded = decode_block(stored, block->decoded_size, cached_bytes_); !decoded) {
        return fail(decoded.error());
      }
      cached_block_ = block_index;
    }
    const uint64_t from = position - block->decoded_offset;
    const uint64_t to = std::min(end - block->decoded_offset, block->decoded_size);
    resource.bytes.append(cached_bytes_, static_cast<size_t>(from), static_cast<size_t>(to - from));
    position = block->decoded_offset + to;
    ++block;
  }
  return std::optional<Resource>(std::move(resource));
}

}  // namespace korvale::mdict
