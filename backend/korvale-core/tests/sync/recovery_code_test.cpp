#include "sync/crypto/recovery_code.hpp"

#include <gtest/gtest.h>

#include "sync/crypto/secret_memory.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync::recovery_code {
namespace {

using sync::testing::counting_key;
using sync::testing::uuid;

const ids::UuidBytes kWorkspace = uuid("0190a000-0000-7000-8000-000000000001");
constexpr std::string_view kKnownCode =
    "se1qyqepgqqqqq8qqyqqqqqqqqqqqqsqqgzqvzq2ps8pqys5zcvp58q7yq3zgf3g9gkzuvpjxsmrsw3u8c4w8ce5";

std::string payload_code(std::vector<uint8_t> payload, Checksum variant = Checksum::Bech32m,
                         std::string_view hrp = "se") {
  return encode_bech32(hrp, payload, variant);
}

std::vector<uint8_t> known_payload() {
  std::vector<uint8_t> payload{1};
  payload.insert(payload.end(), kWorkspace.begin(), kWorkspace.end());
  const auto key = counting_key();
  payload.insert(payload.end(), key.begin(), key.end());
  return payload;
}

TEST(RecoveryCode, EncodesTheKnownAnswer) {
  auto code = encode(kWorkspace, counting_key());
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, kKnownCode);
  EXPECT_EQ(code->size(), 88u);
  crypto::wipe_and_release(*code);
  EXPECT_TRUE(code->empty());
}

TEST(RecoveryCode, ParsesBackTheWorkspaceAndTheKey) {
  auto contents = parse(kKnownCode);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->workspace_id, kWorkspace);
  EXPECT_EQ(contents->root_key, counting_key());

  crypto::RootKey key{};
  for (auto& b : key) b = 0xEE;
  const auto other_workspace = uuid("01900000-1111-7222-8333-444455556666");
  auto code = encode(other_workspace, key);
  ASSERT_TRUE(code);
  EXPECT_TRUE(code->starts_with("se1"));
  auto back = parse(*code);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->workspace_id, other_workspace);
  EXPECT_EQ(back->root_key, key);
}

TEST(RecoveryCode, RefusesEveryOtherSpelling) {
  std::string upper(kKnownCode);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string changed(kKnownCode);
  changed[20] = changed[20] == 'q' ? 'p' : 'q';
  auto short_payload = known_payload();
  short_payload.pop_back();
  auto long_payload = known_payload();
  long_payload.push_back(0);
  auto version_two = known_payload();
  version_two[0] = 2;
  const auto twin = payload_code(known_payload(), Checksum::Bech32);
  ASSERT_TRUE(twin.ends_with("3u8cqjh5uk")) << twin;

  const std::pair<const char*, std::string> cases[] = {
      {"upper case", upper},
      {"leading blank", " " + std::string(kKnownCode)},
      {"trailing blank", std::string(kKnownCode) + " "},
      {"other human-readable part", payload_code(known_payload(), Checksum::Bech32m, "sf")},
      {"one character changed", changed},
      {"bech32 checksum", twin},
      {"longer than 256 bytes", std::string(kKnownCode) + std::string(200, 'q')},
      {"48-byte payload", payload_code(short_payload)},
      {"50-byte payload", payload_code(long_payload)},
      {"version 2", payload_code(version_two)},
      {"no separator", "seqqqqqq"},
      {"short data", "se1qqqqq"},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    auto result = parse(text);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), kInvalidRecoveryCode) << name;
  }
}

TEST(RecoveryCode, RefusesNonZeroPaddingBits) {
  // The same 79 symbols with the last one's three padding bits set, and a valid checksum: it
  // decodes to the same payload but does not re-encode to itself.
  std::string code(kKnownCode);
  const std::string_view alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  const size_t last_data = code.size() - 7;
  const auto value = alphabet.find(code[last_data]);
  code[last_data] = alphabet[value | 0x07];
  // Recompute a Bech32m checksum for the altered data part.
  std::vector<uint8_t> symbols;
  for (size_t i = 3; i < code.size() - 6; ++i) {
    symbols.push_back(static_cast<uint8_t>(alphabet.find(code[i])));
  }
  std::vector<uint8_t> values{3, 3, 0, 19, 5};  // "se" expanded
  values.insert(values.end(), symbols.begin(), symbols.end());
  values.insert(values.end(), 6, 0);
  uint32_t checksum = 1;
  const uint32_t generator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  for (const uint8_t v : values) {
    const uint32_t top = checksum >> 25;
    checksum = ((checksum & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) checksum ^= generator[i];
    }
  }
  checksum ^= 0x2bc830a3;
  for (size_t i = 0; i < 6; ++i) {
    code[code.size() - 6 + i] = alphabet[(checksum >> (5 * (5 - i))) & 31];
  }
  ASSERT_NE(code, kKnownCode);
  auto result = parse(code);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kInvalidRecoveryCode);
}

}  // namespace
}  // namespace korvale::sync::recovery_code
