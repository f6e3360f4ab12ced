// What a 1C:Enterprise 7.7 host hands the add-in: any name to the lookup, any VARIANT to any property, read
// back afterwards. Input: [number lo] [number hi] [vt lo] [vt hi] [8 bytes of payload] rest...; the rest is
// the text, as UTF-16, of the name, of a VT_BSTR and of a time of day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "addin77/adapter.h"
#include "addin77/time_text.h"
#include "driver/skalor.h"
#include "fuzz_support.h"
#include "platform/message_box.h"

namespace {

using namespace skalor;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

// A store that keeps nothing but takes every write, so that the object starts as on a first run.
class ForgettingSettings : public platform::SettingsStore {
public:
    std::unique_ptr<platform::SettingsKey> Open(const std::u16string&, bool) override {
        return std::make_unique<Key>();
    }
    bool DeleteTree(const std::u16string&) override { return true; }

private:
    struct Key : platform::SettingsKey {
        platform::ReadStatus ReadDword(const std::u16string&, uint32_t&) override { return platform::ReadStatus::Missing; }
        platform::ReadStatus ReadString(const std::u16string&, std::u16string&) override {
            return platform::ReadStatus::Missing;
        }
        bool WriteDword(const std::u16string&, uint32_t) override { return true; }
        bool WriteString(const std::u16string&, const std::u16string&) override { return true; }
        std::vector<std::u16string> SubkeyNames() override { return {}; }
    };
};

TSkalor& Object() {
    static TSkalor* object = [] {
        fuzz::InstallNullSystem();
        static ForgettingSettings settings;
        platform::SetSettingsStore(&settings);
        platform::SetMessageNotifier([](const std::u16string&) {});
        auto* s = new TSkalor;
        s->Initialize();
        return s;
    }();
    return *object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int32_t number = static_cast<int16_t>(data[0] | data[1] << 8);
    addin77::HostValue v;
    v.vt = static_cast<uint16_t>(data[2] | data[3] << 8);
    std::memcpy(&v.integer, data + 4, 8);
    std::memcpy(&v.real, data + 4, 8);
    for (size_t i = 12; i + 1 < size; i += 2) v.text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    int32_t found = 0;
    const addin77::Answer a = addin77::FindProp(v.text, found);
    Require((a == addin77::kOk) == (found >= 0) && found < addin77::kPropCount);
    if (a == addin77::kOk) Require(!v.text.empty());
    addin77::FindMethod(v.text, found);

    if (const auto t = addin77::ParseTimeOfDay(v.text)) Require(t->days >= 0 && t->days < 1);

    TSkalor& s = Object();
    const addin77::Answer set = addin77::SetPropVal(s, number % addin77::kPropCount, v);
    Require(set == addin77::kOk || set == addin77::kFalse);
    addin77::HostValue back;
    const addin77::Answer get = addin77::GetPropVal(s, number % addin77::kPropCount, back);
    Require(get == addin77::kOk || back == addin77::HostValue{});
    s.ParamOutOfRange = 0;
    return 0;
}
