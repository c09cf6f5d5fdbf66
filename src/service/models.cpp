/*
 * Turns the service's JSON into typed records and the records back into JSON. Text enters through
 * parse_document, which also notes a repeated key, and read_envelope_fields then checks the outer
 * object and points at its data. Each from_json runs its fields through an ObjectReader, which
 * keeps the first failure and hands it out in finish, so the field lines need no checks of their
 * own. Small reader functions with one shared shape, a JSON value in and a Result out, are
 * combined to read lists, maps and nested records.
 */
#include "service/models.h"

#include <limits>
#include <set>

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

std::string_view kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    // The parser keeps negative and non-negative integers as two types, but a reader of the
    // message needs only one word for both.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// A null where text is due reads "invalid type: null, expected a string".
Error invalid_type(const Json& value, std::string_view expected) {
  return make_error("invalid type: " + std::string(kind_of(value)) + ", expected " + std::string(expected));
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// Reads a whole number that must fit Int. For u32, 4294967295 passes, while 4294967296 and -1 give
// "invalid value". A number written as 1.0 is a float to the parser and gives "invalid type".
template <class Int>
Result<Int> read_integer(const Json& value, std::string_view expected) {
  // This test has to come first, since is_number_integer is true for unsigned values too. Read as
  // int64, a number above the int64 maximum would turn negative and the message would show the
  // wrong value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(number);
    return make_error("invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected));
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // Both limits are widened to int64 so that the comparison is between signed values. For u32
    // the lower limit is 0, which turns away every negative number.
    if (number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        number <= static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return static_cast<Int>(number);
    }
    return make_error("invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected));
  }
  return invalid_type(value, expected);
}

Result<std::uint32_t> read_u32(const Json& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::int32_t> read_i32(const Json& value) { return read_integer<std::int32_t>(value, "i32"); }

Result<double> read_f64(const Json& value) {
  // Whole numbers pass too and are converted, so a total of 5 reads as 5.0.
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

// Never fails and copies the value as it stands, null included. With required() this means the key
// must be there but may hold anything.
Result<Json> read_any(const Json& value) { return value; }

// Applies one reader to each item. The first bad item fails the whole list, so a caller never gets
// a shortened one; an empty array gives an empty list.
template <class T, class Read>
Result<std::vector<T>> read_list(const Json& value, Read read) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    auto read_item = read(item);
    if (!read_item) return read_item.error();
    items.push_back(std::move(read_item).value());
  }
  return items;
}

// Works like read_list for an object whose keys are data and not field names. A vector of pairs
// keeps the order of the ordered_json, which a sorted map would lose.
template <class T, class Read>
Result<std::vector<std::pair<std::string, T>>> read_map(const Json& value, Read read) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::vector<std::pair<std::string, T>> entries;
  entries.reserve(value.size());
  for (const auto& [key, item] : value.items()) {
    auto read_item = read(item);
    if (!read_item) return read_item.error();
    entries.emplace_back(key, std::move(read_item).value());
  }
  return entries;
}

Result<std::vector<std::string>> read_texts(const Json& value) { return read_list<std::string>(value, read_text); }
Result<TextPairs> read_text_map(const Json& value) { return read_map<std::string>(value, read_text); }

// The record type a reader function gives.
template <class Read>
using ReadType = std::decay_t<decltype(std::declval<Read>()(std::declval<const Json&>()).value())>;

// Reads the fields of one record; the first failure wins and later reads do nothing.
class ObjectReader {
 public:
  // A value that is not an object is recorded as the first failure, which turns all later reads
  // into no-ops. Only a reference is kept, so the JSON value must outlive the reader.
  ObjectReader(const Json& value, std::string_view expected) : object_(value) {
    if (!value.is_object()) failure_ = invalid_type(value, expected);
  }

  // A required key.
  template <class Read>
  ReadType<Read> required(const char* key, Read read) {
    using T = ReadType<Read>;
    const Json* field = find(key);
    // find() gives null after an earlier failure as well as for an absent key. Checking failure_
    // first keeps "missing field" from replacing the real first error.
    if (failure_) return T{};
    if (field == nullptr) {
      failure_ = make_error("missing field `" + std::string(key) + "`");
      return T{};
    }
    // A key that is present but null goes to the reader, so most readers report it as an invalid
    // type and not as missing.
    return take(read(*field));
  }

  // A key that may be absent or null.
  template <class Read>
  std::optional<ReadType<Read>> optional(const char* key, Read read) {
    const Json* field = find(key);
    // Only absence and null are forgiven. A value of the wrong type still goes through take() and
    // fails the record.
    if (failure_ || field == nullptr || field->is_null()) return std::nullopt;
    return take(read(*field));
  }

  // The only way a failure gets out. Until this is called, a record may hold default values in
  // place of fields that could not be read, so from_json must return through it.
  template <class T>
  Result<T> finish(T record) {
    if (failure_) return *failure_;
    return record;
  }

 private:
  const Json* find(const char* key) const {
    if (failure_) return nullptr;
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
  }

  // Unwraps a result, or records its error and gives a default value so that the caller can carry
  // on to finish(). T must therefore be default constructible.
  template <class T>
  T take(Result<T> read) {
    if (read) return std::move(read).value();
    failure_ = read.error();
    return T{};
  }

  const Json& object_;
  std::optional<Error> failure_;
};

// An absent text is written as null and its key stays, so the front end finds the same set of keys
// each time. optional() reads that null back as absent.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <class T>
Json optional_record(const std::optional<T>& record) {
  return record ? record->to_json() : Json(nullptr);
}

}  // namespace

