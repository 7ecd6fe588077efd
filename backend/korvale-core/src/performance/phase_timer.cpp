#include "performance/phase_timer.hpp"

#include "logging/log.hpp"

namespace korvale::performance {

namespace {

bool always_logged(std::string_view operation) {
  return operation == "GetStudyQueue" || operation == "ApplySyncDomainEvents.apply";
}

}  // namespace

std::string phase_line(std::string_view operation, int64_t total_ms, const Phase* phases,
                       size_t count) {
  if (total_ms < kSlowOperationMs && !always_logged(operation)) return {};
  std::string line = "phases ";
  line += operation;
  line += " total=";
  line += std::to_string(total_ms);
  line += "ms";
  for (size_t i = 0; i < count; ++i) {
    line += ' ';
    line += phases[i].name;
    line += '=';
    line += std::to_string(phases[i].micros);
    line += "us";
  }
  return line;
}

void log_phase_line(const std::string& line) {
  logging::write(logging::Level::Info, kPhaseLogTarget, line);
}

}  // namespace korvale::performance
