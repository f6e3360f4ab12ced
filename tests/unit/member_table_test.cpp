// The member table as the contract of the automation interfaces: entries, order, dispids, lookup, calls.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "tests/support/memory_settings.h"
#include "tests/support/started_driver.h"

namespace skalor {
namespace {

// Checks the table of the driver's members, both as a flat run of slots and as merged members
// found by name or dispid. The slot tests walk MemberSlots() for counts, order and agreement
// between name, dispid and type; the fixture tests then run gets, puts and method calls against a
// started driver. Table names are UTF-16, and Narrow cuts each unit to one char, which keeps the
// text intact only for ASCII names.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(MemberTable, InterfacesAddTheirMembersInOneChain) {
    // Members per interface, and method-table entries after IUnknown's and IDispatch's seven.
    const int members[kIfaceCount] = {327, 19, 1, 12, 100, 3, 7, 2};
    int seen[kIfaceCount] = {};
    int last = 0;
    std::string lastName;
    for (const MemberSlot& s : MemberSlots()) {
        const int i = static_cast<int>(s.iface);
        EXPECT_GE(i, last) << "interfaces in chain order";
        last = i;
        // Each listed member counts once; a property's get and put are one member unless listed apart.
        if (Narrow(s.name) != lastName) ++seen[i];
        lastName = Narrow(s.name);
    }
    for (int i = 0; i < kIfaceCount; ++i) EXPECT_EQ(seen[i], members[i]) << "interface " << i;
    // Slots outnumber members because a get and a put take one entry each: the counts above add up
    // to 471, while the slots come to 704 - 7 = 697.
    EXPECT_EQ(7 + MemberSlots().size(), 704u);
}

TEST(MemberTable, EveryNameHasOneDispidAndOneType) {
    std::map<int32_t, std::string> names;
    std::map<std::string, int32_t> dispids;
    for (const MemberSlot& s : MemberSlots()) {
        std::string folded = Narrow(s.name);
        // The cast to unsigned char matters: toupper has undefined behaviour for a negative char.
        for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // emplace leaves an existing entry alone and returns it, so n->second is the name first
        // met for this dispid. A get and its put agree, a second name fails; the reverse map below
        // catches one name under two dispids.
        auto [n, newName] = names.emplace(s.dispid, folded);
        EXPECT_EQ(n->second, folded) << s.dispid;
        auto [d, newDispid] = dispids.emplace(folded, s.dispid);
        EXPECT_EQ(d->second, s.dispid) << folded;
        const Member* m = FindMember(s.dispid);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->type, s.type) << folded;
        if (s.access == Access::Method) {
            EXPECT_EQ(s.type, VType::Long);
        }
    }
    // Slots that share a dispid merge into one Member, so the merged list is as long as the set of
    // distinct dispids.
    EXPECT_EQ(Members().size(), names.size());
}

TEST(MemberTable, SplitAndOrderedEntries) {
    // The put of PLUNumberYPos sits apart from its get, after PLUNumberXPos's put and get.
    std::vector<std::string> order;
    // Filtering on the two dispids leaves just their relative order to compare.
    for (const MemberSlot& s : MemberSlots()) {
        if (s.dispid == 332 || s.dispid == 334) {
            order.push_back(Narrow(s.name) + (s.access == Access::Get ? " get" : " put"));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"PLUNumberYPos get", "PLUNumberXPos put", "PLUNumberXPos get",
                                               "PLUNumberYPos put"}));
    const auto slots = MemberSlots();
    EXPECT_EQ(Narrow(slots.front().name), "GetDeviceMetrics");
    EXPECT_EQ(Narrow(slots.back().name), "DBStructProp");
}

TEST(MemberTable, LookupIgnoresCase) {
    struct Case {
        const char16_t* name;
        int32_t dispid;
    } cases[] = {{u"GetSkStatus", 34}, {u"getskstatus", 34}, {u"TURNPRINTON", 644}, {u"Connected", 200},
                 {u"ldtimeoutudp", 21}, {u"FileVersionLS", 53}};
    for (const Case& c : cases) {
        const Member* m = FindMember(c.name);
        ASSERT_NE(m, nullptr) << Narrow(c.name);
        EXPECT_EQ(m->dispid, c.dispid);
    }
    EXPECT_EQ(FindMember(u"NoSuchMember"), nullptr);
    // A prefix of GetSkStatus must not match, so the comparison has to cover the full length.
    EXPECT_EQ(FindMember(u"GetSkStatu"), nullptr);
    EXPECT_EQ(FindMember(int32_t{9999}), nullptr);
}

class MemberCalls : public ::testing::Test, protected test::StartedDriver {};

TEST_F(MemberCalls, EntriesAndUnbuiltMembers) {
    Value v;
    int32_t r = 0;
    const Member& connected = *FindMember(u"Connected");
    EXPECT_EQ(GetValue(object, connected, v), CallStatus::Ok);
    EXPECT_EQ(std::get<bool>(v), false);
    EXPECT_EQ(PutValue(object, connected, Value(true)), CallStatus::NoEntry) << "read-only";
    EXPECT_EQ(CallMethod(object, connected, r), CallStatus::NoEntry);
    EXPECT_EQ(GetValue(object, *FindMember(u"NewPassword"), v), CallStatus::NoEntry) << "put-only";
    // Members still without behaviour, while there are any.
    for (const Member& m : Members()) {
        // NotBuilt is expected only where no binding exists; once all members are bound, the loop
        // checks nothing and still passes.
        if (m.binding) continue;
        if (m.isMethod) {
            EXPECT_EQ(CallMethod(object, m, r), CallStatus::NotBuilt) << Narrow(m.name);
        }
        if (m.hasGet) {
            EXPECT_EQ(GetValue(object, m, v), CallStatus::NotBuilt) << Narrow(m.name);
        }
    }
    // A value of the wrong kind is reported by an exception, not by a CallStatus.
    EXPECT_THROW(PutValue(object, *FindMember(u"BaudRate"), Value(std::u16string(u"2"))), std::invalid_argument);
    EXPECT_EQ(GetValue(object, *FindMember(u"FileVersionMS"), v), CallStatus::Ok);
    EXPECT_EQ(TypeOf(v), VType::ULong);
}

TEST_F(MemberCalls, BoundMembersMatchTheirDeclaration) {
    // Every built get gives a value of the declared type on a fresh object.
    for (const Member& m : Members()) {
        // A binding may lack a get function even though the table lists a get, so both are tested
        // before the call.
        if (!m.binding || !m.hasGet || !m.binding->get) continue;
        Value v;
        ASSERT_EQ(GetValue(object, m, v), CallStatus::Ok);
        EXPECT_EQ(TypeOf(v), m.type) << Narrow(m.name);
    }
}

}  // namespace
}  // namespace skalor
