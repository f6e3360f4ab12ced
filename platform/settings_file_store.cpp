// The portable settings store: the registry's semantics kept in one text file in the Windows .reg export
// format ("Windows Registry Editor Version 5.00", UTF-8), so that a person can read and edit it.
//
// Rules of this store (see also platform/settings_store.h):
// - A key exists when its section, or the section of a key below it, exists. Creating a key writes the
//   sections of its missing parents too. The root (an empty path) always exists and cannot be deleted.
// - Key and value names compare without regard to case (a simple upper-case map of Latin, Greek and
//   Cyrillic, the way the registry orders them); the stored spelling is the first one written.
// - Every call reads the file anew; every change writes a temporary file in the same folder and renames it
//   over the file. A change that finds the file changed by someone else while it worked starts again.
// - Reading survives any content. A line it cannot use is kept and written back unchanged; values of other
//   types (hex:, hex(2):, a dword of more than 8 digits, ...) read as WrongType and are written back
//   unchanged until a write of the same name replaces them. Texts that hold a line break or a zero are
//   written as hex(1): (REG_SZ in hex), the only form of .reg that can hold them.
// - A key object whose key was deleted by someone else behaves as a deleted registry key does on Windows:
//   reads give Failed, writes fail, it has no subkeys (it is not recreated). Since a file keeps no identity
//   of keys, a key of the same path created again afterwards is seen by the old object again.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";

// ---------------------------------------------------------------------------------------------------------
// Names

// The upper-case form of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. The
// registry orders names by their upper-case form (so "_x" comes after "b"), hence upper and not lower case.
char16_t FoldChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    if (c < 0x100) {
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
        if (c == 0xFF) return 0x178;
        return c;
    }
    if (c <= 0x17F) {
        if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
            return (c & 1) ? char16_t(c - 1) : c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
        return c;
    }
    if (c >= 0x370 && c <= 0x3FF) {  // Greek
        if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? char16_t(0x3A3) : char16_t(c - 0x20);
        if (c == 0x3AC) return 0x386;
        if (c >= 0x3AD && c <= 0x3AF) return char16_t(c - 0x25);
        if (c == 0x3CC) return 0x38C;
        if (c == 0x3CD || c == 0x3CE) return char16_t(c - 0x3F);
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {  // Cyrillic
        if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
        if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
        if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
            return (c & 1) ? char16_t(c - 1) : c;
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : char16_t(c - 1);
        if (c == 0x4CF) return 0x4C0;
        return c;
    }
    return c;
}

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = FoldChar(c);
    return out;
}

// Names that the format cannot hold on one line (and that the Win32 API cannot pass).
bool IsWritableName(std::u16string_view s) {
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

// A backslash-separated key path into its components; empty components (a leading backslash, doubled or
// trailing backslashes) are skipped. False for a name that no .reg section can hold.
bool SplitPath(std::u16string_view path, std::vector<std::u16string>& comps) {
    comps.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) {
            std::u16string_view comp = path.substr(start, end - start);
            if (!IsWritableName(comp)) return false;
            comps.emplace_back(comp);
        }
        start = end + 1;
    }
    return true;
}

