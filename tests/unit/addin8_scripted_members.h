// A scripted stand-in for the driver's members, for tests of the 1C:Enterprise 8 class: every call and put is
// logged in order; methods answer from a script (0 by default) and store the code as the member would; gets of
// the device's state answer from a table; members the driver has built are also run for real.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin8/driver_members.h"
#include "driver/member_table.h"
#include "platform/codepage.h"

namespace skalor::test {

class ScriptedMembers : public addin8::DriverMembers {
public:
    int32_t Call(TSkalor& s, std::u16string_view method) override {
        const std::u16string name(method);
        log.push_back(platform::ToUtf8(name));
        int32_t r = 0;
        if (auto it = results.find(name); it != results.end() && !it->second.empty()) {
            r = it->second.front();
            if (it->second.size() > 1) it->second.pop_front();
        }
        if (s.ParamOutOfRange && !IsBuffer(name)) {
            s.ParamOutOfRange = 0;
            r = -9;
        }
        if (name == u"Connect") s.Connected = r == 0;
        if (name == u"Disconnect") s.Connected = 0;
        if (!IsBuffer(name)) s.ResultCode = r;
        return r;
    }
    Value Get(TSkalor& s, std::u16string_view property) override {
        if (raising.count(std::u16string(property))) throw std::runtime_error("a member failed");
        if (auto it = values.find(std::u16string(property)); it != values.end()) return it->second;
        return DriverMembers::Get(s, property);
    }
    void Put(TSkalor& s, std::u16string_view property, const Value& value) override {
        log.push_back(platform::ToUtf8(std::u16string(property)) + "=" + Text(value));
        const Member* m = FindMember(property);
        if (m && m->binding && m->binding->put) DriverMembers::Put(s, property, value);
    }

    // The log's lines that name one of these members (a put as "Name=...").
    std::vector<std::string> Only(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            const std::string name = line.substr(0, line.find('='));
            for (const char* n : names)
                if (name == n) out.push_back(line);
        }
        return out;
    }
    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : log) n += l == line;
        return n;
    }

    std::vector<std::string> log;
    std::map<std::u16string, std::deque<int32_t>> results;  // the last one repeats
    std::set<std::u16string> raising;                        // gets that raise, as a failing member does
    std::map<std::u16string, Value> values = {
        {u"VersionSk", std::u16string(u"3.1")},   {u"Mode", int32_t{0}},
        {u"MessagesCount", int32_t{1000}},        {u"StringsCountInMessage", int32_t{4}},
        {u"PLUCount", int32_t{500}},              {u"UDescription", std::u16string(u"SIM")},
        {u"UMajorProtocolVersion", int32_t{1}},   {u"UMinorProtocolVersion", int32_t{4}},
    };

private:
    // Members that fill a buffer: no code of a device, no gate.
    static bool IsBuffer(const std::u16string& name) {
        return name == u"AddPLUToBlock" || name == u"ClearBlock" || name == u"AddMessageToBlock" ||
               name == u"ClearMessageBlock";
    }
    static std::string Text(const Value& v) {
        switch (TypeOf(v)) {
        case VType::Long:
            return std::to_string(std::get<int32_t>(v));
        case VType::Bool:
            return std::get<bool>(v) ? "true" : "false";
        case VType::Currency: {
            char b[32];
            std::snprintf(b, sizeof b, "%.4f", static_cast<double>(std::get<Currency>(v).scaled) / 10000.0);
            return b;
        }
        case VType::Date:
            return "date";
        case VType::Text:
            return platform::ToUtf8(std::get<std::u16string>(v));
        default:
            return "?";
        }
    }
};

}  // namespace skalor::test
