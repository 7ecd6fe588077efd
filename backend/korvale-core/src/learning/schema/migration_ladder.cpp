// The order of the schema steps: which numbered step reaches which version, and the steps every
// open repeats.
#include <array>

#include "learning/duplicate_merge.hpp"
#include "learning/schema/migrations.hpp"

namespace korvale::learning::schema {
namespace {

struct NumberedStep {
  int64_t target_version;
  Status (*run)(db::Connection&);
};

// There is no version 24: a database at 23 or 24 goes on with the step to 25.
constexpr std::array kNumberedSteps = {
    NumberedStep{6, repository::migrate_v6},   NumberedStep{7, repository::migrate_v7},
    NumberedStep{8, repository::migrate_v8},   NumberedStep{9, repository::migrate_v9},
    NumberedStep{10, repository::migrate_v10}, NumberedStep{11, repository::migrate_v11},
    NumberedStep{12, repository::migrate_v12}, NumberedStep{13, repository::migrate_v13},
    NumberedStep{14, repository::migrate_v14}, NumberedStep{15, repository::migrate_v15},
    NumberedStep{16, repository::migrate_v16}, NumberedStep{17, repository::migrate_v17},
    NumberedStep{18, repository::migrate_v18}, NumberedStep{19, repository::migrate_v19},
    NumberedStep{20, repository::migrate_v20}, NumberedStep{21, repository::migrate_v21},
    NumberedStep{22, repository::migrate_v22}, NumberedStep{23, repository::migrate_v23},
    NumberedStep{25, repository::migrate_v25}, NumberedStep{26, migrate_recording_revision},
    NumberedStep{27, migrate_wordbook_index},  NumberedStep{28, migrate_study_day},
};

}  // namespace

Status run_numbered_steps(db::Connection& connection, int64_t stored_version,
                          int64_t target_version) {
  for (const auto& step : kNumberedSteps) {
    if (step.target_version <= stored_version || step.target_version > target_version) continue;
    if (auto done = step.run(connection); !done) return done;
  }
  return {};
}

Status run_repeated_steps(db::Connection& connection) {
  if (auto done = run_hot_path_indexes(connection); !done) return done;
  if (auto done = repository::migrate_cue_manifest_hash(connection); !done) return done;
  if (auto done = repository::ensure_sync_domain_tables(connection); !done) return done;
  return ensure_library_file_observations(connection);
}

Status create_current_schema(db::Connection& connection) {
  if (auto done = run_base_schema(connection); !done) return done;
  if (auto done = ensure_wordbook_column(connection); !done) return done;
  if (auto done = run_numbered_steps(connection, kBaseVersion, kSupportedVersion); !done) {
    return done;
  }
  return run_repeated_steps(connection);
}

}  // namespace korvale::learning::schema
