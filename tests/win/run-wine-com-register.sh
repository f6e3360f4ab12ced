#!/usr/bin/env bash
# Registers the built DLL in the private prefix with regsvr32, checks the keys, unregisters it, checks that
# they are gone, and registers it again for the COM tests that follow.
#   run-wine-com-register.sh PREFIX DLL
set -u
export WINEPREFIX=$1 WINEDEBUG=-all
dll=$(winepath -w "$2")
fail=0
clsid='{B1EB82F2-1AF7-4F23-AEF0-8563DD05C08C}'
clsid1c='{F3784D52-1403-4A47-A91C-773AE802473F}'
libid='{14713A13-3A1E-44B6-B8E0-BEBE19B93BED}'

# The value that `reg query` prints for one value of a key of the 32-bit view ('/ve': the default value).
value() {
  local key=$1; shift
  wine reg query "$key" "$@" /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/^    [^ ].*REG_SZ    //p' | head -n1
}
expect() {  # expect KEY WANTED VALUE-SWITCH...
  local key=$1 want=$2 got
  shift 2
  got=$(value "$key" "$@")
  if [ "$got" != "$want" ]; then echo "$key $*: '$got', not '$want'"; fail=1; fi
}
expect_gone() {
  if wine reg query "$1" /reg:32 >/dev/null 2>&1; then echo "$1 is still there"; fail=1; fi
}

registered() {
  expect "HKCR\\CLSID\\$clsid" "Tikova Driver" /ve
  expect "HKCR\\CLSID\\$clsid\\ProgID" "AddIn.Skalor" /ve
  expect "HKCR\\CLSID\\$clsid\\InprocServer32" "$dll" /ve
  expect "HKCR\\CLSID\\$clsid\\InprocServer32" "Apartment" /v ThreadingModel
  expect "HKCR\\CLSID\\$clsid\\TypeLib" "$libid" /ve
  expect "HKCR\\AddIn.Skalor\\CLSID" "$clsid" /ve
  expect "HKCR\\CLSID\\$clsid1c" "Skalor1C21" /ve
  expect "HKCR\\CLSID\\$clsid1c\\ProgID" "AddIn.Skalor1C21" /ve
  expect "HKCR\\CLSID\\$clsid1c\\InprocServer32" "$dll" /ve
  expect "HKCR\\CLSID\\$clsid1c\\InprocServer32" "Apartment" /v ThreadingModel
  expect "HKCR\\CLSID\\$clsid1c\\TypeLib" "$libid" /ve
  expect "HKCR\\AddIn.Skalor1C21\\CLSID" "$clsid1c" /ve
  expect "HKCR\\TypeLib\\$libid\\1.8" "Velmar: Tikova Driver" /ve
  expect "HKCR\\TypeLib\\$libid\\1.8\\409\\win32" "$dll" /ve
  # The interfaces, marshalled by the type library.
  expect "HKCR\\Interface\\{1DA5D7C9-0368-49ED-8F28-F67C6F08C8C4}" "ISkalor8" /ve
  expect "HKCR\\Interface\\{1DA5D7C9-0368-49ED-8F28-F67C6F08C8C4}\\TypeLib" "$libid" /ve
}

wine regsvr32 /s "$dll" || { echo "regsvr32 failed"; fail=1; }
registered
wine regsvr32 /u /s "$dll" || { echo "regsvr32 /u failed"; fail=1; }
for key in "HKCR\\CLSID\\$clsid" "HKCR\\CLSID\\$clsid1c" "HKCR\\AddIn.Skalor" "HKCR\\AddIn.Skalor1C21" \
           "HKCR\\TypeLib\\$libid" "HKCR\\Interface\\{1DA5D7C9-0368-49ED-8F28-F67C6F08C8C4}"; do
  expect_gone "$key"
done
# Unregistering what is not registered is no failure.
wine regsvr32 /u /s "$dll" || { echo "a second regsvr32 /u failed"; fail=1; }
wine regsvr32 /s "$dll" || { echo "regsvr32 failed the second time"; fail=1; }
registered
[ $fail -eq 0 ] && echo "registration checked"
exit $fail
