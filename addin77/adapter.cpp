/*
 * Answers the host's add-in calls by number: a name is looked up to its number, the number is
 * checked against the fixed counts, and it then picks a row of the name table and the member at
 * the same position of the index. Property values pass through the row's read or write rule
 * between the host's form and the driver's. The index is built at the first lookup or member
 * access and stays constant afterwards; building it throws when a row and its member disagree.
 * Lookups and driver calls run inside Guarded, which turns that into kFalse, while MethodMember
 * and PropMember called directly let it through.
 */
#include "addin77/adapter.h"

#include <stdexcept>
#include <vector>

#include "addin77/conversions.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "platform/locale.h"

namespace skalor::addin77 {

namespace {

// Left in the object's ResultCode by SetPropVal when a time text cannot be read.
constexpr int32_t kOutOfRange = -9;

// The names upper-cased once, and each number's member, checked against its declaration at the first use.
struct Index {
    std::vector<const Member*> methods, props;
    std::vector<std::u16string> methodKeys, propKeys;  // English then Russian of each entry

    Index() {
        for (const TRec& n : MethodNames()) {
            const Member* m = FindMember(n.EnglishName);
            // CallMethod takes the result as an int32_t, so a method of any other type is refused
            // here.
            if (!m || !m->isMethod || m->type != VType::Long) throw std::logic_error(Narrow(n.EnglishName) + ": no method");
            methods.push_back(m);
            AddKeys(methodKeys, n);
        }
        for (const PropName& n : PropNames()) {
            const Member* m = FindMember(n.member);
            // The match runs both ways: a readable row needs a getter, and a write-only row must
            // have none; the same holds for setters.
            if (!m || m->isMethod || m->hasGet != (n.read != ReadRule::None) || m->hasPut != (n.write != WriteRule::None) ||
                !Fits(n.read, m->type) || !Fits(n.write, m->type)) {
                throw std::logic_error(Narrow(n.EnglishName) + ": its rules do not fit the member");
            }
            props.push_back(m);
            AddKeys(propKeys, n);
        }
    }

    // Adds two keys even when the Russian name is empty, because Find halves the key's position to
    // get the row: keys 6 and 7 both belong to number 3.
    static void AddKeys(std::vector<std::u16string>& keys, const TRec& n) {
        keys.push_back(platform::UpperCase(n.EnglishName));
        keys.push_back(platform::UpperCase(n.RussianName));
    }
    static std::string Narrow(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }
};

const Index& TheIndex() {
    // If the constructor throws, the static stays uninitialized, so the next call builds the index
    // again and throws again.
    static const Index index;
    return index;
}

bool InRange(int32_t number, int32_t count) { return number >= 0 && number < count; }

Answer Find(const std::vector<std::u16string>& keys, std::u16string_view name, int32_t& number) {
    number = -1;
    if (name.empty()) return kFalse;  // would match an entry without a Russian name
    const std::u16string key = platform::UpperCase(name);
    // Should a name occur twice, the lowest number wins.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            number = static_cast<int32_t>(i / 2);
            return kOk;
        }
    }
    return kFalse;
}

Answer NameOf(const TRec& n, int32_t alias, std::u16string& name) {
    name = std::u16string(alias == 0 ? n.EnglishName : n.RussianName);
    return kOk;
}

// Runs a call that may throw; anything thrown abandons it.
template <class F>
Answer Guarded(F f) {
    try {
        return f();
    } catch (...) {
        return kFalse;
    }
}

}  // namespace

Answer RegisterExtensionAs(std::u16string& name) {
    name = kExtensionName;
    return kOk;
}

Answer GetNProps(int32_t& count) {
    count = kPropCount;
    return kOk;
}

Answer GetNMethods(int32_t& count) {
    count = kMethodCount;
    return kOk;
}

Answer HasRetVal(int32_t, bool& flag) {
    flag = true;
    return kOk;
}

Answer GetParamDefValue(int32_t, int32_t, HostValue& value) {
    value = HostValue{};
    return kOk;
}

