// The settings store through its interface: the .reg file store on a temporary file of each test, and the
// system's store (natively the file at $SKALOR_SETTINGS, under wine the registry of the private prefix)
// under a key of the test's own that it deletes at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/settings_store.h"
#include "tests/support/memory_settings.h"
#include "tests/support/test_env.h"

namespace skalor::platform {
namespace {

namespace fs = std::filesystem;
using skalor::test::ScopedEnv;
using skalor::test::TempPath;

// ------------------------------------------------------------------------------------------------------------
// Helpers

fs::path P(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The reverse of P. u8string() gives UTF-8 whatever encoding the platform uses for paths, and the
// copy through iterators is needed because in C++20 a std::u8string does not convert to a
// std::string.
std::string U8(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Widens byte by byte, one char to one char16_t, which is right for ASCII alone: a Cyrillic letter
// in UTF-8 would come out as two wrong characters. The callers here pass digits and hyphens.
std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes the literal as an array, so that its length comes from the type and zeros inside it
// survive; a const char* would end at the first one. N counts the closing zero, hence N - 1:
// Bytes("garbage\x00") has N = 9 and gives 8 bytes.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

// Binary mode keeps CR LF as it is on disk, so texts can be compared byte for byte. A missing file
// comes back as an empty string, just like an empty one; a test that cares about the difference
// asks fs::exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the folder first, since a test may put its file in place before any store has created
// "sub". The stream closes on return, so the bytes are in the file before a store opened
// afterwards reads it.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts matches that do not overlap, with case mattering: the search goes on behind the last
// match. The text looked for must not be empty, as the search would then stay where it is and the
// loop would not end.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A read of one value of one key; Failed also when the key cannot be opened.
ReadStatus ReadD(SettingsStore& s, const std::u16string& key, const std::u16string& name, uint32_t* out = nullptr) {
    // Opens without creating, so that looking at a key cannot bring it into being and hide that it
    // was missing. When it cannot be opened, the caller's variable is left alone.
    auto k = s.Open(key, false);
    if (!k) return ReadStatus::Failed;
    // A start value that no test here stores. A read that finds nothing leaves it in place and it
    // goes to the caller, so two stores that both miss a value also compare equal in their
    // numbers.
    uint32_t v = 0xDEADBEEF;
    ReadStatus st = k->ReadDword(name, v);
    if (out) *out = v;
    return st;
}

// The text counterpart of ReadD, with the same rules: no key, no change to the caller's string; a
// key without a readable text hands back the start value below.
ReadStatus ReadS(SettingsStore& s, const std::u16string& key, const std::u16string& name,
                 std::u16string* out = nullptr) {
    auto k = s.Open(key, false);
    if (!k) return ReadStatus::Failed;
    std::u16string v = u"untouched";
    ReadStatus st = k->ReadString(name, v);
    if (out) *out = v;
    return st;
}

// A failed read is reported here and the test goes on, so the number returned after a failure
// means nothing. Use ReadD where a status other than Ok is the expected one.
uint32_t DwordOf(SettingsStore& s, const std::u16string& key, const std::u16string& name) {
    uint32_t v = 0;
    EXPECT_EQ(ReadD(s, key, name, &v), ReadStatus::Ok) << "dword value";
    return v;
}

// As DwordOf, for texts: the status is checked here and the caller compares the text alone.
std::u16string TextOf(SettingsStore& s, const std::u16string& key, const std::u16string& name) {
    std::u16string v;
    EXPECT_EQ(ReadS(s, key, name, &v), ReadStatus::Ok) << "text value";
    return v;
}

// A key that cannot be opened gives a list with one made-up name, so that a test expecting an
// empty list tells a key without subkeys from a key that is not there.
std::vector<std::u16string> Subkeys(SettingsStore& s, const std::u16string& key) {
    auto k = s.Open(key, false);
    return k ? k->SubkeyNames() : std::vector<std::u16string>{u"<no key>"};
}

// Opens every key and reads a few names of each, the way a reader of any file would.
void Walk(SettingsStore& s, const std::u16string& path, int depth) {
    // Called with path "" and depth 0 at the root, then once for each child one level deeper.
    auto key = s.Open(path, false);
    // Every name that SubkeyNames hands out must open as a key. The assertion leaves just this
    // call; the walk of the other branches goes on.
    ASSERT_NE(key, nullptr);
    for (const char16_t* name : {u"X", u"S", u"", u"Name", u"Big"}) {
        uint32_t d;
        std::u16string t;
        // The statuses are dropped on purpose: whatever the file holds, any answer will do here as
        // long as the reads come back. What a particular value must read as is checked elsewhere.
        key->ReadDword(name, d);
        key->ReadString(name, t);
    }
    // The root is depth 0, so keys of up to six components are read and those below them are left
    // out, which bounds the walk on a file with long paths.
    if (depth >= 6) return;
    // The root's path is empty, and its children are named without a backslash in front; further
    // down the parts are joined with one.
    for (auto& child : key->SubkeyNames()) Walk(s, path.empty() ? child : path + u"\\" + child, depth + 1);
}

// ------------------------------------------------------------------------------------------------------------
// The file store

class FileStoreTest : public ::testing::Test {
protected:
    // Neither the file nor its folder "sub" is made here, so a test begins with no settings file
    // and the store has to create both at the first write.
    void SetUp() override {
        dir_ = P(TempPath("skalor-settings-test"));
        file_ = dir_ / "sub" / "settings.reg";
        store_ = CreateFileSettingsStore(U8(file_));
    }
    // The error_code form of remove_all does not throw when something cannot be removed, so
    // cleaning up cannot fail a test that passed.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Another store object on the same file. Tests read through it to see what was really saved,
    // as store_ might answer from what it remembers of its own writes.
    std::unique_ptr<SettingsStore> NewStore() { return CreateFileSettingsStore(U8(file_)); }
    std::string FileText() { return ReadFile(file_); }

    // The folder that holds everything a test makes, the lock file and any second settings file
    // included; removing it is the whole clean-up, so a new test file belongs under it.
    fs::path dir_;
    fs::path file_;
    std::unique_ptr<SettingsStore> store_;
};

TEST_F(FileStoreTest, DwordRoundTrip) {
    auto key = store_->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
    ASSERT_NE(key, nullptr);
    // The same entry is overwritten five times, with numbers up to the largest a dword holds.
    // Those above 0x7FFFFFFF would show a conversion through a signed type.
    for (uint32_t v : {0u, 10u, 1111u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ASSERT_TRUE(key->WriteDword(u"Baudrate", v));
        uint32_t got = 0;
        EXPECT_EQ(key->ReadDword(u"Baudrate", got), ReadStatus::Ok);
        EXPECT_EQ(got, v);
        EXPECT_EQ(DwordOf(*NewStore(), u"SOFTWARE\\Velmar\\Skalor\\Param", u"Baudrate"), v);
    }
    // Five writes leave one line, with the last value as eight lower-case hex digits. The newline
    // in the pattern makes sure that nothing follows them.
    EXPECT_EQ(Count(FileText(), "\"Baudrate\"=dword:ffffffff\n"), 1u);
}

TEST_F(FileStoreTest, TextRoundTrip) {
    auto key = store_->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
    ASSERT_NE(key, nullptr);
    std::u16string longText;
    // Eight characters a turn, so 2400 in all. With its line breaks the text has to be saved in
    // hex, and at two bytes a character it runs over a great many continuation lines.
    for (int i = 0; i < 300; ++i) longText += u"строка\r\n";
    const std::vector<std::pair<std::u16string, std::u16string>> values = {
        {u"Cyrillic", u"Группа №1 ёЁ"},
        {u"Empty", u""},
        {u"Quotes", u"a\"b\\c\\\\d\"\""},
        {u"TrailingBackslash", u"C:\\temp\\"},
        {u"Brackets", u"[HKEY_CURRENT_USER\\x]"},
        {u"Tab", u"a\tb"},
        {u"Lines", u"one\r\ntwo\nthree\r"},
        {u"Zero", std::u16string(u"a\0b", 3)},
        {u"Long", longText},
        {u"Имя значения", u"value"},
        {u"", u"default value"},
    };
    // All the values are written before the first is read back, so a later write that harms an
    // earlier entry shows up. Reading is then done through the store that wrote them and through a
    // fresh one.
    for (auto& [name, text] : values) ASSERT_TRUE(key->WriteString(name, text));
    auto other = NewStore();
    for (auto& [name, text] : values) {
        EXPECT_EQ(TextOf(*store_, u"SOFTWARE\\Velmar\\Skalor\\Param", name), text);
        EXPECT_EQ(TextOf(*other, u"SOFTWARE\\Velmar\\Skalor\\Param", name), text);
    }
    std::string file = FileText();
    EXPECT_NE(file.find("\"Cyrillic\"=\"Группа №1 ёЁ\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Empty\"=\"\"\n"), std::string::npos);
    // A backslash goes in front of each quote and each backslash. The text has ten characters, six
    // of them quotes or backslashes, so sixteen stand between the outer quotes in the file.
    EXPECT_NE(file.find("\"Quotes\"=\"a\\\"b\\\\c\\\\\\\\d\\\"\\\"\"\n"), std::string::npos);
    // The last backslash has to be doubled too: a single one would turn the closing quote into
    // part of the text and leave the line without an end.
    EXPECT_NE(file.find("\"TrailingBackslash\"=\"C:\\\\temp\\\\\"\n"), std::string::npos);
    // The value with the empty name is the key's default value, and the file writes its name as @
    // without quotes.
    EXPECT_NE(file.find("@=\"default value\"\n"), std::string::npos);
    // A text with line breaks or zeros is REG_SZ in hex, wrapped at 80 columns.
    EXPECT_NE(file.find("\"Zero\"=hex(1):61,00,00,00,62,00,00,00\n"), std::string::npos);
    // Goes from newline to newline; end - start is the length of a line in bytes without its
    // newline, so a Cyrillic letter counts as two.
    for (size_t start = 0, end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << file.substr(start, end - start);
}

TEST_F(FileStoreTest, ExactFileFormat) {
    auto key = store_->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"Baudrate", 2));
    ASSERT_TRUE(key->WriteString(u"RemoteHost", u"192.168.0.202"));
    // Fixes the whole text, so any change of the format shows here: a section for every parent
    // even if it has no values, an empty line after the header and after each section, values in
    // the order written, LF line ends.
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]\n"
              "\"Baudrate\"=dword:00000002\n"
              "\"RemoteHost\"=\"192.168.0.202\"\n"
              "\n");
}

TEST_F(FileStoreTest, NewKeysFollowTheirParents) {
    ASSERT_NE(store_->Open(u"A\\B", true), nullptr);
    ASSERT_NE(store_->Open(u"A\\C", true), nullptr);
    ASSERT_NE(store_->Open(u"Z", true), nullptr);
    // Created last and spelled in another case, yet its section has to come right behind that of
    // A\B and ahead of A\C. A new section simply added at the end of the file would break the
    // order checked below.
    ASSERT_NE(store_->Open(u"a\\b\\D", true), nullptr);
    std::string file = FileText();
    size_t ab = file.find("[HKEY_CURRENT_USER\\A\\B]\n"), abd = file.find("[HKEY_CURRENT_USER\\A\\B\\D]\n"),
           ac = file.find("[HKEY_CURRENT_USER\\A\\C]\n"), z = file.find("[HKEY_CURRENT_USER\\Z]\n");
    ASSERT_NE(abd, std::string::npos) << file;  // the stored spelling of the parents, not "a\b"
    EXPECT_LT(ab, abd);
    EXPECT_LT(abd, ac);
    EXPECT_LT(ac, z);
}

TEST_F(FileStoreTest, NamesIgnoreCase) {
    auto key = store_->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"BroadCastPause", 100));
    // Differs from the name above in case alone, so it lands in the same entry: 100 is replaced by
    // 250, which is 000000fa in the file, while the spelling of the first write stays.
    ASSERT_TRUE(key->WriteDword(u"BroadcastPause", 250));
    EXPECT_EQ(DwordOf(*store_, u"SOFTWARE\\Velmar\\Skalor\\Param", u"BroadcastPause"), 250u);
    EXPECT_EQ(DwordOf(*store_, u"software\\VELMAR\\skalor\\param", u"BROADCASTPAUSE"), 250u);
    std::string file = FileText();
    EXPECT_EQ(Count(file, "\"BroadCastPause\"=dword:000000fa\n"), 1u) << file;
    // Count heeds case, so this finds the second spelling and nothing else.
    EXPECT_EQ(Count(file, "BroadcastPause"), 0u) << file;

