// Feeds arbitrary bytes to the JSON text reader and to every record text reader. Whatever reads
// must write back to text that reads to the same record, and the canonical text of a parsed value
// must be a fixed point of parse-and-write.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/page_cursor.hpp"
#include "codec/record_json.hpp"
#include "dictionary/attribution_manifest.hpp"
#include "learning/example_source_removal.hpp"
#include "learning/views.hpp"
#include "library/baidu_catalog.hpp"
#include "library/library_views.hpp"
#include "library/recording_policy_records.hpp"
#include "local_backup/backup_manifest.hpp"

namespace {

using namespace korvale;

template <class T>
void round_trip(std::string_view text) {
  auto record = codec::from_json_text<T>(text);
  if (!record) return;
  auto again = codec::from_json_text<T>(codec::to_json_text(*record));
  if (!again || !(*again == *record)) std::abort();
}

void item_round_trip(std::string_view text) {
  auto item = codec::from_json_text<learning::LearningItemView>(text);
  if (!item) return;
  item->choiceNeighbors.clear();  // never written
  auto again = codec::from_json_text<learning::LearningItemView>(codec::to_json_text(*item));
  if (!again || !(*again == *item)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = codec::parse_json(text)) {
    const auto canonical = codec::write_json(*value);
    auto reparsed = codec::parse_json(canonical);
    if (!reparsed || codec::write_json(*reparsed) != canonical) std::abort();
  }
  item_round_trip(text);
  round_trip<learning::ReviewOutcome>(text);
  round_trip<learning::ReviewPreferences>(text);
  round_trip<learning::UserPreferenceView>(text);
  round_trip<library::PronunciationAttemptView>(text);
  round_trip<library::LearningResourceImportReport>(text);
  round_trip<library::ManagedAssetBinding>(text);
  round_trip<library::RecordingRemoval>(text);
  round_trip<library::RecordingResolution>(text);
  round_trip<learning::ExampleSourceRemoval>(text);
  round_trip<local_backup::BackupReport>(text);
  round_trip<library::BaiduCatalog>(text);
  (void)codec::from_json_text<dictionary::EmbeddedAttributionManifest>(text);
  (void)codec::decode_full_text_cursor(text, "scope");
  (void)codec::decode_group_cursor(text, "scope");
  (void)library::read_baidu_catalog(text);
  return 0;
}
