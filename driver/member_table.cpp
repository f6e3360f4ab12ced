/*
 * Joins the declared slots and the groups' bindings into one list of members, then serves lookups
 * by name or dispid and calls through it. The index is built on first use, checked against both
 * sources, and shared read-only from then on. A caller finds a Member first and passes it to a
 * call, which tests that the entry is declared, then that it has code, and only then runs it. A
 * missing entry comes back as a status; contradictory tables or a mistyped value throw.
 */
#include "driver/member_table.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "driver/bindings.h"
#include "driver/member_slots.h"

namespace skalor {

namespace {

// Folds a to z only, so letters outside ASCII must match exactly.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return Fold(x) == Fold(y);
           });
}

// Each group's rows; later groups add their function here.
std::span<const MemberBinding> (*const kGroups[])() = {
    bind::ConnectionBindings, bind::LogicalDeviceBindings, bind::NetworkSettingBindings,
    bind::StatusBindings,     bind::ObjectBindings,
    bind::SaleBindings,       bind::TransactionBindings,
    bind::LabelLayoutBindings, bind::FontBindings, bind::LabelFormatBindings,
    bind::GoodsBindings,      bind::BlockBindings,
    bind::PrintBindings,      bind::SettingBindings,        bind::PictureBindings,
    bind::PropertiesBindings,
};

// Keeps pointers into the groups' rows, so those arrays must outlive it.
struct Index {
    std::vector<Member> members;
    std::map<int32_t, const MemberBinding*> bindings;

    Index() {
        for (auto group : kGroups) {
            for (const MemberBinding& b : group()) {
                // emplace keeps the first row and reports false for a repeated dispid, even one
                // from another group.
                if (!bindings.emplace(b.dispid, &b).second) throw std::logic_error("a member is bound twice");
            }
        }
        for (const MemberSlot& slot : kMemberSlots) {
            auto it = std::find_if(members.begin(), members.end(),
                                   [&](const Member& m) { return m.dispid == slot.dispid; });
            // The first slot of a dispid fixes name, interface and type; later ones only add
            // flags. A Get and a Put slot with one dispid thus give one member with both flags
            // set.
            if (it == members.end()) {
                const auto b = bindings.find(slot.dispid);
                members.push_back({slot.name, slot.dispid, slot.iface, slot.type, false, false, false,
                                   b == bindings.end() ? nullptr : b->second});
                it = members.end() - 1;
            }
            it->isMethod |= slot.access == Access::Method;
            it->hasGet |= slot.access == Access::Get;
            it->hasPut |= slot.access == Access::Put;
        }
        for (const auto& [dispid, b] : bindings) {
            const Member* m = Find(dispid);
            // A property's binding may offer less than is declared, never more: with Get and Put
            // declared and only get bound, a put later returns NotBuilt. A method must match both
            // ways, so CallMethod needs no null test of the function.
            if (!m || (b->method != nullptr) != m->isMethod || (b->get && !m->hasGet) || (b->put && !m->hasPut)) {
                throw std::logic_error("a binding does not match its member's declaration");
            }
        }
    }

    const Member* Find(int32_t dispid) const {
        auto it = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.dispid == dispid; });
        return it == members.end() ? nullptr : &*it;
    }
};

// If the constructor throws, the static stays unbuilt and the next call tries again.
const Index& TheIndex() {
    static const Index index;
    return index;
}

}  // namespace

std::span<const MemberSlot> MemberSlots() { return kMemberSlots; }

std::span<const Member> Members() { return TheIndex().members; }

const Member* FindMember(std::u16string_view name) {
    for (const Member& m : TheIndex().members) {
        if (SameName(m.name, name)) return &m;
    }
    return nullptr;
}

const Member* FindMember(int32_t dispid) { return TheIndex().Find(dispid); }

const MemberBinding* BindingOf(const MemberSlot& slot) {
    const Member* m = FindMember(slot.dispid);
    return m ? m->binding : nullptr;
}

CallStatus CallMethod(TSkalor& object, const Member& member, int32_t& result) {
    if (!member.isMethod) return CallStatus::NoEntry;
    if (!member.binding) return CallStatus::NotBuilt;
    result = member.binding->method(object);
    return CallStatus::Ok;
}

CallStatus GetValue(TSkalor& object, const Member& member, Value& value) {
    if (!member.hasGet) return CallStatus::NoEntry;
    if (!member.binding || !member.binding->get) return CallStatus::NotBuilt;
    value = member.binding->get(object);
    return CallStatus::Ok;
}

// The type is tested last, so a wrong type on a member without a put yields NoEntry, not an
// exception.
CallStatus PutValue(TSkalor& object, const Member& member, const Value& value) {
    if (!member.hasPut) return CallStatus::NoEntry;
    if (!member.binding || !member.binding->put) return CallStatus::NotBuilt;
    if (TypeOf(value) != member.type) throw std::invalid_argument("a value of another type than the member's");
    member.binding->put(object, value);
    return CallStatus::Ok;
}

}  // namespace skalor
