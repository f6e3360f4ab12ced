// The file store reads the value lines in the forms the driver writes ("Name"=dword:0000000a, "Name"="text")
// by a short way and every other line the general way. A blank before a line leaves it to the general way
// and changes nothing else, so each line here must read the same with and without one: through a key's
// reads and through ForEachSubkey, the way the logical devices are loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "tests/support/test_env.h"
#include "tests/support/test_files.h"

namespace skalor::platform {
namespace {

// Names a line below may give: plain, in another case, with an escape, beyond ASCII, the default value.
const std::vector<std::u16string> kNames = {u"X", u"x\\", u"Й", u"", u"Y", u"TimeoutBroadcast", u"A`{Z@[z_~"};

std::string Status(ReadStatus s) {
    switch (s) {
    case ReadStatus::Ok: return "ok";
    case ReadStatus::Missing: return "missing";
    case ReadStatus::WrongType: return "wrong type";
    case ReadStatus::Failed: return "failed";
    }
    return "?";
}

std::string Shown(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? std::string(1, char(c)) : "U+" + std::to_string(unsigned(c));
    return out;
}

std::string Shown(const std::u16string& name, ReadStatus status, uint32_t d, const std::u16string& t) {
    return Shown(name) + ": " + Status(status) + " " + std::to_string(d) + " \"" + Shown(t) + "\"\n";
}

// Every name of kNames read through the key, as a dword or as a text.
std::string ReadNames(SettingsKey& key, bool isText) {
    std::string out;
    for (const auto& name : kNames) {
        uint32_t d = 0;
        std::u16string t;
        const ReadStatus status = isText ? key.ReadString(name, t) : key.ReadDword(name, d);
        out += Shown(name, status, d, t);
    }
    return out;
}

// Every name of kNames read as a dword and as a text, one by one and through ForEachSubkey, which must
// agree (they find a name by different means). Each way reads the file afresh, with a store of its own.
std::string ReadAll(const std::string& path) {
    std::string out, each;
    for (const bool isText : {false, true}) {
        std::vector<SettingRead> wanted(kNames.size());
        for (size_t i = 0; i < kNames.size(); ++i) {
            wanted[i].name = kNames[i];
            wanted[i].isText = isText;
        }
        CreateFileSettingsStore(path)->ForEachSubkey(u"", wanted, [&](const SubkeyRead& sub) {
            EXPECT_EQ(sub.name, u"T");
            for (const SettingRead& v : sub.values) each += Shown(std::u16string(v.name), v.status, v.dword, v.text);
        });
    }
    auto key = CreateFileSettingsStore(path)->Open(u"T", false);
    if (!key) return "no key";
    for (const bool isText : {false, true}) out += ReadNames(*key, isText);
    EXPECT_EQ(out, each);
    return out;
}

const std::vector<std::string> kLines = {
    "\"X\"=dword:0000000a",
    "\"x\"=dword:FFFFFFFF",
    "\"X\"=dword:0000000g",
    // Eight digits read at once: every digit, each byte next to the digits' ranges, in each place.
    "\"X\"=dword:0123abcd",
    "\"X\"=dword:89ABCDEF",
    "\"X\"=dword:fEdCbA98",
    "\"X\"=dword:000000001",
    "\"X\"=dword:0000001",
    "\"X\"=dword:",
    "\"X\"=DWORD:0000000a",
    "\"X\"=dword:0000000a ",
    "\"X\"=dword: 0000000a",
    "\"X\" =dword:0000000a",
    "\"X\"=\"text\"",
    "\"X\"=\"\"",
    "\"X\"=\"Логическое устройство №1\"",
    "\"X\"=\"a\\\"b\"",
    "\"X\"=\"a\\\\b\"",
    "\"X\"=\"a\\b\"",
    "\"X\"=\"a\"b\"",
    "\"XA\"=dword:0000000a",
    "\"Xa=\"t\"",
    "\"X\"=\"a\" ",
    "\"X\"=\"a",
    "\"X\"=\"",
    "\"X\"=",
    "\"X\"",
    "\"X",
    "\"x\\\\\"=dword:00000003",
    "\"Й\"=dword:00000004",
    "\"\"=dword:00000005",
    "@=dword:00000006",
    "\"timeoutBROADCAST\"=dword:00000010",
    "\"TimeoutBroadcasT\"=\"long\"\n\"TimeoutBroadcas\"=dword:00000011",
    "\"a`{z@[Z_~\"=\"edges\"",
    "\"a@{z@[Z_~\"=\"other\"\n\"a`[z@[Z_~\"=\"other\"\n\"A`{Z@[z_^\"=\"other\"",
    "\"X\"=hex:01",
    "\"X\"=hex(4):01,00,00,00",
    "\"X\"=\"two\"\n\"x\"=dword:00000007",
    "\"X\"=dword:00000008\n\"x\"=\"last\"",
    std::string("\"X\0\"=dword:00000009", 19),
    std::string("\"X\"=\"a\0b\"", 10),
};

// The same with a byte next to the digits' ranges, or one beyond ASCII, in each of the eight places.
std::vector<std::string> LinesWithBadDigits() {
    std::vector<std::string> out;
    for (const std::string bad : {"/", ":", "@", "G", "`", "g", " ", "\xD0\x99"}) {
        for (size_t at = 0; at < 8; ++at) {
            std::string digits = "0000000a";
            digits.replace(at, 1, bad);
            out.push_back("\"X\"=dword:" + digits);
        }
    }
    return out;
}

TEST(SettingsPlainLines, ReadAsTheGeneralWayReadsThem) {
    const std::string path = test::TempPath("skalor-plain-lines") + ".reg";
    std::vector<std::string> lines = kLines;
    for (const std::string& line : LinesWithBadDigits()) lines.push_back(line);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::string read[2];
        for (int blank = 0; blank < 2; ++blank) {
            std::string body = line;
            if (blank) {
                for (size_t at = 0; at != std::string::npos; at = body.find('\n', at + 2)) body.insert(at ? at + 1 : 0, " ");
            }
            test::WriteFile(path, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\T]\n" + body +
                                      "\n\"Y\"=dword:00000001\n\n");
            read[blank] = ReadAll(path);
        }
        EXPECT_EQ(read[0], read[1]);
    }
    std::filesystem::remove(test::Utf8Path(path));
}

