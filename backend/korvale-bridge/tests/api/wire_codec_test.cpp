#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codec_checks.hpp"
#include "wire/codec.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge {
namespace {

using testing::decoded;
using testing::encoded;
using testing::WireBytes;

enum class Colour : uint8_t { Red, Green, Blue };

struct Sample {
  std::string name;
  std::optional<uint64_t> count;
  std::vector<int32_t> values;
  Colour colour = Colour::Red;
  bool flag = false;
};

}  // namespace

template <>
struct wire::Enumeration<Colour> {
  static constexpr std::string_view name = "ColourDto";
  static constexpr uint32_t count = 3;
};
template <>
struct wire::Record<Sample> {
  static constexpr auto fields =
      std::tuple{&Sample::name, &Sample::count, &Sample::values, &Sample::colour, &Sample::flag};
};

namespace {

TEST(WireCodec, EncodesEachWireTypeByteExactly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> actual;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"empty text", encoded(std::string()), {0, 0, 0, 0}},
      {"text abc", encoded(std::string("abc")), {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"absent optional", encoded(std::optional<int64_t>()), {0}},
      {"present int64 1", encoded(std::optional<int64_t>(1)), {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"bool", encoded(true), {1}},
      {"negative int32", encoded(int32_t{-2}), {0xFE, 0xFF, 0xFF, 0xFF}},
      {"uint64", encoded(uint64_t{0x0102030405060708}), {8, 7, 6, 5, 4, 3, 2, 1}},
      {"float64 1.5", encoded(1.5), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"bytes", encoded(wire::Bytes{9, 8}), {2, 0, 0, 0, 9, 8}},
      {"list of texts",
       encoded(std::vector<std::string>{"a", ""}),
       {2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
      {"enumeration", encoded(Colour::Blue), {2, 0, 0, 0}},
      {"record",
       encoded(Sample{"x", std::nullopt, {7}, Colour::Green, true}),
       {1, 0, 0, 0, 'x', 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(WireCodec, DecodesWhatItEncodes) {
  const Sample sample{"名字", 42, {1, -1, std::numeric_limits<int32_t>::min()}, Colour::Blue, true};
  size_t consumed = 0;
  const auto bytes = encoded(sample);
  const auto back = decoded<Sample>(bytes, &consumed);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back.name, sample.name);
  EXPECT_EQ(back.count, sample.count);
  EXPECT_EQ(back.values, sample.values);
  EXPECT_EQ(back.colour, Colour::Blue);
  EXPECT_TRUE(back.flag);
}

TEST(WireCodec, TuplesAreTheirElementsInOrder) {
  using Arguments = std::tuple<std::string, uint32_t, std::optional<std::string>>;
  const auto bytes = WireBytes().text("q").u32(40).absent().bytes();
  size_t consumed = 0;
  EXPECT_EQ(decoded<Arguments>(bytes, &consumed), Arguments("q", 40, std::nullopt));
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(encoded(Arguments("q", 40, std::nullopt)), bytes);
  EXPECT_EQ(wire::minimum_size<Arguments>(), 9u);
}

TEST(WireCodec, AnyNonZeroBoolByteIsTrue) {
  EXPECT_TRUE(decoded<bool>({2}));
  EXPECT_TRUE(decoded<bool>({0xFF}));
  EXPECT_FALSE(decoded<bool>({0}));
  EXPECT_EQ(decoded<std::optional<int32_t>>({7, 5, 0, 0, 0}), 5);
}

TEST(WireCodec, ListsOfNumbersAreReadWithoutAlignment) {
  // One byte first, so the list and its values start at odd positions.
  const auto bytes = WireBytes().u8(1).i32(3).i32(10).i32(-20).i32(30).bytes();
  wire::Reader reader(bytes.data(), bytes.size());
  EXPECT_TRUE(reader.read_bool());
  EXPECT_EQ(wire::decode<std::vector<int32_t>>(reader), (std::vector<int32_t>{10, -20, 30}));
  EXPECT_EQ(reader.position(), bytes.size());
}

struct Refusal {
  const char* name;
  std::vector<uint8_t> bytes;
  std::function<void(wire::Reader&)> read;
  const char* fault;  // the start of the fault text
};

class WireRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(WireRefusal, RaisesAFault) {
  const auto& c = GetParam();
  wire::Reader reader(c.bytes.data(), c.bytes.size());
  try {
    c.read(reader);
    FAIL() << c.name << ": no fault";
  } catch (const wire::Fault& fault) {
    EXPECT_EQ(std::string(fault.what()).rfind(c.fault, 0), 0u) << c.name << ": " << fault.what();
  }
}

template <class T>
std::function<void(wire::Reader&)> read_as() {
  return [](wire::Reader& reader) { (void)wire::decode<T>(reader); };
}

INSTANTIATE_TEST_SUITE_P(
    Codec, WireRefusal,
    ::testing::Values(
        Refusal{
            "int32 with three bytes", {1, 2, 3}, read_as<int32_t>(), "argument buffer too short"},
        Refusal{"uint64 with seven bytes",
                {1, 2, 3, 4, 5, 6, 7},
                read_as<uint64_t>(),
                "argument buffer too short"},
        Refusal{"text longer than the buffer", WireBytes().i32(4).u8('a').bytes(),
                read_as<std::string>(), "argument buffer too short"},
        Refusal{"text that is not UTF-8", WireBytes().i32(1).u8(0xFF).bytes(),
                read_as<std::string>(), "text at position 4 is not valid UTF-8"},
        Refusal{"UTF-8 encoded surrogate", WireBytes().i32(3).u8(0xED).u8(0xA0).u8(0x80).bytes(),
                read_as<std::string>(), "text at position 4 is not valid UTF-8"},
        Refusal{"negative text length", WireBytes().i32(-1).bytes(), read_as<std::string>(),
                "negative text length -1"},
        Refusal{"negative byte count", WireBytes().i32(-5).bytes(), read_as<wire::Bytes>(),
                "negative byte list length -5"},
        Refusal{"negative list count", WireBytes().i32(-1).bytes(),
                read_as<std::vector<std::string>>(), "negative list length -1"},
        Refusal{"count beyond the remaining bytes", WireBytes().i32(2).i32(1).bytes(),
                read_as<std::vector<int32_t>>(), "list of 2 items"},
        Refusal{"huge count", WireBytes().i32(INT32_MAX).bytes(),
                read_as<std::vector<std::string>>(), "list of 2147483647 items"},
        Refusal{"variant index past the end", WireBytes().i32(3).bytes(), read_as<Colour>(),
                "internal error: entered unreachable code: Invalid variant for ColourDto: 3"},
        Refusal{"negative variant index", WireBytes().i32(-1).bytes(), read_as<Colour>(),
                "internal error: entered unreachable code: Invalid variant for ColourDto: -1"},
        Refusal{"record cut inside", WireBytes().text("x").u8(1).u32(5).bytes(), read_as<Sample>(),
                "argument buffer too short"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (auto& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace korvale::bridge