    // Cyrillic, with Ё and the other letters of U+0400..U+040F.
    ASSERT_TRUE(key->WriteString(u"Группа", u"1"));
    ASSERT_TRUE(key->WriteString(u"ГРУППА", u"2"));
    // These letters need a rule of their own when case is folded: Ё (U+0401) and ё (U+0451) lie
    // 0x50 apart, whereas А (U+0410) and а (U+0430) lie 0x20 apart. The name mixes both kinds and
    // is read back below with the case of several letters swapped.
    ASSERT_TRUE(key->WriteString(u"Ёлка Її Ђђ", u"3"));
    EXPECT_EQ(TextOf(*store_, u"SOFTWARE\\Velmar\\Skalor\\Param", u"группа"), u"2");
    EXPECT_EQ(TextOf(*store_, u"SOFTWARE\\Velmar\\Skalor\\Param", u"ёЛКА її ЂЂ"), u"3");
    file = FileText();
    EXPECT_EQ(Count(file, "\"Группа\"=\"2\""), 1u) << file;
    EXPECT_EQ(Count(file, "ГРУППА"), 0u) << file;

    // Key names: one key, the first spelling kept.
    ASSERT_NE(store_->Open(u"software\\velmar\\skalor\\PARAM", true), nullptr);
    ASSERT_NE(store_->Open(u"SOFTWARE\\Velmar\\Skalor\\Ключ", true), nullptr);
    ASSERT_NE(store_->Open(u"SOFTWARE\\Velmar\\Skalor\\КЛЮЧ", true), nullptr);
    file = FileText();
    EXPECT_EQ(Count(file, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]"), 1u) << file;
    EXPECT_EQ(Count(file, "\\PARAM]"), 0u) << file;
    EXPECT_EQ(Count(file, "Ключ]"), 1u) << file;
    EXPECT_EQ(Count(file, "КЛЮЧ"), 0u) << file;
    EXPECT_EQ(Subkeys(*store_, u"SOFTWARE\\VELMAR\\SKALOR"), (std::vector<std::u16string>{u"Param", u"Ключ"}));
}

TEST_F(FileStoreTest, MissingVersusWrongType) {
    auto key = store_->Open(u"SOFTWARE\\T", true);
    ASSERT_NE(key, nullptr);
    // Start values that no read here would yield: a read that ends in Missing or WrongType must
    // leave the caller's variable as it was, which the two checks further down rely on.
    uint32_t d = 77;
    std::u16string t = u"keep";
    EXPECT_EQ(key->ReadDword(u"Nothing", d), ReadStatus::Missing);
    EXPECT_EQ(key->ReadString(u"Nothing", t), ReadStatus::Missing);
    ASSERT_TRUE(key->WriteString(u"Text", u"5"));
    ASSERT_TRUE(key->WriteDword(u"Number", 5));
    EXPECT_EQ(key->ReadDword(u"Text", d), ReadStatus::WrongType);
    EXPECT_EQ(key->ReadString(u"Number", t), ReadStatus::WrongType);
    EXPECT_EQ(d, 77u);
    EXPECT_EQ(t, u"keep");
    // A write of the other type replaces the value, in the same entry.
    ASSERT_TRUE(key->WriteDword(u"TEXT", 6));
    EXPECT_EQ(key->ReadDword(u"Text", d), ReadStatus::Ok);
    EXPECT_EQ(d, 6u);
    EXPECT_EQ(key->ReadString(u"Text", t), ReadStatus::WrongType);
    // The dword went in as TEXT, but the entry keeps its first spelling and there is still one of
    // it.
    EXPECT_EQ(Count(FileText(), "\"Text\""), 1u);
}

TEST_F(FileStoreTest, SubkeysInRegistryOrder) {
    // Made out of order, so the sorted list cannot come from the order of creation. The last path
    // adds a level beneath "0" and must not show up among the names beside it.
    for (const char16_t* name : {u"2", u"10", u"1", u"0", u"b", u"A", u"_x", u"я", u"Б", u"0\\deep"})
        ASSERT_NE(store_->Open(std::u16string(u"SOFTWARE\\Logical Devices\\") + name, true), nullptr);
    // Case-insensitive ordinal order of the names (by their upper case: "_" after the letters).
    EXPECT_EQ(Subkeys(*store_, u"SOFTWARE\\Logical Devices"),
              (std::vector<std::u16string>{u"0", u"1", u"10", u"2", u"A", u"b", u"_x", u"Б", u"я"}));
    // Subkeys are the direct children and carry their own name, not a path. A key without any
    // gives an empty list, unlike the one-name list Subkeys returns for a missing key.
    EXPECT_EQ(Subkeys(*store_, u"SOFTWARE\\Logical Devices\\0"), (std::vector<std::u16string>{u"deep"}));
    EXPECT_EQ(Subkeys(*store_, u"SOFTWARE\\Logical Devices\\2"), (std::vector<std::u16string>{}));
    EXPECT_EQ(Subkeys(*store_, u""), (std::vector<std::u16string>{u"SOFTWARE"}));
}

// A section's key path is made partly from the one before when their headers start alike: headers that
// share part of a component, skip empty components, end in a backslash or differ only in case must each
// still name their own key. Each section holds "V" = its place in the file.
TEST_F(FileStoreTest, HeadersThatStartAlikeNameTheirOwnKeys) {
    struct Case {
        std::vector<std::string> headers;  // after "HKEY_CURRENT_USER\"
        std::vector<std::u16string> keys;  // the key of each, as read back
    };
    // In the first case "S\A\BC" begins with all of "S\A\B" and still names another key, so the
    // shared part may end only where a component ends. In the fifth, "S\AB" and "s\ab" are the key
    // first spelled "S\Ab", and the expected paths use that spelling.
    std::vector<Case> cases = {
        {{"S\\A\\B", "S\\A\\BC", "S\\A\\C"}, {u"S\\A\\B", u"S\\A\\BC", u"S\\A\\C"}},
        {{"S\\\\A\\B", "S\\A\\C"}, {u"S\\A\\B", u"S\\A\\C"}},
        {{"S\\A\\B", "S\\A\\\\C", "S\\A\\D\\"}, {u"S\\A\\B", u"S\\A\\C", u"S\\A\\D"}},
        {{"S\\A\\B\\", "S\\A\\B\\C", "S\\A\\B\\D"}, {u"S\\A\\B", u"S\\A\\B\\C", u"S\\A\\B\\D"}},
        {{"S\\Ab\\C", "S\\AB\\D", "s\\ab\\E"}, {u"S\\Ab\\C", u"S\\Ab\\D", u"S\\Ab\\E"}},
        {{"S\\A\\B\\C", "S\\A", "S\\A\\B\\D", "S\\X\\B\\E"}, {u"S\\A\\B\\C", u"S\\A", u"S\\A\\B\\D", u"S\\X\\B\\E"}},
        {{"\\S\\A\\B", "\\S\\A\\C"}, {u"S\\A\\B", u"S\\A\\C"}},
    };
    // Paths around the length that is made on the stack, and far beyond it.
    for (const size_t size : {157, 158, 159, 160, 161, 300}) {
        // "S\" and "\A" take four characters, so the path after the root has exactly the given
        // size: for 160 the name is 156 letters long.
        const std::string name(size - 4, 'n');  // "S\" + name + "\A"
        const std::u16string key = u"S\\" + std::u16string(name.begin(), name.end());
        cases.push_back({{"S\\" + name + "\\A", "S\\" + name + "\\B", "s\\" + name + "\\c"},
                         {key + u"\\A", key + u"\\B", key + u"\\c"}});
    }
    for (const Case& c : cases) {
        std::string text = "Windows Registry Editor Version 5.00\n\n";
        // The place is put behind seven zeros as a single digit, which gives the eight digits of a
        // dword as long as a case has no more than nine headers.
        for (size_t i = 0; i < c.headers.size(); ++i)
            text += "[HKEY_CURRENT_USER\\" + c.headers[i] + "]\n\"V\"=dword:0000000" + std::to_string(i + 1) + "\n\n";
        WriteFile(U8(file_), text);
        auto store = NewStore();
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(DwordOf(*store, c.keys[i], u"V"), i + 1) << c.headers[i];
        // The spelling stored is the first one read, for every component.
        const std::u16string& last = c.keys.back();
        // Opening a key ignores case and so cannot tell how its name is stored. The last key's
        // path is cut at its final backslash, the parent is listed, and the name is looked for
        // there with case mattering.
        const size_t cut = last.rfind(u'\\');
        const std::vector<std::u16string> names = Subkeys(*store, last.substr(0, cut));
        EXPECT_NE(std::find(names.begin(), names.end(), last.substr(cut + 1)), names.end()) << c.headers.back();
    }
}

// The tests' store in memory keeps the same order, though it hands the names back folded.
TEST(MemoryStore, SubkeysInRegistryOrder) {
    test::MemorySettingsStore store;
    for (const char16_t* name : {u"2", u"10", u"1", u"0", u"b", u"A", u"_x", u"я", u"Б"})
        ASSERT_NE(store.Open(std::u16string(u"SOFTWARE\\Logical Devices\\") + name, true), nullptr);
    // The names come back in lower case, yet "_x" stands after "b". The order goes by upper case,
    // where "_" (0x5F) follows "B" (0x42); sorting the returned names as they are would put it
    // before "a" (0x61).
    EXPECT_EQ(Subkeys(store, u"SOFTWARE\\Logical Devices"),
              (std::vector<std::u16string>{u"0", u"1", u"10", u"2", u"a", u"b", u"_x", u"б", u"я"}));
}

TEST_F(FileStoreTest, DeleteTree) {
    ASSERT_NE(store_->Open(u"SOFTWARE\\A\\B\\C", true), nullptr);
    // Begins with the name of the key deleted below. Comparing the paths as mere text would take
    // it away along with B.
    ASSERT_NE(store_->Open(u"SOFTWARE\\A\\B2", true), nullptr);
    ASSERT_TRUE(store_->Open(u"SOFTWARE\\A\\B", false)->WriteDword(u"X", 1));
    ASSERT_TRUE(store_->Open(u"SOFTWARE\\A", false)->WriteDword(u"Y", 2));
    EXPECT_TRUE(store_->DeleteTree(u"software\\a\\b"));
    EXPECT_EQ(store_->Open(u"SOFTWARE\\A\\B", false), nullptr);
    EXPECT_EQ(store_->Open(u"SOFTWARE\\A\\B\\C", false), nullptr);
    EXPECT_NE(store_->Open(u"SOFTWARE\\A\\B2", false), nullptr);
    EXPECT_EQ(DwordOf(*store_, u"SOFTWARE\\A", u"Y"), 2u);
    EXPECT_EQ(Subkeys(*store_, u"SOFTWARE\\A"), (std::vector<std::u16string>{u"B2"}));
    // The closing bracket is part of the pattern: "\B]" matches the section of B itself but not
    // the one of B2, which has to stay.
    EXPECT_EQ(Count(FileText(), "\\B]"), 0u);
    EXPECT_EQ(Count(FileText(), "\\C]"), 0u);
    // Gone afterwards: true for a missing key too; a leading backslash is allowed.
    EXPECT_TRUE(store_->DeleteTree(u"SOFTWARE\\A\\B"));
    EXPECT_TRUE(store_->DeleteTree(u"\\SOFTWARE\\A"));
    EXPECT_EQ(store_->Open(u"SOFTWARE\\A", false), nullptr);
    // Deleting a key takes what lies beneath it and leaves its parent, even when the parent has no
    // other subkey.
    EXPECT_NE(store_->Open(u"SOFTWARE", false), nullptr);
    // The root is never deleted.
    EXPECT_FALSE(store_->DeleteTree(u""));
    EXPECT_FALSE(store_->DeleteTree(u"\\"));
    EXPECT_NE(store_->Open(u"SOFTWARE", false), nullptr);
}

TEST_F(FileStoreTest, DeleteTreeOfMissingFileCreatesNothing) {
    // There is nothing to delete, which counts as done, and no reason to write: a store that saved
    // regardless would leave an empty settings file behind.
    EXPECT_TRUE(store_->DeleteTree(u"SOFTWARE\\Nothing"));
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(FileStoreTest, OpenWithoutCreate) {
    EXPECT_EQ(store_->Open(u"SOFTWARE", false), nullptr);  // no file yet
    EXPECT_FALSE(fs::exists(file_));
    // So code that starts at the root need not treat a missing file as a special case; the keys
    // beneath it are what is absent.
    EXPECT_NE(store_->Open(u"", false), nullptr);  // the root always exists
    ASSERT_NE(store_->Open(u"SOFTWARE\\A", true), nullptr);
    EXPECT_TRUE(fs::exists(file_));  // the folder "sub" was created too
    EXPECT_EQ(store_->Open(u"SOFTWARE\\B", false), nullptr);
    EXPECT_EQ(store_->Open(u"SOFTWARE\\A\\B", false), nullptr);
    // The beginning of an existing name is not a key; names are compared whole.
    EXPECT_EQ(store_->Open(u"SOFTWAR", false), nullptr);
    EXPECT_NE(store_->Open(u"SOFTWARE", false), nullptr);
    EXPECT_NE(store_->Open(u"\\SOFTWARE\\A", false), nullptr);
    // Empty components are skipped, so a doubled backslash and one at the end name the same key as
    // the path without them.
    EXPECT_NE(store_->Open(u"SOFTWARE\\\\A\\", false), nullptr);
}

TEST_F(FileStoreTest, LeadingBackslash) {
    auto key = store_->Open(u"\\SOFTWARE\\Velmar", true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"X", 3));
    EXPECT_EQ(DwordOf(*store_, u"SOFTWARE\\Velmar", u"X"), 3u);
    // The backslash in front must not reach the file as an empty component between the root and
    // SOFTWARE.
    EXPECT_EQ(Count(FileText(), "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar]\n"), 1u) << FileText();
}

TEST_F(FileStoreTest, ValuesAtTheRoot) {
    auto root = store_->Open(u"", true);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->WriteDword(u"X", 1));
    // A lone backslash names the root just as the empty path does.
    EXPECT_EQ(DwordOf(*NewStore(), u"\\", u"X"), 1u);
    // The root's own values get a section with no backslash after the root's name.
    EXPECT_NE(FileText().find("[HKEY_CURRENT_USER]\n\"X\"=dword:00000001\n"), std::string::npos);
}

