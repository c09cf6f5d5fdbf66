/*
 * Pins the exact bytes and texts of the service layer: RC4 with Base64, the response envelope,
 * error wording, record serialisation, URL masking and relay answers. Envelope and relay tests
 * build their input with encoded(), which encrypts and then Base64-encodes, so the code under test
 * has to undo those steps in reverse order. Records are read from JSON and compared as dumped
 * strings, which makes key order and null filling part of what is checked. The tests share only
 * the constant kKey and pure helpers, so they can run in any order.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/api_client.h"
#include "service/discovery.h"
#include "service/models.h"
#include "service/obfuscate.h"
#include "service/rc4.h"

namespace quorvel {
namespace {

using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// Default key of encoded() and the one the envelope tests decode with; the two must match, or a
// good body decrypts to noise.
constexpr std::string_view kKey = "VelmoraTusk";

// Two uppercase digits per byte, high nibble first: 0xBB gives "BB". The loop variable is unsigned
// because a signed char of 0x80 or above would shift to a negative index into kDigits.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

// Produces a body as a server would send it. Passing another key yields valid Base64 whose
// decrypted content is noise, which the "wrong key" case relies on.
std::string encoded(std::string_view plain, std::string_view key = kKey) {
  return rc4::encode_base64(rc4::apply(key, plain));
}

TEST(Rc4, MatchesPublishedVectors) {
  struct Case {
    std::string key, plain, cipher_hex;
  };
  for (const auto& c : std::vector<Case>{{"Key", "Plaintext", "BBF316E8D940AF0AD3"},
                                         {"Wiki", "pedia", "1021BF0420"},
                                         {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"}}) {
    const std::string cipher = rc4::apply(c.key, c.plain);
    EXPECT_EQ(hex(cipher), c.cipher_hex) << c.key;
    // RC4 XORs the data with a keystream, so applying the same key again restores the plain text.
    // This holds only if each call starts the keystream afresh, with no state kept between calls.
    EXPECT_EQ(rc4::apply(c.key, cipher), c.plain) << c.key;
  }
}

TEST(Base64, RoundTripsTheRfc4648Vectors) {
  // The last pair is there for the two alphabet characters that the others never produce: bytes FB
  // FF split into the six-bit values 62, 63 and 60, written "+/8" plus one pad.
  for (const auto& [plain, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}}) {
    EXPECT_EQ(rc4::encode_base64(plain), text);
    EXPECT_EQ(rc4::decode_base64(text), plain) << text;
  }
}

TEST(Base64, RejectsLooseForms) {
  // Covers missing padding, stray white space, padding in mid-text and the URL-safe alphabet.
  // "Zh==" and "Zm9=" look well formed but carry non-zero bits that the padding should leave
  // empty: 'h' is 33, binary 100001, and its low four bits belong to no byte.
  for (const std::string text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm9v\n", "Zm 9v", "Zg==Zg==", "====", "Z===", "Zm-_",
                                 "<html>"}) {
    EXPECT_EQ(rc4::decode_base64(text), std::nullopt) << text;
  }
}

TEST(DecodeResponse, TrimsWhiteSpaceAroundTheBody) {
  // The Base64 decoder refuses a newline, so the trimming must happen before decoding.
  auto decoded = rc4::decode_response("\n  " + encoded(R"({"code":200})") + " \r\n", kKey);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->value["code"], 200);
}

// Each case: the body and the exact error text the front end receives.
TEST(Envelope, FailuresReachTheUserAsExactTexts) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The cases also fix the order of the checks. Undecodable bodies give the fixed 500 text; then
  // the envelope's own fields are checked, so a body lacking both `info` and data reports `info`;
  // then a code such as 403 returns the server's text even though data is null; only after that
  // does missing or null data count as an error.
  const std::vector<Case> cases = {
      {"not Base64", "<html>busy</html>", "CODE:500:服务器解析错误"},
      {"not JSON inside", encoded("maintenance"), "CODE:500:服务器解析错误"},
      {"wrong key", encoded(R"({"code":200,"info":"ok","data":{"show":true}})", "OtherKey"), "CODE:500:服务器解析错误"},
      {"no data", encoded(R"({"code":200,"info":"ok"})"), "CODE:200:missing data field"},
      {"null data", encoded(R"({"code":200,"info":"ok","data":null})"), "CODE:200:missing data field"},
      {"refusal", encoded(R"({"code":403,"info":"账户已禁用","data":null})"), "CODE:403:账户已禁用"},
      {"no info", encoded(R"({"code":200,"msg":"ok"})"), "decode: missing field `info`"},
      {"no code", encoded(R"({"info":"ok"})"), "decode: missing field `code`"},
      {"not an object", encoded(R"([1,2])"), "decode: invalid type: sequence, expected struct DecodedEnvelope"},
      {"negative code", encoded(R"({"code":-1,"info":"x"})"), "decode: invalid value: integer `-1`, expected u32"},
      {"record lacks a key", encoded(R"({"code":200,"info":"ok","data":{"title":"t"}})"), "decode: missing field `show`"},
      {"record of wrong type", encoded(R"({"code":200,"info":"ok","data":{"show":"yes"}})"),
       "decode: invalid type: string, expected a boolean"},
      {"key twice", encoded(R"({"code":200,"code":200,"info":"ok","data":{"show":true}})"),
       "decode: duplicate field `code`"},
  };
  for (const auto& c : cases) {
    auto result = decode_envelope<PcAlert>(c.body, kKey, PcAlert::from_json);
    // ASSERT rather than EXPECT, since error() on the next line may only be read when the result
    // holds no record.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(err_to_string(result.error()), c.expected) << c.name;
  }
}

TEST(Envelope, GivesTheRecordOfASuccessfulAnswer) {
  // The unknown key "extra" is tolerated, and "content", absent from the input, is still written
  // as null.
  auto result = decode_envelope<PcAlert>(encoded(R"({"code":200,"info":"ok","extra":1,"data":{"show":true,"title":null}})"),
                                         kKey, PcAlert::from_json);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->to_json().dump(), R"({"show":true,"title":null,"content":null})");
}

TEST(ApiError, HasALogFormAndAUserForm) {
  struct Case {
    ApiError error;
    std::string log, info, returned;
  };
  // The log form keeps technical detail that the user forms may drop: "Could not connect" appears
  // in the log only, while the user gets a fixed text. Of these kinds, just the server error
  // differs between info() and err_to_string(), which puts "CODE:400:" in front.
  const std::vector<Case> cases = {
      {ApiError::server(400, "邮箱或密码错误"), "server error code=400: 邮箱或密码错误", "邮箱或密码错误", "CODE:400:邮箱或密码错误"},
      {ApiError::network("Could not connect"), "network failure: Could not connect", "网络连接异常", "网络连接异常"},
      {ApiError::http_status(502), "unexpected HTTP status: 502", "HTTP 502", "HTTP 502"},
      {ApiError::decode("missing field `info`"), "decode failure: missing field `info`", "decode: missing field `info`",
       "decode: missing field `info`"},
      {ApiError::discovery({DiscoveryError::Kind::AllFailed, {}}),
       "discovery failure: discovery completely failed (all relays + fallback)",
       "discovery: discovery completely failed (all relays + fallback)",
       "discovery: discovery completely failed (all relays + fallback)"},
      {ApiError::discovery({DiscoveryError::Kind::RelayHttpFailure, "no TLS"}),
       "discovery failure: relay HTTP failure: no TLS", "discovery: relay HTTP failure: no TLS",
       "discovery: relay HTTP failure: no TLS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.log_text(), c.log);
    EXPECT_EQ(c.error.info(), c.info);
    EXPECT_EQ(err_to_string(c.error), c.returned);
  }
}

// Holds each required key but omits username and reg_date, the optional ones. The keys are
// deliberately out of output order, and "ignored" must not survive. Json is the ordered variant,
// so parsing keeps "max" ahead of "alpha"; a sorting JSON type would swap them.
Json user_json() {
  return Json::parse(R"({
    "defaultProxy": "auto", "android_sub": ["a", "b"], "pc_sub": "https://sub.example/x",
    "node_connector": {"max": 3, "alpha": [1, 2]}, "node_speedlimit": 0, "class_expire": "2030-01-01 00:00:00",
    "class": 1, "balance": "9.90", "last_checkin": "2024-01-01", "traffic": {"used": 1.5, "total": 200},
    "true_name": "Demo", "ignored": true})");
}

TEST(Models, UserInfoKeepsDeclaredOrderFillsOptionalTextsAndPassesValuesThrough) {
  auto user = UserInfo::from_json(user_json());
  ASSERT_TRUE(user) << user.error().text;
  // Absent optional texts become "" rather than null. Traffic numbers are written as floating
  // point, so 200 comes out as 200.0, while node_connector passes through with its own key order.
  EXPECT_EQ(user->to_json().dump(),
            R"({"username":"","true_name":"Demo","traffic":{"total":200.0,"used":1.5},"last_checkin":"2024-01-01",)"
            R"("reg_date":"","balance":"9.90","class":1,"class_expire":"2030-01-01 00:00:00",)"
            R"("node_speedlimit":0,"node_connector":{"max":3,"alpha":[1,2]},"pc_sub":"https://sub.example/x",)"
            R"("android_sub":["a","b"],"defaultProxy":"auto"})");
}

TEST(Models, UserInfoNamesEachMissingRequiredKey) {
  for (const char* key : {"true_name", "traffic", "last_checkin", "balance", "class", "class_expire", "node_speedlimit",
                          "node_connector", "pc_sub", "android_sub", "defaultProxy"}) {
    // A fresh copy on each pass keeps exactly one key missing, so the error can name no other.
    Json value = user_json();
    value.erase(key);
    auto user = UserInfo::from_json(value);
    ASSERT_FALSE(user) << key;
    EXPECT_EQ(user.error().text, "missing field `" + std::string(key) + "`");
  }
  Json value = user_json();
  // A nested failure names the inner key alone, without the path through "traffic".
  value["traffic"].erase("used");
  EXPECT_EQ(UserInfo::from_json(value).error().text, "missing field `used`");
}

TEST(Models, RecordsWriteTheirKeysInDeclaredOrder) {
  auto update = PcUpdate::from_json(Json::parse(R"({"mac-intel":"m","update":true,"download":null})"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->to_json().dump(),
            R"({"update":true,"desc":null,"pc":null,"mac":null,"mac-intel":"m","download":null})");
  // Two orders meet here: the outer keys stay as received, "z" before "a", while each entry's
  // fields are rewritten as text, then color.
  auto online = models::read_online_entries(Json::parse(R"({"z":{"color":"red","text":"畅通"},"a":{"text":"t","color":"c"}})"));
  ASSERT_TRUE(online);
  EXPECT_EQ(models::to_json(*online).dump(), R"({"z":{"text":"畅通","color":"red"},"a":{"text":"t","color":"c"}})");
  auto anno = models::read_announcements(Json::parse(R"([{"markdown":"# hi","date":"2024-05-01"}])"));
  ASSERT_TRUE(anno);
  EXPECT_EQ(models::to_json(*anno).dump(), R"([{"date":"2024-05-01","markdown":"# hi"}])");
}

TEST(Models, BootstrapConfigWritesAllFourKeys) {
  // An absent section and a null one come out alike, as null.
  auto empty = BootstrapConfig::from_json(Json::parse(R"({"login":null})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->to_json().dump(), R"({"bootstrap":null,"login":null,"nav":null,"levelDesc":null})");
  auto full = BootstrapConfig::from_json(Json::parse(
      R"({"levelDesc":{"l2":"b","l0":"a"},"nav":[{"link":"https://x","color":"#fff","desc":"d"}],)"
      R"("login":{"bgDesc":"t","bgImg":"i"},"bootstrap":{"height":600,"width":800}})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->to_json().dump(),
            R"({"bootstrap":{"width":800,"height":600},"login":{"bgImg":"i","bgDesc":"t"},)"
            R"("nav":[{"desc":"d","color":"#fff","link":"https://x"}],"levelDesc":{"l2":"b","l0":"a"}})");
  // The bootstrap section may be left out entirely, but once present it needs both dimensions.
  EXPECT_EQ(BootstrapConfig::from_json(Json::parse(R"({"bootstrap":{"width":800}})")).error().text,
            "missing field `height`");
}

TEST(Obfuscate, XorsEachByteAndReadsUtf8) {
  const std::vector<std::uint8_t> bytes = {'h' ^ 0x5A, 'i' ^ 0x5A};
  EXPECT_EQ(obfuscate::decode(bytes, 0x5A), "hi");
  EXPECT_EQ(obfuscate::decode({}, 0x5A), "");
  const std::vector<std::uint8_t> invalid = {0xFF ^ 0x11, 'a' ^ 0x11};
  // 0xFF can't occur in UTF-8, so it turns into U+FFFD, the bytes EF BF BD. The literal is split
  // because "\xBDa" would be read as one longer hex escape.
  EXPECT_EQ(obfuscate::decode(invalid, 0x11), "\xEF\xBF\xBD" "a");
}

TEST(MaskUrl, HidesMostOfTheHost) {
  // The total length is tested before the host: 12 bytes or fewer become "***". Beyond that, a
  // host of 8 or more keeps its first 4 characters and gets one star for each of the rest, so 25
  // characters leave 21 stars; scheme and path stay readable.
  for (const auto& [address, masked] : std::vector<std::pair<std::string, std::string>>{
           {"http://a.b/cd", "http://a.b/cd"},           // 13 bytes, host of 3 shown whole
           {"https://a.cd", "***"},                      // 12 bytes
           {"https://abcdefgh/x", "https://abcd****/x"},  // host of exactly 8
           {"https://abcdefg/x", "https://abcdefg/x"},    // host of 7
           {"https://relay-one.quorvel.example/api?k=1", "https://rela" + std::string(21, '*') + "/api?k=1"},
           {"https://relay-one.example", "https://rela" + std::string(13, '*')},
       }) {
    EXPECT_EQ(discovery::mask_url(address), masked) << address;
  }
}

