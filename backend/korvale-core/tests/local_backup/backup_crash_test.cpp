#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixture.hpp"
#include "local_backup/backup_export.hpp"
#include "local_backup/backup_inspection.hpp"

namespace korvale::local_backup {
namespace {

using testing::BackupFolders;
using testing::kKey;

// An exporter killed at each stage leaves its staging folder and, until the link, nothing under
// the output name; once linked, the output is the complete, verified backup.
TEST(BackupCrash, KilledExporterNeverLeavesAPartialOutput) {
  const ExportStage stages[] = {ExportStage::StagingCreated, ExportStage::SourceCopied,
                                ExportStage::FilesWritten,   ExportStage::Flushed,
                                ExportStage::Verified,       ExportStage::Linked};
  for (const auto stage : stages) {
    BackupFolders folders;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)export_backup(folders.roots(), "{}", folders.output(), kKey, [&](ExportStage at) {
        if (at == stage) ::kill(::getpid(), SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(stage);

    const auto entries = folders.out_entries();
    const bool linked = stage == ExportStage::Linked;
    ASSERT_EQ(entries.size(), linked ? 2u : 1u) << int(stage);
    EXPECT_TRUE(entries.front().starts_with(".korvale-backup-")) << int(stage);
    if (linked) {
      EXPECT_EQ(entries.back(), "backup.kvbak");
      EXPECT_TRUE(read_backup(folders.output(), kKey));
    }
  }
}

}  // namespace
}  // namespace korvale::local_backup