TEST_F(FileStoreTest, TwoStoresOnOneFile) {
    auto other = NewStore();
    auto mine = store_->Open(u"SOFTWARE\\Shared", true);
    // Opened without create through the second store and in another spelling, so it can succeed
    // only if the key made by the first store is already visible to it.
    auto theirs = other->Open(u"SOFTWARE\\shared", false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(mine->WriteDword(u"A", 1));
    uint32_t v = 0;
    // This key object was opened before the value was written. It must not answer from a picture
    // taken at opening but see what others have saved since.
    EXPECT_EQ(theirs->ReadDword(u"a", v), ReadStatus::Ok);
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(theirs->WriteString(u"B", u"from the other"));
    ASSERT_TRUE(theirs->WriteDword(u"A", 2));
    std::u16string t;
    EXPECT_EQ(mine->ReadString(u"B", t), ReadStatus::Ok);
    EXPECT_EQ(t, u"from the other");
    EXPECT_EQ(mine->ReadDword(u"A", v), ReadStatus::Ok);
    EXPECT_EQ(v, 2u);
    ASSERT_NE(other->Open(u"SOFTWARE\\Shared\\0", true), nullptr);
    EXPECT_EQ(mine->SubkeyNames(), (std::vector<std::u16string>{u"0"}));
    // Interleaved writes through both lose nothing.
    for (uint32_t i = 0; i < 20; ++i) {
        // The two stores take turns. One that saved just what it remembered would wipe out the
        // value the other had added a moment before, so afterwards each store is asked for the
        // names written through the other.
        ASSERT_TRUE(mine->WriteDword(u"M" + Ascii16(std::to_string(i)), i));
        ASSERT_TRUE(theirs->WriteDword(u"T" + Ascii16(std::to_string(i)), i));
    }
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(DwordOf(*store_, u"SOFTWARE\\Shared", u"T" + Ascii16(std::to_string(i))), i);
        EXPECT_EQ(DwordOf(*other, u"SOFTWARE\\Shared", u"M" + Ascii16(std::to_string(i))), i);
    }
}

