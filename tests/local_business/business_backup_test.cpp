/*
 * Tests the password-encrypted business backup end to end. A business document is encoded into a
 * five-field JSON file and decoded back, its shape is checked by validate, and it is restored into
 * a SQLite-backed repository through an engine. Small builders make one sound business, and the
 * helpers turn thrown exceptions into text so that refusals, with their messages and statuses, can
 * be compared directly. Every damaged, oversized or wrongly keyed file is expected to give one
 * combined 422 message, so no case tells which check failed. Each restore test gets a fresh
 * repository with a fixed clock, which makes the recovery day predictable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "local_business/repository.h"
#include "local_engine_fixture.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb {
namespace {

using test::await;

// Twenty-one characters, inside the 12–128 range that encode enforces below.
const QString kPassword = QStringLiteral("correct horse battery");
// Thirty-two lowercase hex digits; validation refuses the same id in capitals or one digit
// shorter.
const std::string kBusinessId = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Password records only need to be texts to pass validation.
Json user(int id, const std::string& role) {
  return Json{{"id", id},
              {"name", "Staff " + std::to_string(id)},
              {"email", "staff" + std::to_string(id) + "@example.com"},
              {"role", role},
              {"password", {{"salt", "fake-salt"}, {"hash", "fake-hash"}}}};
}

// Every value stays inside the validator's limits: nonzero capacity, a whole non-negative quantity
// and prices below 100,000,000.
Json product(int id, const std::string& name) {
  return Json{{"id", id},
              {"name", name},
              {"sku", "SKU-" + std::to_string(id)},
              {"category", "Tools"},
              {"selling_price", 25.5},
              {"cost_price", 18.0},
              {"stock_quantity", 12},
              {"stock_capacity", 40},
              {"archived", false}};
}

// The item total is 2 × 25.5 = 51.0, and created_at carries no zone, which validation requires.
Json sale(int id) {
  return Json{{"id", id},
              {"invoice_number", "LOCAL-000001"},
              {"created_at", "2024-03-01T09:15:42.123456"},
              {"items", Json::array({Json{{"product_id", 1},
                                          {"product_name", "Claw hammer"},
                                          {"quantity", 2},
                                          {"unit_price", 25.5}}})},
              {"total", 51.0}};
}

// A small sound business: an administrator and a cashier, one product, one sale.
Json business(const std::string& id = kBusinessId) {
  // next_id is 3, one above the highest id in use (users 1 and 2, product 1, sale 2); ids may
  // repeat across lists.
  return Json{{"schema", 1},
              {"id", id},
              {"name", "Kwabena Tools"},
              {"admin_name", "Kwabena Asante"},
              {"email", "staff1@example.com"},
              {"phone", "0240000000"},
              {"users", Json::array({user(1, "administrator"), user(2, "cashier")})},
              {"products", Json::array({product(1, "Claw hammer")})},
              {"sales", Json::array({sale(2)})},
              {"estimates", Json::array()},
              {"imports", Json::object()},
              {"draft", Json::object()},
              {"settings",
               {{"company_name", "Kwabena Tools"}, {"currency", "GHS"}, {"low_stock_percent", 10}}},
              {"next_id", 3}};
}

// Returns the message of an Error thrown by action; other exception types propagate and fail the
// test. The "<no failure>" text never equals an expected message, not even the empty one
// BackupFormatError carries.
template <typename Error>
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

// An ApiException's message and status as one text, "{message} ({status})".
QString refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ApiException& error) {
    // For example a too-large file gives "Backup is too large. (422)".
    return QStringLiteral("%1 (%2)").arg(error.message()).arg(error.status());
  }
  return QStringLiteral("<no failure>");
}

Json parsed(const QByteArray& bytes) { return Json::parse(bytes.cbegin(), bytes.cend()); }

// Qt's default Base64 decoding also takes text without trailing padding, which is how the writer
// stores these fields.
QByteArray fromBase64Url(const Json& text) {
  return QByteArray::fromBase64(QByteArray::fromStdString(text.get<std::string>()),
                                QByteArray::Base64UrlEncoding);
}

// The key is derived from the password and a fixed salt and compared with externally computed
// values, so any change to the iteration count, hash or password encoding alters the bytes.
TEST(BusinessBackupKey, IsPbkdf2HmacSha256WithSixHundredThousandIterations) {
  // Expected keys computed independently (Python's hashlib.pbkdf2_hmac).
  QByteArray salt;
  // Salt bytes 0 through 15, the same salt as in the file written by another implementation below.
  for (char i = 0; i < 16; ++i) salt.append(i);
  EXPECT_EQ(BusinessBackup::_key(kPassword, salt).toHex(),
            "bb06c8c0b1dd5bfd4e40f4e297a2d0e64da7ef94b4b8ec20989021c8b41536ad");
  // A non-ASCII password pins the text encoding of the password fed to the derivation.
  EXPECT_EQ(BusinessBackup::_key(QStringLiteral("pässwörd-ünïcode"), salt).toHex(),
            "e43cd0adad08e5e1aa42aa59afac764f2851f48d0fd54647d951014d397b0264");
}

// A cancelled decode ends with BackupCancelled, never with the damaged-file message a
// screen would show, and decodes normally while the flag is clear.
TEST(BusinessBackupDecode, StopsWhenCancelled) {
  const QByteArray file = BusinessBackup::encodeNow(business(), kPassword);
  // The flag starts raised, so both calls must stop with BackupCancelled; the wrong-password call
  // shows that cancellation is reported instead of the damaged-file refusal.
  std::atomic<bool> cancelled{true};
  EXPECT_THROW(BusinessBackup::decodeNow(file, kPassword, &cancelled), BackupCancelled);
  EXPECT_THROW(BusinessBackup::decodeNow(file, QStringLiteral("not the password"), &cancelled),
               BackupCancelled);
  QByteArray salt(16, 'x');
  // Key derivation checks the same flag itself, whatever the salt.
  EXPECT_THROW(BusinessBackup::_key(kPassword, salt, &cancelled), BackupCancelled);
  cancelled = false;
  EXPECT_EQ(BusinessBackup::decodeNow(file, kPassword, &cancelled), business());
}

TEST(BusinessBackupDecode, ReadsAFileWrittenByAnotherImplementation) {
  // Written with Python's hashlib and the cryptography package from the document below:
  // salt bytes 0..15, nonce bytes 100..111, the UTF-8 password.
  const QByteArray file =
      R"({"format":"QuillbaseBackup1","salt":"AAECAwQFBgcICQoLDA0ODw","nonce":"ZGVmZ2hpamtsbW5v",)"
      R"("mac":"ejW2ZiZ2LfslGc4pPV4FHQ","data":"fX92JkUetJwS5VEsrxZyvGYnsnMNPf_twGMajo-UTLMdCPJ1MyR)"
      R"(Aq8a25VR1va734RJriIzsPHXguj_cFrJcZH2fincSI39vJFmeC51hk_sIhI1emRnG3UWxshtiX6HafOaDq-ZvAwPFMX)"
      R"(l0zLYwhV-rhf9LQjwX20kht2mmxcyoFJLPY0PUyCVMXxCHyE4_nF-K4GSX35j3oYXdNmXv0HL0nXD8-5fJgpaWI3bir)"
      R"(zehLtnf-5CvuF0YM8Y7xpnyKvyRpCK6QYMvnyXClAMGyvK0--ilGt7XWvCpLzZbahqU8aYS1NOwsOtmVwUzBysPnBGD)"
      R"(XeuI9YWsGUt2IYWnwPDeo_JngajtupB5668YHinqukeuFdycuR_yyQEkKNTQc2cqQUGRc48YDBh0H6XjPRQK1ezhKKu)"
      R"(WnUW45SWSeNBKlbVErZa99SiVG419Lne0nj0dGzA"})";
  // The expected name has non-ASCII letters, so this also proves the decrypted bytes are read as
  // UTF-8.
  const Json expected = Json::parse(
      R"({"schema":1,"id":"0123456789abcdef0123456789abcdef","name":"Adwoa Ɔforiwaa Provisions",)"
      R"("users":[{"id":1,"name":"Adwoa","email":"adwoa@example.com","role":"administrator",)"
      R"("password":{"salt":"s","hash":"h"}}],"products":[],"sales":[],"estimates":[],)"
      R"("imports":{},"draft":{},"settings":{"company_name":"Adwoa Ɔforiwaa Provisions"},)"
      R"("next_id":2})");

  EXPECT_EQ(await(BusinessBackup::decode(file, QStringLiteral("pässwörd-ünïcode"))), expected);

  // Padding is left out when writing but understood when reading.
  QByteArray padded = file;
  // A 16-byte salt is 22 Base64 characters unpadded and 24 with "==", so this adds exactly the two
  // padding characters.
  padded.replace(R"("AAECAwQFBgcICQoLDA0ODw")", R"("AAECAwQFBgcICQoLDA0ODw==")");
  // Guards that the replace found the salt; otherwise the second decode would repeat the first.
  ASSERT_NE(padded.size(), file.size());
  EXPECT_EQ(await(BusinessBackup::decode(padded, QStringLiteral("pässwörd-ünïcode"))), expected);
}

TEST(BusinessBackupEncode, WritesTheFiveKeysInOrderAsUnpaddedBase64Url) {
  const QByteArray file = await(BusinessBackup::encode(business(), kPassword));
  const Json object = parsed(file);

  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this passes only if the parsed object keeps members
  // in file order.
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "salt", "nonce", "mac", "data"}));
  EXPECT_EQ(object["format"], "QuillbaseBackup1");
  // 16 salt bytes, 12 nonce bytes and a 16-byte MAC.
  EXPECT_EQ(fromBase64Url(object["salt"]).size(), 16);
  EXPECT_EQ(fromBase64Url(object["nonce"]).size(), 12);
  EXPECT_EQ(fromBase64Url(object["mac"]).size(), 16);
  // The allowed set leaves out '+', '/' and '=', so the standard alphabet or any padding fails
  // this check.
  for (const char* key : {"salt", "nonce", "mac", "data"}) {
    const std::string text = object[key];
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << key << ": " << text;
  }
  // The document is not readable in the file.
  EXPECT_FALSE(file.contains("Kwabena"));
}

TEST(BusinessBackupEncode, TwoEncodingsDifferAndBothDecodeToTheDocument) {
  // Keys in a non-alphabetical order and a real stored as 18.0 must come back as they were.
  const Json document = business();
  const QByteArray first = await(BusinessBackup::encode(document, kPassword));
  const QByteArray second = await(BusinessBackup::encode(document, kPassword));

  // A fresh random salt and nonce per encoding make two files of the same document differ.
  EXPECT_NE(first, second);
  EXPECT_NE(parsed(first)["salt"], parsed(second)["salt"]);
  EXPECT_NE(parsed(first)["nonce"], parsed(second)["nonce"]);
  EXPECT_EQ(await(BusinessBackup::decode(first, kPassword)), document);
  EXPECT_EQ(await(BusinessBackup::decode(second, kPassword)), document);
  // Comparing dumped text also checks member order and the written form of numbers, which
  // comparing values alone may not.
  EXPECT_EQ(await(BusinessBackup::decode(first, kPassword)).dump(), document.dump());
}

TEST(BusinessBackupEncode, PasswordNeedsTwelveToOneHundredTwentyEightCharacters) {
  struct Case {
    QString password;
    bool accepted;
  };
  // Length is counted in code points: 11 'a' plus the emoji is 12 characters (13 UTF-16 units) and
  // accepted, while 10 'a' plus the emoji is 11 characters (12 units) and refused.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x91");  // one character, two UTF-16 units
  const std::vector<Case> cases = {
      {QString(11, u'a'), false},        {QString(12, u'a'), true},
      {QString(128, u'a'), true},        {QString(129, u'a'), false},
      {QString(11, u'a') + emoji, true}, {QString(10, u'a') + emoji, false},
      {QString(12, u' '), true},  // never trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.toStdString());
    if (c.accepted) {
      const QByteArray file = await(BusinessBackup::encode(business(), c.password));
      // Each accepted password must also decrypt what it encrypted.
      EXPECT_EQ(BusinessBackup::decodeNow(file, c.password), business());
    } else {
      EXPECT_EQ(refusalOf([&] { await(BusinessBackup::encode(business(), c.password)); }),
                "Use a backup password of 12–128 characters. Keep it safe; it cannot be "
                "recovered. (422)");
    }
  }
}

// Replaces the character at `position` of a Base64url text by its neighbour in the
// alphabet, which for the last character may change only bits that carry no data.
std::string changedAt(std::string text, size_t position) {
  // Index XOR 1 swaps paired neighbours, 'A'↔'B' or '-'↔'_'. For the 22-character salt the last
  // character holds 2 data bits and 4 unused ones, and flipping the lowest bit touches an unused
  // one. Those rows are expected to be refused, so the decoder must reject nonzero unused bits
  // rather than ignore them.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  text[position] = alphabet[alphabet.find(text[position]) ^ 1];
  return text;
}

// Re-parses the file, replaces one outer field with change's result and writes it back compactly;
// the other members keep their order and values.
QByteArray withField(const QByteArray& file, const char* key,
                     const std::function<Json(const std::string&)>& change) {
  Json object = parsed(file);
  object[key] = change(object[key].get<std::string>());
  return QByteArray::fromStdString(object.dump());
}

TEST(BusinessBackupDecode, EveryDamageGivesTheOneCombinedMessage) {
  const QByteArray file = BusinessBackup::encodeNow(business(), kPassword);
  Json unsound = business();
  // Correctly encrypted but schema 2, so decoding succeeds and only validation after decryption
  // fails, which must still give the combined message.
  unsound["schema"] = 2;
  const QByteArray unsoundFile = BusinessBackup::encodeNow(unsound, kPassword);

  struct Case {
    std::string name;
    QByteArray file;
    QString password = kPassword;
  };
  // Rows without a password use kPassword, so only the file is damaged.
  std::vector<Case> cases = {
      {"wrong password", file, QStringLiteral("correct horse battery!")},
      {"format changed", withField(file, "format", [](auto) { return "QuillbaseBackup2"; })},
      {"format missing",
       [&] {
         Json object = parsed(file);
         object.erase("format");
         return QByteArray::fromStdString(object.dump());
       }()},
      {"nonce not a text", withField(file, "nonce", [](auto) { return Json(12); })},
      {"data in the standard Base64 alphabet",
       withField(file, "data", [](std::string text) { return text.replace(3, 1, "+"); })},
      {"padding in the middle of the salt",
       withField(file, "salt", [](std::string text) { return text.insert(4, "=="); })},
      {"truncated file", file.left(file.size() - 10)},
      {"not a backup", QByteArray(R"({"hello":"world"})")},
      {"not JSON", QByteArray("PK\x03\x04 zip file")},
      {"empty file", QByteArray()},
      {"sound encryption of an unsound document", unsoundFile},
  };
  for (const char* key : {"data", "nonce", "mac", "salt"}) {
    const size_t length = parsed(file)[key].get<std::string>().size();
    // First, middle and last character of each field, the last one exercising the unused-bit rule
    // described for changedAt.
    for (const size_t position : {size_t{0}, length / 2, length - 1}) {
      cases.push_back({std::string(key) + " character " + std::to_string(position) + " changed",
                       withField(file, key, [position](const std::string& text) {
                         return changedAt(text, position);
                       })});
    }
  }

  // Outer objects that are refused at the first member that is not one of the five texts.
  auto withExtra = [&file](const std::string& member) {
    QByteArray changed = file;
    changed.insert(1, QByteArray::fromStdString(member) + ',');
    return changed;
  };
  // 160,000 members of at most 13 bytes each come to about 2 MB, well under the size limit, so the
  // parser itself must refuse at the first unknown key.
  QByteArray manyKeys = "{";
  for (int i = 0; i < 160000; ++i) manyKeys += "\"k" + QByteArray::number(i) + "\":\"\",";
  manyKeys += "\"format\":\"QuillbaseBackup1\"}";
  cases.push_back({"an unknown key", withExtra(R"("note":"x")")});
  // The duplicate has the correct value, so only the repetition can be refused.
  cases.push_back({"a key twice", withExtra(R"("format":"QuillbaseBackup1")")});
  cases.push_back({"a nested value", withExtra(R"("extra":{"format":"x"})")});
  cases.push_back({"160,000 keys", manyKeys});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row equal to the sound file with the right password would decode and wrongly fail the
    // comparison below.
    ASSERT_TRUE(c.file != file || c.password != kPassword);  // each row really changes something
    EXPECT_EQ(refusalOf([&] { await(BusinessBackup::decode(c.file, c.password)); }),
              "Backup password is incorrect or the file is damaged. No records were changed. "
              "(422)");
  }
}

// Each field of the outer object is read only as far as it can be long: a salt that never
// ends, or any field longer than its size allows, is refused where it passes its bound.
// White space between the members is still read, as any JSON reader would.
TEST(BusinessBackupDecode, OuterFieldsAreBoundedAndWhiteSpaceIsRead) {
  const QByteArray file = BusinessBackup::encodeNow(business(), kPassword);
  const Json object = parsed(file);
  // Indented output puts newlines and spaces between members, and the prepend and append add CR,
  // LF and tab around the object.
  QByteArray spaced = QByteArray::fromStdString(object.dump(2));
  spaced.prepend("\r\n ").append("\n\t");
  EXPECT_EQ(BusinessBackup::decodeNow(spaced, kPassword), business());
  // The padding the writer leaves out is read too.
  EXPECT_EQ(
      BusinessBackup::decodeNow(
          withField(file, "salt", [](const std::string& text) { return text + "=="; }), kPassword),
      business());

  // 32 MiB of salt with no closing quote, under the 100 MiB limit, so only the salt's length bound
  // can stop the read early.
  QByteArray endless = R"({"format":"QuillbaseBackup1","salt":")";
  endless.append(QByteArray(32 * 1024 * 1024, 'A'));
  const std::vector<std::pair<std::string, QByteArray>> cases = {
      {"a salt that never ends", endless},
      {"a salt one character too long",
       withField(file, "salt", [](const std::string& text) { return text + "A=="; })},
      {"a nonce one character too long",
       withField(file, "nonce", [](const std::string& text) { return text + "A"; })},
      {"a format with more after it",
       withField(file, "format", [](auto) { return "QuillbaseBackup1QuillbaseBackup1"; })},
      {"an escape inside a text", withField(file, "mac",
                                            [](const std::string& text) {
                                              // dump writes the inserted newline as the JSON
                                              // escape \n, so the file holds an escape inside the
                                              // mac text.
                                              return text.substr(0, 4) + "\n" + text.substr(4);
                                            })},
      {"something after the object", file + "{}"},
  };
  for (const auto& [name, bytes] : cases) {
    // A named copy: Clang 14 cannot capture a structured binding.
    const QByteArray& text = bytes;
    // Uses the synchronous decodeNow, so the bounds hold without the asynchronous path.
    EXPECT_EQ(refusalOf([&] { BusinessBackup::decodeNow(text, kPassword); }),
              "Backup password is incorrect or the file is damaged. No records were changed. "
              "(422)")
        << name;
  }
}

// A sound, correctly encrypted document whose decoded form would be many times its text
// (a million empty lists in the draft, 3 MB of text) is refused before it is built; a shop
// with many sales, of the usual proportions, still opens.
TEST(BusinessBackupDecode, RefusesADocumentFarLargerDecodedThanItsText) {
  // A million empty lists take about 3 bytes of text each ("[],"), roughly 3 MB, yet decoding them
  // is refused even though encryption and schema are sound.
  Json lists = business();
  Json& empty = lists["draft"]["cart"] = Json::array();
  empty.get_ref<Json::array_t&>().resize(1'000'000, Json::array());
  const QByteArray listsFile = BusinessBackup::encodeNow(lists, kPassword);
  EXPECT_EQ(refusalOf([&] { BusinessBackup::decodeNow(listsFile, kPassword); }),
            "Backup password is incorrect or the file is damaged. No records were changed. (422)");

  Json busy = business();
  Json& sales = busy["sales"] = Json::array();
  // Sales with ids 2 through 20,001, each with a customer and a payment, stand for a large but
  // ordinary shop that must still round-trip.
  for (int id = 2; id < 20'002; ++id) {
    Json entry = sale(id);
    entry["customer_name"] = "Walk-in customer";
    entry["payments"] = Json::array({Json{{"payment_method", "cash"}, {"amount", 51.0}}});
    sales.push_back(std::move(entry));
  }
  // One above the highest sale id, so the document stays valid.
  busy["next_id"] = 20'002;
  EXPECT_EQ(BusinessBackup::decodeNow(BusinessBackup::encodeNow(busy, kPassword), kPassword), busy);
}

TEST(BusinessBackupDecode, RefusesAFileAbove100MiBBeforeReadingIt) {
  // A sound file padded with trailing white space is still a sound file, so only the size
  // check can refuse the larger one.
  QByteArray file = BusinessBackup::encodeNow(business(), kPassword);
  // Trailing spaces bring the file to exactly kMaxFileBytes, 100 × 1024 × 1024 = 104,857,600
  // bytes.
  file.append(QByteArray(BusinessBackup::kMaxFileBytes - file.size(), ' '));
  ASSERT_EQ(file.size(), 104'857'600);
  EXPECT_EQ(BusinessBackup::decodeNow(file, kPassword), business());

  // One byte over the limit gives its own "too large" message instead of the combined one.
  file.append(' ');
  ASSERT_EQ(file.size(), 104'857'601);
  EXPECT_EQ(refusalOf([&] { await(BusinessBackup::decode(file, kPassword)); }),
            "Backup is too large. (422)");
}

// validate throws BackupFormatError with an empty message; the assertion below checks that message
// is empty.
TEST(BusinessBackupValidate, RefusesUnsoundDocumentsWithAnEmptyFormatError) {
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
  };
  const std::vector<Case> cases = {
      {"not an object", [](Json& d) { d = Json::array(); }},
      {"schema 2", [](Json& d) { d["schema"] = 2; }},
      {"schema as text", [](Json& d) { d["schema"] = "1"; }},
      {"id in capitals", [](Json& d) { d["id"] = "0A1B2C3D4E5F60718293A4B5C6D7E8F9"; }},
      {"id of 31 digits", [](Json& d) { d["id"] = kBusinessId.substr(1); }},
      {"next_id a real", [](Json& d) { d["next_id"] = 3.5; }},
      {"products missing", [](Json& d) { d.erase("products"); }},
      {"estimates an object", [](Json& d) { d["estimates"] = Json::object(); }},
      {"two products of id 7",
       [](Json& d) {
         d["products"] = Json::array({product(7, "Saw"), product(7, "Drill")});
       }},
      {"product id as text", [](Json& d) { d["products"][0]["id"] = "1"; }},
      {"product that is not a map", [](Json& d) { d["products"].push_back(5); }},
      {"product without sku", [](Json& d) { d["products"][0].erase("sku"); }},
      {"stock capacity 0", [](Json& d) { d["products"][0]["stock_capacity"] = 0; }},
      {"stock quantity 2.5", [](Json& d) { d["products"][0]["stock_quantity"] = 2.5; }},
      {"stock quantity -1", [](Json& d) { d["products"][0]["stock_quantity"] = -1; }},
      {"selling price above 100,000,000",
       [](Json& d) { d["products"][0]["selling_price"] = 100'000'000.01; }},
      {"cost price as text", [](Json& d) { d["products"][0]["cost_price"] = "18"; }},
      {"user with an unknown role", [](Json& d) { d["users"][1]["role"] = "owner"; }},
      {"user without a password record", [](Json& d) { d["users"][1].erase("password"); }},
      {"password hash not a text", [](Json& d) { d["users"][1]["password"]["hash"] = 1; }},
      {"no administrator", [](Json& d) { d["users"][0]["role"] = "manager"; }},
      {"no users", [](Json& d) { d["users"] = Json::array(); }},
      {"sale time that already has a zone",
       [](Json& d) { d["sales"][0]["created_at"] = "2024-03-01T09:15:42Z"; }},
      {"sale time that is no time", [](Json& d) { d["sales"][0]["created_at"] = "yesterday"; }},
      {"sale without a time", [](Json& d) { d["sales"][0].erase("created_at"); }},
      {"negative sale total", [](Json& d) { d["sales"][0]["total"] = -0.01; }},
      {"sale items a map", [](Json& d) { d["sales"][0]["items"] = Json::object(); }},
      {"item quantity 0", [](Json& d) { d["sales"][0]["items"][0]["quantity"] = 0; }},
      {"item without a product name",
       [](Json& d) { d["sales"][0]["items"][0].erase("product_name"); }},
      {"estimate item price as text",
       [](Json& d) {
         Json estimate = sale(3);
         estimate["items"][0]["unit_price"] = "25.5";
         d["estimates"].push_back(estimate);
       }},
      {"settings a list", [](Json& d) { d["settings"] = Json::array(); }},
      {"draft missing", [](Json& d) { d.erase("draft"); }},
      {"imports null", [](Json& d) { d["imports"] = nullptr; }},
  };
  // The unchanged business must pass, so each failure below comes from its one change.
  ASSERT_NO_THROW(BusinessBackup::validate(business()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json document = business();
    c.change(document);
    // A case validation accepts returns "<no failure>" and so fails the comparison with "".
    EXPECT_EQ(failureOf<BackupFormatError>([&] { BusinessBackup::validate(document); }), "");
  }
}

// Validation ignores unknown keys, ids shared between lists, optional names and phone, and a
// schema of 1.0; it also accepts stock and prices at their limits and a time written with a blank.
TEST(BusinessBackupValidate, AcceptsWhatItDoesNotExamine) {
  const std::vector<std::pair<std::string, std::function<void(Json&)>>> cases = {
      {"extra keys everywhere",
       [](Json& d) {
         d["loyalty"] = Json{{"points", 5}};
         d["products"][0]["supplier"] = "Tema Depot";
         d["users"][0]["last_login"] = nullptr;
         d["sales"][0]["items"][0]["note"] = "gift";
       }},
      {"the same id in two lists", [](Json& d) { d["sales"][0]["id"] = 1; }},
      {"no admin_name, name or phone",
       [](Json& d) {
         d.erase("admin_name");
         d.erase("name");
         d.erase("phone");
       }},
      {"schema written as 1.0", [](Json& d) { d["schema"] = 1.0; }},
      {"empty stock at the limits",
       [](Json& d) {
         d["products"][0]["stock_quantity"] = 0;
         d["products"][0]["stock_capacity"] = 100'000'000;
         d["products"][0]["selling_price"] = 0;
       }},
      {"sale time with a blank and no fraction",
       [](Json& d) { d["sales"][0]["created_at"] = "2024-03-01 09:15:42"; }},
      {"sale without items", [](Json& d) { d["sales"][0]["items"] = Json::array(); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    Json document = business();
    change(document);
    EXPECT_NO_THROW(BusinessBackup::validate(document));
  }
}

// A restore into a repository through an engine signed in as the backup's administrator
// (user 1 of business()).
class BusinessBackupRestoreTest : public ::testing::Test {
 protected:
  // A fresh repository per test, on the fixed clock; the engine is signed in as user 1, the
  // administrator of business().
  void SetUp() override {
    repository = await(SqliteBusinessRepository::open(clock));
    // The engine holds a raw pointer to the repository; members are destroyed in reverse order, so
    // the engine goes before the repository and the app data goes last.
    engine = std::make_unique<test::TestEngine>(repository.get(), clock);
    engine->signInAs(1);
  }

  // Takes the document by value and moves it into the restore.
  void restore(Json document) { await(BusinessBackup::restore(engine.get(), std::move(document))); }

  test::TempAppData appData;
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 5, 14), QTime(16, 20), Qt::UTC));
  std::unique_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<test::TestEngine> engine;
};

// With no stored business nobody needs to be signed in; nothing is replaced, so no recovery is
// kept.
TEST_F(BusinessBackupRestoreTest, IntoAnEmptyPcCreatesTheBusinessWithNobodySignedIn) {
  engine->signInAs(std::nullopt);
  restore(business());

  EXPECT_EQ(await(repository->read()), business());
  EXPECT_TRUE(await(repository->recoveries()).isEmpty());
}

// The stored business has a product, a manager and a draft the backup lacks, so equality below
// proves they were removed, not merged.
TEST_F(BusinessBackupRestoreTest, OfTheSameBusinessReplacesEveryRecordAndKeepsTheOldState) {
  Json before = business();
  before["products"].push_back(product(4, "Spirit level"));
  before["users"].push_back(user(5, "manager"));
  before["draft"] = Json{{"lines", Json::array({Json{{"product_id", 4}, {"quantity", 1}}})}};
  before["next_id"] = 6;
  await(repository->create(before));

  Json backup = business();
  backup["products"][0]["name"] = "Ball-peen hammer";
  backup["sales"] = Json::array();
  backup["settings"]["address"] = "Kejetia Market";
  // An unknown top-level key survives the restore unchanged.
  backup["extra"] = "kept as it is";
  restore(backup);

  EXPECT_EQ(await(repository->read()), backup);
  // The replaced state is kept under the clock's day, which the fixed clock makes predictable.
  EXPECT_EQ(await(repository->recoveries()), (QList<Json>{Json{{"day", "2024-05-14"}}}));
  EXPECT_EQ(await(repository->recovery(QStringLiteral("2024-05-14"))), before);
  // The sign-in belonged to the replaced records: user 1 of the backup may be somebody else.
  EXPECT_FALSE(engine->signedInUserId().has_value());
}

// The business id is plain text in the business file, so anybody can write a backup "of
// this business" with an administrator of their own. Over an existing business only its
// administrator, signed in at that moment, may restore; a refused restore changes nothing
// and leaves the sign-in as it was.
TEST_F(BusinessBackupRestoreTest, OverABusinessNeedsItsAdministratorSignedIn) {
  await(repository->create(business()));
  Json crafted = business();
  // A second administrator that exists only in the crafted backup.
  Json intruder = user(9, "administrator");
  intruder["email"] = "intruder@example.com";
  crafted["users"].push_back(std::move(intruder));

  struct Case {
    const char* name;
    std::optional<qint64> user;
    Json backup;
    QString refusal;
  };
  // User 9 exists only in the backup, so the stored business does not know them (401). The last
  // row is signed in as the real administrator but carries a different business id (409).
  const Case cases[] = {
      {"nobody signed in", std::nullopt, crafted, "Sign in to your local business. (401)"},
      {"a cashier", 2, crafted, "You do not have permission for this action. (403)"},
      {"a user the business does not have", 9, crafted, "Sign in to your local business. (401)"},
      {"another business", 1, business("ffffffffffffffffffffffffffffffff"),
       "This backup belongs to a different local business. (409)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->signInAs(c.user);
    EXPECT_EQ(refusalOf([&] { restore(c.backup); }), c.refusal);
    EXPECT_EQ(await(repository->read()), business());
    EXPECT_TRUE(await(repository->recoveries()).isEmpty());
    // A refused restore must leave the sign-in exactly as set.
    EXPECT_EQ(engine->signedInUserId(), c.user);
  }
}

// On an empty repository the failed restore creates nothing, so read returns no value.
TEST_F(BusinessBackupRestoreTest, OfAnUnsoundDocumentFailsBeforeTouchingTheRepository) {
  Json unsound = business();
  unsound["products"][0]["stock_capacity"] = 0;

  EXPECT_EQ(failureOf<BackupFormatError>([&] { restore(unsound); }), "");
  EXPECT_FALSE(await(repository->read()).has_value());

  await(repository->create(business()));
  unsound["products"][0]["name"] = "Changed";
  // The same unsound document over a stored business leaves its records untouched and records no
  // recovery.
  EXPECT_THROW(restore(unsound), BackupFormatError);
  EXPECT_EQ(await(repository->read()), business());
  EXPECT_TRUE(await(repository->recoveries()).isEmpty());
}

// Documents written by the engine itself, not built by hand.
class BusinessBackupOfEngineTest : public test::LocalEngineTest {};

// Fixture helpers create products, checkouts and an estimate through the engine; document() reads
// back what the engine stored.
TEST_F(BusinessBackupOfEngineTest, ABusinessTheEngineBuiltGoesThroughExportAndRestore) {
  const QString password = QStringLiteral("a backup password");
  const Product nails = addProduct("Roofing nails", 12.5, 40);
  await(engine->checkout({line(nails, 2)}, "", Json::array({pay("cash", 25)}), false, std::nullopt,
                         0));
  await(engine->checkout({line(nails, 1)}, "Kojo Builders", Json::array(), true,
                         QStringLiteral("2024-03-31"), 0));
  await(engine->createEstimate({line(nails, 3)}, "Kojo Builders", 5));
  const Json exported = document();
  ASSERT_EQ(exported["sales"].size(), 2u);
  ASSERT_EQ(exported["estimates"].size(), 1u);

  const QByteArray file = await(BusinessBackup::encode(exported, password));
  // A product added after the export must be gone after the restore for the final equality to
  // hold.
  addProduct("Wood glue", 30, 5);
  Json decoded = await(BusinessBackup::decode(file, password));
  await(BusinessBackup::restore(engine.get(), std::move(decoded)));

  // The engine-written document survives encode, decode and restore unchanged.
  EXPECT_EQ(document(), exported);
}

}  // namespace
}  // namespace qb
