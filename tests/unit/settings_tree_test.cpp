// A key written anew as a whole in a batch: the file store's short way for a key that already holds what
// is written must leave the file exactly as the long way (delete, create, write one by one) does.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "platform/codepage.h"
#include "platform/settings_store.h"
#include "tests/support/test_env.h"
#include "tests/support/test_files.h"

namespace skalor {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::Utf8Path;
using test::WriteFile;

// The store beneath with every call passed on but ReplaceTree, which takes the long way through them.
class LongWayStore : public platform::SettingsStore {
public:
    // Holds a reference and owns nothing, so the inner store must outlive the wrapper. Both tests
    // declare the inner store first, and locals are destroyed in reverse order.
    explicit LongWayStore(platform::SettingsStore& inner) : inner_(inner) {}
    std::unique_ptr<platform::SettingsKey> Open(const std::u16string& path, bool create) override {
        // The key comes straight from the inner store, so what is later written through it does
        // not pass through this wrapper.
        return inner_.Open(path, create);
    }
    bool DeleteTree(const std::u16string& path) override { return inner_.DeleteTree(path); }
    // Both batch calls have to reach the inner store, since the keys and deletions behind the long
    // way belong to it and must fall within the same batch.
    bool BeginBatch(std::string& reason) override { return inner_.BeginBatch(reason); }
    bool EndBatch(bool apply, std::string& reason) override { return inner_.EndBatch(apply, reason); }

private:
    platform::SettingsStore& inner_;
};

// The path is given without a root. In the files it stands under HKEY_CURRENT_USER, as the
// sections of kHeld show.
const char16_t kKey[] = u"SOFTWARE\\Velmar\\Skalor\\Logical Devices";

// The tree both stores are asked to write. It must agree with kHeld in names, numbers and order,
// or the case "held as written" no longer describes a key that already holds what is written.
std::vector<platform::SettingsSubkey> Subkeys() {
    std::vector<platform::SettingsSubkey> keys(2);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i].name = i == 0 ? u"0" : u"1";
        // The fields are the name, whether it is text, the number and the text; the one that does
        // not apply is left zero or empty.
        keys[i].values.push_back({u"Name", true, 0, i == 0 ? u"Весы" : u"Second"});
        // Numbered from one while the subkeys are named from zero: subkey 0 gets 1, held as
        // dword:00000001, and subkey 1 gets 2, held as dword:00000002.
        keys[i].values.push_back({u"ComNumber", false, uint32_t(i + 1), {}});
        // Decimal 10 is the dword:0000000a of kHeld.
        keys[i].values.push_back({u"Timeout", false, 10, {}});
    }
    return keys;
}

// What the long way writes for Subkeys(), after the sibling Param.
const std::string kHeld =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar]\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor]\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]\n"
    "\"Baudrate\"=dword:00000002\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices]\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]\n"
    "\"Name\"=\"Весы\"\n"
    "\"ComNumber\"=dword:00000001\n"
    "\"Timeout\"=dword:0000000a\n\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1]\n"
    "\"Name\"=\"Second\"\n"
    "\"ComNumber\"=dword:00000002\n"
    "\"Timeout\"=dword:0000000a\n\n";

// Changes only the first occurrence, so the pattern has to carry enough text around it to hit the
// right place. For example, dword:00000002 alone would hit Baudrate under Param; with the start of
// the Timeout line added it hits ComNumber of subkey 1.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A pattern that is not found fails the test, since the case would otherwise quietly run on
    // the unchanged text. It cannot be an ASSERT, which returns no value and so does not fit a
    // function that returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Must match its section in kHeld to the letter, blank line included, because the cases cut it out
// by searching for it and put it back at the end.
const std::string kParam = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]\n\"Baudrate\"=dword:00000002\n\n";
// Cut out and put back before subkey 0 to swap the two. The insert position is looked up in the
// uncut text, which still holds after the cut because this section stands behind subkey 0.
const std::string kDevice1 =
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1]\n\"Name\"=\"Second\"\n"
    "\"ComNumber\"=dword:00000002\n\"Timeout\"=dword:0000000a\n\n";

