// The records of the dictionary store and of dictionary content: what the store keeps and reads,
// what its operations take and give. Field names and orders are the store's own; the call
// interface has its own records and converts field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvale::dictionary {

// --- catalogue -------------------------------------------------------------------------------

struct DictionaryDescription {
  std::string id;
  std::optional<std::string> title;
  std::string file_name;
  std::optional<std::string> description;
  uint64_t entry_count = 0;
  bool is_enabled = true;
  bool operator==(const DictionaryDescription&) const = default;
};

// Where a dictionary's MDX file lies and the digest it had when it was imported.
struct DictionarySource {
  std::string dictionary_id;
  std::string path;
  std::string sha256;
  bool operator==(const DictionarySource&) const = default;
};

// --- groups ----------------------------------------------------------------------------------

struct DictionaryGroup {
  std::string id;
  std::string name;
  std::vector<std::string> dictionary_ids;  // member order
  std::optional<std::string> overview_dictionary_id;
  bool operator==(const DictionaryGroup&) const = default;
};

struct DictionaryGroupUpsertRequest {
  std::string group_id;
  std::string name;
  std::vector<std::string> ordered_dictionary_ids;
  std::optional<std::string> overview_dictionary_id;
};

// --- look-up and suggestions -----------------------------------------------------------------

struct DictionaryLookupRequest {
  std::string query;
  uint32_t page_size = 0;
  std::optional<std::string> cursor;
};

struct DictionaryGroupLookupRequest {
  std::string group_id;
  std::string query;
  uint32_t page_size = 0;
  std::optional<std::string> cursor;
};

using DictionaryHeadwordSuggestionRequest = DictionaryLookupRequest;
using DictionaryGroupHeadwordSuggestionRequest = DictionaryGroupLookupRequest;

struct DictionaryEntry {
  std::string dictionary_id;
  uint64_t ordinal = 0;
  std::optional<std::string> dictionary_title;
  std::string query;     // the request's query as sent
  std::string headword;  // of the entry whose body is given
  std::string content;   // HTML, decompressed
  // For an entry reached through redirects: the matched headword, then each target followed.
  std::vector<std::string> redirect_chain;
  std::optional<std::string> user_note;
  bool operator==(const DictionaryEntry&) const = default;
};

struct DictionaryLookupResult {
  std::string query;
  std::vector<DictionaryEntry> entries;
  std::optional<std::string> next_cursor;
};

struct DictionaryHeadwordSuggestion {
  std::string headword;
  uint64_t dictionary_count = 0;
  uint64_t entry_count = 0;
  std::optional<std::string> summary;
  bool operator==(const DictionaryHeadwordSuggestion&) const = default;
};

struct DictionaryHeadwordSuggestionPage {
  std::string query;
  std::vector<DictionaryHeadwordSuggestion> suggestions;
  std::optional<std::string> next_cursor;
};

// --- query resolution ------------------------------------------------------------------------

enum class DictionaryQueryMatchKind : int32_t { ExactOrAlias = 0, Lemma = 1, Spelling = 2 };

struct DictionaryQueryCandidate {
  std::string headword;
  DictionaryQueryMatchKind match_kind = DictionaryQueryMatchKind::ExactOrAlias;
  uint64_t dictionary_count = 0;
  uint64_t entry_count = 0;
  bool operator==(const DictionaryQueryCandidate&) const = default;
};

struct DictionaryQueryResolution {
  std::string query;
  std::vector<DictionaryQueryCandidate> candidates;
};

// --- full text -------------------------------------------------------------------------------

struct DictionaryFullTextSearchRequest {
  std::string query;
  uint32_t page_size = 0;
  std::optional<std::string> cursor;
  std::vector<std::string> dictionary_ids;  // empty: every dictionary
};

struct DictionaryGroupFullTextSearchRequest {
  std::string group_id;
  std::string query;
  uint32_t page_size = 0;
  std::optional<std::string> cursor;
};

struct DictionaryFullTextHit {
  std::string dictionary_id;
  uint64_t ordinal = 0;
  std::optional<std::string> dictionary_title;
  std::string headword;
  std::string snippet;  // matches between "〔" and "〕", " … " where cut
  bool operator==(const DictionaryFullTextHit&) const = default;
};

struct DictionaryFullTextSearchPage {
  std::string query;
  std::vector<DictionaryFullTextHit> hits;
  std::optional<std::string> next_cursor;
};