// A key object whose key someone else deleted behaves as a deleted registry key: it fails, and is not
// brought back by a write.
TEST_F(FileStoreTest, KeyDeletedBySomeoneElse) {
    auto key = store_->Open(u"SOFTWARE\\Gone\\Child", true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"X", 1));
    // The parent is deleted, through a different store object, so the key has to find out at its
    // next use that its path is gone.
    ASSERT_TRUE(NewStore()->DeleteTree(u"SOFTWARE\\Gone"));
    uint32_t d;
    std::u16string t;
    // Failed, not Missing: Missing would say that the key is there and lacks the value.
    EXPECT_EQ(key->ReadDword(u"X", d), ReadStatus::Failed);
    EXPECT_EQ(key->ReadString(u"X", t), ReadStatus::Failed);
    EXPECT_FALSE(key->WriteDword(u"X", 2));
    EXPECT_FALSE(key->WriteString(u"S", u"s"));
    // SubkeyNames has no status to return, so a deleted key looks here like one without subkeys.
    EXPECT_TRUE(key->SubkeyNames().empty());
    // Asked after the refused writes, to show that none of them has made the key or its parent
    // anew.
    EXPECT_EQ(store_->Open(u"SOFTWARE\\Gone", false), nullptr);
}

TEST_F(FileStoreTest, NamesWithLineBreaksAreRefused) {
    auto key = store_->Open(u"SOFTWARE\\T", true);
    ASSERT_NE(key, nullptr);
    // A name has to fit on one line of the file between its quotes. A text with such characters
    // can go in the hex form, but a name has no other form, so the write is refused.
    EXPECT_FALSE(key->WriteDword(u"a\nb", 1));
    EXPECT_FALSE(key->WriteString(u"a\rb", u"x"));
    EXPECT_FALSE(key->WriteString(std::u16string(u"a\0b", 3), u"x"));
    EXPECT_EQ(store_->Open(u"SOFTWARE\\a\nb", true), nullptr);
    // The refusals must not spoil the key object or the file: the next proper name is written as
    // usual.
    EXPECT_TRUE(key->WriteDword(u"ok", 1));
    EXPECT_EQ(DwordOf(*store_, u"SOFTWARE\\T", u"ok"), 1u);
}

