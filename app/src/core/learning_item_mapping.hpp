// Conversions between the call interface's learning records and the application's.
#pragma once

#include "core/dto/learning_dto.hpp"
#include "wire/learning.hpp"

namespace korvale::app::core {

PreparedStudyExampleDto mapStudyExample(const bridge::StudyExampleDto& example);
ChoiceNeighborDto mapChoiceNeighbor(const bridge::ChoiceNeighborDto& neighbor);
// An example to store with a collected item: its texts trimmed, absent when empty.
bridge::PreparedStudyExampleDto bridgePreparedStudyExample(const PreparedStudyExampleDto& example);
LearningItemDto mapLearningItem(const bridge::LearningItemDto& item);

inline std::string toStd(const QString& text) {
  return text.toStdString();
}
inline QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}
std::optional<std::string> toStd(const std::optional<QString>& text);
std::optional<QString> fromStd(const std::optional<std::string>& text);
std::vector<std::string> toStd(const QStringList& texts);
QStringList fromStd(const std::vector<std::string>& texts);

}  // namespace korvale::app::core
