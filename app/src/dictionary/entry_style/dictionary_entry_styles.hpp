// The look of dictionary entries: for every element of a sanitised entry, the CSS declarations
// that the application's style mapping gives it (an ordered rule list over tags, classes,
// ancestors and attributes), scaled to the user's text settings. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "html_document.hpp"

namespace korvale::app {

// An opaque RGB colour, 0xRRGGBB.
struct EntryColor {
  uint32_t rgb = 0;
  bool operator==(const EntryColor&) const = default;
};

// The Material 3 colour roles the mapping reads, and the theme's brightness.
struct EntryColorScheme {
  bool dark = false;
  EntryColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  EntryColor tertiary, tertiaryContainer, onTertiaryContainer;
  EntryColor error, errorContainer, onErrorContainer;
  EntryColor surface, onSurface, onSurfaceVariant, outlineVariant;
  EntryColor surfaceContainerLow, surfaceContainerHigh, surfaceContainerHighest;

  // The baseline Material 3 schemes (seed #6750A4), for tests and for callers without a theme.
  static EntryColorScheme baselineLight();
  static EntryColorScheme baselineDark();
};

using CssDeclarations = std::vector<std::pair<std::string, std::string>>;

// None when no rule applies; otherwise the declarations in the order first set.
std::optional<CssDeclarations> dictionaryStylesForElement(const html::Node* element,
                                                          const EntryColorScheme& scheme,
                                                          double fontScale, double lineHeightScale);

// Writes the mapping into the tree as each element's inline style, after the element's own
// (sanitised) declarations so that the mapping wins. `extra` may append declarations of the
// caller's own (the find highlight) to those of the mapping.
void writeDictionaryEntryStyles(
    html::Node* root, const EntryColorScheme& scheme, double fontScale, double lineHeightScale,
    const std::function<void(const html::Node*, CssDeclarations&)>& extra = {});

// "#" followed by the colour's six lower-case hexadecimal digits.
std::string _readerCssColor(EntryColor color);
// Per-channel linear interpolation from a toward b by t.
EntryColor blendEntryColors(EntryColor a, EntryColor b, double t);
// x with three decimals, trailing zeros and a trailing point removed.
std::string _compactCssNumber(double x);
// Declarations written as one inline style: "name: value; name: value".
std::string cssDeclarationText(const CssDeclarations& declarations);

}  // namespace korvale::app
