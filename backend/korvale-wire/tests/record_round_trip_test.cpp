// Includes nothing but the wire library, so it also proves that the library builds on its own
// (no stores, no SQLite). Every record of every declared call goes through the codec and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "wire/api_error.hpp"
#include "wire/calls.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {
namespace {

// Fills every field of a value with distinct data. `full` sets every optional and gives every
// list two items; otherwise optionals are absent and lists empty.
struct Sampler {
  bool full = true;
  uint32_t seed = 0;

  template <class T>
  T make() {
    ++seed;
    if constexpr (std::is_same_v<T, bool>) {
      return seed % 2 == 0;
    } else if constexpr (std::is_floating_point_v<T>) {
      return seed + 0.25;
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(0x0102030405060708ULL * seed);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "词" + std::to_string(seed);
    } else if constexpr (std::is_same_v<T, wire::Bytes>) {
      return full ? wire::Bytes{static_cast<uint8_t>(seed), 0xFF, 0} : wire::Bytes{};
    } else if constexpr (wire::is_optional_v<T>) {
      if (!full) return std::nullopt;
      return T(make<typename T::value_type>());
    } else if constexpr (wire::is_list_v<T>) {
      T items;
      if (full) {
        items.push_back(make<typename T::value_type>());
        items.push_back(make<typename T::value_type>());
      }
      return items;
    } else if constexpr (wire::is_tuple_v<T>) {
      return std::apply([&](auto... none) { return T{make<decltype(none)>()...}; }, T{});
    } else if constexpr (wire::EnumerationType<T>) {
      return static_cast<T>(seed % wire::Enumeration<T>::count);
    } else if constexpr (wire::UnionType<T>) {
      return variant<T>(seed % std::variant_size_v<T>,
                        std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
      T value{};
      std::apply([&](auto... members) { ((value.*members = make_member(value.*members)), ...); },
                 wire::Record<T>::fields);
      return value;
    }
  }

  template <class Member>
  Member make_member(const Member&) {
    return make<Member>();
  }

  template <class V, size_t... I>
  V variant(size_t index, std::index_sequence<I...>) {
    V value;
    ((index == I ? (value = V(std::in_place_index<I>, make<std::variant_alternative_t<I, V>>()), 0)
                 : 0),
     ...);
    return value;
  }
};

std::vector<uint8_t> bytes_of(wire::Writer& writer) {
  auto block = writer.take();
  std::vector<uint8_t> bytes(block.data, block.data + block.size);
  std::free(block.data);
  return bytes;
}

template <class T>
void expect_round_trip(std::string_view what, bool full) {
  Sampler sampler{full};
  const T value = sampler.make<T>();
  wire::Writer writer;
  wire::encode(writer, value);
  const auto bytes = bytes_of(writer);
  EXPECT_GE(bytes.size(), wire::minimum_size<T>()) << what;

  wire::Reader reader(bytes.data(), bytes.size());
  const T decoded = wire::decode<T>(reader);
  EXPECT_EQ(reader.position(), bytes.size()) << what << ": every byte is read";
  EXPECT_TRUE(decoded == value) << what;

  wire::Writer again;
  wire::encode(again, decoded);
  EXPECT_EQ(bytes_of(again), bytes) << what << ": encodes to the same bytes";
}

template <class Call>
void expect_call_round_trips(bool full) {
  expect_round_trip<typename Call::Arguments>(Call::name, full);
  if constexpr (!std::is_void_v<typename Call::Reply>) {
    expect_round_trip<typename Call::Reply>(Call::name, full);
  }
}

template <class... Calls>
void expect_all_round_trip(CallList<Calls...>, bool full) {
  (expect_call_round_trips<Calls>(full), ...);
}

TEST(WireRecords, EveryRecordOfEveryCallRoundTrips) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "optionals present, lists of two" : "optionals absent, lists empty");
    expect_all_round_trip(AllCalls{}, full);
    expect_round_trip<ApiError>("ApiError", full);
  }
}

TEST(WireRecords, ImportRequestNestsItsInputInPlace) {
  static_assert(wire::same_wire_shape<DictionaryImportRequestDto, std::tuple<std::string, bool>>);
  static_assert(!wire::same_wire_shape<DictionaryImportRequestDto, std::tuple<bool, std::string>>);
  static_assert(wire::same_wire_shape<std::tuple<int64_t>, std::tuple<uint64_t>>);
  static_assert(!wire::same_wire_shape<std::tuple<int64_t>, std::tuple<double>>);
  static_assert(!wire::same_wire_shape<ReviewRatingDto, ReviewQueueOrderDto>);
  SUCCEED();
}

struct UnionCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string fault;  // empty: decodes
};

class CollectTargetDecoding : public ::testing::TestWithParam<UnionCase> {};

TEST_P(CollectTargetDecoding, ReadsTheTagThenTheVariantsFields) {
  const auto& c = GetParam();
  wire::Reader reader(c.bytes.data(), c.bytes.size());
  try {
    const auto target = wire::decode<CollectTargetDto>(reader);
    EXPECT_TRUE(c.fault.empty()) << c.name;
    EXPECT_EQ(reader.position(), c.bytes.size()) << c.name;
    EXPECT_EQ(target.index(), static_cast<size_t>(c.bytes[0])) << c.name;
  } catch (const wire::Fault& fault) {
    EXPECT_EQ(fault.what(), c.fault) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, CollectTargetDecoding,
    ::testing::Values(
        UnionCase{"word", {0, 0, 0, 0, 1, 0, 0, 0, 'a', 2, 0, 0, 0, 'e', 'n'}, ""},
        UnionCase{"sentence", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        UnionCase{"tag 3", {3, 0, 0, 0}, "not implemented: no variant 3 of CollectTargetDto"},
        UnionCase{"negative tag",
                  {0xFF, 0xFF, 0xFF, 0xFF},
                  "not implemented: no variant -1 of CollectTargetDto"}));

TEST(WireRecords, RefusesAnEnumerationIndexWithoutAVariant) {
  const std::vector<uint8_t> bytes{8, 0, 0, 0};
  wire::Reader reader(bytes.data(), bytes.size());
  try {
    (void)wire::decode<ReviewKindDto>(reader);
    ADD_FAILURE() << "index 8 decoded";
  } catch (const wire::Fault& fault) {
    EXPECT_STREQ(fault.what(),
                 "internal error: entered unreachable code: Invalid variant for ReviewKindDto: 8");
  }
}

TEST(WireCalls, IdsFollowTheByteOrderOfTheNames) {
  EXPECT_EQ(kFunctionNames.size(), 109u);
  EXPECT_EQ(function_id<calls::ApplyPendingSyncDomainEvents>(), 1);
  EXPECT_EQ(function_id<calls::DenoiseEchoPcm48k>(), 10);
  EXPECT_EQ(function_id<calls::UpsertDictionaryGroup>(), 109);
  EXPECT_EQ(calls::GetReviewPreferences::module, "learning");
  EXPECT_TRUE(calls::GetReviewPreferences::takes_handle);
  EXPECT_FALSE(calls::OpenWorkspace::takes_handle);
}

}  // namespace
}  // namespace korvale::bridge