enum class DictionarySearchIndexStatus : int32_t {
  Pending = 0,
  Indexing = 1,
  Ready = 2,
  Paused = 3,
  Failed = 4,
};

struct DictionarySearchIndexState {
  std::string dictionary_id;
  DictionarySearchIndexStatus status = DictionarySearchIndexStatus::Pending;
  uint64_t indexed_entry_count = 0;
  uint64_t total_entry_count = 0;
  std::optional<uint64_t> last_indexed_ordinal;
  std::optional<std::string> error_message;
  uint64_t updated_at_ms = 0;
  bool operator==(const DictionarySearchIndexState&) const = default;
};

// --- import ----------------------------------------------------------------------------------

struct DictionaryImportRequest {
  std::string path;
  bool force_reimport = false;
};

enum class DictionaryFormat : int32_t { MdictMdx = 0 };

// What an MDX file says about itself, read without importing it.
struct DictionaryInspection {
  std::string id;  // "dict_" + sha256
  DictionaryFormat format = DictionaryFormat::MdictMdx;
  std::string path;
  std::string file_name;
  uint64_t file_size_bytes = 0;
  std::string sha256;
  uint64_t entry_count = 0;  // keywords the file declares
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> engine_version;
  std::optional<std::string> encoding;
  bool key_index_encrypted = false;
  std::vector<std::string> warnings;
};

// One entry streamed from a dictionary file, in ordinal order. A redirect entry has a target; the
// store keeps no content for it.
struct DictionaryEntryRecord {
  uint64_t ordinal = 0;
  std::string headword;
  std::string normalized_headword;
  std::string content;
  std::optional<std::string> redirect_target;
};

struct DictionaryImportReport {
  std::string dictionary_id;
  std::optional<std::string> title;
  uint64_t entry_count = 0;
  uint64_t content_entry_count = 0;
  uint64_t redirect_entry_count = 0;
  uint64_t elapsed_ms = 0;
  bool unchanged = false;
  std::vector<std::string> warnings;
  bool operator==(const DictionaryImportReport&) const = default;
};

// --- source rebinding ------------------------------------------------------------------------

struct DictionarySourceEntry {
  std::string dictionary_id;
  std::string sha256;
  std::string relative_path;
};

struct DictionarySourceManifest {
  std::string root_path;
  std::vector<DictionarySourceEntry> entries;
};

struct DictionarySourceCandidate {
  std::string dictionary_id;
  std::string sha256;
  std::string path;  // canonical target
};

struct DictionarySourceRebindReport {
  uint64_t manifest_entry_count = 0;
  uint64_t matched_count = 0;
  uint64_t rebound_count = 0;
  uint64_t unchanged_count = 0;
  bool operator==(const DictionarySourceRebindReport&) const = default;
};

// --- resources -------------------------------------------------------------------------------

struct DictionaryResource {
  std::string dictionary_id;
  std::string resource_key;
  std::string mime_type;
  std::vector<uint8_t> bytes;
};

enum class DictionaryResourceDiagnosticStatus : int32_t {
  Ready = 0,
  NoCompanion = 1,
  MissingSource = 2,
  UnreadableCompanion = 3,
};

struct DictionaryResourceDiagnostic {
  std::string dictionary_id;
  DictionaryResourceDiagnosticStatus status = DictionaryResourceDiagnosticStatus::Ready;
  uint64_t volume_count = 0;
  uint64_t read_volume_count = 0;
  uint64_t resource_count = 0;
  std::vector<std::string> messages;
  bool operator==(const DictionaryResourceDiagnostic&) const = default;
};

// --- folder scan -----------------------------------------------------------------------------

enum class DictionaryCandidateStatus : int32_t { Ready = 0, MissingMainFile = 1 };

struct DictionaryDirectoryCandidate {
  std::string directory_path;
  std::string display_name;
  DictionaryCandidateStatus status = DictionaryCandidateStatus::Ready;
  std::vector<std::string> mdx_files;
  std::vector<std::string> mdd_files;
  std::vector<std::string> asset_files;
  std::vector<std::string> warnings;
};

struct DictionaryDirectoryScanReport {
  std::string root_path;
  std::vector<DictionaryDirectoryCandidate> candidates;
  uint64_t ready_count = 0;
  uint64_t missing_main_file_count = 0;
  uint64_t file_count = 0;
  uint64_t skipped_link_count = 0;
};

}  // namespace korvale::dictionary