Result<Announcement> Announcement::from_json(const Json& value) {
  ObjectReader in(value, "struct Announcement");
  Announcement record;
  record.date = in.required("date", read_text);
  record.markdown = in.required("markdown", read_text);
  return in.finish(std::move(record));
}

// The library builds an object from these braces because each inner list is a pair that starts
// with a string; otherwise it would build an array.
Json Announcement::to_json() const { return {{"date", date}, {"markdown", markdown}}; }

Result<OnlineEntry> OnlineEntry::from_json(const Json& value) {
  ObjectReader in(value, "struct OnlineEntry");
  OnlineEntry record;
  record.text = in.required("text", read_text);
  record.color = in.required("color", read_text);
  return in.finish(std::move(record));
}

Json OnlineEntry::to_json() const { return {{"text", text}, {"color", color}}; }

Result<PcAlert> PcAlert::from_json(const Json& value) {
  ObjectReader in(value, "struct PcAlert");
  PcAlert record;
  record.show = in.required("show", read_bool);
  record.title = in.optional("title", read_text);
  record.content = in.optional("content", read_text);
  return in.finish(std::move(record));
}

Json PcAlert::to_json() const {
  return {{"show", show}, {"title", optional_text(title)}, {"content", optional_text(content)}};
}

Result<PcUpdate> PcUpdate::from_json(const Json& value) {
  ObjectReader in(value, "struct PcUpdate");
  PcUpdate record;
  record.update = in.required("update", read_bool);
  record.desc = in.optional("desc", read_text);
  record.pc = in.optional("pc", read_text);
  record.mac = in.optional("mac", read_text);
  // The JSON key has a hyphen where the member has an underscore. to_json has to use the same
  // spelling.
  record.mac_intel = in.optional("mac-intel", read_text);
  record.download = in.optional("download", read_text);
  return in.finish(std::move(record));
}

Json PcUpdate::to_json() const {
  return {{"update", update},         {"desc", optional_text(desc)},
          {"pc", optional_text(pc)},  {"mac", optional_text(mac)},
          {"mac-intel", optional_text(mac_intel)}, {"download", optional_text(download)}};
}

