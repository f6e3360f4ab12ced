// The printed IDL against the member table: every slot once, in table order, in its interface, with its
// dispid, kind and type; and the declarations around them that widl and the clients rely on.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "platform/codepage.h"
#include "typelib/idl_text.h"

namespace skalor::typelib {
namespace {

// One member line of the IDL, kept as text so that it compares directly with strings made from the
// table. kind is "propget", "propput" or, for a line with no such attribute, "method"; type is the
// IDL type without its pointer star.
struct Entry {
    std::string iface, dispid, kind, name, dir, type;
};

// The member entries of the chained interfaces, in the order the text gives them.
std::vector<Entry> ChainEntries(const std::string& idl) {
    static const std::regex head(R"(^    interface (\w+) : (\w+)$)");
    // A line such as "        [id(5), propget] HRESULT Weight([out, retval] long* Res);" splits
    // into 5, propget, Weight, "out, retval" and long. The type is matched lazily so that the
    // optional star stays outside it, and it may contain spaces. The pattern covers the whole
    // line, so a member with more than one parameter does not match.
    static const std::regex member(R"(^        \[id\((\d+)\)(?:, (propget|propput))?\] )"
                                   R"(HRESULT (\w+)\(\[(in|out, retval)\] ([\w ]+?)\*? (Res|Value)\);$)");
    std::vector<Entry> entries;
    std::istringstream in(idl);
    std::string line, iface;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, head)) {
            // A blank name turns collecting off until the next interface heading, which keeps the
            // members of ISkalor1C21 out of the comparison with the chain's slots.
            iface = m[1] == "ISkalor1C21" ? "" : m[1].str();
        } else if (!iface.empty() && std::regex_match(line, m, member)) {
            // The matches point into line, which the next getline overwrites; Entry takes them as
            // strings of its own.
            entries.push_back({iface, m[1], m[2].matched ? m[2].str() : "method", m[3], m[4], m[5]});
        }
    }
    return entries;
}

// Narrows each code unit by a plain cast, which is right only for characters below 128. The member
// names meet that, since the member pattern reads them as plain identifiers.
std::string Ascii(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}

TEST(Idl, EveryMemberSlotInTableOrder) {
    const std::vector<Entry> entries = ChainEntries(GenerateIdl());
    const auto slots = MemberSlots();
    // The fixed count catches a member that vanishes from the table: the text is printed from that
    // table, so the two would still agree with each other. Both size checks are ASSERTs because
    // the loop indexes entries by the slot number.
    ASSERT_EQ(entries.size(), 697u);
    ASSERT_EQ(entries.size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const MemberSlot& s = slots[i];
        const Entry& e = entries[i];
        SCOPED_TRACE("slot " + std::to_string(i) + " " + Ascii(s.name));
        EXPECT_EQ(e.iface, IfaceName(s.iface));
        EXPECT_EQ(e.dispid, std::to_string(s.dispid));
        EXPECT_EQ(e.name, Ascii(s.name));
        // A method returns long whatever the slot's type says, while a property takes its type
        // from the table. A getter hands its value back through an out, retval parameter and a
        // putter receives it as in.
        switch (s.access) {
        case Access::Method:
            EXPECT_EQ(e.kind, "method");
            EXPECT_EQ(e.dir, "out, retval");
            EXPECT_EQ(e.type, "long");
            break;
        case Access::Get:
            EXPECT_EQ(e.kind, "propget");
            EXPECT_EQ(e.dir, "out, retval");
            EXPECT_EQ(e.type, IdlType(s.type));
            break;
        case Access::Put:
            EXPECT_EQ(e.kind, "propput");
            EXPECT_EQ(e.dir, "in");
            EXPECT_EQ(e.type, IdlType(s.type));
            break;
        }
    }
}

TEST(Idl, LibraryInterfacesAndCoclasses) {
    const std::string idl = GenerateIdl();
    // Most fragments run over several lines, so they tie a uuid and its attributes to the
    // declaration that follows. Line breaks, indentation and attribute order must therefore match
    // the generator's exactly.
    for (const char* text : {
             "uuid(14713A13-3A1E-44B6-B8E0-BEBE19B93BED),\n    version(1.8),\n    lcid(0x409),\n"
             "    helpstring(\"Velmar: Tikova Driver\")\n]\nlibrary AddIn",
             "importlib(\"stdole2.tlb\");",
             "uuid(CD22DC4D-D6D0-49B0-9508-422F29AC2A8A),\n        helpstring(\"Tikova Driver\"),\n        dual,\n"
             "        oleautomation\n    ]\n    interface Iskalor : IDispatch\n",
             "uuid(1DA5D7C9-0368-49ED-8F28-F67C6F08C8C4),\n        dual,\n        oleautomation\n    ]\n"
             "    interface ISkalor8 : ISkalor7\n",
             "interface ISkalor1C21 : IDispatch\n",
             "] HRESULT GetDescription([out] BSTR* Name,",
             "] HRESULT SetParameter([in] BSTR Name, [in] VARIANT Value, [out, retval] VARIANT_BOOL* Res);",
             "uuid(B1EB82F2-1AF7-4F23-AEF0-8563DD05C08C),\n        helpstring(\"Tikova Driver\"),\n        control\n"
             "    ]\n    coclass Skalor\n",
             "[default] interface ISkalor8;",
             "uuid(F3784D52-1403-4A47-A91C-773AE802473F),\n        helpstring(\"Skalor1C21\"),\n        control\n"
             "    ]\n    coclass Skalor1C21\n    {\n        [default] interface ISkalor1C21;",
         }) {
        EXPECT_NE(idl.find(text), std::string::npos) << text;
    }
}

// Every member of the 1C:Enterprise 8 interface carries the contract's Russian name, in Windows-1251 bytes.
TEST(Idl, EquipmentDriverMembersHaveTheirRussianNames) {
    const std::string idl = GenerateIdl();
    const struct {
        int dispid;
        const char* name;
        const char16_t* help;
    } members[] = {
        {201, "GetVersion", u"ПолучитьНомерВерсии"},
        {202, "GetDescription", u"ПолучитьОписание"},
        {203, "GetLastError", u"ПолучитьОшибку"},
        {204, "GetParameters", u"ПолучитьПараметры"},
        {205, "SetParameter", u"УстановитьПараметр"},
        {206, "Open", u"Подключить"},
        {207, "Close", u"Отключить"},
        {208, "DeviceTest", u"ТестУстройства"},
        {209, "GetAdditionalActions", u"ПолучитьДополнительныеДействия"},
        {210, "DoAdditionalAction", u"ВыполнитьДополнительноеДействие"},
        {211, "UploadGoods", u"ВыгрузитьТовары"},
        {212, "ClearGoods", u"ОчиститьТовары"},
    };
    for (const auto& m : members) {
        // For dispid 206 the text looked for is [id(206), helpstring("...")] HRESULT Open( with
        // the Russian name between the quotes as single-byte characters. It ends at the bracket,
        // so a longer method name does not pass and the parameters are left unchecked.
        const std::string text = "[id(" + std::to_string(m.dispid) + "), helpstring(\"" + platform::ToCp1251(m.help) +
                                 "\")] HRESULT " + m.name + "(";
        EXPECT_NE(idl.find(text), std::string::npos) << m.name;
    }
}

}  // namespace
}  // namespace skalor::typelib