TEST_F(FileStoreTest, WriteLeavesNoTemporaryFile) {
    auto key = store_->Open(u"SOFTWARE\\T", true);
    ASSERT_NE(key, nullptr);
    // Together with the lines below this runs the kinds of change that save the file: dword, text,
    // new key and deleted key.
    for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(key->WriteDword(u"N", i));
    ASSERT_TRUE(key->WriteString(u"S", u"s"));
    ASSERT_NE(store_->Open(u"SOFTWARE\\T\\Sub", true), nullptr);
    ASSERT_TRUE(store_->DeleteTree(u"SOFTWARE\\T\\Sub"));
    std::vector<std::string> names;
    // Lists the whole folder, so a leftover under any name is found. The order of a directory
    // listing is not defined, hence the sort.
    for (auto& e : fs::directory_iterator(file_.parent_path())) names.push_back(U8(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
}

TEST_F(FileStoreTest, UnusableFileFailsCleanly) {
    // A folder can neither be read nor replaced as a file, whatever rights the tests run with, so
    // this fails alike everywhere.
    fs::create_directories(file_);  // a folder where the file should be
    EXPECT_EQ(store_->Open(u"SOFTWARE", true), nullptr);
    EXPECT_EQ(store_->Open(u"SOFTWARE", false), nullptr);
    // Contrast with a missing file, where deletion reports success: here the store cannot know
    // whether the key is gone.
    EXPECT_FALSE(store_->DeleteTree(u"SOFTWARE"));
    auto root = store_->Open(u"", false);
    // Whether the root opens on such a file is left free. If it does, its reads and writes have to
    // fail, so the error surfaces at one step or the other.
    if (root) {
        uint32_t d;
        EXPECT_EQ(root->ReadDword(u"X", d), ReadStatus::Failed);
        EXPECT_FALSE(root->WriteDword(u"X", 1));
    }
}

// ------------------------------------------------------------------------------------------------------------
// Files written by someone else, broken or not

struct BrokenCase {
    const char* what;
    // The whole file as bytes. Some cases hold zeros, so they must be built with a known length,
    // as Bytes does.
    std::string content;
    // Run twice, on the file as given and again after a write has turned it into the store's own
    // form, so it may state only what holds in both.
    std::function<void(SettingsStore&)> check;  // what must be readable
    std::vector<std::string> kept;              // lines that a write must keep
};

// Puts the mark FF FE in front and then the low byte of each unit first: Г (U+0413) becomes 13 04.
std::string Utf16Export(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

std::vector<BrokenCase> BrokenCases() {
    // The checks capture this path by value, since they are called long after this function has
    // returned.
    const std::u16string A = u"SOFTWARE\\A";
    return {
        {"empty file", "",
         [](SettingsStore& s) {
             EXPECT_EQ(s.Open(u"SOFTWARE", false), nullptr);
             EXPECT_NE(s.Open(u"", false), nullptr);
         },
         {}},
        {"garbage only", Bytes("garbage\x00\n[[[\n\"\"\"\n=\n@\n\"\n\\\n]\n[\n[]\n[-]\n\x01\x02"),
         [](SettingsStore& s) { EXPECT_EQ(s.Open(u"SOFTWARE", false), nullptr); },
         {Bytes("garbage\x00"), "[[[", "\"\"\""}},
        {"no header", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000005\n",
         [A](SettingsStore& s) { EXPECT_EQ(DwordOf(s, A, u"X"), 5u); }, {}},
        {"BOM and CR LF",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\r\n"
         "\"X\"=dword:0000000a\r\n\"S\"=\"text\"\r\n\r\n",
         [A](SettingsStore& s) {
             // The CR of each line end must not become part of a value: it would spoil the digits
             // and trail behind the text.
             EXPECT_EQ(DwordOf(s, A, u"X"), 10u);
             EXPECT_EQ(TextOf(s, A, u"S"), u"text");
         },
         {}},
        {"lone CR line ends", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\r\"X\"=dword:00000002\r\"S\"=\"t\"\r",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 2u);
             EXPECT_EQ(TextOf(s, A, u"S"), u"t");
         },
         {}},
        {"no final newline", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"S\"=\"end\"",
         [A](SettingsStore& s) { EXPECT_EQ(TextOf(s, A, u"S"), u"end"); }, {}},
        {"truncated in a text", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000001\n\"S\"=\"abc",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 1u);
             // The name was read whole, so the value exists, but its text has no closing quote:
             // WrongType. In the next case the cut falls inside the name, no value comes of the
             // line, and the answer is Missing.
             EXPECT_EQ(ReadS(s, A, u"S"), ReadStatus::WrongType);
         },
         {"\"S\"=\"abc"}},
        {"truncated in a name", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000001\n\"Na",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 1u);
             EXPECT_EQ(ReadS(s, A, u"Na"), ReadStatus::Missing);
         },
         {"\"Na"}},
        {"truncated in a section line", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000001\n[HKEY_CURRENT_USER\\SOF",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 1u);
             // Without its closing bracket the line opens no section, and the part of the path
             // that is there must not become a key.
             EXPECT_EQ(s.Open(u"SOF", false), nullptr);
         },
         {"[HKEY_CURRENT_USER\\SOF"}},
        {"truncated in a hex value", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000001\n\"B\"=hex:01,02,\\\n  03,0",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 1u);
             EXPECT_EQ(ReadD(s, A, u"B"), ReadStatus::WrongType);
         },
         {"\"B\"=hex:01,02,\\\n  03,0\n"}},
        {"dwords out of range",
         "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"Big\"=dword:100000000\n\"Huge\"=dword:123456789abcdef0123\n"
         "\"Neg\"=dword:-1\n\"Bad\"=dword:xyz\n\"Empty\"=dword:\n\"Max\"=dword:FFFFFFFF\n\"Short\"=dword:a\n",
         [A](SettingsStore& s) {
             // More than eight digits, a sign, letters that are not hex, or no digits at all. None
             // is cut or wrapped to fit: 100000000 taken as 32 bits would read as 0. As these are
             // no texts either, both reads give WrongType.
             for (const char16_t* n : {u"Big", u"Huge", u"Neg", u"Bad", u"Empty"}) {
                 EXPECT_EQ(ReadD(s, A, n), ReadStatus::WrongType);
                 EXPECT_EQ(ReadS(s, A, n), ReadStatus::WrongType);
             }
             EXPECT_EQ(DwordOf(s, A, u"Max"), 0xFFFFFFFFu);
             // Fewer than eight digits are accepted: "a" is 10.
             EXPECT_EQ(DwordOf(s, A, u"Short"), 10u);
         },
         {"\"Big\"=dword:100000000", "\"Huge\"=dword:123456789abcdef0123", "\"Neg\"=dword:-1", "\"Empty\"=dword:"}},
        {"values of other types",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\n"
         "\"Bin\"=hex:01,02,03\n"
         "\"Exp\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n"
         "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,\\\n  00,00\n"
         "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
         "\"Sz\"=hex(1):41,00,42,00,00,00\n"
         "\"Dw\"=hex(4):0a,00,00,00\n"
         "\"Del\"=-\n"
         "\"Y\"=dword:00000002\n",
         [A](SettingsStore& s) {
             // Types the interface has no read for are reported as present but of the wrong type,
             // and so is the deletion mark "-". Their lines have to survive a write as they stand.
             for (const char16_t* n : {u"Bin", u"Exp", u"Multi", u"Q", u"Del"}) {
                 EXPECT_EQ(ReadD(s, A, n), ReadStatus::WrongType);
                 EXPECT_EQ(ReadS(s, A, n), ReadStatus::WrongType);
             }
             // Two bytes a character, low byte first: 41,00 is A, 42,00 is B, and the closing
             // 00,00 is not part of the text.
             EXPECT_EQ(TextOf(s, A, u"Sz"), u"AB");
             // The hex form of a dword also has its low byte first: 0a,00,00,00 is 10.
             EXPECT_EQ(DwordOf(s, A, u"Dw"), 10u);
             EXPECT_EQ(DwordOf(s, A, u"Y"), 2u);
         },
         {"\"Bin\"=hex:01,02,03\n", "\"Exp\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n",
          "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,\\\n  00,00\n", "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n",
          "\"Del\"=-\n"}},
        {"other roots and deletions",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"X\"=dword:00000001\n[-HKEY_CURRENT_USER\\SOFTWARE\\B]\n"
         "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"Y\"=dword:00000002\n",
         [A](SettingsStore& s) {
             // The X in the file belongs to the same path under another root, and that section is
             // kept as lines without being read as the user's key.
             EXPECT_EQ(ReadD(s, A, u"X"), ReadStatus::Missing);
             EXPECT_EQ(DwordOf(s, A, u"Y"), 2u);
             // A section that starts with a minus deletes a key when imported; reading it must not
             // create one.
             EXPECT_EQ(s.Open(u"SOFTWARE\\B", false), nullptr);
         },
         {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"X\"=dword:00000001\n", "[-HKEY_CURRENT_USER\\SOFTWARE\\B]\n"}},
        {"one key in two sections",
         "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"X\"=dword:00000001\n\n[HKEY_CURRENT_USER\\software\\a]\n"
         "\"Y\"=dword:00000002\n\"x\"=dword:00000003\n",
         [A](SettingsStore& s) {
             // X is 1 in the first section and x is 3 in the second. The sections name one key,
             // case aside, so the later value wins.
             EXPECT_EQ(DwordOf(s, A, u"X"), 3u);
             EXPECT_EQ(DwordOf(s, A, u"Y"), 2u);
             EXPECT_EQ(Subkeys(s, u"SOFTWARE"), (std::vector<std::u16string>{u"A"}));
         },
         {}},
        {"parents only implied", "[HKEY_CURRENT_USER\\SOFTWARE\\A\\B\\C]\n\"X\"=dword:00000001\n",
         [](SettingsStore& s) {
             EXPECT_NE(s.Open(u"SOFTWARE\\A", false), nullptr);
             EXPECT_EQ(Subkeys(s, u"SOFTWARE\\A"), (std::vector<std::u16string>{u"B"}));
             // A parent that is merely implied by a longer path has no values of its own, though
             // it opens and lists its child.
             EXPECT_EQ(ReadD(s, u"SOFTWARE\\A\\B", u"X"), ReadStatus::Missing);
             EXPECT_EQ(DwordOf(s, u"SOFTWARE\\A\\B\\C", u"X"), 1u);
         },
         {}},
        {"regedit's UTF-16 export",
         Utf16Export(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\r\n"
                     u"\"Имя\"=\"Группа №1\"\r\n\"X\"=dword:00000004\r\n\r\n"),
         [A](SettingsStore& s) {
             EXPECT_EQ(TextOf(s, A, u"имя"), u"Группа №1");
             EXPECT_EQ(DwordOf(s, A, u"X"), 4u);
         },
         {}},
        {"comments, blanks and stray lines",
         "; a comment\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\n; inner comment\n   \"X\"  =  dword:00000007   \n\n\n"
         " stray line\n\"S\"=\"abc\" junk\n",
         [A](SettingsStore& s) {
             EXPECT_EQ(DwordOf(s, A, u"X"), 7u);
             // Text behind the closing quote spoils the value; it is not read as "abc" with the
             // rest ignored.
             EXPECT_EQ(ReadS(s, A, u"S"), ReadStatus::WrongType);
         },
         {"; a comment\n", "; inner comment\n", " stray line\n", "\"S\"=\"abc\" junk\n"}},
        {"escapes", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"Q\"=\"a\\\"b\\\\c\"\n\"U\"=\"C:\\temp\"\n\"N\\\"ame\"=\"n\"\n",
         [A](SettingsStore& s) {
             EXPECT_EQ(TextOf(s, A, u"Q"), u"a\"b\\c");
             // The backslash before t is not doubled in this file. In front of anything but a
             // quote or a backslash it stands for itself, so \t is two characters and no tab.
             EXPECT_EQ(TextOf(s, A, u"U"), u"C:\\temp");
             EXPECT_EQ(TextOf(s, A, u"N\"AME"), u"n");
         },
         {}},
        {"a value before any section", "\"X\"=dword:00000001\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\n",
         [A](SettingsStore& s) {
             EXPECT_NE(s.Open(A, false), nullptr);
             // A value ahead of the first section belongs to no key, and must not slip into the
             // section that follows it.
             EXPECT_EQ(ReadD(s, A, u"X"), ReadStatus::Missing);
         },
         {"\"X\"=dword:00000001\n"}},
        {"a zero in a key name", Bytes("[HKEY_CURRENT_USER\\SOFTWARE\\A\0B]\n\"X\"=dword:00000001\n"),
         [](SettingsStore& s) { EXPECT_EQ(s.Open(u"SOFTWARE", false), nullptr); },
         {Bytes("[HKEY_CURRENT_USER\\SOFTWARE\\A\0B]\n\"X\"=dword:00000001\n")}},
        {"default value and the root", "[HKEY_CURRENT_USER]\n@=\"root\"\n[HKEY_CURRENT_USER\\SOFTWARE\\A]\n@=\"def\"\n",
         [A](SettingsStore& s) {
             EXPECT_EQ(TextOf(s, A, u""), u"def");
             EXPECT_EQ(TextOf(s, u"", u""), u"root");
         },
         {}},
        {"a very long line", "[HKEY_CURRENT_USER\\SOFTWARE\\A]\n\"S\"=\"" + std::string(300000, 'x') + "\"\n",
         [A](SettingsStore& s) { EXPECT_EQ(TextOf(s, A, u"S"), std::u16string(300000, u'x')); }, {}},
    };
}

