// An exception escaping a member becomes a failure HRESULT and the thread's error-info object.
#pragma once
#include <windows.h>

namespace skalor::com {

// Call inside a catch block. Gives E_OUTOFMEMORY for std::bad_alloc, else E_FAIL, and sets an error-info
// object whose description is the exception's message and whose source is progId.
HRESULT FailFromException(const wchar_t* progId, REFGUID iid) noexcept;
// The error-info object of a failure, as above.
void SetErrorInfoText(const wchar_t* progId, REFGUID iid, const wchar_t* description) noexcept;

}  // namespace skalor::com
