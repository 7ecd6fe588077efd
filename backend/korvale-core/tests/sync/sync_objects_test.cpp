#include "sync/codec/sync_objects.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "segment_builder.hpp"
#include "sync/codec/cbor.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync::codec {
namespace {

using sync::testing::counting_key;
using sync::testing::from_hex;
using sync::testing::hex;
using sync::testing::uuid;

const Id16 kWorkspace = uuid("0190a000-0000-7000-8000-000000000001");
const Id16 kEpoch = uuid("0190a000-0000-7000-8000-000000000002");
const Id16 kDevice = uuid("0190a000-0000-7000-8000-000000000003");
const Id16 kSegment = uuid("0190a000-0000-7000-8000-000000000004");

// Raw CBOR, written item by item; `raw` allows forms our writer never produces.
class Cbor {
 public:
  Cbor& u(uint64_t value) {
    CborWriter(bytes_).unsigned_int(value);
    return *this;
  }
  Cbor& map(uint64_t entries) {
    CborWriter(bytes_).map_head(entries);
    return *this;
  }
  Cbor& array(uint64_t elements) {
    CborWriter(bytes_).array_head(elements);
    return *this;
  }
  Cbor& bytes(std::span<const uint8_t> value) {
    CborWriter(bytes_).byte_string(value);
    return *this;
  }
  Cbor& zeros(size_t count) { return bytes(std::vector<uint8_t>(count, 0)); }
  Cbor& text(std::string_view value) {
    CborWriter(bytes_).text_string(value);
    return *this;
  }
  Cbor& raw(std::string_view hex_bytes) {
    const auto more = from_hex(hex_bytes);
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Cbor& append(std::span<const uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  std::vector<uint8_t> done() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

SegmentHeader first_header() {
  SegmentHeader header;
  header.workspace_id = kWorkspace;
  header.epoch_id = kEpoch;
  header.device_id = kDevice;
  header.segment_id = kSegment;
  header.sequence_number = 1;
  header.created_at_ms = 1'700'000'000'000;
  header.event_count = 1;
  header.plaintext_size = 60;
  return header;
}

TEST(SegmentHeaderCodec, WritesTheKnownFirstSegmentHeader) {
  auto bytes = encode_segment_header(first_header());
  ASSERT_TRUE(bytes);
  const std::string expected =
      "aa000101"
      "50" +
      hex(kWorkspace) + "0250" + hex(kEpoch) + "0350" + hex(kDevice) + "0450" + hex(kSegment) +
      "0501"
      "06f6"
      "071b0000018bcfe56800"
      "0801"
      "09183c";
  EXPECT_EQ(bytes->size(), 94u);
  EXPECT_EQ(hex(*bytes), expected);
  auto back = decode_segment_header(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, first_header());
}

TEST(SyncObjects, EveryObjectDecodesAndEncodesToTheSameBytes) {
  auto header = first_header();
  header.sequence_number = 70'000;
  header.previous_hash = digest::blake3(std::string_view("parent"));
  header.created_at_ms = UINT64_MAX;
  header.event_count = 128;
  header.plaintext_size = 0xFFFFFFFF;
  auto header_bytes = encode_segment_header(header);
  ASSERT_TRUE(header_bytes);
  auto header_back = decode_segment_header(*header_bytes);
  ASSERT_TRUE(header_back);
  EXPECT_EQ(*encode_segment_header(*header_back), *header_bytes);

  std::vector<SyncEvent> events;
  for (int i = 0; i < 30; ++i) events.push_back(sync::testing::sample_event(i));
  events[3].payload_json = R"({"b":[1,-2,0.5,1e+16,"é\n",null,true,false]})";
  auto batch = encode_event_batch(events);
  ASSERT_TRUE(batch);
  EXPECT_EQ(hex(std::span(*batch).first(6)), "a2000101981e");
  auto events_back = decode_event_batch(*batch);
  ASSERT_TRUE(events_back);
  EXPECT_EQ(*events_back, events);

  SyncEnvelope envelope{*header_bytes, {}, std::vector<uint8_t>(40, 7)};
  auto envelope_bytes = encode_envelope(envelope);
  ASSERT_TRUE(envelope_bytes);
  EXPECT_EQ(hex(std::span(*envelope_bytes).first(4)), "a4000101");
  auto envelope_back = decode_envelope(*envelope_bytes, kSegmentEnvelopeLimit);
  ASSERT_TRUE(envelope_back);
  EXPECT_EQ(*encode_envelope(*envelope_back), *envelope_bytes);

  WorkspaceMarker marker{kWorkspace, kEpoch, digest::blake3(std::string_view("key"))};
  auto marker_bytes = encode_workspace_marker(marker);
  ASSERT_TRUE(marker_bytes);
  auto marker_back = decode_workspace_marker(*marker_bytes);
  ASSERT_TRUE(marker_back);
  EXPECT_EQ(marker_back->commitment, marker.commitment);
  auto marker_header = encode_marker_header(kWorkspace);
  ASSERT_TRUE(marker_header);
  EXPECT_EQ(hex(*marker_header),
            "a2000101"
            "50" +
                hex(kWorkspace));
  EXPECT_EQ(*decode_marker_header(*marker_header), kWorkspace);
}

// --- envelopes ------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  FailureCode code;
};

std::string case_name(const ::testing::TestParamInfo<DecodeCase>& info) {
  std::string name = info.param.name;
  for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

Cbor envelope_prefix() {
  return Cbor().map(4).u(0).u(1);
}

class EnvelopeDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EnvelopeDecoding, RefusesWithTheFieldsCode) {
  const auto& c = GetParam();
  auto result = decode_envelope(c.bytes(), kSegmentEnvelopeLimit);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.code);
}

std::vector<uint8_t> envelope_with(const std::function<void(Cbor&)>& tail) {
  Cbor cbor = envelope_prefix();
  tail(cbor);
  return cbor.done();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EnvelopeDecoding,
    ::testing::Values(
        DecodeCase{"empty", [] { return std::vector<uint8_t>{}; }, kEnvelopeSizeOutOfRange},
        DecodeCase{"over the limit",
                   [] { return std::vector<uint8_t>(kSegmentEnvelopeLimit + 1, 0xA4); },
                   kEnvelopeSizeOutOfRange},
        DecodeCase{"three entries", [] { return Cbor().map(3).u(0).u(1).done(); },
                   kInvalidEnvelopeMap},
        DecodeCase{"indefinite map", [] { return Cbor().raw("bf 00 01 ff").done(); },
                   kInvalidEnvelopeMap},
        DecodeCase{"an array", [] { return Cbor().array(4).done(); }, kInvalidEnvelopeMap},
        DecodeCase{"text key", [] { return Cbor().map(4).text("0").u(1).done(); },
                   kInvalidFieldKey},
        DecodeCase{"key above 8 bits", [] { return Cbor().map(4).u(256).u(1).done(); },
                   kInvalidFieldKey},
        DecodeCase{"keys 0, 2, 1", [] { return envelope_with([](Cbor& c) { c.u(2).zeros(24); }); },
                   kUnknownOrDuplicateField},
        DecodeCase{"key 0 twice", [] { return envelope_with([](Cbor& c) { c.u(0).u(1); }); },
                   kUnknownOrDuplicateField},
        DecodeCase{"version 2", [] { return Cbor().map(4).u(0).u(2).done(); },
                   kUnsupportedProtocolVersion},
        DecodeCase{"version 256", [] { return Cbor().map(4).u(0).raw("19 01 00").done(); },
                   kInvalidProtocolVersion},
        DecodeCase{"version as text", [] { return Cbor().map(4).u(0).text("1").done(); },
                   kInvalidProtocolVersion},
        DecodeCase{"empty header", [] { return envelope_with([](Cbor& c) { c.u(1).bytes({}); }); },
                   kInvalidEnvelopeHeader},
        DecodeCase{"header of 513 bytes",
                   [] { return envelope_with([](Cbor& c) { c.u(1).zeros(513); }); },
                   kInvalidEnvelopeHeader},
        DecodeCase{"header as text",
                   [] { return envelope_with([](Cbor& c) { c.u(1).text("h"); }); },
                   kInvalidEnvelopeHeader},
        DecodeCase{"header cut short",
                   [] { return envelope_with([](Cbor& c) { c.u(1).raw("45 00 00"); }); },
                   kInvalidEnvelopeHeader},
        DecodeCase{"nonce of 23 bytes",
                   [] { return envelope_with([](Cbor& c) { c.u(1).zeros(1).u(2).zeros(23); }); },
                   kInvalidNonce},
        DecodeCase{"ciphertext as text",
                   [] {
                     return envelope_with(
                         [](Cbor& c) { c.u(1).zeros(1).u(2).zeros(24).u(3).text("x"); });
                   },
                   kInvalidCiphertext},
        DecodeCase{"ciphertext of 15 bytes",
                   [] {
                     return envelope_with(
                         [](Cbor& c) { c.u(1).zeros(1).u(2).zeros(24).u(3).zeros(15); });
                   },
                   kCiphertextSizeOutOfRange},
        DecodeCase{"a byte after the map",
                   [] {
                     return envelope_with(
                         [](Cbor& c) { c.u(1).zeros(1).u(2).zeros(24).u(3).zeros(16).raw("00"); });
                   },
                   kTrailingBytes},
        DecodeCase{"key 1 written as 18 01",
                   [] {
                     return Cbor()
                         .map(4)
                         .u(0)
                         .u(1)
                         .raw("18 01")
                         .zeros(1)
                         .u(2)
                         .zeros(24)
                         .u(3)
                         .zeros(16)
                         .done();
                   },
                   kNoncanonicalEncoding},
        DecodeCase{"version written as 19 00 01",
                   [] {
                     return Cbor()
                         .map(4)
                         .u(0)
                         .raw("19 00 01")
                         .u(1)
                         .zeros(1)
                         .u(2)
                         .zeros(24)
                         .u(3)
                         .zeros(16)
                         .done();
                   },
                   kNoncanonicalEncoding},
        DecodeCase{"16-byte head written as 58 10",
                   [] {
                     return envelope_with([](Cbor& c) {
                       c.u(1).zeros(1).u(2).zeros(24).u(3).raw("58 10").append(
                           std::vector<uint8_t>(16, 0));
                     });
                   },
                   kNoncanonicalEncoding}),
    case_name);

TEST(EnvelopeDecoding, AcceptsTheBoundaries) {
  const auto at_bounds = envelope_with([](Cbor& c) { c.u(1).zeros(512).u(2).zeros(24); });
  auto with_ciphertext = [&](size_t size) {
    return Cbor().append(at_bounds).u(3).zeros(size).done();
  };
  EXPECT_TRUE(decode_envelope(with_ciphertext(16), kSegmentEnvelopeLimit));
  const auto exactly = with_ciphertext(100);
  EXPECT_TRUE(decode_envelope(exactly, exactly.size()));
  EXPECT_EQ(decode_envelope(exactly, exactly.size() - 1).error(), kEnvelopeSizeOutOfRange);
}

// --- headers and opening ----------------------------------------------------------------------

Cbor header_prefix() {
  return Cbor().map(10).u(0).u(1);
}

std::vector<uint8_t> header_with(const std::function<void(Cbor&)>& from_key_1) {
  Cbor cbor = header_prefix();
  from_key_1(cbor);
  return cbor.done();
}

// Keys 1 to 4 as valid ids.
void ids_ok(Cbor& c) {
  c.u(1).bytes(kWorkspace).u(2).bytes(kEpoch).u(3).bytes(kDevice).u(4).bytes(kSegment);
}

class HeaderDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecoding, RefusesWithTheFieldsCode) {
  const auto& c = GetParam();
  auto result = decode_segment_header(c.bytes());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HeaderDecoding,
    ::testing::Values(
        DecodeCase{"nine entries", [] { return Cbor().map(9).done(); }, kInvalidHeaderMap},
        DecodeCase{"workspace of 15 bytes",
                   [] { return header_with([](Cbor& c) { c.u(1).zeros(15); }); },
                   kInvalidWorkspaceId},
        DecodeCase{
            "epoch as text",
            [] { return header_with([](Cbor& c) { c.u(1).bytes(kWorkspace).u(2).text("e"); }); },
            kInvalidEpochId},
        DecodeCase{"device of 17 bytes",
                   [] {
                     return header_with([](Cbor& c) {
                       c.u(1).bytes(kWorkspace).u(2).bytes(kEpoch).u(3).zeros(17);
                     });
                   },
                   kInvalidDeviceId},
        DecodeCase{"segment missing",
                   [] {
                     return header_with([](Cbor& c) {
                       c.u(1).bytes(kWorkspace).u(2).bytes(kEpoch).u(3).bytes(kDevice).u(4);
                     });
                   },
                   kInvalidSegmentId},
        DecodeCase{"sequence as bytes",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).zeros(1);
                     });
                   },
                   kInvalidSequence},
        DecodeCase{"empty previous hash",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(2).u(6).zeros(0);
                     });
                   },
                   kInvalidPreviousHash},
        DecodeCase{"previous hash of 31 bytes",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(2).u(6).zeros(31);
                     });
                   },
                   kInvalidPreviousHash},
        DecodeCase{"created time negative",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(1).u(6).raw("f6").u(7).raw("20");
                     });
                   },
                   kInvalidCreatedAt},
        DecodeCase{"event count above 16 bits",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(1).u(6).raw("f6").u(7).u(1).u(8).u(65'536);
                     });
                   },
                   kInvalidEventCount},
        DecodeCase{"plaintext size above 32 bits",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(1).u(6).raw("f6").u(7).u(1).u(8).u(1).u(9).u(4'294'967'296);
                     });
                   },
                   kInvalidPlaintextSize},
        DecodeCase{"trailing byte",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).u(1).u(6).raw("f6").u(7).u(1).u(8).u(1).u(9).u(1).raw("00");
                     });
                   },
                   kTrailingBytes},
        DecodeCase{"sequence written in two bytes",
                   [] {
                     return header_with([](Cbor& c) {
                       ids_ok(c);
                       c.u(5).raw("18 01").u(6).raw("f6").u(7).u(1).u(8).u(1).u(9).u(1);
                     });
                   },
                   kNoncanonicalEncoding}),
    case_name);

