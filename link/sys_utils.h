// Small system utilities shared by the driver, its 1C classes and its dialogs.
#pragma once
#include <cstdint>
#include <string>

namespace skalor {

struct TFileVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

// The file version of the driver's own module; zeros when it has no version resource.
TFileVersion GetFileVersion();

// Status code of the system's ARP table call. Where the call is missing the table is unavailable: the result
// is a failure (ERROR_NOT_SUPPORTED) and the table's row count reads 0, so that nobody reads unfilled rows.
inline constexpr uint32_t kErrorNotSupported = 50;
uint32_t GetIpNetTableDyn(void* table, uint32_t* size, bool sorted);
// 0 where the call is missing: nothing is deleted.
uint32_t DeleteIpNetEntryDyn(const void* row);

// True on the oldest 32-bit Windows family member of version 4.0, where the ARP purge is skipped.
bool IsLegacyPlatform();

// A decimal number with either "." or "," as separator; default when the text is no number.
double ParseFloatDef(const std::string& text, double def);

}  // namespace skalor
