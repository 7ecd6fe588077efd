// Codecs of the learning read model: the item view with its nested records, review cards and
// outcomes, review and user preferences.
#include "codec/learning_view_shapes.hpp"

namespace korvale::codec {

KORVALE_CODEC_INSTANTIATE(learning::DictionaryEntryRef);
KORVALE_CODEC_INSTANTIATE(learning::TagView);
KORVALE_CODEC_INSTANTIATE(learning::OccurrenceView);
KORVALE_CODEC_INSTANTIATE(learning::ReviewCardView);
KORVALE_CODEC_INSTANTIATE(learning::StudyExampleView);
KORVALE_CODEC_INSTANTIATE(learning::LearningItemView);
KORVALE_CODEC_INSTANTIATE(learning::ReviewOutcome);
KORVALE_CODEC_INSTANTIATE(learning::ReviewPreferences);
KORVALE_CODEC_INSTANTIATE(learning::UserPreferenceView);

// Neighbours are only ever read.
template Decoded<learning::ChoiceNeighborView> from_json_text<learning::ChoiceNeighborView>(
    std::string_view);
template Decoded<learning::ChoiceNeighborView> from_json_value<learning::ChoiceNeighborView>(
    nlohmann::json);

}  // namespace korvale::codec