TEST_F(FileStoreTest, BrokenFilesReadAndKeepWhatTheyCan) {
    for (auto& c : BrokenCases()) {
        SCOPED_TRACE(c.what);
        WriteFile(file_, c.content);
        auto store = NewStore();
        c.check(*store);
        // The walk also reaches keys the check does not name, so a misread line elsewhere in the
        // file still gets exercised.
        Walk(*store, u"", 0);
        // A write keeps what could be read and the lines that could not.
        auto probe = store->Open(u"Probe", true);
        // A key that no case uses, so writing it cannot alter what the check looks at.
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(probe->WriteDword(u"P", 42));
        EXPECT_EQ(DwordOf(*NewStore(), u"Probe", u"P"), 42u);
        c.check(*NewStore());
        std::string after = FileText();
        // rfind from position 0 asks whether the text starts with the header. It has to be there
        // after a write even if the file had none, and a mark before it is gone.
        EXPECT_EQ(after.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u);
        for (auto& line : c.kept) EXPECT_NE(after.find(line), std::string::npos) << line << "\nin\n" << after;
        // And a second write changes nothing else.
        ASSERT_TRUE(probe->WriteDword(u"P", 43));
        std::string again = FileText();
        // 42 and 43 both take eight digits, 0000002a and 0000002b, so the size stays equal unless
        // the second write repeats or drops lines, for example those kept unread.
        EXPECT_EQ(again.size(), after.size());
    }
}

// Writes no mark itself; the callers add one where the case wants it. Г (U+0413) gives 13 04 with
// little set and 04 13 without.
std::string Utf16(const std::u16string& text, bool little) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(little ? c & 0xFF : c >> 8));
        bytes.push_back(char(little ? c >> 8 : c & 0xFF));
    }
    return bytes;
}

// Every form regedit saves in reads the same, names of the ANSI page included, and a write turns the file
// into the store's own form without losing a character.
TEST_F(FileStoreTest, EveryFormRegeditWritesReads) {
    // The shared part of all the forms; just the header line in front of it and the encoding
    // change from case to case.
    const std::u16string body =
        u"\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Весы]\r\n\"Имя\"=\"Группа №1\"\r\n\"X\"=dword:00000004\r\n";
    const std::u16string v5 = u"Windows Registry Editor Version 5.00\r\n" + body;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-16 with a mark", "\xFF\xFE" + Utf16(v5, true)},
        {"UTF-16 without a mark", Utf16(v5, true)},
        {"UTF-16 big-endian with a mark", "\xFE\xFF" + Utf16(v5, false)},
        {"UTF-16 big-endian without a mark", Utf16(v5, false)},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + ToUtf8(v5)},
        {"UTF-8 without a mark", ToUtf8(v5)},
        {"REGEDIT4 in the ANSI page", ToCp1251(u"REGEDIT4\r\n" + body)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cyrillic names fit an ANSI page of Windows-1251 only (the native default; wine's may be another).
        if (c.bytes.starts_with("REGEDIT4") && AnsiCodePage() != 1251) continue;
        WriteFile(file_, c.bytes);
        // Called on the file as given and once more after a write, each time with a fresh store,
        // so the second call reads the converted file.
        auto check = [&] {
            auto store = NewStore();
            EXPECT_EQ(TextOf(*store, u"SOFTWARE\\весы", u"ИМЯ"), u"Группа №1");
            EXPECT_EQ(DwordOf(*store, u"SOFTWARE\\Весы", u"X"), 4u);
            EXPECT_EQ(Subkeys(*store, u"SOFTWARE"), std::vector<std::u16string>{u"Весы"});
        };
        check();
        // The store object is destroyed at the end of this statement while the key is used below,
        // so a key must itself hold on to whatever it needs of its store.
        auto key = NewStore()->Open(u"SOFTWARE\\Весы", true);
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(key->WriteDword(u"Y", 1));
        check();
        // The header at position 0 shows that whatever form the file had, it now starts without a
        // mark, and the next check finds the name in UTF-8.
        EXPECT_EQ(FileText().rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
        EXPECT_NE(FileText().find(ToUtf8(u"\"Имя\"=\"Группа №1\"")), std::string::npos);
    }
}

// A file in a form the store does not read is read as empty and never written: a write fails and the
// bytes stay as they were.
TEST_F(FileStoreTest, AFileNotUnderstoodIsNeverWritten) {
    const std::string section = "[HKEY_CURRENT_USER\\SOFTWARE\\A]\r\n\"X\"=dword:00000001\r\n";
    std::string utf32 = "\xFF\xFE";
    // Added separately because zeros inside the literal above would end the string there. The mark
    // of UTF-32 starts with the two bytes of the UTF-16 mark, so these zeros are what tells them
    // apart.
    utf32 += std::string(2, '\0');
    // Each ASCII character becomes its own byte and three zeros, which is UTF-32 with the low byte
    // first.
    for (char c : "Windows Registry Editor Version 5.00\r\n" + section) utf32 += std::string(1, c) + std::string(3, '\0');
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-32 with a mark", utf32},
        {"UTF-32 without a mark", utf32.substr(4)},
        {"UTF-16 of an odd length", "\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n", true) + "x"},
        {"UTF-16 with a lone surrogate", "\xFF\xFE" + Utf16(u"REGEDIT4\r\n\xD800", true)},
        {"broken UTF-8", "Windows Registry Editor Version 5.00\r\n" + section + "\"S\"=\"\xD0\xD0\xFF\xC3\"\r\n"},
        {"an encoded surrogate", "Windows Registry Editor Version 5.00\r\n" + section + "\"S\"=\"\xED\xA0\x80\"\r\n"},
        {"a mark and then broken UTF-8", "\xEF\xBB\xBF" + section + "\xC0\x80"},
        {"binary", Bytes("\x00\xff\xfe garbage\n[[[\n\x01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file_, c.bytes);
        auto store = NewStore();
        EXPECT_EQ(store->Open(u"SOFTWARE\\A", false), nullptr);
        // Creating a key outside a batch means writing the file at once, so it is refused here.
        EXPECT_EQ(store->Open(u"SOFTWARE\\B", true), nullptr);
        auto root = store->Open(u"", false);
        // The root opens because the file counts as empty, and the write to it is what fails.
        ASSERT_NE(root, nullptr);
        EXPECT_FALSE(root->WriteDword(u"Y", 1));
        std::string reason;
        ASSERT_TRUE(store->BeginBatch(reason));
        ASSERT_NE(store->Open(u"SOFTWARE\\B", true), nullptr);  // held in the batch
        // Inside a batch the calls before this one succeed, and the refusal comes when the batch
        // is applied. A caller must therefore look at the result of EndBatch and not rely on the
        // earlier ones.
        EXPECT_FALSE(store->EndBatch(true, reason));
        EXPECT_NE(reason.find("left as it is"), std::string::npos) << reason;
        EXPECT_EQ(FileText(), c.bytes);
    }
}

// In one batch a key deleted and written anew holds exactly what was written, whether or not it is what it
// held before; the file is written only when that differs.
TEST_F(FileStoreTest, AKeyDeletedAndWrittenAnewInABatchHoldsWhatWasWritten) {
    using Writes = std::vector<std::pair<std::u16string, uint32_t>>;
    // The order counts: two such lists are equal only with the same names, values and sequence,
    // which the comparison near the end uses to pick out the unchanged case.
    const Writes before = {{u"A", 1}, {u"B", 2}, {u"C", 3}};
    const struct Case {
        const char* what;
        std::vector<std::u16string> keys;  // created again, in this order
        Writes writes;                     // into each of them
        bool again;                        // deleted once more at the end
    } cases[] = {
        {"the same", {u"K\\0", u"K\\1"}, before, false},
        {"another order", {u"K\\0", u"K\\1"}, {{u"B", 2}, {u"A", 1}, {u"C", 3}}, false},
        {"a value less", {u"K\\0", u"K\\1"}, {{u"A", 1}, {u"B", 2}}, false},
        {"a value more", {u"K\\0", u"K\\1"}, {{u"A", 1}, {u"B", 2}, {u"C", 3}, {u"D", 4}}, false},
        {"another value", {u"K\\0", u"K\\1"}, {{u"A", 1}, {u"B", 7}, {u"C", 3}}, false},
        {"another spelling", {u"K\\0", u"K\\1"}, {{u"A", 1}, {u"b", 2}, {u"C", 3}}, false},
        {"a key less", {u"K\\0"}, before, false},
        {"deleted again", {u"K\\0", u"K\\1"}, before, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // store_ serves all the cases, so it must also notice that the file it wrote in the last
        // one has gone and start from nothing.
        fs::remove(file_);
        std::string reason;
        ASSERT_TRUE(store_->BeginBatch(reason));
        for (const char16_t* k : {u"K\\0", u"K\\1"}) {
            auto key = store_->Open(k, true);
            ASSERT_NE(key, nullptr);
            for (auto& [name, v] : before) ASSERT_TRUE(key->WriteDword(name, v));
        }
        ASSERT_TRUE(store_->EndBatch(true, reason));
        const std::string old = FileText();
        ASSERT_TRUE(store_->BeginBatch(reason));
        // Deletion and rewriting fall into one batch, so the store has to compare the outcome with
        // what the file held and cannot go by the fact that calls were made.
        ASSERT_TRUE(store_->DeleteTree(u"K"));
        for (auto& k : c.keys) {
            auto key = store_->Open(k, true);
            ASSERT_NE(key, nullptr);
            for (auto& [name, v] : c.writes) ASSERT_TRUE(key->WriteDword(name, v));
        }
        if (c.again) {
            // Now the keys were written back with their old contents and then deleted. Whatever
            // the store noted about them being unchanged must not keep them alive.
            ASSERT_TRUE(store_->DeleteTree(u"K"));
        }
        ASSERT_TRUE(store_->EndBatch(true, reason)) << reason;
        if (c.again) {
            EXPECT_EQ(NewStore()->Open(u"K", false), nullptr);
            // With K gone there is nothing left to compare, so the checks below are for the cases
            // that keep keys.
            continue;
        }

        // What a store that never batched would make of the same calls.
        const fs::path plain = dir_ / "plain.reg";
        // Left over from the case before, it would bring its keys and values into this one.
        fs::remove(plain);
        auto other = CreateFileSettingsStore(U8(plain));
        // This store takes the same writes on an empty file with nothing deleted first, so its
        // text shows what they alone amount to, including order and spelling. For "another
        // spelling" that means b, not the B held before.
        ASSERT_TRUE(other->BeginBatch(reason));
        for (auto& k : c.keys) {
            auto key = other->Open(k, true);
            for (auto& [name, v] : c.writes) ASSERT_TRUE(key->WriteDword(name, v));
        }
        ASSERT_TRUE(other->EndBatch(true, reason));
        EXPECT_EQ(FileText(), ReadFile(plain));
        // Holds for the case "the same" alone: the other order gives an unequal list, and "a key
        // less" has one key. There the file must be byte for byte what it was.
        if (c.writes == before && c.keys.size() == 2) {
            EXPECT_EQ(FileText(), old);
        }
        // The store's own view agrees with the file.
        for (auto& k : c.keys) {
            // D exists in just one case and C is absent in another. Where a name is missing, both
            // reads return Missing and the same start value from ReadD, so the numbers agree as
            // well.
            for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
                uint32_t mine = 0, theirs = 0;
                EXPECT_EQ(ReadD(*store_, k, name, &mine), ReadD(*NewStore(), k, name, &theirs));
                EXPECT_EQ(mine, theirs);
            }
        }
    }
}

// Holds a mark, CR LF, letters of two bytes, escapes, a wrapped hex value, a default value and
// parents that are merely implied, so that cutting it at one length after another breaks each of
// these forms in the middle.
const std::string kSample =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]\r\n"
    "\"Baudrate\"=dword:00000002\r\n"
    "\"RemoteHost\"=\"192.168.0.202\"\r\n"
    "\"Name\"=\"Весы \\\"Штрих\\\" \\\\ 1\"\r\n"
    "\"Big\"=hex(7):61,00,62,00,00,00,\\\r\n"
    "  00,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]\r\n"
    "\"Name\"=\"Весы 1\"\r\n"
    "\"X\"=dword:0000000a\r\n"
    "\"S\"=hex(1):41,00,00,00\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\10]\r\n"
    "\"X\"=dword:ffffffff\r\n";