Result<Traffic> Traffic::from_json(const Json& value) {
  ObjectReader in(value, "struct Traffic");
  Traffic record;
  record.total = in.required("total", read_f64);
  record.used = in.required("used", read_f64);
  return in.finish(record);
}

Json Traffic::to_json() const { return {{"total", total}, {"used", used}}; }

Result<UserInfo> UserInfo::from_json(const Json& value) {
  ObjectReader in(value, "struct UserInfo");
  UserInfo record;
  // Absent or null becomes an empty text, while a value of another type still fails the record.
  // reg_date below is read the same way.
  record.username = in.optional("username", read_text).value_or("");
  record.true_name = in.required("true_name", read_text);
  // A record's own from_json has the shape of a reader, so an error inside the nested object
  // becomes the error of the whole UserInfo.
  record.traffic = in.required("traffic", Traffic::from_json);
  record.last_checkin = in.required("last_checkin", read_text);
  record.reg_date = in.optional("reg_date", read_text).value_or("");
  record.balance = in.required("balance", read_text);
  record.class_level = in.required("class", read_i32);
  record.class_expire = in.required("class_expire", read_text);
  // Kept as raw JSON, so a number, a text or null all pass through to to_json unchanged. Only a
  // missing key fails.
  record.node_speedlimit = in.required("node_speedlimit", read_any);
  record.node_connector = in.required("node_connector", read_any);
  record.pc_sub = in.required("pc_sub", read_text);
  record.android_sub = in.required("android_sub", read_texts);
  record.default_proxy = in.required("defaultProxy", read_text);
  return in.finish(std::move(record));
}

// The keys must match those in from_json, including "class" and "defaultProxy", whose members are
// named differently. A username that was absent is written as an empty text, not as null.
Json UserInfo::to_json() const {
  return {{"username", username},
          {"true_name", true_name},
          {"traffic", traffic.to_json()},
          {"last_checkin", last_checkin},
          {"reg_date", reg_date},
          {"balance", balance},
          {"class", class_level},
          {"class_expire", class_expire},
          {"node_speedlimit", node_speedlimit},
          {"node_connector", node_connector},
          {"pc_sub", pc_sub},
          {"android_sub", android_sub},
          {"defaultProxy", default_proxy}};
}

Result<BootstrapDimensions> BootstrapDimensions::from_json(const Json& value) {
  ObjectReader in(value, "struct BootstrapDimensions");
  BootstrapDimensions record;
  record.width = in.required("width", read_u32);
  record.height = in.required("height", read_u32);
  return in.finish(record);
}

Json BootstrapDimensions::to_json() const { return {{"width", width}, {"height", height}}; }

Result<LoginPageConfig> LoginPageConfig::from_json(const Json& value) {
  ObjectReader in(value, "struct LoginPageConfig");
  LoginPageConfig record;
  record.bg_img = in.required("bgImg", read_text);
  record.bg_desc = in.required("bgDesc", read_text);
  return in.finish(std::move(record));
}

Json LoginPageConfig::to_json() const { return {{"bgImg", bg_img}, {"bgDesc", bg_desc}}; }

Result<NavLink> NavLink::from_json(const Json& value) {
  ObjectReader in(value, "struct NavLink");
  NavLink record;
  record.desc = in.required("desc", read_text);
  record.color = in.required("color", read_text);
  record.link = in.required("link", read_text);
  return in.finish(std::move(record));
}

Json NavLink::to_json() const { return {{"desc", desc}, {"color", color}, {"link", link}}; }

// Each section may be left out on its own, but a section that is present and malformed fails the
// whole configuration.
Result<BootstrapConfig> BootstrapConfig::from_json(const Json& value) {
  ObjectReader in(value, "struct BootstrapConfig");
  BootstrapConfig record;
  record.bootstrap = in.optional("bootstrap", BootstrapDimensions::from_json);
  record.login = in.optional("login", LoginPageConfig::from_json);
  // The lambda fixes the item reader, because optional() calls its reader with the JSON value
  // alone.
  record.nav = in.optional("nav", [](const Json& list) { return read_list<NavLink>(list, NavLink::from_json); });
  record.level_desc = in.optional("levelDesc", read_text_map);
  return in.finish(std::move(record));
}

