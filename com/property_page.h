// The driver's property page as an OLE property page: its class object, its registration, the answer of
// ISpecifyPropertyPages, and the driver's own sheet that ShowProperties shows.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <string>

namespace skalor::com {

extern const CLSID CLSID_ConnectPage;  // {5FC9E7E7-1B62-44BC-8937-C5D638E656A4}

// The class object when clsid is the page's, else CLASS_E_CLASSNOTAVAILABLE.
HRESULT PageClassObject(REFCLSID clsid, REFIID iid, void** out);
bool RegisterPage(const std::wstring& modulePath);
bool UnregisterPage();

// ISpecifyPropertyPages::GetPages: one page, the connection page.
HRESULT GetPages(CAUUID* pages);

// The sheet of the page for one object: modal, on the caller's thread; true when an Apply succeeded.
bool ShowPropertySheet(IUnknown* object);
// Gives ShowProperties its second object through COM and this sheet; once per process is enough.
void InstallPropertiesHost();

}  // namespace skalor::com