// The parser is the same code in both builds; under wine, where every file call is slow, a thinner sweep.
#ifdef _WIN32
constexpr size_t kSweepStride = 7;
constexpr int kGarbageRounds = 40;
#else
// With a stride of 1 every length from nothing to the whole sample is tried. With 7 the lengths
// are 0, 7, 14 and so on, and the whole sample is still read in the last part of the test.
constexpr size_t kSweepStride = 1;
constexpr int kGarbageRounds = 200;
#endif

TEST_F(FileStoreTest, EveryTruncationReads) {
    for (size_t n = 0; n <= kSample.size(); n += kSweepStride) {
        SCOPED_TRACE(n);
        WriteFile(file_, kSample.substr(0, n));
        auto store = NewStore();
        // Has to work for any cut, even inside a character: the root opens then too, with nothing
        // beneath it.
        Walk(*store, u"", 0);
        // Cut inside a character, the file is no longer text this store reads: it stays as it is.
        const std::string text = n < 3 ? kSample.substr(0, n) : kSample.substr(3, n - 3);  // after the mark
        if (!IsValidUtf8(text)) {
            EXPECT_EQ(store->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true), nullptr);
            EXPECT_EQ(FileText(), kSample.substr(0, n));
        } else if (n % (16 * kSweepStride) == 0) {
            // Writing and walking again costs far more than reading, so it is done at every
            // sixteenth step: lengths divisible by 16, or by 112 with the stride of 7.
            auto key = store->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
            ASSERT_NE(key, nullptr);
            ASSERT_TRUE(key->WriteString(u"Probe", u"p"));
            EXPECT_EQ(TextOf(*NewStore(), u"SOFTWARE\\Velmar\\Skalor\\Param", u"Probe"), u"p");
            Walk(*NewStore(), u"", 0);
        }
    }
    // The whole sample, after a write.
    WriteFile(file_, kSample);
    auto s = NewStore();
    auto param = s->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true);
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(param->WriteString(u"Probe", u"p"));
    EXPECT_EQ(DwordOf(*s, u"SOFTWARE\\Velmar\\Skalor\\Param", u"Baudrate"), 2u);
    EXPECT_EQ(TextOf(*s, u"SOFTWARE\\Velmar\\Skalor\\Param", u"Name"), u"Весы \"Штрих\" \\ 1");
    // hex(7) is a list of texts, not a text, so it cannot be read, but its line is kept, as the
    // last check of this test shows.
    EXPECT_EQ(ReadS(*s, u"SOFTWARE\\Velmar\\Skalor\\Param", u"Big"), ReadStatus::WrongType);
    EXPECT_EQ(TextOf(*s, u"SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0", u"S"), u"A");
    EXPECT_EQ(TextOf(*s, u"SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0", u""), u"default");
    EXPECT_EQ(Subkeys(*s, u"SOFTWARE\\Velmar\\Skalor\\Logical Devices"), (std::vector<std::u16string>{u"0", u"10"}));
    // The value was not understood and yet stays with its line break after the same byte; just the
    // CR LF line ends have become LF.
    EXPECT_NE(FileText().find("\"Big\"=hex(7):61,00,62,00,00,00,\\\n  00,00\n"), std::string::npos);
}

