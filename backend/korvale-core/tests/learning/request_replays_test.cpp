#include "learning/request_replays.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

class RequestReplaysTest : public testing::LearningDatabaseTest {};

TEST_F(RequestReplaysTest, ReplayIsAnsweredFromTheOutboxAndRefusesAnUnreadableResponse) {
  auto item = collected("apple");
  const std::string id = ids::new_uuid_v7();
  ASSERT_TRUE(
      db().exec("INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, "
                "operation, client_request_id, payload_json, response_json, state, "
                "attempt_count, created_at_ms) SELECT '" +
                ids::new_uuid_v7() + "', 'LEARNING_ITEM', '" + item.id +
                "', 'X', 'COLLECT_LEARNING_ITEM', '" + id +
                "', '{}', response_json, 'PENDING', 0, 1 FROM request_replays"));
  auto replay = repository::find_request_replay(db(), "COLLECT_LEARNING_ITEM", id);
  ASSERT_TRUE(replay && *replay);
  EXPECT_EQ((*replay)->id, item.id);

  ASSERT_TRUE(
      db().exec("UPDATE sync_outbox SET response_json = response_json || ' x' "
                "WHERE client_request_id = '" +
                id + "'"));
  auto broken = repository::find_request_replay(db(), "COLLECT_LEARNING_ITEM", id);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "读取幂等响应失败");
}

}  // namespace
}  // namespace korvale::learning
