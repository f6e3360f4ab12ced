// A late-bound driver object that logs every call in order ("get X", "put X=v", "call X") and answers the
// members given in stubs itself, for the members not built yet or a device answer a test picks.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "driver/late_bound.h"
#include "platform/codepage.h"

namespace skalor::test {

inline std::string ShowValue(const Value& v) {
    if (auto i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto t = std::get_if<std::u16string>(&v)) return "\"" + platform::ToUtf8(*t) + "\"";
    return "?";
}

class RecordingObject : public LateBound {
public:
    explicit RecordingObject(LateBound& inner) : inner_(inner) {}

    Value Get(std::u16string_view name) override {
        log.push_back("get " + N(name));
        auto it = stubs.find(N(name));
        return it != stubs.end() ? it->second : inner_.Get(name);
    }
    void Put(std::u16string_view name, const Value& value) override {
        log.push_back("put " + N(name) + "=" + ShowValue(value));
        inner_.Put(name, value);
    }
    int32_t Call(std::u16string_view name) override {
        log.push_back("call " + N(name));
        auto it = stubs.find(N(name));
        return it != stubs.end() ? std::get<int32_t>(it->second) : inner_.Call(name);
    }

    // The lines from the first one that starts with from, in order; everything when from is empty.
    std::vector<std::string> Since(size_t start) const { return {log.begin() + static_cast<long>(start), log.end()}; }
    // Only the calls and puts (what changes the driver), in order.
    std::vector<std::string> Changes(size_t start = 0) const {
        std::vector<std::string> out;
        for (size_t i = start; i < log.size(); ++i)
            if (log[i].rfind("get ", 0) != 0) out.push_back(log[i]);
        return out;
    }

    std::vector<std::string> log;
    std::map<std::string, Value> stubs;

private:
    static std::string N(std::u16string_view n) { return platform::ToUtf8(std::u16string(n)); }
    LateBound& inner_;
};

}  // namespace skalor::test
