// Our canonical CBOR against an independent encoder: Python's cbor2 in canonical mode writes the
// same objects, and our strict readers accept what it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "segment_builder.hpp"
#include "sync/codec/canonical_json.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync_test_bytes.hpp"
#include "temp_dir.hpp"

namespace korvale::sync::codec {
namespace {

using sync::testing::from_hex;
using sync::testing::hex;

// Reads one object per line, as Python literals with bytes in hex, and prints cbor2's canonical
// encoding of each in hex.
constexpr const char* kScript = R"py(
import sys, cbor2
def b(text): return bytes.fromhex(text)
for line in sys.stdin:
    line = line.strip()
    if line:
        print(cbor2.dumps(eval(line), canonical=True).hex())
)py";

std::vector<std::string> python_encodings(const std::vector<std::string>& objects) {
  korvale::testing::TempDir dir;
  std::ofstream(dir.file("encode.py")) << kScript;
  {
    std::ofstream input(dir.file("objects.txt"));
    for (const auto& object : objects) input << object << "\n";
  }
  const std::string command = "/usr/bin/python3 " + dir.file("encode.py") + " < " +
                              dir.file("objects.txt") + " > " + dir.file("out.txt");
  EXPECT_EQ(std::system(command.c_str()), 0) << "python3-cbor2 is needed (scripts/bootstrap)";
  std::ifstream output(dir.file("out.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

std::string py_bytes(std::span<const uint8_t> bytes) {
  return "b('" + hex(bytes) + "')";
}

std::string py_text(std::string_view text) {
  // Python reads the literal from a UTF-8 line; escape what would end or break the literal.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "'";
}

std::string py_header(const SegmentHeader& h) {
  std::ostringstream out;
  out << "{0: 1, 1: " << py_bytes(h.workspace_id) << ", 2: " << py_bytes(h.epoch_id)
      << ", 3: " << py_bytes(h.device_id) << ", 4: " << py_bytes(h.segment_id)
      << ", 5: " << h.sequence_number
      << ", 6: " << (h.previous_hash ? py_bytes(*h.previous_hash) : std::string("None"))
      << ", 7: " << h.created_at_ms << ", 8: " << h.event_count << ", 9: " << h.plaintext_size
      << "}";
  return out.str();
}

std::string py_batch(const std::vector<SyncEvent>& events) {
  std::ostringstream out;
  out << "{0: 1, 1: [";
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    out << (i ? ", " : "") << "{0: " << py_bytes(e.event_id) << ", 1: " << py_text(e.aggregate_type)
        << ", 2: " << py_text(e.aggregate_id) << ", 3: " << py_text(e.event_type)
        << ", 4: " << py_text(e.payload_json) << ", 5: " << e.event_time_ms << "}";
  }
  out << "]}";
  return out.str();
}

TEST(IndependentCbor, EncodingsMatchAndReadBack) {
  SegmentHeader first;
  first.workspace_id = sync::testing::uuid("0190a000-0000-7000-8000-000000000001");
  first.epoch_id = sync::testing::uuid("0190a000-0000-7000-8000-000000000002");
  first.device_id = sync::testing::uuid("0190a000-0000-7000-8000-000000000003");
  first.segment_id = sync::testing::uuid("0190a000-0000-7000-8000-000000000004");
  first.sequence_number = 1;
  first.created_at_ms = 1'700'000'000'000;
  first.event_count = 1;
  first.plaintext_size = 60;
  SegmentHeader later = first;
  later.sequence_number = 4'294'967'296;
  later.previous_hash = digest::blake3(std::string_view("parent"));
  later.created_at_ms = 23;
  later.event_count = 300;
  later.plaintext_size = 65'536;

  std::vector<SyncEvent> small{sync::testing::sample_event(0)};
  std::vector<SyncEvent> large;
  for (int i = 0; i < 128; ++i) {
    large.push_back(sync::testing::sample_event(
        i, R"({"text":"é 复习 \n","n":)" + std::to_string(i * 1000) + R"(,"f":1.5e-7})"));
    large.back().payload_json = *canonical_payload(large.back().payload_json);
  }
  large[5].aggregate_id = std::string(300, 'x');

  const WorkspaceMarker marker{first.workspace_id, first.epoch_id,
                               digest::blake3(std::string_view("commitment"))};

  struct Object {
    std::string python;
    std::vector<uint8_t> ours;
    std::function<bool(std::span<const uint8_t>)> reads;
  };
  std::vector<Object> objects = {
      {py_header(first), *encode_segment_header(first),
       [](auto bytes) { return decode_segment_header(bytes).has_value(); }},
      {py_header(later), *encode_segment_header(later),
       [](auto bytes) { return decode_segment_header(bytes).has_value(); }},
      {py_batch(small), *encode_event_batch(small),
       [](auto bytes) { return decode_event_batch(bytes).has_value(); }},
      {py_batch(large), *encode_event_batch(large),
       [](auto bytes) { return decode_event_batch(bytes).has_value(); }},
      {"{0: 1, 1: " + py_bytes(marker.workspace_id) + "}",
       *encode_marker_header(marker.workspace_id),
       [](auto bytes) { return decode_marker_header(bytes).has_value(); }},
      {"{0: 1, 1: " + py_bytes(marker.workspace_id) + ", 2: " + py_bytes(marker.epoch_id) +
           ", 3: " + py_bytes(marker.commitment) + "}",
       *encode_workspace_marker(marker),
       [](auto bytes) { return decode_workspace_marker(bytes).has_value(); }},
  };
  const auto header_bytes = *encode_segment_header(first);
  const SyncEnvelope envelope{header_bytes, crypto::Nonce{}, std::vector<uint8_t>(300, 9)};
  objects.push_back({"{0: 1, 1: " + py_bytes(envelope.header) + ", 2: " + py_bytes(envelope.nonce) +
                         ", 3: " + py_bytes(envelope.ciphertext) + "}",
                     *encode_envelope(envelope), [](auto bytes) {
                       return decode_envelope(bytes, kSegmentEnvelopeLimit).has_value();
                     }});

  std::vector<std::string> python;
  for (const auto& object : objects) python.push_back(object.python);
  const auto theirs = python_encodings(python);
  ASSERT_EQ(theirs.size(), objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(theirs[i], hex(objects[i].ours)) << objects[i].python.substr(0, 80);
    EXPECT_TRUE(objects[i].reads(from_hex(theirs[i]))) << objects[i].python.substr(0, 80);
  }
}

}  // namespace
}  // namespace korvale::sync::codec
