// Routines shared by the entry sanitiser and the publisher layout normalisers: class and
// ancestor tests on elements, MDD resource keys, bounded attributes, and the normaliser entry
// points. Internal to the entry HTML code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html_document.hpp"

namespace korvale::app {

using html::Node;

// A class token equals the name, both in lower case.
bool _hasClass(const Node* element, std::string_view name);
// A proper ancestor element has the class token `entry` (any case).
bool _hasAncestorClass(const Node* element);
// A class token (lower case) equals the family or begins with it followed by "_".
bool _hasClassFamily(const Node* element, std::string_view family);
Node* _closestElementWithClassFamily(Node* element, std::string_view family);
Node* _closestElementWithClass(Node* element, std::string_view name);
// The element or its nearest ancestor whose `id`, in lower case, is "ox-enlarge".
Node* _closestElementWithId(Node* element);
// The nearest preceding/following element sibling; none when the parent is not an element.
Node* _previousElementSibling(const Node* node);
Node* _nextElementSibling(const Node* element);

// The `rel` attribute, lower-cased and split at white space, lists `stylesheet`.
bool relListsStylesheet(const Node* link);
// Element name compared in lower case (the parser already lower-cases HTML names).
bool hasLocalName(const Node* node, std::string_view name);
// The attribute, or none.
std::optional<std::string_view> attributeOf(const Node* element, std::string_view name);
// The trimmed text of the node, lower-cased when `lower`.
std::string trimmedText(const Node* node);

std::optional<std::string> _normalizeDictionaryResourceKey(std::string_view raw);
std::optional<std::string> _imageResourceKey(std::optional<std::string_view> value);
std::optional<std::string> _soundResourceKey(std::optional<std::string_view> href);
std::optional<std::string> _boundedAttribute(std::optional<std::string_view> value);

// Text inserted as placeholders' content.
inline constexpr std::string_view kAudioGlyph = " \xF0\x9F\x94\x8A ";  // " 🔊 "
inline constexpr std::string_view kImageGlyph = " \xF0\x9F\x96\xBC ";  // " 🖼 "

// Publisher layout normalisers, in the order the sanitiser runs them.
void _normalizeRoradeVoruPronunciations(Node* fragment);
void _normalizeRoradeVoruSummary(Node* fragment);
void _normalizeOxfordVerbForms(Node* fragment);
void _normalizeStandardPronunciationPairs(Node* fragment);
void _normalizeOxfordCollapseHeaders(Node* fragment);
void _normalizeOxfordCollapseBodies(Node* fragment);
void _normalizeLongmanFrequencyLevels(Node* fragment);
void _normalizeLongmanPronunciationLayout(Node* fragment);
std::string _normalizeLongmanLegacyReferences(std::string_view source);
bool _isLongmanHiddenContentBlock(const Node* element);

// RoradeVoru private-font glyphs: U+E000-U+F8FF and U+FFFD.
bool containsRoradeVoruPrivateGlossMarker(std::string_view text);
std::string withoutRoradeVoruPrivateGlossMarkers(std::string_view text);
void _removeRoradeVoruPrivateGlossMarkers(Node* node);

// Oxford picture routines consulted by the sanitiser's walk.
bool _isOxfordFullsizeImage(const Node* element);
bool _isOxfordPrimaryThumbnail(Node* element);
bool _isOxfordThumbnailImage(Node* element);
bool _hasOxfordWordPicture(Node* scope);
bool _hasOxfordPrimaryThumbnail(Node* element);
Node* _closestOxfordImageScope(Node* element);
bool _isOxfordZoomControlImage(Node* image);
bool _isOxfordZoomControlElement(Node* element);
bool _shouldSuppressOxfordImage(Node* image);
std::optional<std::string> _pairedOxfordExpandedImageResourceKey(Node* image,
                                                                 std::string_view ownKey);
std::optional<std::string> _firstOxfordBigPicResourceKey(Node* element);
void _linkFollowingOxfordThumbnailToFullsize(Node* image, std::string_view key);
void _removeOxfordImageCaptionNoiseAround(Node* element);
bool _isOxfordImageGroupNoise(const Node* node);
// "^ox3ksym_([abc][12])$", exact case: the captured level, or none.
std::optional<std::string> oxfordLevelOfClass(std::string_view token);

}  // namespace korvale::app
