#include "error/core_error.hpp"

#include <gtest/gtest.h>

namespace korvale {
namespace {

TEST(CoreError, KindsMapToTheirCodeTexts) {
  const std::pair<ErrorKind, const char*> cases[] = {
      {ErrorKind::InvalidArgument, "INVALID_ARGUMENT"},
      {ErrorKind::DictionaryFileNotFound, "DICTIONARY_FILE_NOT_FOUND"},
      {ErrorKind::DictionaryFormatUnsupported, "DICTIONARY_FORMAT_UNSUPPORTED"},
      {ErrorKind::DictionaryParseFailed, "DICTIONARY_PARSE_FAILED"},
      {ErrorKind::DictionaryEncodingUnsupported, "DICTIONARY_ENCODING_UNSUPPORTED"},
      {ErrorKind::DictionaryNotImported, "DICTIONARY_NOT_IMPORTED"},
      {ErrorKind::DatabaseOpenFailed, "DATABASE_OPEN_FAILED"},
      {ErrorKind::DatabaseOperationFailed, "DATABASE_OPERATION_FAILED"},
      {ErrorKind::Internal, "INTERNAL"},
  };
  for (const auto& [kind, code] : cases) {
    EXPECT_EQ(code_text(kind), code);
    EXPECT_EQ(code_string(kind).dump(), std::string("\"") + code + "\"");
  }
}

TEST(CoreError, RevisionConflictListsDetailsInKeyOrder) {
  const auto error = CoreError::revision_conflict("LEARNING_ITEM", "abc", 3, 4);
  EXPECT_EQ(error.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(error.message, "数据已在其他操作中更新");
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.details.dump(),
            R"({"actualRevision":4,"entityId":"abc","entityType":"LEARNING_ITEM",)"
            R"("expectedRevision":3,"reason":"REVISION_CONFLICT"})");
}

TEST(CoreError, ConflictAndNotFoundCarryTheirReason) {
  const auto conflict = CoreError::client_request_id_conflict("id-1", "COLLECT_LEARNING_ITEM");
  EXPECT_EQ(conflict.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(conflict.details["reason"], "CLIENT_REQUEST_ID_CONFLICT");
  EXPECT_EQ(conflict.details["existingOperation"], "COLLECT_LEARNING_ITEM");

  const auto missing = CoreError::entity_not_found("REVIEW_CARD", "c1");
  EXPECT_EQ(missing.message, "找不到指定的学习数据");
  EXPECT_EQ(missing.details.dump(),
            R"({"entityId":"c1","entityType":"REVIEW_CARD","reason":"ENTITY_NOT_FOUND"})");
}

TEST(CoreError, WithDetailsReplacesTheWholeMap) {
  auto error = CoreError::entity_not_found("X", "1");
  error.retryable = true;
  auto replaced = std::move(error).with_details({{"field", "pageSize"}});
  EXPECT_EQ(replaced.details.dump(), R"({"field":"pageSize"})");
  EXPECT_EQ(replaced.message, "找不到指定的学习数据");
  EXPECT_TRUE(replaced.retryable);
  EXPECT_EQ(replaced.kind, ErrorKind::InvalidArgument);
}

}  // namespace
}  // namespace korvale