const crypto::RootKey kRoot = counting_key();

sync::testing::SegmentSpec spec_of(std::vector<SyncEvent> events) {
  sync::testing::SegmentSpec spec;
  spec.workspace_id = kWorkspace;
  spec.epoch_id = kEpoch;
  spec.device_id = kDevice;
  spec.segment_id = kSegment;
  spec.events = std::move(events);
  return spec;
}

std::vector<SyncEvent> three_events() {
  return {sync::testing::sample_event(0), sync::testing::sample_event(1),
          sync::testing::sample_event(2)};
}

TEST(OpenSegmentEnvelope, GivesTheHeaderAndTheBatch) {
  const auto built = sync::testing::build_segment(kRoot, spec_of(three_events()));
  auto opened = open_segment_envelope(kRoot, built.envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->header.segment_id, kSegment);
  EXPECT_EQ(opened->header.event_count, 3);
  EXPECT_EQ(opened->batch, built.batch);
}

struct OpenCase {
  const char* name;
  std::function<std::vector<uint8_t>()> envelope;
  FailureCode code;
};

class OpenSegmentFailures : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenSegmentFailures, RefuseWithTheStepsCode) {
  const auto& c = GetParam();
  auto result = open_segment_envelope(kRoot, c.envelope());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.code);
}

