// libFuzzer target for the JSON text reader and the record reader: any input gives a value or one
// error text, never a crash; what is read writes back to text that reads as the same value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "core/system_tray/tray_messages.h"

namespace fuzz {

enum class Mode { fast, careful };
MIREL_ENUM(Mode, "Mode", variant(Mode::fast, "fast"), variant(Mode::careful, "careful"));

struct Leaf {
  std::string name;
  std::optional<std::int32_t> level;
  std::vector<double> weights;
  std::optional<std::size_t> size;
  std::optional<Mode> mode;
  unsigned __int128 stamp = 0;
};
MIREL_RECORD(Leaf, "Leaf", field(&Leaf::name, "name", required), field(&Leaf::level, "level", optional),
             field(&Leaf::weights, "weights", with_default | positional_required),
             field(&Leaf::size, "size", optional | with_default | machine_word),
             field(&Leaf::mode, "mode", optional | with_default), field(&Leaf::stamp, "stamp", with_default));

struct Flat {
  std::uint8_t small = 0;
  Leaf leaf;
};
MIREL_RECORD(Flat, "Flat", field(&Flat::small, "small", with_default), field(&Flat::leaf, "", flatten));

struct Unit {};
struct Internal : std::variant<Leaf, Unit> {
  using variant::variant;
};
MIREL_UNION(Internal, "Internal", internally_tagged("kind").with_empty_object_units(), struct_alternative<Leaf>("leaf", "Leaf"),
            unit_alternative<Unit>("unit"));
struct External : std::variant<Unit, std::string, Leaf> {
  using variant::variant;
};
MIREL_UNION(External, "External", externally_tagged, unit_alternative<Unit>("stop"), alternative<std::string>("text"),
            struct_alternative<Leaf>("leaf", "Leaf"));
struct Adjacent : std::variant<Unit, Leaf> {
  using variant::variant;
};
MIREL_UNION(Adjacent, "Adjacent", adjacently_tagged("t", "c"), unit_alternative<Unit>("ping"),
            alternative<Leaf>("leaf"));
struct Untagged : std::variant<std::uint64_t, Leaf> {
  using variant::variant;
};
MIREL_UNION(Untagged, "Untagged", untagged, alternative<std::uint64_t>("number"), alternative<Leaf>("leaf"));

struct Everything {
  Mode mode = Mode::fast;
  std::map<std::string, Internal> internal;
  std::vector<External> external;
  std::optional<Adjacent> adjacent;
  std::vector<Untagged> untagged;
  std::optional<Flat> flat;
  std::u16string path;
  mirel::json::Value extra;
};
MIREL_RECORD(Everything, "Everything", deny_unknown_fields, field(&Everything::mode, "mode", with_default),
             field(&Everything::internal, "internal", with_default),
             field(&Everything::external, "external", with_default),
             field(&Everything::adjacent, "adjacent", optional), field(&Everything::untagged, "untagged", with_default),
             field(&Everything::flat, "flat", optional), field(&Everything::path, "path", with_default),
             field(&Everything::extra, "extra", with_default));

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class T>
void read_record(const mirel::json::Value* value, std::string_view text) {
  if (value) {
    auto read = mirel::json::decode<T>(*value);
    if (read.ok()) check(mirel::json::decode<T>(mirel::json::encode(*read)).ok());
    else check(!read.error().message.empty());
  }
  auto from_text = mirel::json::decode_text<T>(text);
  if (from_text.ok()) check(mirel::json::decode_text<T>(mirel::json::encode_compact(*from_text)).ok());
  else check(!from_text.error().message.empty());
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = mirel::json::parse(text);
  const mirel::json::Value* parsed = value.ok() ? &*value : nullptr;
  if (parsed) {
    std::string compact = mirel::json::write_compact(*parsed);
    auto again = mirel::json::parse(compact);
    fuzz::check(again.ok() && *again == *parsed);
    auto pretty = mirel::json::parse(mirel::json::write_pretty(*parsed));
    fuzz::check(pretty.ok() && *pretty == *parsed);
    std::string canonical;
    fuzz::check(mirel::json::canonical_json_bytes(*parsed, canonical).ok());
    // The text-order reader sees the same document: same members, the last repeat kept.
    auto document = mirel::json::TextDocument::parse(text);
    fuzz::check(document.ok() && document->to_value(document->root()) == *parsed);
    // Refusing repeats changes nothing but the repeats.
    mirel::json::ParseOptions strict;
    strict.duplicate_key_error = mirel::json::duplicate_field_error;
    auto refused = mirel::json::parse(text, strict);
    fuzz::check(!refused.ok() || *refused == *parsed);
  } else {
    fuzz::check(value.error().message.find(" at line ") != std::string::npos);
  }
  fuzz::read_record<fuzz::Everything>(parsed, text);
  fuzz::read_record<mirel::system_tray::Configuration>(parsed, text);
  return 0;
}
