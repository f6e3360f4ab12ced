// The driver's COM object as the method tables beside its automation chain see it: each of them is the
// address of its own table pointer in the object, which leads back to the object, its driver and its
// IUnknown (the chain's, so that every interface has one identity).
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace skalor {
class TSkalor;
}

namespace skalor::com {

enum class SideTable { LanguageExtender, InitDone };

IUnknown* IdentityOf(void* self, SideTable table);
TSkalor& DriverOf(void* self, SideTable table);

// The add-in's two tables (addin77_object.cpp).
const void* const* LanguageExtenderTable();
const void* const* InitDoneTable();

}  // namespace skalor::com
