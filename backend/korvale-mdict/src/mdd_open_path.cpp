// Opening an MDD this system generated (the pronunciation pack): stricter than opening any MDD,
// because a pack must say exactly one thing per key.

#include "mdict_reader.hpp"
#include "resource_key.hpp"

namespace korvale::mdict {

MdictResult<MdictReader> MddFile::open_path(const std::filesystem::path& path) {
  auto file = FileHandle::open_regular(path);
  if (!file) return fail(file.error());
  auto reader = open_handle(path, std::move(*file));
  if (!reader) return reader;

  const uint64_t count = reader->keyword_count();
  for (uint64_t i = 0; i < count; ++i) {
    if (auto checked = check_resource_key(reader->keyword(i)); !checked) {
      return fail(checked.error());
    }
  }
  // Equal keys sit next to each other in the sorted index.
  for (uint64_t rank = 1; rank < reader->resource_key_count(); ++rank) {
    const auto previous = reader->keyword(reader->resource_key_index(rank - 1));
    const auto key = reader->keyword(reader->resource_key_index(rank));
    if (compare_resource_keys(previous, key) == 0) {
      return fail(MdictError::invalid_data("duplicate resource key " + std::string(key)));
    }
  }
  // Every byte of record data belongs to exactly one key.
  const uint64_t total = reader->record_section_size();
  if (count == 0) {
    if (total > 0) {
      return fail(MdictError::invalid_data("record data extends beyond the final keyword"));
    }
    return reader;
  }
  if (reader->record_offset(0) != 0) {
    return fail(MdictError::invalid_data("unreferenced gap in record data"));
  }
  for (uint64_t i = 1; i < count; ++i) {
    if (reader->record_offset(i) < reader->record_offset(i - 1)) {
      return fail(MdictError::invalid_data("invalid record boundary ordering"));
    }
  }
  if (reader->record_offset(count - 1) > total) {
    return fail(MdictError::invalid_data("record range is not covered by blocks"));
  }
  return reader;
}

}  // namespace korvale::mdict
