/*
 * Turns the exception being handled into an HRESULT and the calling thread's error-info object,
 * widening the exception's UTF-8 message to UTF-16 on the way.
 */
#include "com/error_info.h"

#include <oleauto.h>

#include <exception>
#include <new>
#include <string>

#include "com/glue.h"

namespace skalor::com {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures and the second fills; a failed conversion gives n = 0 and so an
    // empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

void SetErrorInfoText(const wchar_t* progId, REFGUID iid, const wchar_t* description) noexcept {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(progId));
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // SetErrorInfo takes its own reference, so both local ones are released.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

HRESULT FailFromException(const wchar_t* progId, REFGUID iid) noexcept {
    HRESULT hr = E_FAIL;
    std::wstring text;
    try {
        try {
            // Rethrows the current exception to sort it by type; with none being handled this
            // would end the process.
            throw;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
            text = L"Out of memory";
        } catch (const std::exception& e) {
            text = Widen(e.what());
        } catch (...) {
            text = L"Unknown exception";
        }
    } catch (...) {
        // Not even the message fits in memory: the code alone.
        return hr;
    }
    SetErrorInfoText(progId, iid, text.c_str());
    return hr;
}

}  // namespace skalor::com
