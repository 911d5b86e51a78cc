#pragma once
// A record's shape written down once: each field's key, the member that holds it, whether the
// key must be there, and how its value reads and writes. The one list reads the record (by the
// record_reader rules, fields in the listed order, so the first fault found is always the
// same) and writes it (keys in the listed order), so a reader and a writer cannot come to
// disagree on a key, its type or its place.
//
//   constexpr auto kSettingsSchema = record_schema(
//       field("editorFont", &AppSettings::editor_font),
//       field("showPlainText", &AppSettings::show_plain_text, Presence::Defaulted));
//   kSettingsSchema.read(node);      // ReadResult<AppSettings>
//   kSettingsSchema.write(settings); // {"editorFont": ..., "showPlainText": ...}

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/stored_record/record_reader.hpp"

namespace tessoly::stored_record {

// How a field's key stands in its record.
enum class Presence {
  Required,      // reading fails without the key; always written
  Defaulted,     // a missing key leaves the member at its default; always written
  WhenNotEmpty,  // as Defaulted, but written only when the member is not empty
};

// An ordered object is a vector of pairs with const keys: growing it copies every value
// already in it, texts and all, unless its room is made first.
inline nlohmann::ordered_json object_with_room(std::size_t members) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
  return object;
}

// How a value of type T reads and writes: `read(node)` by the record_reader rules, `write(value)`
// to its JSON. Given for the value types records hold; a nested record's codec is its schema.
template <class T>
struct ValueCodec;

// The values that are one JSON value each and are written as nlohmann writes them.
template <class T, auto Read>
struct PlainCodec {
  static ReadResult<T> read(const JsonNode& node) { return Read(node); }
  template <class V>
  static nlohmann::ordered_json write(V&& value) {
    return nlohmann::ordered_json(std::forward<V>(value));
  }
};

// A value that may be null: written as null when there is none.
template <class T, auto Read>
struct NullableCodec {
  static ReadResult<std::optional<T>> read(const JsonNode& node) { return Read(node); }
  template <class V>
  static nlohmann::ordered_json write(V&& value) {
    if (!value) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*std::forward<V>(value));
  }
};

template <>
struct ValueCodec<std::string> : PlainCodec<std::string, read_text> {};
template <>
struct ValueCodec<bool> : PlainCodec<bool, read_flag> {};
template <>
struct ValueCodec<std::uint32_t> : PlainCodec<std::uint32_t, read_u32> {};
template <>
struct ValueCodec<std::uint64_t> : PlainCodec<std::uint64_t, read_u64> {};
template <>
struct ValueCodec<double> : PlainCodec<double, read_number> {};
template <>
struct ValueCodec<std::optional<std::string>> : NullableCodec<std::string, read_nullable_text> {};
template <>
struct ValueCodec<std::optional<bool>> : NullableCodec<bool, read_nullable_flag> {};
template <>
struct ValueCodec<std::optional<double>> : NullableCodec<double, read_nullable_number> {};

// Whether a value given as `Given&&` (a forwarding reference) may be moved from: it was an
// rvalue, given away by the caller.
template <class Given>
inline constexpr bool kGivenAway = !std::is_lvalue_reference_v<Given>;

// `codec`'s JSON of `value`, taking its texts over when `take`, copying them otherwise.
template <bool take, class Codec, class Value>
nlohmann::ordered_json written(const Codec& codec, Value& value) {
  if constexpr (take) {
    return codec.write(std::move(value));
  } else {
    return codec.write(value);
  }
}

// A JSON array whose elements read and write by `element`.
template <class ElementCodec>
struct ListCodec {
  ElementCodec element;

  auto read(const JsonNode& node) const {
    return read_list(node, [this](const JsonNode& item) { return element.read(item); });
  }
  template <class List>
  nlohmann::ordered_json write(List&& list) const {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    array.get_ref<nlohmann::ordered_json::array_t&>().reserve(list.size());
    for (auto& item : list) array.push_back(written<kGivenAway<List>>(element, item));
    return array;
  }
};

// A JSON object used as a map from its keys to values that read and write by `value`
// (read_map's rules: the later of a repeated key wins).
template <class ValueCodecT>
struct MapCodec {
  ValueCodecT value;

