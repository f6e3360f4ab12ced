// What the COM clients under wine share: owners of an interface reference, a BSTR and a VARIANT.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

namespace skalor::test {

// Owns one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference without an AddRef.
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // The old reference moves to the source and is released when that object resets or dies, not
    // here.
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { Reset(); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // Releases what is held first, so a call that fills the pointer can't leak it.
    T** out() {
        Reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct Bstr {
    explicit Bstr(const wchar_t* s) : b(SysAllocString(s)) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    // The length comes from the BSTR itself, so embedded nulls survive; a null BSTR gives an empty
    // string.
    std::wstring str() const { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
    BSTR b = nullptr;
};

struct Variant : VARIANT {
    // Marks the value empty, so that the destructor's VariantClear has a valid type to look at.
    Variant() { VariantInit(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(this); }
};

}  // namespace skalor::test