std::vector<std::u16string> FoldAll(const std::vector<std::u16string>& comps) {
    std::vector<std::u16string> out;
    out.reserve(comps.size());
    for (auto& c : comps) out.push_back(Fold(c));
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// The document

struct Entry {
    enum Kind { Dword, String, Other, Raw } kind = Raw;  // Other: a value of another type; Raw: not a value
    std::u16string name;
    std::u16string folded;
    uint32_t dword = 0;
    std::u16string text;
    std::vector<std::string> lines;  // as read, written back unchanged; empty: written anew from the data

    bool IsValue() const { return kind != Raw; }
};

struct Section {
    bool isKey = false;  // a section of HKEY_CURRENT_USER; others (other roots, "[-...]") are kept as they are
    std::vector<std::u16string> comps;
    std::vector<std::u16string> folded;
    std::string header;  // as read; empty: written anew from comps
    std::vector<Entry> entries;
};

struct Document {
    std::vector<std::string> preamble;  // unusable lines before the first section
    std::vector<Section> sections;
};

bool IsPrefix(const std::vector<std::u16string>& prefix, const std::vector<std::u16string>& path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool KeyExists(const Document& doc, const std::vector<std::u16string>& folded) {
    if (folded.empty()) return true;
    for (auto& s : doc.sections)
        if (s.isKey && IsPrefix(folded, s.folded)) return true;
    return false;
}

Section* FindSection(Document& doc, const std::vector<std::u16string>& folded) {
    for (auto& s : doc.sections)
        if (s.isKey && s.folded == folded) return &s;
    return nullptr;
}

Entry* FindValue(Section* s, const std::u16string& folded) {
    if (!s) return nullptr;
    for (auto& e : s->entries)
        if (e.IsValue() && e.folded == folded) return &e;
    return nullptr;
}

// Adds the sections of the key and of its parents that have none. The spelling of a component is the one
// already stored, if any. A new section goes after the last section below its parent.
// The root's own section ("[HKEY_CURRENT_USER]", for values at the root) goes first.
Section& CreateSections(Document& doc, const std::vector<std::u16string>& comps,
                        const std::vector<std::u16string>& folded) {
    if (folded.empty() && !FindSection(doc, folded)) {
        Section root;
        root.isKey = true;
        doc.sections.insert(doc.sections.begin(), std::move(root));
    }
    for (size_t n = 1; n <= comps.size(); ++n) {
        std::vector<std::u16string> prefix(folded.begin(), folded.begin() + n);
        if (FindSection(doc, prefix)) continue;
        Section s;
        s.isKey = true;
        s.folded = prefix;
        s.comps.assign(comps.begin(), comps.begin() + n);
        for (size_t k = 0; k < n; ++k) {
            std::vector<std::u16string> sub(folded.begin(), folded.begin() + k + 1);
            for (auto& other : doc.sections) {
                if (other.isKey && IsPrefix(sub, other.folded)) {
                    s.comps[k] = other.comps[k];
                    break;
                }
            }
        }
        std::vector<std::u16string> parent(prefix.begin(), prefix.end() - 1);
        size_t at = doc.sections.size();
        for (size_t i = doc.sections.size(); i-- > 0;) {
            if (doc.sections[i].isKey && IsPrefix(parent, doc.sections[i].folded)) {
                at = i + 1;
                break;
            }
        }
        doc.sections.insert(doc.sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
    }
    return *FindSection(doc, folded);
}

// ---------------------------------------------------------------------------------------------------------
// Reading

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (a != b) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to maxDigits hex digits and nothing else.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& value) {
    if (s.empty() || s.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | uint32_t(d);
    }
    value = v;
    return true;
}

// A quoted text with the escapes \\ and \" (any other backslash stands for itself); s[pos] is the opening
// quote. On success pos is just past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
    ++pos;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
            out.push_back(s[pos + 1]);
            pos += 2;
            continue;
        }
        out.push_back(c);
        ++pos;
    }
    return false;
}