// Each case starts two files with the same text, replaces the tree through the file store in one
// and through LongWayStore in the other, and compares the results byte for byte. The expected text
// need not be spelled out for each case.
TEST(SettingsTreeTest, TheShortWayEndsWhereTheLongWayDoes) {
    const std::string held = kHeld;
    const struct {
        const char* what;
        std::string file;
        // When set, a value under Param is written in the same batch after the tree is replaced.
        // It defaults to false so that most rows can leave it out.
        bool changeBeside = false;
    } cases[] = {
        {"held as written", held},
        {"a value differs", Replaced(held, "dword:00000002\n\"Timeout", "dword:00000003\n\"Timeout")},
        {"a text differs", Replaced(held, "\"Second\"", "\"Third\"")},
        {"a name spelled otherwise", Replaced(held, "\"ComNumber\"=dword:00000001", "\"comnumber\"=dword:00000001")},
        {"a value of the wrong type", Replaced(held, "\"Name\"=\"Second\"", "\"Name\"=dword:00000001")},
        {"a value more", Replaced(held, "\"Timeout\"=dword:0000000a\n\n[", "\"Timeout\"=dword:0000000a\n\"X\"=dword:1\n\n[")},
        {"a value less", Replaced(held, "\"ComNumber\"=dword:00000001\n", "")},
        {"values in another order",
         Replaced(held, "\"ComNumber\"=dword:00000001\n\"Timeout\"=dword:0000000a", "\"Timeout\"=dword:0000000a\n\"ComNumber\"=dword:00000001")},
        {"a value in the key itself", Replaced(held, "Logical Devices]\n", "Logical Devices]\n\"Y\"=dword:00000001\n")},
        {"a line that is no value", Replaced(held, "\"Name\"=\"Second\"\n", "\"Name\"=\"Second\"\n; note\n")},
        {"a subkey more", held + "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\2]\n\n"},
        {"a subkey below a subkey", held + "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1\\x]\n\n"},
        {"subkeys in another order", Replaced(held, kDevice1, "") .insert(held.find("[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]"), kDevice1)},
        {"the key before its sibling", Replaced(held, kParam, "") + kParam},
        {"the key before its sibling, with a change beside", Replaced(held, kParam, "") + kParam, true},
        {"held as written, with a change beside", held, true},
        {"another section between", Replaced(held, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices]\n",
                                             "[HKEY_LOCAL_MACHINE\\X]\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices]\n")},
        {"the key spelled otherwise", Replaced(held, "Logical Devices]\n\n", "LOGICAL devices]\n\n")},
        {"a subkey's path spelled otherwise", Replaced(held, "Logical Devices\\1]", "logical devices\\1]")},
        {"a parent spelled otherwise first below the key",
         Replaced(Replaced(held, "[HKEY_CURRENT_USER\\SOFTWARE]\n\n", ""), "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices]",
                  "[HKEY_CURRENT_USER\\software\\Velmar\\Skalor\\Logical Devices]") + "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"},
        {"a parent without a section", Replaced(held, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor]\n\n", "")},
        {"a header and a number as regedit may write them",
         Replaced(Replaced(held, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]", "[hkey_current_user\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]"),
                  "dword:0000000a\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1]", "DWORD:0000000A\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1]")},
        {"line ends of another system", Replaced(Replaced(held, "\n\n[HKEY_CURRENT_USER\\SOFTWARE]", "\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE]"), "Skalor]\n", "Skalor]\r\n")},
        {"the key without a section of its own", Replaced(held, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices]\n\n", "")},
    };
    // Two files, so that neither store sees what the other has written.
    const std::string shortPath = test::TempPath("skalor-tree-short") + ".reg";
    const std::string longPath = test::TempPath("skalor-tree-long") + ".reg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, as the one before has left its own result under the same
        // path.
        WriteFile(shortPath, c.file);
        WriteFile(longPath, c.file);
        auto shortStore = platform::CreateFileSettingsStore(shortPath);
        auto longFile = platform::CreateFileSettingsStore(longPath);
        LongWayStore longStore(*longFile);
        // The cast gives both pointers one type, without which the type of the braced list cannot
        // be deduced.
        for (platform::SettingsStore* store : {shortStore.get(), static_cast<platform::SettingsStore*>(&longStore)}) {
            // Opened before the first change and gone at the end of this pass, so each store has a
            // batch of its own, committed before the files are compared.
            platform::SettingsBatch batch(*store);
            // EXPECT rather than ASSERT, here and below, so that a failure does not leave the test
            // before the remaining cases and the removal of the files.
            EXPECT_TRUE(store->ReplaceTree(kKey, Subkeys()));
            // A change beside it has the whole document written, in the order the batch left it.
            if (c.changeBeside) store->Open(u"SOFTWARE\\Velmar\\Skalor\\Param", true)->WriteDword(u"Baudrate", 7);
            std::string reason;
            EXPECT_TRUE(batch.Commit(reason)) << reason;
        }
        EXPECT_EQ(ReadFile(shortPath), ReadFile(longPath));
        // Equal files alone would also pass if both ways went wrong alike, so an unchanged start
        // is checked against the known text too. With a change beside, Baudrate goes from 2 to 7
        // and the file can no longer equal it.
        if (c.file == held && !c.changeBeside) {
            EXPECT_EQ(ReadFile(shortPath), held);
        }
    }
    for (const std::string& p : {shortPath, longPath}) {
        // The error code keeps remove from throwing, and it is ignored because a file that is not
        // there, such as the lock, is no failure.
        std::error_code ec;
        fs::remove(Utf8Path(p), ec);
        fs::remove(Utf8Path(p + ".lock"), ec);
    }
}

