// Arbitrary text as an incoming app link and as selected text: the readers must never crash,
// and every accepted value must satisfy the look-up value rules and survive a link round trip.
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "dictionary/external_lookup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvale::app;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto value = parseExternalLookupValue(text)) {
    if (normalizeExternalLookupValue(*value) != *value) __builtin_trap();
    if (parseExternalLookupValue(buildExternalLookupLink(*value)) != *value) __builtin_trap();
  }
  if (const auto query = normalizeDictionaryQuickLookupText(text)) {
    if (query->isEmpty() || query->toUcs4().size() > 160) __builtin_trap();
  }
  ExternalLookupRequestRouter router;
  const auto request = router.route(text);
  if (request && request->id != 1) __builtin_trap();
  return 0;
}
