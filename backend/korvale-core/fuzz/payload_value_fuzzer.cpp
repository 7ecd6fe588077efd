// Parses arbitrary bytes into a JSON value and hands it to every payload value reader. Whatever
// reads must write back to a value that reads to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/record_json.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/review_payloads.hpp"
#include "library/library_wire_records.hpp"

namespace {

using namespace korvale;

template <class T>
void round_trip(const nlohmann::json& value) {
  auto record = codec::from_json_value<T>(value);
  if (!record) return;
  auto again = codec::from_json_value<T>(codec::to_json_value(*record));
  if (!again || !(*again == *record)) std::abort();
}

template <class T>
void read_only(const nlohmann::json& value) {
  (void)codec::from_json_value<T>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = codec::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  read_only<learning::LearningPayloadV1>(*value);
  read_only<learning::LearningPayloadV2>(*value);
  read_only<learning::LearningPayloadV3>(*value);
  round_trip<learning::LearningDeltaWire>(*value);
  round_trip<learning::LearningSnapshotV3>(*value);
  round_trip<learning::LearningItemArchivedV1>(*value);
  round_trip<learning::ReviewPayloadV2>(*value);
  round_trip<learning::ReviewPreferencesPayloadV1>(*value);
  round_trip<learning::UserPreferencePayloadV1>(*value);
  round_trip<library::PlaybackPayloadV1>(*value);
  round_trip<library::ResourceImportV2Wire>(*value);
  round_trip<library::AssetManifestPublishedV1Wire>(*value);
  round_trip<library::PronunciationSavedV2Wire>(*value);
  return 0;
}