// "Name"=data or @=data.
bool ParseValueHead(std::string_view line, std::string& name, std::string_view& data) {
    line = TrimLeft(line);
    size_t pos = 0;
    if (line.empty()) return false;
    if (line[0] == '@') {
        pos = 1;
    } else if (line[0] == '"') {
        if (!ParseQuoted(line, pos, name)) return false;
    } else {
        return false;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    data = Trim(line.substr(pos + 1));
    return true;
}

bool IsSectionLine(std::string_view trimmed) {
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// hex:..., hex(n):... with the continuation lines already joined. Classifies the entry.
void ClassifyHex(std::string_view data, Entry& e) {
    e.kind = Entry::Other;
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view kind = Trim(data.substr(3, colon - 3));
    uint32_t type = 3;  // REG_BINARY
    if (!kind.empty()) {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return;
        if (!ParseHexNumber(Trim(kind.substr(1, kind.size() - 2)), 8, type)) return;
    }
    if (type != 1 && type != 4) return;  // only REG_SZ and REG_DWORD are of interest
    std::vector<uint8_t> bytes;
    std::string_view rest = Trim(data.substr(colon + 1));
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view token = Trim(rest.substr(0, comma));
        uint32_t b;
        if (!ParseHexNumber(token, 2, b)) return;
        bytes.push_back(uint8_t(b));
        if (comma == std::string_view::npos) break;
        rest = Trim(rest.substr(comma + 1));  // empty after a trailing comma
    }
    if (type == 4) {
        if (bytes.size() != 4) return;
        e.kind = Entry::Dword;
        e.dword = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return;
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    while (!text.empty() && text.back() == 0) text.pop_back();
    e.kind = Entry::String;
    e.text = std::move(text);
}

// The data of a value line (after '='): a quoted text, dword:, or anything else as another type.
void ClassifyData(std::string_view data, Entry& e) {
    e.kind = Entry::Other;
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string text;
        if (ParseQuoted(data, pos, text) && Trim(data.substr(pos)).empty()) {
            e.kind = Entry::String;
            e.text = FromUtf8(text);
        }
    } else if (StartsWithNoCase(data, "dword:")) {
        uint32_t v;
        if (ParseHexNumber(Trim(data.substr(6)), 8, v)) {
            e.kind = Entry::Dword;
            e.dword = v;
        }
    }
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// The file's bytes as UTF-8 text: a UTF-8 byte order mark dropped, UTF-16 (regedit's own export) converted.
std::string DecodeFile(const std::string& bytes) {
    auto u16 = [&](bool little) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text.push_back(little ? char16_t(a | b << 8) : char16_t(b | a << 8));
        }
        return ToUtf8(text);
    };
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return u16(true);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return u16(false);
    return bytes;
}

void AddValue(Section& s, Entry e) {
    if (Entry* old = FindValue(&s, e.folded)) {
        *old = std::move(e);  // as a .reg import does: the later line wins, in the place of the earlier
        return;
    }
    s.entries.push_back(std::move(e));
}

std::u16string JoinFolded(const std::vector<std::u16string>& folded) {
    std::u16string key;
    for (auto& f : folded) key.append(f).push_back(u'\\');
    return key;
}

Document Parse(const std::string& bytes) {
    Document doc;
    std::vector<std::string> lines = SplitLines(DecodeFile(bytes));
    std::map<std::u16string, size_t> keySections;  // folded path -> index in doc.sections
    Section* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = Trim(lines[i]);
        if (t.empty()) continue;
        if (IsSectionLine(t)) {
            std::string_view inner = t.substr(1, t.size() - 2);
            Section s;
            s.header = lines[i];
            if (inner.empty() || inner[0] != '-') {
                std::u16string path = FromUtf8(std::string(inner));
                size_t slash = path.find(u'\\');
                std::u16string root = path.substr(0, slash);
                // A name with a zero in it cannot be a key's: such a section is kept as it is.
                if (Fold(root) == kRoot &&
                    (slash == std::u16string::npos ||
                     SplitPath(std::u16string_view(path).substr(slash + 1), s.comps))) {
                    s.isKey = true;
                    s.folded = FoldAll(s.comps);
                }
            }
            if (s.isKey) {
                auto [it, added] = keySections.emplace(JoinFolded(s.folded), doc.sections.size());
                if (!added) {  // the same key once more: its values join the first section
                    current = &doc.sections[it->second];
                    continue;
                }
            }
            doc.sections.push_back(std::move(s));
            current = &doc.sections.back();
            continue;
        }
        if (!current) {
            if (t != kHeader && t != kHeader4) doc.preamble.push_back(lines[i]);
            continue;
        }
        Entry e;
        e.lines.push_back(lines[i]);
        std::string name;
        std::string_view data;
        if (!current->isKey || !ParseValueHead(lines[i], name, data)) {
            current->entries.push_back(std::move(e));
            continue;
        }
        e.name = FromUtf8(name);
        e.folded = Fold(e.name);
        if (StartsWithNoCase(data, "hex")) {
            std::string joined;
            std::string_view part = data;
            while (true) {
                bool more = !part.empty() && part.back() == '\\';
                if (more) part.remove_suffix(1);
                joined.append(part);
                if (!more || i + 1 >= lines.size()) break;
                std::string_view next = Trim(lines[i + 1]);
                if (next.empty() || IsSectionLine(next)) break;
                ++i;
                e.lines.push_back(lines[i]);
                part = next;
            }
            ClassifyHex(joined, e);
        } else {
            ClassifyData(data, e);
        }
        AddValue(*current, std::move(e));
    }
    return doc;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string HexByte(uint32_t b) {
    static const char digits[] = "0123456789abcdef";
    return {digits[(b >> 4) & 15], digits[b & 15]};
}

