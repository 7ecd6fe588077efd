#include "sync/codec/canonical_json.hpp"

#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"

namespace korvale::sync::codec {
namespace {

// What the payload check must answer: the value's canonical text compared with the input.
PayloadForm reference(std::string_view text) {
  auto value = korvale::codec::parse_json(text);
  if (!value) return PayloadForm::NotJson;
  return korvale::codec::write_json(*value) == text ? PayloadForm::Canonical
                                                    : PayloadForm::NonCanonical;
}

TEST(CanonicalPayload, AgreesWithParsingAndWritingAgain) {
  const std::string_view texts[] = {
      "0",
      "-1",
      "1",
      "-0",
      "01",
      "1.0",
      "100.0",
      "100",
      "1e2",
      "0.5",
      "0.50",
      "1.5e-7",
      "1.5E-7",
      "0.00000015",
      "1e+16",
      "1e16",
      "1000000000000000.0",
      "0.00001",
      "1e-400",
      "1e400",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "true",
      "false",
      "null",
      "nul",
      "\"\"",
      "\"a\"",
      "\"\\u0041\"",
      "\"\\u001f\"",
      "\"\\u001F\"",
      "\"\\u0008\"",
      "\"\\b\"",
      "\"\\/\"",
      "\"/\"",
      "\"\x7f\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\\ud83d\\ude00\"",
      "\"\t\"",
      "[]",
      "{}",
      "[1,2]",
      "[1, 2]",
      " 1",
      "1 ",
      "1\n",
      "{\"a\":1}",
      "{\"b\":1,\"a\":2}",
      "{\"a\":1,\"a\":1}",
      "{\"a\":1,\"b\":{\"d\":[],\"c\":null}}",
      "{\"\\n\":1,\"a\":2}",
      "{\"a\":2,\"\\n\":1}",
      "{\"\":0,\"a\":[{}]}",
      "[1,]",
      "{",
      "",
      "{\"a\"\t:1}",
      "[\"\xe4\xb8\xad\"]",
      "1.7976931348623157e+308",
      "5e-324",
      "123456789012345678.0",
      "1.2345678901234567e+17",
  };
  for (const auto text : texts) {
    EXPECT_EQ(classify_payload(text), reference(text)) << text;
    if (scan_is_canonical(text)) {
      EXPECT_EQ(reference(text), PayloadForm::Canonical) << text;
    }
  }
}

TEST(CanonicalPayload, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  EXPECT_EQ(classify_payload(nested(127)), PayloadForm::Canonical);
  EXPECT_EQ(classify_payload(nested(128)), PayloadForm::NotJson);
}

TEST(CanonicalPayload, RewritesAnyJsonSpelling) {
  EXPECT_EQ(*canonical_payload("{ \"b\" : [1.50, 1e2], \"a\" : \"\\u0041\" }\n"),
            R"({"a":"A","b":[1.5,100.0]})");
  EXPECT_EQ(*canonical_payload(R"({"a":1})"), R"({"a":1})");
  EXPECT_FALSE(canonical_payload("{\"a\":1} x"));
  EXPECT_FALSE(canonical_payload(""));
}

}  // namespace
}  // namespace korvale::sync::codec