TEST_F(FileStoreTest, RandomGarbageReads) {
    // Pieces of the format itself, so that a random row of them often gets past the first
    // characters of a line. Each piece is whole UTF-8, so any row of them is too; with half a
    // character the store would refuse the writes that are asserted below.
    const std::vector<std::string> tokens = {
        "[", "]", "\"", "\\", "=", "@", ":", ",", "-", "(", ")", "\n", "\r\n", "\r", " ", "\t", "0", "7", "f", "x",
        "HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\", "[HKEY_CURRENT_USER\\", "SOFTWARE", "dword:", "hex:", "hex(1):",
        "hex(4):", "hex(2):", "0a,00,00,00", "41,00,00,00", "\"X\"=", "\"S\"=", "\"Name\"=", "@=", "\xD0\x90",
        "\xEF\xBB\xBF", "Windows Registry Editor Version 5.00",
        ",\\\n  ", "\"\"", "\\\\", "\\\"", "00000001", "123456789",
    };
    // A fixed seed, and the standard lays down the numbers std::mt19937 yields, so a round that
    // fails has the same content on the next run.
    std::mt19937 random(20240501);
    for (int round = 0; round < kGarbageRounds; ++round) {
        SCOPED_TRACE(round);
        std::string content;
        // From 0 to 119 pieces; 0 gives an empty file.
        size_t count = random() % 120;
        for (size_t i = 0; i < count; ++i) content += tokens[random() % tokens.size()];
        WriteFile(file_, content);
        auto store = NewStore();
        Walk(*store, u"", 0);
        // No piece contains this name, so the key is new and the values read back can only be the
        // ones written here.
        auto key = store->Open(u"SOFTWARE\\Probe", true);
        ASSERT_NE(key, nullptr) << content;
        ASSERT_TRUE(key->WriteDword(u"X", uint32_t(round)));
        ASSERT_TRUE(key->WriteString(u"S", u"s"));
        // Asks for "x" where "X" was written, through a fresh store: whatever the garbage before
        // it, the new section must be found again in the saved file.
        EXPECT_EQ(DwordOf(*NewStore(), u"SOFTWARE\\Probe", u"x"), uint32_t(round)) << content;
        EXPECT_EQ(TextOf(*NewStore(), u"SOFTWARE\\Probe", u"s"), u"s") << content;
        Walk(*NewStore(), u"", 0);
    }
}

// ------------------------------------------------------------------------------------------------------------
// The default path

TEST(SettingsFilePath, FromTheEnvironment) {
    std::string xdg = TempPath("skalor-xdg");
    std::string home = TempPath("skalor-home");
    {
        // All three variables are set or cleared in each block, so the result does not depend on
        // the environment the tests are run in. Here the first wins over the other two and is used
        // as it stands.
        ScopedEnv a("SKALOR_SETTINGS", std::string("/some/where/s.reg"));
        ScopedEnv b("XDG_CONFIG_HOME", xdg);
        ScopedEnv c("HOME", home);
        EXPECT_EQ(DefaultSettingsFilePath(), "/some/where/s.reg");
    }
    {
        ScopedEnv a("SKALOR_SETTINGS", std::nullopt);
        ScopedEnv b("XDG_CONFIG_HOME", xdg);
        ScopedEnv c("HOME", home);
        // Compared as paths and not as strings, so the kind of separator does not matter.
        EXPECT_EQ(P(DefaultSettingsFilePath()), P(xdg) / "skalor" / "settings.reg");
    }
    {
        ScopedEnv a("SKALOR_SETTINGS", std::nullopt);
        ScopedEnv b("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv c("HOME", home);
        // Without a configuration folder of its own the path falls back to .config in the home
        // folder.
        EXPECT_EQ(P(DefaultSettingsFilePath()), P(home) / ".config" / "skalor" / "settings.reg");
    }
    {
        ScopedEnv a("SKALOR_SETTINGS", std::nullopt);
        ScopedEnv b("XDG_CONFIG_HOME", std::string("relative/config"));  // not absolute: ignored
        ScopedEnv c("HOME", home);
        EXPECT_EQ(P(DefaultSettingsFilePath()), P(home) / ".config" / "skalor" / "settings.reg");
    }
}

// ------------------------------------------------------------------------------------------------------------
// The system's store: natively the file at $SKALOR_SETTINGS, under wine the registry

class SystemStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes out any store that another test has installed, so that CurrentSettingsStore below
        // means the system's own.
        SetSettingsStore(nullptr);
        dir_ = TempPath("skalor-system-settings");
        // Has to be in force before the first use of the store further down; otherwise the
        // deletion there would go to the settings file of whoever runs the tests.
        env_.emplace("SKALOR_SETTINGS", U8(P(dir_) / "settings.reg"));  // not used by the registry
        static int counter = 0;
        // The process number keeps apart test runs going on at the same time, the counter the
        // tests within one run: in process 4321 the first gets SOFTWARE\SkalorTest\4321-1.
        base_ = u"SOFTWARE\\SkalorTest\\" + Ascii16(std::to_string(skalor::test::ProcessId()) + "-" +
                                                    std::to_string(++counter));
        // The registry outlives a test run, and process numbers come round again, so a run that
        // broke off may have left a key of this very name.
        CurrentSettingsStore().DeleteTree(base_);
    }
    void TearDown() override {
        // Needs the variable still set, so that it goes to the test's own file. That is why env_
        // is reset after the deletions and the folder removed last.
        EXPECT_TRUE(CurrentSettingsStore().DeleteTree(base_));
        if (auto parent = CurrentSettingsStore().Open(u"SOFTWARE\\SkalorTest", false)) {
            // The parent is shared with other runs under way; it goes only once none of them has a
            // key beneath it.
            if (parent->SubkeyNames().empty()) CurrentSettingsStore().DeleteTree(u"SOFTWARE\\SkalorTest");
        }
        env_.reset();
        std::error_code ec;
        fs::remove_all(P(dir_), ec);
    }

    std::string dir_;
    // Optional because it can be set only after dir_ is known, and has to end at a chosen point of
    // TearDown and not with the fixture.
    std::optional<ScopedEnv> env_;
    std::u16string base_;
};

TEST_F(SystemStoreTest, ValuesRoundTrip) {
    SettingsStore& s = CurrentSettingsStore();
    std::u16string param = base_ + u"\\Param";
    EXPECT_EQ(s.Open(param, false), nullptr);
    // Created with a backslash in front and read back without one, so both stores have to treat
    // the two paths as one key.
    auto key = s.Open(u"\\" + param, true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"Baudrate", 2));
    ASSERT_TRUE(key->WriteDword(u"BroadCastPause", 100));
    // Same value name as the line above but for one letter's case: both stores must end up with a
    // single value holding this number.
    ASSERT_TRUE(key->WriteDword(u"BroadcastPause", 0xFFFFFFFF));
    ASSERT_TRUE(key->WriteString(u"RemoteHost", u"192.168.0.202"));
    ASSERT_TRUE(key->WriteString(u"Name", u"Группа №1 \"q\" \\"));
    ASSERT_TRUE(key->WriteString(u"Empty", u""));
    EXPECT_EQ(DwordOf(s, param, u"baudrate"), 2u);
    EXPECT_EQ(DwordOf(s, param, u"BROADCASTPAUSE"), 0xFFFFFFFFu);
    EXPECT_EQ(TextOf(s, param, u"remotehost"), u"192.168.0.202");
    EXPECT_EQ(TextOf(s, param, u"Name"), u"Группа №1 \"q\" \\");
    EXPECT_EQ(TextOf(s, param, u"Empty"), u"");
    EXPECT_EQ(ReadD(s, param, u"Missing"), ReadStatus::Missing);
    EXPECT_EQ(ReadS(s, param, u"Missing"), ReadStatus::Missing);
    EXPECT_EQ(ReadD(s, param, u"RemoteHost"), ReadStatus::WrongType);
    EXPECT_EQ(ReadS(s, param, u"Baudrate"), ReadStatus::WrongType);
    EXPECT_NE(s.Open(u"\\" + param, false), nullptr);
    EXPECT_NE(s.Open(base_ + u"\\PARAM", false), nullptr);
#ifndef _WIN32
    // Natively there is a file to look at: the entry has the spelling of the first write and the
    // number of the second.
    std::string file = ReadFile(P(dir_) / "settings.reg");
    EXPECT_NE(file.find("\"BroadCastPause\"=dword:ffffffff\n"), std::string::npos) << file;
#endif
}

TEST_F(SystemStoreTest, SubkeysAndDeleteTree) {
    SettingsStore& s = CurrentSettingsStore();
    std::u16string devices = base_ + u"\\Logical Devices";
    for (const char16_t* n : {u"2", u"10", u"1", u"0"}) {
        auto k = s.Open(devices + u"\\" + n, true);
        ASSERT_NE(k, nullptr);
        ASSERT_TRUE(k->WriteString(u"Name", n));
    }
    // Sorted as text, so "10" comes before "2", and not in the order of creation.
    EXPECT_EQ(Subkeys(s, devices), (std::vector<std::u16string>{u"0", u"1", u"10", u"2"}));
    EXPECT_EQ(Subkeys(s, base_), (std::vector<std::u16string>{u"Logical Devices"}));
    EXPECT_TRUE(s.DeleteTree(devices));
    EXPECT_EQ(s.Open(devices, false), nullptr);
    EXPECT_EQ(s.Open(devices + u"\\0", false), nullptr);
    // The key is gone already, and deleting it again still reports success, as with the file
    // store.
    EXPECT_TRUE(s.DeleteTree(devices));
    EXPECT_NE(s.Open(base_, false), nullptr);
    // Subkeys gives an empty list just for a key that opens, so this also shows that the parent
    // outlived its child.
    EXPECT_TRUE(Subkeys(s, base_).empty());
}

TEST_F(SystemStoreTest, KeyDeletedBySomeoneElse) {
    SettingsStore& s = CurrentSettingsStore();
    auto key = s.Open(base_ + u"\\Gone", true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword(u"X", 1));
    ASSERT_TRUE(s.DeleteTree(base_ + u"\\Gone"));
    // The key object outlived its key. The write must fail and not create the key anew, which the
    // next line checks.
    EXPECT_FALSE(key->WriteDword(u"X", 2));
    EXPECT_EQ(s.Open(base_ + u"\\Gone", false), nullptr);
}

#ifndef _WIN32
TEST_F(SystemStoreTest, FollowsTheEnvironment) {
    // One reference, used throughout: the store has to look at the variable on each call and not
    // keep the path it saw first.
    SettingsStore& s = CurrentSettingsStore();
    ASSERT_NE(s.Open(base_, true), nullptr);
    {
        ScopedEnv other("SKALOR_SETTINGS", U8(P(dir_) / "other.reg"));
        EXPECT_EQ(s.Open(base_, false), nullptr);
        ASSERT_NE(s.Open(base_ + u"\\Elsewhere", true), nullptr);
        // Deletes in the other file, where the path is the same. The check after the block shows
        // that the first file kept its key.
        EXPECT_TRUE(s.DeleteTree(base_));
    }
    EXPECT_NE(s.Open(base_, false), nullptr);
    // Created while the variable named the other file, so it must not turn up in this one.
    EXPECT_EQ(s.Open(base_ + u"\\Elsewhere", false), nullptr);
}
#endif

}  // namespace
}  // namespace skalor::platform