void WriteEntry(std::string& out, const Entry& e) {
    if (!e.lines.empty()) {
        for (auto& l : e.lines) out.append(l).push_back('\n');
        // A value cut off after a continuation backslash would take the next line as its own: a blank line
        // ends it (and is dropped again by the next read).
        if (e.kind != Entry::Raw && TrimRight(e.lines.back()).ends_with('\\')) out.push_back('\n');
        return;
    }
    std::string line = e.name.empty() ? "@" : "\"" + Escape(ToUtf8(e.name)) + "\"";
    if (e.kind == Entry::Dword) {
        line += "=dword:";
        for (int shift = 24; shift >= 0; shift -= 8) line += HexByte(e.dword >> shift);
        out.append(line).push_back('\n');
        return;
    }
    if (e.text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string::npos) {
        out.append(line).append("=\"").append(Escape(ToUtf8(e.text))).append("\"\n");
        return;
    }
    // REG_SZ in hex: UTF-16LE with its terminating zero, wrapped as regedit wraps.
    line += "=hex(1):";
    std::u16string text = e.text + u'\0';
    for (size_t i = 0; i < text.size(); ++i) {
        for (int half = 0; half < 2; ++half) {
            bool last = i + 1 == text.size() && half == 1;
            std::string token = HexByte(half ? text[i] >> 8 : text[i]) + (last ? "" : ",");
            if (line.size() + token.size() > 77 && !last) {
                out.append(line).append("\\\n");
                line = "  ";
            }
            line += token;
        }
    }
    out.append(line).push_back('\n');
}

std::string Serialize(const Document& doc) {
    std::string out(kHeader);
    out += "\n\n";
    if (!doc.preamble.empty()) {
        for (auto& l : doc.preamble) out.append(l).push_back('\n');
        out.push_back('\n');
    }
    for (auto& s : doc.sections) {
        if (!s.header.empty()) {
            out += s.header;
        } else {
            std::u16string path(kRoot);
            for (auto& c : s.comps) path.append(u"\\").append(c);
            out += "[" + ToUtf8(path) + "]";
        }
        out.push_back('\n');
        for (auto& e : s.entries) WriteEntry(out, e);
        out.push_back('\n');
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// The file

// One lock for every file store of the process: a read-modify-write of one thread never interleaves with
// another's. Between processes the check before the rename (see Modify) stands in for a lock.
std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

fs::path ToPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

struct Snapshot {
    bool existed = false;
    std::string bytes;
};

// False when the file exists but cannot be read.
bool ReadSnapshot(const fs::path& file, Snapshot& snap) {
    snap = Snapshot();
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (st.type() == fs::file_type::not_found) return true;
    if (ec || st.type() != fs::file_type::regular) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return !fs::exists(file, ec) && !ec;  // gone in between: no file, no keys
    snap.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    snap.existed = true;
    return true;
}

bool Load(const fs::path& file, Document& doc) {
    Snapshot snap;
    if (!ReadSnapshot(file, snap)) return false;
    doc = Parse(snap.bytes);
    return true;
}

std::string TempSuffix() {
    static std::mt19937_64 random([] {
        std::random_device device;
        uint64_t seed = (uint64_t(device()) << 32) ^ device();
        seed ^= uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) << 7;
        return seed;
    }());
    uint64_t v = random();
    std::string s = ".tmp-";
    for (int shift = 56; shift >= 0; shift -= 8) s += HexByte(uint32_t(v >> shift));
    return s;
}

bool WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    bool ok = out.good();
    out.close();
    return ok && !out.fail();
}

