// A driver object reached through its dispatch interface by member name, as the forms reach it.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <map>
#include <mutex>
#include <string>

#include "driver/late_bound.h"

namespace skalor::com {

class DispatchObject : public LateBound {
public:
    explicit DispatchObject(IDispatch* object);  // keeps its own reference
    ~DispatchObject() override;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    Value Get(std::u16string_view name) override;
    void Put(std::u16string_view name, const Value& value) override;
    int32_t Call(std::u16string_view name) override;
    IDispatch* Dispatch() const { return object_; }

private:
    DISPID Id(std::u16string_view name);
    void Invoke(std::u16string_view name, WORD flags, DISPPARAMS& params, VARIANT* result);

    IDispatch* object_;
    std::mutex mutex_;
    std::map<std::u16string, DISPID> ids_;
};

}  // namespace skalor::com