TEST(TryDecodeRelay, AcceptsEncodedOrPlainAddresses) {
  constexpr std::string_view key = "QuorvelRelay";
  const std::string garbage_b64 = encoded("maintenance window", key);
  struct Case {
    std::string answer;
    std::optional<std::string> base;
  };
  // An answer may be the encrypted address or the address itself. Either way, surrounding white
  // space and trailing slashes go, and the result must start with "http", which is why "htt" fails
  // in both forms. Decrypted text that fails this test doesn't end the attempt, as the raw answer
  // is still tried.
  const std::vector<Case> cases = {
      {encoded("https://api.example///", key), "https://api.example"},
      {" \n" + encoded("  http://127.0.0.1:8080/ \n", key) + "\n", "http://127.0.0.1:8080"},
      {"https://api.example///\n", "https://api.example"},
      {garbage_b64, std::nullopt},
      {"<html><body>parking</body></html>", std::nullopt},
      {"htt", std::nullopt},
      {"http", "http"},
      {"", std::nullopt},
      {encoded("htt", key), std::nullopt},
      {"httpAAAA", "httpAAAA"},  // Base64 that decrypts to noise, yet plain text starting with "http"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(discovery::try_decode_relay(c.answer, key), c.base) << c.answer;
  }
  EXPECT_EQ(discovery::try_decode_relay(encoded("https://api.example", key), ""), std::nullopt);
}

}  // namespace
}  // namespace quorvel