bool ReplaceFile(const fs::path& temp, const fs::path& file) {
    // On Windows a reader holding the file open can make the rename fail for a moment.
    for (int attempt = 0;; ++attempt) {
        std::error_code ec;
        fs::rename(temp, file, ec);
        if (!ec) return true;
        if (attempt >= 50) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

enum class Change { Failed, None, Changed };

// Reads the file, applies the change and writes the result in place of the file, atomically. When the file
// changed while the change was being made, it starts again from the new content (a few times).
template <class F>
bool Modify(const fs::path& file, F&& change) {
    std::lock_guard<std::mutex> lock(FileMutex());
    for (int attempt = 0;; ++attempt) {
        Snapshot before;
        if (!ReadSnapshot(file, before)) return false;
        Document doc = Parse(before.bytes);
        Change c = change(doc);
        if (c == Change::Failed) return false;
        if (c == Change::None) return true;
        std::error_code ec;
        fs::path dir = file.parent_path();
        if (!dir.empty() && !fs::is_directory(dir, ec)) {
            fs::create_directories(dir, ec);
            if (!fs::is_directory(dir, ec)) return false;
        }
        fs::path temp = file;
        temp += TempSuffix();
        if (!WriteAll(temp, Serialize(doc))) {
            fs::remove(temp, ec);
            return false;
        }
        Snapshot now;
        bool same = ReadSnapshot(file, now) && now.existed == before.existed && now.bytes == before.bytes;
        if (!same && attempt < 10) {
            fs::remove(temp, ec);
            continue;
        }
        if (!ReplaceFile(temp, file)) {
            fs::remove(temp, ec);
            return false;
        }
        return true;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The store

class FileSettingsKey : public SettingsKey {
public:
    FileSettingsKey(fs::path file, std::vector<std::u16string> comps)
        : file_(std::move(file)), comps_(std::move(comps)), folded_(FoldAll(comps_)) {}

    ReadStatus ReadDword(const std::u16string& name, uint32_t& value) override {
        Entry e;
        ReadStatus st = Find(name, e);
        if (st != ReadStatus::Ok) return st;
        if (e.kind != Entry::Dword) return ReadStatus::WrongType;
        value = e.dword;
        return ReadStatus::Ok;
    }

    ReadStatus ReadString(const std::u16string& name, std::u16string& value) override {
        Entry e;
        ReadStatus st = Find(name, e);
        if (st != ReadStatus::Ok) return st;
        if (e.kind != Entry::String) return ReadStatus::WrongType;
        value = std::move(e.text);
        return ReadStatus::Ok;
    }

    bool WriteDword(const std::u16string& name, uint32_t value) override {
        return Write(name, [&](Entry& e) {
            if (e.kind == Entry::Dword && e.dword == value) return false;
            e.kind = Entry::Dword;
            e.dword = value;
            e.text.clear();
            return true;
        });
    }

    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        return Write(name, [&](Entry& e) {
            if (e.kind == Entry::String && e.text == value) return false;
            e.kind = Entry::String;
            e.text = value;
            e.dword = 0;
            return true;
        });
    }

    std::vector<std::u16string> SubkeyNames() override {
        Document doc;
        {
            std::lock_guard<std::mutex> lock(FileMutex());
            if (!Load(file_, doc)) return {};
        }
        std::vector<std::pair<std::u16string, std::u16string>> names;  // (folded, spelling)
        for (auto& s : doc.sections) {
            if (!s.isKey || s.folded.size() <= folded_.size() || !IsPrefix(folded_, s.folded)) continue;
            const std::u16string& f = s.folded[folded_.size()];
            if (std::none_of(names.begin(), names.end(), [&](auto& n) { return n.first == f; }))
                names.emplace_back(f, s.comps[folded_.size()]);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::u16string> out;
        out.reserve(names.size());
        for (auto& n : names) out.push_back(std::move(n.second));
        return out;
    }

private:
    // Ok with a copy of the value's entry; Missing; Failed when the file cannot be read or the key is gone.
    ReadStatus Find(const std::u16string& name, Entry& out) {
        Document doc;
        {
            std::lock_guard<std::mutex> lock(FileMutex());
            if (!Load(file_, doc)) return ReadStatus::Failed;
        }
        if (!KeyExists(doc, folded_)) return ReadStatus::Failed;
        Entry* e = FindValue(FindSection(doc, folded_), Fold(name));
        if (!e) return ReadStatus::Missing;
        out = std::move(*e);
        return ReadStatus::Ok;
    }

    // set(entry) stores the value in the entry; false when the entry holds it already.
    template <class F>
    bool Write(const std::u16string& name, F&& set) {
        if (!IsWritableName(name)) return false;
        std::u16string folded = Fold(name);
        return Modify(file_, [&](Document& doc) {
            if (!KeyExists(doc, folded_)) return Change::Failed;
            Section& s = CreateSections(doc, comps_, folded_);
            if (Entry* e = FindValue(&s, folded)) {
                if (!set(*e)) return Change::None;  // holds the value already
                e->lines.clear();                    // written anew, in the spelling first stored
                return Change::Changed;
            }
            Entry e;
            e.name = name;
            e.folded = folded;
            set(e);
            s.entries.push_back(std::move(e));
            return Change::Changed;
        });
    }

    fs::path file_;
    std::vector<std::u16string> comps_;
    std::vector<std::u16string> folded_;
};

class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(fs::path file) : file_(std::move(file)) {}

    std::unique_ptr<SettingsKey> Open(const std::u16string& path, bool create) override {
        std::vector<std::u16string> comps;
        if (!SplitPath(path, comps)) return nullptr;
        std::vector<std::u16string> folded = FoldAll(comps);
        if (create) {
            bool ok = Modify(file_, [&](Document& doc) {
                if (KeyExists(doc, folded)) return Change::None;
                CreateSections(doc, comps, folded);
                return Change::Changed;
            });
            if (!ok) return nullptr;
        } else {
            Document doc;
            std::lock_guard<std::mutex> lock(FileMutex());
            if (!Load(file_, doc) || !KeyExists(doc, folded)) return nullptr;
        }
        return std::make_unique<FileSettingsKey>(file_, std::move(comps));
    }

    bool DeleteTree(const std::u16string& path) override {
        std::vector<std::u16string> comps;
        if (!SplitPath(path, comps)) return true;  // no key can have such a name
        if (comps.empty()) return false;           // the root is not deleted
        std::vector<std::u16string> folded = FoldAll(comps);
        return Modify(file_, [&](Document& doc) {
            auto gone = std::remove_if(doc.sections.begin(), doc.sections.end(),
                                       [&](const Section& s) { return s.isKey && IsPrefix(folded, s.folded); });
            if (gone == doc.sections.end()) return Change::None;
            doc.sections.erase(gone, doc.sections.end());
            return Change::Changed;
        });
    }

private:
    fs::path file_;
};

std::string ToUtf8String(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::unique_ptr<SettingsStore> CreateFileSettingsStore(const std::string& path) {
    return std::make_unique<FileSettingsStore>(ToPath(path));
}

std::string DefaultSettingsFilePath() {
    std::string explicitPath = Env("SKALOR_SETTINGS");
    if (!explicitPath.empty()) return explicitPath;
    std::string config = Env("XDG_CONFIG_HOME");
    if (!config.empty() && ToPath(config).is_absolute()) return ToUtf8String(ToPath(config) / "skalor" / "settings.reg");
    std::string home = Env("HOME");
#ifdef _WIN32
    if (home.empty()) home = Env("USERPROFILE");
#endif
    // Without a home folder: relative to the working folder.
    fs::path base = home.empty() ? fs::path() : ToPath(home);
    return ToUtf8String(base / ".config" / "skalor" / "settings.reg");
}

}  // namespace skalor::platform