// ForEachSubkey tries the name of each plain line as the one that followed the previous value in the
// subkeys before: every line must read the same after subkeys that taught it other orders, as the key's own
// reads give it.
TEST(SettingsPlainLines, ReadTheSameAfterOtherSubkeys) {
    const std::string path = test::TempPath("skalor-plain-order") + ".reg";
    const std::vector<std::string> before = {
        "\"X\"=dword:00000001",
        "\"TimeoutBroadcast\"=dword:00000002\n\"X\"=\"a\"",
        "\"x\"=\"b\"\n\"Y\"=dword:00000003\n\"A`{Z@[z_~\"=dword:00000004",
    };
    std::vector<SettingRead> wanted(kNames.size());
    for (size_t i = 0; i < kNames.size(); ++i) wanted[i].name = kNames[i];
    for (const std::string& line : kLines) {
        for (const std::string& first : before) {
            SCOPED_TRACE(line);
            SCOPED_TRACE(first);
            const std::vector<std::string> bodies = {first, line, first + "\n" + line, line};
            std::string file = "Windows Registry Editor Version 5.00\n\n";
            for (size_t i = 0; i < bodies.size(); ++i)
                file += "[HKEY_CURRENT_USER\\T\\" + std::to_string(i) + "]\n" + bodies[i] + "\n\"Y\"=dword:00000001\n\n";
            test::WriteFile(path, file);
            for (const bool isText : {false, true}) {
                for (SettingRead& w : wanted) w.isText = isText;
                std::string each, own;
                CreateFileSettingsStore(path)->ForEachSubkey(u"T", wanted, [&](const SubkeyRead& sub) {
                    for (const SettingRead& v : sub.values) each += Shown(std::u16string(v.name), v.status, v.dword, v.text);
                });
                auto store = CreateFileSettingsStore(path);
                for (size_t i = 0; i < bodies.size(); ++i) {
                    auto key = store->Open(u"T\\" + std::u16string(1, char16_t(u'0' + i)), false);
                    ASSERT_TRUE(key);
                    own += ReadNames(*key, isText);
                }
                EXPECT_EQ(each, own);
            }
        }
    }
    std::filesystem::remove(test::Utf8Path(path));
}

}  // namespace
}  // namespace skalor::platform
