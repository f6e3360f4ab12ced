// The .reg reader on any bytes: every key and value of the file is walked; a write either lands and reads
// back from a file that then reads the same again, or leaves the bytes exactly as they were.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/settings_store.h"

namespace {

using namespace skalor::platform;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

const std::string& Path() {
    static const std::string path = "/tmp/skalor-settings-fuzz-" + std::to_string(::getpid()) + ".reg";
    return path;
}

std::string Bytes() {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Remove() {
    std::remove(Path().c_str());
    std::remove((Path() + ".lock").c_str());
}

void Walk(SettingsStore& store, const std::u16string& path, int depth) {
    auto key = store.Open(path, false);
    Require(key != nullptr);
    for (const char16_t* name : {u"", u"X", u"Name", u"Number"}) {
        uint32_t d = 0;
        std::u16string t;
        key->ReadDword(name, d);
        key->ReadString(name, t);
    }
    if (depth >= 4) return;
    for (const auto& child : key->SubkeyNames()) Walk(store, path.empty() ? child : path + u"\\" + child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    auto store = CreateFileSettingsStore(Path());
    Walk(*store, u"", 0);

    auto key = store->Open(u"SOFTWARE\\Fuzz", true);
    if (!key) {
        Require(Bytes() == input);  // not understood: never written
        Remove();
        return 0;
    }
    Require(key->WriteDword(u"X", 0x1234));
    Require(key->WriteString(u"Name", u"имя\r\n\""));
    const std::string written = Bytes();
    auto again = CreateFileSettingsStore(Path());
    Walk(*again, u"", 0);
    auto k = again->Open(u"software\\fuzz", false);
    Require(k != nullptr);
    uint32_t x = 0;
    std::u16string name;
    Require(k->ReadDword(u"x", x) == ReadStatus::Ok && x == 0x1234);
    Require(k->ReadString(u"NAME", name) == ReadStatus::Ok && name == u"имя\r\n\"");
    // What the store wrote it reads as it wrote: the same write changes nothing.
    Require(k->WriteDword(u"X", 0x1234));
    Require(Bytes() == written);
    Remove();
    return 0;
}
