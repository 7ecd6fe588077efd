// A workspace opened through the library's exports on a learning database in a temp folder, and
// the requests the tests send to it, encoded by hand from the wire tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_client.hpp"
#include "function_ids.hpp"
#include "ids/uuid.hpp"
#include "temp_dir.hpp"
#include "wire_records.hpp"

namespace korvale::bridge::testing {

// 2025-06-15 00:00:00 UTC, a learning day start; the tests' clock stands a little after it.
inline constexpr int64_t kDayStartMs = 1'749'945'600'000;
inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kNowMs = kDayStartMs + 9 * 3'600'000;

inline std::string new_request_id() {
  return ids::new_uuid_v7();
}

// CollectLearningItemRequestDto of a bare target: no entry, occurrence, examples, meaning or tags.
inline WireBytes collect_request(const std::string& request_id, int32_t kind,
                                 const std::string& text, const std::vector<int32_t>& review_kinds,
                                 int64_t at_ms = kNowMs) {
  WireBytes bytes;
  bytes.text(request_id)
      .i32(kind)
      .text(text)
      .text("en")
      .absent()
      .absent()
      .i32(0)
      .absent()
      .i32(0)
      .u32(1)
      .i32(static_cast<int32_t>(review_kinds.size()));
  for (auto review_kind : review_kinds) bytes.i32(review_kind);
  return bytes.i64(at_ms);
}

// A call the store refuses as an invalid argument: its message and the field it names.
struct InvalidCall {
  const char* name;
  int32_t function;
  WireBytes arguments;
  const char* message;
  const char* field;
};

class OpenWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_bridge());
    auto id = open_workspace(dir_.file("korvale.db"));
    ASSERT_TRUE(id);
    handle_ = *id;
  }
  void TearDown() override {
    if (handle_ == 0) return;
    call_on(handle_, fn::kCloseWorkspace, WireBytes());
    bridge().handle_release(handle_);
  }

  template <class T, class Read>
  Answer<T> ask(int32_t function_id, const WireBytes& arguments, Read read) {
    return read_answer<T>(call_on(handle_, function_id, arguments), read);
  }

  // The value of a call that must succeed.
  template <class T, class Read>
  T must(int32_t function_id, const WireBytes& arguments, Read read) {
    return expect_value<T>(function_id, call_on(handle_, function_id, arguments), read);
  }

  // The ApiError of a call that must fail.
  ApiErrorReply refused(int32_t function_id, const WireBytes& arguments) {
    return expect_api_error(function_id, call_on(handle_, function_id, arguments));
  }

  void expect_invalid(const InvalidCall& c) {
    const auto error = refused(c.function, c.arguments);
    EXPECT_EQ(error.code, "INVALID_ARGUMENT") << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_EQ(error.details, std::string(R"({"field":")") + c.field + "\"}") << c.name;
    EXPECT_FALSE(error.retryable) << c.name;
  }

  // The fault text of a call that must be refused at decoding.
  std::string faulted(int32_t function_id, const WireBytes& arguments) {
    const auto reply = call_on(handle_, function_id, arguments);
    WireCursor cursor(reply);
    if (cursor.u8() != 3) {
      ADD_FAILURE() << "function " << function_id << " answered action " << int(reply.at(0));
      return {};
    }
    return cursor.text();
  }

  ItemRecord collect_word(const std::string& word, std::vector<int32_t> kinds = {0, 3}) {
    return must<ItemRecord>(fn::kCollectLearningItem,
                            collect_request(new_request_id(), 0, word, kinds), read_item);
  }

  korvale::testing::TempDir dir_;
  uint64_t handle_ = 0;
};

}  // namespace korvale::bridge::testing