HostValue Info() { return HostValue::Bstr(std::u16string(kInfo)); }

const Member* MethodMember(int32_t number) {
    // The range is tested first, so a bad number neither indexes the vector nor builds the index.
    return InRange(number, kMethodCount) ? TheIndex().methods[number] : nullptr;
}

const Member* PropMember(int32_t number) { return InRange(number, kPropCount) ? TheIndex().props[number] : nullptr; }

Answer FindProp(std::u16string_view name, int32_t& number) {
    // Set here as well as in Find, since building the index can throw before Find runs.
    number = -1;
    return Guarded([&] { return Find(TheIndex().propKeys, name, number); });
}

Answer FindMethod(std::u16string_view name, int32_t& number) {
    number = -1;
    return Guarded([&] { return Find(TheIndex().methodKeys, name, number); });
}

Answer GetPropName(int32_t number, int32_t alias, std::u16string& name) {
    if (!InRange(number, kPropCount)) return kFalse;
    return Guarded([&] { return NameOf(PropNames()[number], alias, name); });
}

Answer GetMethodName(int32_t number, int32_t alias, std::u16string& name) {
    if (!InRange(number, kMethodCount)) return kFalse;
    return Guarded([&] { return NameOf(MethodNames()[number], alias, name); });
}

Answer IsPropReadable(int32_t number, bool& flag) {
    if (!InRange(number, kPropCount)) return kFalse;
    // Only the rule is consulted; the index's constructor is what holds it to the member's getter.
    flag = PropNames()[number].read != ReadRule::None;
    return kOk;
}

Answer IsPropWritable(int32_t number, bool& flag) {
    if (!InRange(number, kPropCount)) return kFalse;
    flag = PropNames()[number].write != WriteRule::None;
    return kOk;
}

Answer GetNParams(int32_t number, int32_t& count) {
    if (!InRange(number, kMethodCount)) return kFalse;
    count = 0;  // every input is a property set before the call
    return kOk;
}

Answer GetPropVal(TSkalor& object, int32_t number, HostValue& value) {
    value = HostValue{};
    if (!InRange(number, kPropCount) || PropNames()[number].read == ReadRule::None) return kFalse;
    return Guarded([&] {
        Value v;
        if (GetValue(object, *PropMember(number), v) != CallStatus::Ok) return kFalse;
        // Assigned after both the read and the conversion, so a failure at either leaves the value
        // empty.
        value = ReadValue(PropNames()[number].read, v);
        return kOk;
    });
}

Answer SetPropVal(TSkalor& object, int32_t number, const HostValue& value, const Coercion& coerce) {
    if (!InRange(number, kPropCount) || PropNames()[number].write == WriteRule::None) return kFalse;
    return Guarded([&] {
        const Member& member = *PropMember(number);
        // The member's type goes along because one rule, Real, serves both double and date
        // setters.
        const WriteOutcome w = WriteValue(PropNames()[number].write, member.type, value, coerce);
        switch (w.kind) {
        case WriteOutcome::Converted:
            return PutValue(object, member, w.value) == CallStatus::Ok ? kOk : kFalse;
        case WriteOutcome::Unreadable:
            // Refused like an out-of-range put: the next device command reports it.
            object.ResultCode = kOutOfRange;
            object.RefusePut();
            // The setter is not called, yet the host sees the assignment succeed.
            return kOk;
        case WriteOutcome::Failed:
            break;
        }
        return kFalse;
    });
}

Answer CallMethod(TSkalor& object, int32_t number, int32_t& result) {
    if (!InRange(number, kMethodCount)) return kFalse;
    return Guarded([&] {
        int32_t r = 0;
        // The qualified name picks the driver's function, which takes a member, rather than this
        // one, which takes a number. The local r keeps a failed call from touching result.
        if (skalor::CallMethod(object, *MethodMember(number), r) != CallStatus::Ok) return kFalse;
        result = r;
        return kOk;
    });
}

}  // namespace skalor::addin77
