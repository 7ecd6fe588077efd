// The record stream: record blocks decoded one at a time, in order, and every keyword's record
// cut out of them (assembled across block boundaries where it spans several), with the layout
// checked on the way: each record must start exactly where the previous one ended.

#include <algorithm>
#include <new>

#include "mdict_block.hpp"
#include "mdict_reader.hpp"

namespace korvale::mdict {

MdictResult<void> MdictReader::stream_until(const std::function<bool(const Record&)>& visit) const {
  const bool text = kind_ == MdictFileKind::Mdx;
  const uint64_t count = keyword_count();
  const auto end_of = [&](uint64_t k) {
    return k + 1 < count ? record_offsets_[k + 1] : record_section_size_;
  };
  uint64_t next = 0;  // the next keyword to hand over
  // Text records end in zero bytes; resources are binary and stay as stored.
  const auto emit = [&](std::string_view bytes) {
    if (text) {
      while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    }
    return visit(Record{next, keyword(next), bytes});
  };

  std::string stored, decoded, partial;
  bool assembling = false;  // `partial` holds the head of keyword `next`'s record
  uint64_t record_end = 0;
  for (const auto& block : blocks_) {
    if (auto read = read_file_section(file_, block.file_offset,
                                      static_cast<size_t>(block.stored_size), stored);
        !read) {
      return read;
    }
    if (auto done = decode_block(stored, block.decoded_size, decoded); !done) return done;
    const uint64_t block_start = block.decoded_offset;
    const uint64_t block_end = block_start + block.decoded_size;
    uint64_t cursor = block_start;
    while (cursor < block_end) {
      if (assembling) {
        const uint64_t take = std::min(record_end, block_end) - cursor;
        try {
          partial.append(decoded, static_cast<size_t>(cursor - block_start),
                         static_cast<size_t>(take));
        } catch (const std::bad_alloc&) {
          return fail(MdictError::resource_limit("record allocation"));
        }
        cursor += take;
        if (cursor == record_end) {
          assembling = false;
          if (!emit(partial)) return {};
          ++next;
        }
        continue;
      }
      if (next >= count) {
        return fail(MdictError::invalid_data("record data extends beyond the final keyword"));
      }
      const uint64_t start = record_offsets_[next];
      if (start > cursor) return fail(MdictError::invalid_data("unreferenced gap in record data"));
      const uint64_t end = end_of(next);
      if (start < cursor || end < start) {
        return fail(MdictError::invalid_data("invalid record boundary ordering"));
      }
      if (end - start > kMaxRecordBytes) return fail(MdictError::resource_limit("record length"));
      if (end > record_section_size_) {
        return fail(
            MdictError::invalid_data("record stream ended before all entries were emitted"));
      }
      if (end <= block_end) {
        const auto bytes = std::string_view(decoded).substr(
            static_cast<size_t>(start - block_start), static_cast<size_t>(end - start));
        if (!emit(bytes)) return {};
        ++next;
        cursor = end;
        continue;
      }
      // The record grows with the data that really arrives; the reservation only saves copies.
      partial.clear();
      try {
        partial.reserve(static_cast<size_t>(std::min<uint64_t>(end - start, 4ull << 20)));
      } catch (const std::bad_alloc&) {
        return fail(MdictError::resource_limit("record allocation"));
      }
      assembling = true;
      record_end = end;
    }
  }
  // Keywords with empty records after the last byte of record data.
  while (!assembling && next < count && record_offsets_[next] == record_section_size_ &&
         end_of(next) == record_section_size_) {
    if (!emit({})) return {};
    ++next;
  }
  if (assembling || next != count) {
    return fail(MdictError::invalid_data("record stream ended before all entries were emitted"));
  }
  return {};
}

}  // namespace korvale::mdict
