// A driver object reached by member name only, as a late-bound automation client reaches it: the forms and
// the search workers use nothing else. Values are coerced to the member's type the way a VARIANT is.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/value.h"

namespace skalor {

class TSkalor;

// A member call that the object reports as failed (unknown name, not built, an exception inside).
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LateBound {
public:
    virtual ~LateBound() = default;
    virtual Value Get(std::u16string_view name) = 0;
    virtual void Put(std::u16string_view name, const Value& value) = 0;
    virtual int32_t Call(std::u16string_view name) = 0;

    int32_t GetLong(std::u16string_view name);
    bool GetBool(std::u16string_view name);
    std::u16string GetText(std::u16string_view name);
};

// value as the type given, by the rules of VARIANT coercion; AutomationError when it does not convert.
Value Coerce(const Value& value, VType type);

// Through the member table on an object of this process.
class MemberTableObject : public LateBound {
public:
    explicit MemberTableObject(TSkalor& object) : object_(object) {}
    Value Get(std::u16string_view name) override;
    void Put(std::u16string_view name, const Value& value) override;
    int32_t Call(std::u16string_view name) override;

private:
    TSkalor& object_;
};

// A driver object of its own, started at construction and shut down at destruction, as a COM client's.
class OwnedObject : public LateBound {
public:
    OwnedObject();
    ~OwnedObject() override;
    Value Get(std::u16string_view name) override { return calls_->Get(name); }
    void Put(std::u16string_view name, const Value& value) override { calls_->Put(name, value); }
    int32_t Call(std::u16string_view name) override { return calls_->Call(name); }

private:
    std::unique_ptr<TSkalor> object_;
    std::unique_ptr<MemberTableObject> calls_;
};

}  // namespace skalor