Json BootstrapConfig::to_json() const {
  // Starts as null and becomes an array only when nav is set, so an absent list is written as null
  // and an empty one as []. The levels below keep the same distinction.
  Json nav_json(nullptr);
  if (nav) {
    nav_json = Json::array();
    for (const auto& link : *nav) nav_json.push_back(link.to_json());
  }
  Json levels(nullptr);
  if (level_desc) {
    levels = Json::object();
    for (const auto& [level, text] : *level_desc) levels[level] = text;
  }
  return {{"bootstrap", optional_record(bootstrap)},
          {"login", optional_record(login)},
          {"nav", std::move(nav_json)},
          {"levelDesc", std::move(levels)}};
}

namespace models {

Result<Announcements> read_announcements(const Json& value) {
  return read_list<Announcement>(value, Announcement::from_json);
}

Result<OnlineEntries> read_online_entries(const Json& value) {
  return read_map<OnlineEntry>(value, OnlineEntry::from_json);
}

// Starting from Json::array() makes an empty list come out as []; a default Json would be null.
Json to_json(const Announcements& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item.to_json());
  return out;
}

Json to_json(const OnlineEntries& entries) {
  Json out = Json::object();
  // Should a name occur twice in the entries, the later one replaces the value and the position of
  // the first is kept.
  for (const auto& [name, entry] : entries) out[name] = entry.to_json();
  return out;
}

Result<EnvelopeFields> read_envelope_fields(const JsonDocument& document) {
  // Comes before any field is read. The key may have been repeated at any depth, so a duplicate
  // inside "data" also fails the envelope.
  if (document.repeated_key) return make_error("duplicate field `" + *document.repeated_key + "`");
  ObjectReader in(document.value, "struct DecodedEnvelope");
  EnvelopeFields fields;
  fields.code = in.required("code", read_u32);
  fields.info = in.required("info", read_text);
  const auto data = document.value.find("data");
  // Points into the document and copies nothing, so the document must stay alive and unchanged
  // while the fields are in use. If the document is not an object, find gives end() and finish()
  // reports the failure.
  if (data != document.value.end() && !data->is_null()) fields.data = &*data;
  return in.finish(std::move(fields));
}

// Repeated keys have to be caught during parsing, since the finished object holds each key once.
// They are only noted here; turning one into an error is left to read_envelope_fields.
Result<JsonDocument> parse_document(std::string_view text) {
  JsonDocument document;
  // One set of keys for each object still open, innermost last. In {"a": {"a": 1}, "a": 2} the
  // inner "a" goes into its own set, and only the second outer "a" counts as repeated.
  std::vector<std::set<std::string>> open_objects;
  const auto note_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key:
        // insert reports false in second when the key is already in the set. The repeated_key test
        // keeps the first such key of the document.
        if (!open_objects.back().insert(parsed.get<std::string>()).second && !document.repeated_key) {
          document.repeated_key = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    // Returning false would make the parser drop the value from the result.
    return true;
  };
  // The parser throws on malformed text; catching it here keeps the rest of the code on Result.
  try {
    document.value = Json::parse(text, note_keys);
  } catch (const Json::exception& failure) {
    std::string message = failure.what();
    // "[json.exception.parse_error.101] parse error at ...": the tag says nothing to a reader.
    if (const auto tag_end = message.find("] "); message.starts_with("[json.exception.") && tag_end != std::string::npos) {
      message.erase(0, tag_end + 2);
    }
    return make_error(std::move(message));
  }
  return document;
}

}  // namespace models
}  // namespace quorvel
