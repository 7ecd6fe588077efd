// What a destination shows until its screens come: its name and a short note, keyed
// "app-destination-placeholder-" and the index. The dictionary destination also shows the look-up
// request it was handed, so that look-ups from outside arrive visibly.
#pragma once

#include <QWidget>
#include <optional>

#include "dictionary/external_lookup.hpp"

namespace korvale::app {

class ThemedLabel;

class DestinationPlaceholderPage final : public QWidget {
  Q_OBJECT
 public:
  explicit DestinationPlaceholderPage(int index, QWidget* parent = nullptr);

  void setLookupRequest(const std::optional<ExternalLookupRequest>& request);
  const std::optional<ExternalLookupRequest>& lookupRequest() const { return _request; }

 private:
  std::optional<ExternalLookupRequest> _request;
  ThemedLabel* _requestLabel = nullptr;
};

}  // namespace korvale::app
