#include "dictionary/store/row_reads.hpp"

#include <chrono>

#include "text/unicode.hpp"

namespace korvale::dictionary::repository {

namespace {

std::unexpected<db::Error> mismatch(int column, const char* what) {
  return std::unexpected(
      db::Error{SQLITE_MISMATCH, "column " + std::to_string(column) + ": " + what});
}

db::Expected<void> check_index(const db::Statement& row, int column) {
  if (column < 0 || column >= row.column_count()) {
    return std::unexpected(db::Error{SQLITE_RANGE, "column index out of range"});
  }
  return {};
}

}  // namespace

db::Expected<std::string> read_text(const db::Statement& row, int column) {
  if (auto checked = check_index(row, column); !checked) return std::unexpected(checked.error());
  if (row.column_type(column) != SQLITE_TEXT) return mismatch(column, "type mismatch");
  const auto text = row.column_text(column);
  if (!korvale::text::is_valid_utf8(text)) return mismatch(column, "invalid UTF-8");
  return std::string(text);
}

db::Expected<std::optional<std::string>> read_optional_text(const db::Statement& row, int column) {
  if (auto checked = check_index(row, column); !checked) return std::unexpected(checked.error());
  if (row.column_type(column) == SQLITE_NULL) return std::optional<std::string>();
  auto text = read_text(row, column);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

db::Expected<int64_t> read_int64(const db::Statement& row, int column) {
  if (auto checked = check_index(row, column); !checked) return std::unexpected(checked.error());
  if (row.column_type(column) != SQLITE_INTEGER) return mismatch(column, "type mismatch");
  return row.column_int64(column);
}

db::Expected<bool> read_bool(const db::Statement& row, int column) {
  auto value = read_int64(row, column);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

db::Expected<std::optional<std::string>> read_optional_bytes(const db::Statement& row, int column) {
  if (auto checked = check_index(row, column); !checked) return std::unexpected(checked.error());
  const int type = row.column_type(column);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_BLOB) return mismatch(column, "type mismatch");
  const auto bytes = row.column_blob(column);
  return std::optional<std::string>(std::in_place, reinterpret_cast<const char*>(bytes.data()),
                                    bytes.size());
}

db::Expected<std::optional<std::string>> read_capped_text(const db::Statement& row, int column,
                                                          int present_column) {
  auto value = read_optional_text(row, column);
  if (!value) return std::unexpected(value.error());
  if (value->has_value()) return value;
  bool present = true;
  if (present_column >= 0) {
    auto flag = read_bool(row, present_column);
    if (!flag) return std::unexpected(flag.error());
    present = *flag;
  }
  if (present) return mismatch(column, "dictionary text exceeds limit");
  return value;
}

db::Expected<std::string> read_capped_required_text(const db::Statement& row, int column) {
  auto value = read_capped_text(row, column, -1);
  if (!value) return std::unexpected(value.error());
  return std::move(**value);
}

db::Expected<DictionaryDescription> read_capped_description_row(const db::Statement& row) {
  DictionaryDescription description;
  auto id = read_capped_required_text(row, 0);
  if (!id) return std::unexpected(id.error());
  auto title = read_capped_text(row, 1, 2);
  if (!title) return std::unexpected(title.error());
  auto file_name = read_capped_required_text(row, 3);
  if (!file_name) return std::unexpected(file_name.error());
  auto text = read_capped_text(row, 4, 5);
  if (!text) return std::unexpected(text.error());
  auto entry_count = read_int64(row, 6);
  if (!entry_count) return std::unexpected(entry_count.error());
  auto enabled = read_bool(row, 7);
  if (!enabled) return std::unexpected(enabled.error());
  description.id = std::move(*id);
  description.title = std::move(*title);
  description.file_name = std::move(*file_name);
  description.description = std::move(*text);
  description.entry_count = *entry_count < 0 ? 0 : static_cast<uint64_t>(*entry_count);
  description.is_enabled = *enabled;
  return description;
}

db::Expected<DictionarySearchIndexState> read_capped_index_state_row(const db::Statement& row) {
  DictionarySearchIndexState state;
  auto id = read_capped_required_text(row, 0);
  if (!id) return std::unexpected(id.error());
  auto status_name = read_text(row, 1);
  if (!status_name) return std::unexpected(status_name.error());
  const auto status = parse_status(*status_name);
  if (!status) return mismatch(1, "invalid dictionary text value");
  auto indexed = read_int64(row, 2);
  if (!indexed) return std::unexpected(indexed.error());
  auto total = read_int64(row, 3);
  if (!total) return std::unexpected(total.error());
  std::optional<int64_t> last;
  if (row.column_type(4) != SQLITE_NULL) {
    auto value = read_int64(row, 4);
    if (!value) return std::unexpected(value.error());
    last = *value;
  }
  auto message = read_capped_text(row, 5, 6);
  if (!message) return std::unexpected(message.error());
  auto updated = read_int64(row, 7);
  if (!updated) return std::unexpected(updated.error());
  if (*indexed < 0 || *total < 0 || (last && *last < 0) || *updated < 0) {
    return mismatch(2, "negative count");
  }
  state.dictionary_id = std::move(*id);
  state.status = *status;
  state.indexed_entry_count = static_cast<uint64_t>(*indexed);
  state.total_entry_count = static_cast<uint64_t>(*total);
  if (last) state.last_indexed_ordinal = static_cast<uint64_t>(*last);
  state.error_message = std::move(*message);
  state.updated_at_ms = static_cast<uint64_t>(*updated);
  return state;
}

const char* status_text(DictionarySearchIndexStatus status) {
  switch (status) {
    case DictionarySearchIndexStatus::Pending:
      return "PENDING";
    case DictionarySearchIndexStatus::Indexing:
      return "INDEXING";
    case DictionarySearchIndexStatus::Ready:
      return "READY";
    case DictionarySearchIndexStatus::Paused:
      return "PAUSED";
    case DictionarySearchIndexStatus::Failed:
      return "FAILED";
  }
  return "PENDING";
}

std::optional<DictionarySearchIndexStatus> parse_status(std::string_view text) {
  for (const auto status :
       {DictionarySearchIndexStatus::Pending, DictionarySearchIndexStatus::Indexing,
        DictionarySearchIndexStatus::Ready, DictionarySearchIndexStatus::Paused,
        DictionarySearchIndexStatus::Failed}) {
    if (text == status_text(status)) return status;
  }
  return std::nullopt;
}

int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace korvale::dictionary::repository