// What a read gives, as text, to compare the two ways by.
std::string Described(bool found, const std::vector<platform::SubkeyRead>& keys) {
    // Tells a missing key from one without subkeys, which give the same empty list.
    std::string out = found ? "found\n" : "not found\n";
    for (const auto& k : keys) {
        out += platform::ToUtf8(k.name) + (k.opened ? ":" : " (not opened):");
        for (const auto& v : k.values) {
            // Number and text are written out whatever the status, so the two ways must also agree
            // on what they leave in a value that could not be read. A status of 0 with number 2
            // and no text gives "0/2/".
            out += " " + std::to_string(static_cast<int>(v.status)) + "/" + std::to_string(v.dword) + "/" +
                   platform::ToUtf8(v.text);
        }
        out += "\n";
    }
    return out;
}

// LongWayStore does not override ForEachSubkey either, so through it the base class's version
// runs, and its result is the measure for the file store's own.
TEST(SettingsTreeTest, SubkeysReadAtOnceAsOneByOne) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    // Left without its closing bracket so that a case can end it there or go on with a subkey.
    const std::string key = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"no key", head},
        {"a key without subkeys", head + key + "]\n\n"},
        {"subkeys in the registry's order, names in any case",
         head + key + "\\2]\n\"name\"=\"b\"\n\"Number\"=dword:00000002\n\n" + key +
             "\\10]\n\"NUMBER\"=dword:0000000a\n\"Timeout\"=\"x\"\n\n" + key + "\\1]\n\"Number\"=dword:1\n\n"},
        {"a subkey only through one below it", head + key + "\\Sub\\Below]\n\"Number\"=dword:00000001\n\n"},
        {"the same subkey spelled twice", head + key + "\\Ab]\n\"Name\"=\"a\"\n\n" + key + "\\AB]\n\"Number\"=dword:3\n\n"},
        {"a missing number ends the reading", head + key + "\\0]\n\"Name\"=\"a\"\n\"Timeout\"=dword:5\n\n"},
        {"values of other types", head + key + "\\0]\n\"Name\"=hex(2):41,00,00,00\n\"Number\"=hex(4):07,00,00,00\n\"Timeout\"=hex:01\n\n"},
        {"a value given twice: the later line holds it", head + key + "\\0]\n\"Number\"=dword:1\n\"name\"=\"a\"\n\"NUMBER\"=dword:2\n\"Name\"=hex:01\n\"Timeout\"=dword:3\n\"timeout\"=dword:4\n\n"},
    };
    // The order counts: Number stands between Name and Timeout, so a subkey without it shows what
    // becomes of the values wanted before and after the one that stops the reading.
    std::vector<platform::SettingRead> wanted(4);
    wanted[0].name = u"Name";
    wanted[0].isText = true;
    wanted[1].name = u"Number";
    wanted[1].stopsUnlessOk = true;
    wanted[2].name = u"Timeout";
    // Name once more, this time without asking for text, so one stored value has to answer two
    // requests of different type.
    wanted[3].name = u"Name";
    // With a name wanted twice, and with every name once, as the driver reads its devices.
    const std::vector<platform::SettingRead> distinct(wanted.begin(), wanted.begin() + 3);
    const std::string path = test::TempPath("skalor-tree-read") + ".reg";
    for (const auto& c : cases) {
        // as_const makes both pointers point to const, so that the braced list has a single type.
        for (const std::vector<platform::SettingRead>* want : {&std::as_const(wanted), &distinct}) {
            SCOPED_TRACE(c.what);
            // The size, 4 or 3, tells in a failure message which of the two lists was in use.
            SCOPED_TRACE(want->size());
            WriteFile(path, c.file);
            // One file serves both stores here, as the test only reads through them.
            auto file = platform::CreateFileSettingsStore(path);
            LongWayStore longWay(*file);
            std::string described[2];
            int n = 0;
            for (platform::SettingsStore* store : {file.get(), static_cast<platform::SettingsStore*>(&longWay)}) {
                platform::SettingsBatch batch(*store);
                std::vector<platform::SubkeyRead> keys;
                const bool found =
                    store->ForEachSubkey(kKey, *want, [&](const platform::SubkeyRead& k) { keys.push_back(k); });
                // Index 0 is the file store and 1 the long way, following the order of the list in
                // the loop.
                described[n++] = Described(found, keys);
                std::string reason;
                EXPECT_TRUE(batch.Commit(reason)) << reason;
            }
            EXPECT_EQ(described[0], described[1]);
        }
    }
    std::error_code ec;
    fs::remove(Utf8Path(path), ec);
    fs::remove(Utf8Path(path + ".lock"), ec);
}

}  // namespace
}  // namespace skalor