std::vector<uint8_t> built_with(const std::function<void(sync::testing::SegmentSpec&)>& change) {
  auto spec = spec_of(three_events());
  change(spec);
  return sync::testing::build_segment(kRoot, spec).envelope;
}

std::vector<uint8_t> sealed_batch(std::vector<uint8_t> batch, uint16_t count) {
  return built_with([&](sync::testing::SegmentSpec& spec) {
    spec.batch = batch;
    spec.event_count = count;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpenSegmentFailures,
    ::testing::Values(
        OpenCase{"header count 0", [] { return built_with([](auto& s) { s.event_count = 0; }); },
                 kEventCountOutOfRange},
        OpenCase{"header count 129",
                 [] { return built_with([](auto& s) { s.event_count = 129; }); },
                 kEventCountOutOfRange},
        OpenCase{"plaintext size 0",
                 [] { return built_with([](auto& s) { s.plaintext_size = 0; }); },
                 kPlaintextSizeOutOfRange},
        OpenCase{"plaintext size over 20 MiB",
                 [] { return built_with([](auto& s) { s.plaintext_size = 20'971'521; }); },
                 kPlaintextSizeOutOfRange},
        OpenCase{"plaintext size not the batch's",
                 [] {
                   return built_with([](auto& s) {
                     s.plaintext_size =
                         static_cast<uint32_t>(encode_event_batch(s.events)->size() + 1);
                   });
                 },
                 kCiphertextSizeMismatch},
        OpenCase{"count 4 over 3 events",
                 [] { return built_with([](auto& s) { s.event_count = 4; }); },
                 kEventMetadataMismatch},
        OpenCase{"version-4 event id",
                 [] {
                   return built_with([](auto& s) {
                     s.events[1].event_id = uuid("0190a000-0000-4000-8000-000000000009");
                   });
                 },
                 kEventMetadataMismatch},
        OpenCase{"another root key",
                 [] {
                   auto spec = spec_of(three_events());
                   auto other = kRoot;
                   other[0] ^= 1;
                   return sync::testing::build_segment(other, spec).envelope;
                 },
                 crypto::kAuthenticationFailed},
        OpenCase{"header swapped after sealing",
                 [] {
                   auto built = sync::testing::build_segment(kRoot, spec_of(three_events()));
                   auto envelope = decode_envelope(built.envelope, kSegmentEnvelopeLimit);
                   auto header = decode_segment_header(envelope->header);
                   header->created_at_ms += 1;
                   envelope->header = *encode_segment_header(*header);
                   return *encode_envelope(*envelope);
                 },
                 crypto::kAuthenticationFailed},
        OpenCase{"batch not a map", [] { return sealed_batch({0x80}, 1); }, kInvalidEventBatchMap},
        OpenCase{"zero events", [] { return sealed_batch(Cbor().raw("a2000101 80").done(), 1); },
                 kEventCountOutOfRange}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// --- batches and events ---------------------------------------------------------------------

Cbor batch_of_one() {
  return Cbor().raw("a2 00 01 01 81");
}

// An event map whose key `broken` holds `value` instead of a valid field.
std::vector<uint8_t> event_with(int broken, const std::function<void(Cbor&)>& value) {
  const auto ok = sync::testing::sample_event(0);
  Cbor c = batch_of_one();
  c.map(6);
  const std::function<void(Cbor&)> fields[] = {
      [&](Cbor& x) { x.bytes(ok.event_id); },    [&](Cbor& x) { x.text(ok.aggregate_type); },
      [&](Cbor& x) { x.text(ok.aggregate_id); }, [&](Cbor& x) { x.text(ok.event_type); },
      [&](Cbor& x) { x.text(ok.payload_json); }, [&](Cbor& x) { x.u(ok.event_time_ms); },
  };
  for (int key = 0; key < 6; ++key) {
    c.u(static_cast<uint64_t>(key));
    (key == broken ? value : fields[key])(c);
  }
  return c.done();
}

class BatchDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BatchDecoding, RefusesWithTheFieldsCode) {
  const auto& c = GetParam();
  auto result = decode_event_batch(c.bytes());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.code);
}

std::vector<uint8_t> payload(std::string_view json) {
  return event_with(4, [&](Cbor& c) { c.text(json); });
}

std::string nested_arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BatchDecoding,
    ::testing::Values(
        DecodeCase{"empty", [] { return std::vector<uint8_t>{}; }, kEventBatchSizeOutOfRange},
        DecodeCase{"over 20 MiB", [] { return std::vector<uint8_t>(kBatchLimit + 1, 0xA2); },
                   kEventBatchSizeOutOfRange},
        DecodeCase{"three entries", [] { return Cbor().map(3).done(); }, kInvalidEventBatchMap},
        DecodeCase{"events not an array", [] { return Cbor().raw("a2000101").map(1).done(); },
                   kInvalidEventArray},
        DecodeCase{"indefinite array", [] { return Cbor().raw("a2000101 9f ff").done(); },
                   kIndefiniteEventArray},
        DecodeCase{"no events", [] { return Cbor().raw("a2000101 80").done(); },
                   kEventCountOutOfRange},
        DecodeCase{"129 events", [] { return Cbor().raw("a2000101 98 81").done(); },
                   kEventCountOutOfRange},
        DecodeCase{"event of five entries", [] { return batch_of_one().map(5).done(); },
                   kInvalidEventMap},
        DecodeCase{"event id of 15 bytes",
                   [] { return event_with(0, [](Cbor& c) { c.zeros(15); }); }, kInvalidEventId},
        DecodeCase{"empty aggregate type",
                   [] { return event_with(1, [](Cbor& c) { c.text(""); }); },
                   kInvalidAggregateType},
        DecodeCase{"aggregate type of 257 bytes",
                   [] { return event_with(1, [](Cbor& c) { c.text(std::string(257, 'a')); }); },
                   kInvalidAggregateType},
        DecodeCase{"aggregate type not UTF-8",
                   [] { return event_with(1, [](Cbor& c) { c.raw("62 c3 28"); }); },
                   kInvalidAggregateType},
        DecodeCase{"aggregate id of 4,097 bytes",
                   [] { return event_with(2, [](Cbor& c) { c.text(std::string(4097, 'a')); }); },
                   kInvalidAggregateId},
        DecodeCase{"event type as bytes", [] { return event_with(3, [](Cbor& c) { c.zeros(3); }); },
                   kInvalidEventType},
        DecodeCase{"empty payload", [] { return event_with(4, [](Cbor& c) { c.text(""); }); },
                   kInvalidEventPayload},
        DecodeCase{"time as text", [] { return event_with(5, [](Cbor& c) { c.text("1"); }); },
                   kInvalidEventTime},
        DecodeCase{"payload not JSON", [] { return payload("{\"a\":"); }, kInvalidEventPayloadJson},
        DecodeCase{"payload of 128 nested arrays", [] { return payload(nested_arrays(128)); },
                   kInvalidEventPayloadJson},
        DecodeCase{"members out of order", [] { return payload(R"({"b":1,"a":2})"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"repeated key", [] { return payload(R"({"a":1,"a":1})"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"space after a colon", [] { return payload(R"({"a": 1})"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"exponent in capitals", [] { return payload("1.5E-7"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"float in plain notation", [] { return payload("0.00000015"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"1e2", [] { return payload("1e2"); }, kNoncanonicalEventPayloadJson},
        DecodeCase{"0.50", [] { return payload("0.50"); }, kNoncanonicalEventPayloadJson},
        DecodeCase{"escaped letter", [] { return payload(R"("\u0041")"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"escaped slash", [] { return payload(R"("\/")"); },
                   kNoncanonicalEventPayloadJson},
        DecodeCase{"trailing space", [] { return payload("1 "); }, kNoncanonicalEventPayloadJson},
        DecodeCase{"a byte after the batch",
                   [] {
                     auto batch = *encode_event_batch(std::vector{sync::testing::sample_event(0)});
                     batch.push_back(0);
                     return batch;
                   },
                   kTrailingBytes},
        DecodeCase{"time written in nine bytes",
                   [] { return event_with(5, [](Cbor& c) { c.raw("1b 0000000000000001"); }); },
                   kNoncanonicalEncoding}),
    case_name);

TEST(BatchDecoding, AcceptsTheEdgesOfEveryBound) {
  auto event = sync::testing::sample_event(0);
  event.aggregate_id = std::string(4096, 'a');
  event.event_type = "复习";  // two characters, six bytes
  const std::string payloads[] = {nested_arrays(127),
                                  "100",
                                  "100.0",
                                  "0.5",
                                  "1.5e-7",
                                  R"({"a":2,"b":1})",
                                  R"("\u001f\n")",
                                  "-9223372036854775808",
                                  "18446744073709551615"};
  for (const auto& json : payloads) {
    event.payload_json = json;
    auto batch = encode_event_batch(std::vector{event});
    ASSERT_TRUE(batch) << json << " " << batch.error();
    auto back = decode_event_batch(*batch);
    ASSERT_TRUE(back) << json;
    EXPECT_EQ(back->front(), event);
  }
  std::vector<SyncEvent> many;
  for (int i = 0; i < 128; ++i) many.push_back(sync::testing::sample_event(i));
  auto batch = encode_event_batch(many);
  ASSERT_TRUE(batch);
  EXPECT_EQ(decode_event_batch(*batch)->size(), 128u);
}

TEST(EventEncoding, RefusesWhatEveryReaderWouldRefuse) {
  const auto with = [](const std::function<void(SyncEvent&)>& change) {
    auto event = sync::testing::sample_event(0);
    change(event);
    return event;
  };
  const std::pair<SyncEvent, FailureCode> cases[] = {
      {with([](auto& e) { e.aggregate_type.clear(); }), kInvalidAggregateType},
      {with([](auto& e) { e.aggregate_id = std::string(4097, 'x'); }), kInvalidAggregateId},
      {with([](auto& e) { e.aggregate_id = "\xC3"; }), kInvalidAggregateId},
      {with([](auto& e) { e.event_type = std::string(257, 'x'); }), kInvalidEventType},
      {with([](auto& e) { e.payload_json.clear(); }), kInvalidEventPayload},
      {with([](auto& e) { e.payload_json = "{"; }), kInvalidEventPayloadJson},
      {with([](auto& e) { e.payload_json = R"({"b":1,"a":2})"; }), kNoncanonicalEventPayloadJson},
  };
  for (const auto& [event, code] : cases) {
    std::vector<uint8_t> out;
    auto result = encode_event(out, event);
    ASSERT_FALSE(result) << code;
    EXPECT_EQ(result.error(), code);
    EXPECT_EQ(validate_event(event).error(), code);
  }
  EXPECT_EQ(encode_event_batch({}).error(), kEventCountOutOfRange);
  std::vector<SyncEvent> too_many(129, sync::testing::sample_event(0));
  EXPECT_EQ(encode_event_batch(too_many).error(), kEventCountOutOfRange);
  std::vector<uint8_t> head;
  EXPECT_EQ(write_event_batch_head(head, 0).error(), kEventCountOutOfRange);
  ASSERT_TRUE(write_event_batch_head(head, 24));
  EXPECT_EQ(hex(head), "a20001019818");
  EXPECT_EQ(event_batch_head_size(24), head.size());
}

TEST(EventEncoding, RefusesABatchOver20MiB) {
  std::vector<SyncEvent> events;
  for (int i = 0; i < 2; ++i) {
    events.push_back(
        sync::testing::sample_event(i, "\"" + std::string(kBatchLimit / 2, 'x') + "\""));
  }
  EXPECT_EQ(encode_event_batch(events).error(), kEventBatchSizeOutOfRange);
}

TEST(MarkerDecoding, RefusesMalformedMarkers) {
  const std::pair<std::vector<uint8_t>, FailureCode> cases[] = {
      {Cbor().map(4).u(0).u(1).u(1).zeros(15).done(), kInvalidMarkerWorkspace},
      {Cbor().map(4).u(0).u(1).u(1).bytes(kWorkspace).u(2).zeros(17).done(), kInvalidMarkerEpoch},
      {Cbor().map(4).u(0).u(1).u(1).bytes(kWorkspace).u(2).bytes(kEpoch).u(3).zeros(31).done(),
       kInvalidCommitment},
  };
  for (const auto& [bytes, code] : cases) {
    EXPECT_EQ(decode_workspace_marker(bytes).error(), code);
  }
  EXPECT_EQ(decode_marker_header(Cbor().map(2).u(0).u(1).u(1).zeros(3).done()).error(),
            kInvalidMarkerWorkspace);
}

}  // namespace
}  // namespace korvale::sync::codec