  auto read(const JsonNode& node) const {
    return read_map(node, [this](const JsonNode& item) { return value.read(item); });
  }
  template <class Map>
  nlohmann::ordered_json write(Map&& map) const {
    nlohmann::ordered_json object = object_with_room(map.size());
    for (auto& [key, item] : map) {
      object[key] = written<kGivenAway<Map>>(value, item);
      // What a value given away still holds (its own maps) goes now, not with the whole map.
      if constexpr (kGivenAway<Map>) item = {};
    }
    return object;
  }
};

template <>
struct ValueCodec<std::vector<std::string>> : ListCodec<ValueCodec<std::string>> {};

template <class Codec>
constexpr ListCodec<Codec> list_of_records(Codec element) {
  return ListCodec<Codec>{element};
}

template <class Codec>
constexpr MapCodec<Codec> map_of_records(Codec value) {
  return MapCodec<Codec>{value};
}

// One field of `Record`: its key, its member, its presence, its codec.
template <class Record, class Member, class Codec>
struct Field {
  using RecordType = Record;

  std::string_view key;
  Member Record::*member;
  Presence presence;
  Codec codec;
};

// A field whose value reads and writes as its member's type says; a nested record's field
// names its codec (the record's schema, or list_of_records / map_of_records of it).
template <class Record, class Member, class Codec = ValueCodec<Member>>
constexpr Field<Record, Member, Codec> field(std::string_view key, Member Record::*member,
                                             Presence presence = Presence::Required, Codec codec = {}) {
  // Schemas are constants, so this stops the build rather than a run.
  if (presence == Presence::WhenNotEmpty && !requires(const Member& value) { value.empty(); }) {
    throw std::logic_error("only a member that can be empty is written only when it is not");
  }
  return Field<Record, Member, Codec>{key, member, presence, codec};
}

template <class Record, class... Fields>
class RecordSchema {
 public:
  constexpr explicit RecordSchema(Fields... fields) : fields_(fields...) {}

  // The record from `node`; members no field names keep their defaults.
  ReadResult<Record> read(const JsonNode& node) const {
    Record record;
    ObjectReader reader(node);
    std::apply([&](const auto&... each) { (read_field(reader, each, record), ...); }, fields_);
    return reader.finish(std::move(record));
  }

  // A schema is also a reader, for list_of and read_record_text.
  ReadResult<Record> operator()(const JsonNode& node) const { return read(node); }

  // The record's JSON, keys in the listed order. Given an rvalue it takes the members' texts
  // over rather than copying them: a record of many megabytes is not held twice.
  template <class R>
    requires std::is_same_v<std::remove_cvref_t<R>, Record>
  nlohmann::ordered_json write(R&& record) const {
    nlohmann::ordered_json object = object_with_room(sizeof...(Fields));
    std::apply([&](const auto&... each) { (write_field<kGivenAway<R>>(object, each, record), ...); }, fields_);
    return object;
  }

 private:
  template <class Field>
  static void read_field(ObjectReader& reader, const Field& each, Record& record) {
    auto read = [&each](const JsonNode& node) { return each.codec.read(node); };
    if (each.presence == Presence::Required) {
      reader.required(each.key, record.*each.member, read);
    } else {
      reader.optional(each.key, record.*each.member, read);
    }
  }

  template <bool take, class Field, class R>
  static void write_field(nlohmann::ordered_json& object, const Field& each, R& record) {
    auto& member = record.*each.member;
    if constexpr (requires { member.empty(); }) {
      if (each.presence == Presence::WhenNotEmpty && member.empty()) return;
    }
    object[std::string(each.key)] = written<take>(each.codec, member);
  }

  std::tuple<Fields...> fields_;
};

// The schema of the record the fields belong to (all of one record).
template <class First, class... Rest>
constexpr auto record_schema(First first, Rest... rest) {
  using Record = typename First::RecordType;
  static_assert((std::is_same_v<typename Rest::RecordType, Record> && ...), "every field of one record");
  return RecordSchema<Record, First, Rest...>(first, rest...);
}

}  // namespace tessoly::stored_record
