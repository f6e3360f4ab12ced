// The portable settings store: the registry's semantics kept in one text file in the Windows .reg export
// format ("Windows Registry Editor Version 5.00", UTF-8), so that a person can read and edit it. It reads
// what regedit writes as well: UTF-16 with or without a byte order mark, and "REGEDIT4" in the ANSI page.
//
// Rules of this store (see also platform/settings_store.h):
// - A key exists when its section, or the section of a key below it, exists. Creating a key writes the
//   sections of its missing parents too. The root (an empty path) always exists and cannot be deleted.
// - Key and value names compare without regard to case (a simple upper-case map of Latin, Greek and
//   Cyrillic, the way the registry orders them); the stored spelling is the first one written.
// - Outside a batch every call reads the file anew and every change writes a temporary file in the same
//   folder and renames it over the file. A batch reads the file once and writes it once at its end. Writers
//   hold a lock file beside the settings file ("<file>.lock") across the read, the change and the write,
//   so that runs at once never interleave; a kill leaves the old file or the new one.
// - The replace keeps the file's mode and owner and follows symbolic links to their target. A file the
//   user may not write, or one in a form this store does not read, is never written.
// - Reading survives any content. A line it cannot use is kept and written back unchanged; values of other
//   types (hex:, hex(2):, a dword of more than 8 digits, ...) read as WrongType and are written back
//   unchanged until a write of the same name replaces them. Texts that hold a line break or a zero are
//   written as hex(1): (REG_SZ in hex), the only form of .reg that can hold them.
// - A key object whose key was deleted by someone else behaves as a deleted registry key does on Windows:
//   reads give Failed, writes fail, it has no subkeys (it is not recreated). Since a file keeps no identity
//   of keys, a key of the same path created again afterwards is seen by the old object again.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/settings_file_io.h"
#include "platform/settings_store.h"
#include "platform/utf8_words.h"

namespace skalor::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";

// Eight bytes at a time.
uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

constexpr uint64_t kOnes8 = 0x0101010101010101u, kHigh8 = 0x8080808080808080u;

// The high bit of each byte of w that is c: exact up to the first such byte, all a search needs (a byte above
// it may be marked as well).
inline uint64_t BytesEqual(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kOnes8 * c);
    return (x - kOnes8) & ~x & kHigh8;
}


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

inline char16_t FoldUnit(char16_t c) { return c < 0x80 ? ((c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c) : FoldChar(c); }

std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = FoldUnit(c);
    return out;
}

// Names that the format cannot hold on one line (and that the Win32 API cannot pass).
bool IsWritableName(std::u16string_view s) {
    return std::none_of(s.begin(), s.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == 0; });
}

// A key's path as one string of its components, each followed by a backslash ("SOFTWARE\\Velmar\\"), in
// its spelling and folded. Folding keeps every unit in its place, so a component stands at the same offsets
// in both, and a key is below another when its folded path starts with the other's. Both in one string,
// the spelling first: one allocation per key.
class KeyPath {
public:
    size_t depth = 0;  // components

    std::u16string_view spelled() const { return std::u16string_view(units_).substr(0, units_.size() / 2); }
    std::u16string_view folded() const { return std::u16string_view(units_).substr(units_.size() / 2); }
    void Set(std::u16string_view spelled, std::u16string_view folded) {
        units_.reserve(spelled.size() + folded.size());
        units_.assign(spelled).append(folded);
    }
    // Another spelling of the same length for the units from on.
    void Respell(size_t from, std::u16string_view spelling) { units_.replace(from, spelling.size(), spelling); }

private:
    std::u16string units_;
};

// A backslash-separated key path; empty components (a leading backslash, doubled or trailing backslashes)
// are skipped. False for a name that no .reg section can hold.
bool MakeKeyPath(std::u16string_view path, KeyPath& out) {
    std::u16string spelled, folded;
    out.depth = 0;
    spelled.reserve(path.size() + 1);
    folded.reserve(path.size() + 1);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        if (end > start) {
            std::u16string_view comp = path.substr(start, end - start);
            if (!IsWritableName(comp)) {
                out = KeyPath();
                return false;
            }
            spelled.append(comp).push_back(u'\\');
            const size_t at = folded.size();
            folded.append(comp).push_back(u'\\');
            for (size_t i = at; i < folded.size(); ++i) folded[i] = FoldUnit(folded[i]);
            ++out.depth;
        }
        start = end + 1;
    }
    out.Set(spelled, folded);
    return true;
}

// The same for a path of ASCII bytes (a section header as the driver writes it), without a UTF-16 copy first.
// like: a path made before from likePath (the previous section's, mostly a sibling's), whose leading
// components the path shares are copied from it, when it dropped nothing (no empty components).
bool MakeAsciiKeyPath(std::string_view path, KeyPath& out, std::string_view likePath = {},
                      const KeyPath* like = nullptr) {
    size_t n = 0, start = 0;  // units written; where the component under way starts
    out.depth = 0;
    if (like && like->spelled().size() == likePath.size() + 1) {
        // The bytes both start with, eight at a time, up to the last backslash among them.
        const size_t limit = std::min(path.size(), likePath.size());
        size_t same = 0;
        while (same + 8 <= limit && std::memcmp(path.data() + same, likePath.data() + same, 8) == 0) same += 8;
        while (same < limit && path[same] == likePath[same]) ++same;
        while (same > 0 && path[same - 1] != '\\') --same;
        if (same > 0) {
            n = start = same;
            // Its components: those of like but the ones after the shared part.
            out.depth = like->depth - 1 - size_t(std::count(likePath.begin() + same, likePath.end(), '\\'));
        }
    }
    // Written on the stack and copied once: a resize of a UTF-16 string fills it unit by unit first.
    constexpr size_t kShort = 160;
    char16_t shortSpelled[kShort], shortFolded[kShort];
    std::u16string longSpelled, longFolded;
    const bool isShort = path.size() + 1 <= kShort;
    if (!isShort) {
        longSpelled.resize(path.size() + 1);
        longFolded.resize(path.size() + 1);
    }
    char16_t* const spelled = isShort ? shortSpelled : longSpelled.data();
    char16_t* const folded = isShort ? shortFolded : longFolded.data();
    std::copy_n(like ? like->spelled().data() : nullptr, n, spelled);
    std::copy_n(like ? like->folded().data() : nullptr, n, folded);
    for (const char ch : path.substr(n)) {
        const auto c = char16_t(static_cast<unsigned char>(ch));
        if (c == u'\\') {
            if (n > start) {
                spelled[n] = folded[n] = u'\\';
                ++n;
                ++out.depth;
            }
            start = n;
            continue;
        }
        if (c == u'\r' || c == u'\n' || c == 0) {
            out = KeyPath();
            return false;
        }
        spelled[n] = c;
        folded[n] = (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;  // ASCII: FoldUnit's short way
        ++n;
    }
    if (n > start) {
        spelled[n] = folded[n] = u'\\';
        ++n;
        ++out.depth;
    }
    out.Set({spelled, n}, {folded, n});
    return true;
}

// The first n components of a joined path.
std::u16string_view FirstComponents(std::u16string_view joined, size_t n) {
    size_t end = 0;
    while (n-- > 0) end = joined.find(u'\\', end) + 1;
    return joined.substr(0, end);
}

// The component that starts at offset from of a joined path.
std::u16string_view ComponentAt(std::u16string_view joined, size_t from) {
    return joined.substr(from, joined.find(u'\\', from) - from);
}

// Whether a path starts with another, unit for unit: compared as bytes (a loop of units is slower).
bool StartsWithUnits(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size() * sizeof(char16_t)) == 0;
}

// Hash and equality that take views too, so that a path is looked up without a copy.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};
template <class T>
using PathMap = std::unordered_map<std::u16string, T, PathHash, std::equal_to<>>;

// ---------------------------------------------------------------------------------------------------------
// The document

// What was read stays a view of the document's text (see Document::text): a value's lines, a plain ASCII
// name and a quoted text are not copied while the file is parsed, and a text is decoded when it is read.
struct Entry {
    enum Kind : uint8_t { Dword, String, Other, Raw };
    Kind kind = Raw;  // Other: a value of another type; Raw: not a value
    bool nameIsView = false;  // the name is asciiName, else Name()
    bool textIsView = false;  // the text is quoted (still to be decoded), else Text()
    // Deleted with its key in this batch, kept while the key is written anew in the same order.
    bool hidden = false;
    uint32_t dword = 0;
    std::string_view asciiName;
    std::string_view quoted;  // "..." as read, escapes and UTF-8 still in it
    // The lines as read, joined by '\n' without the last one, written back unchanged; empty: written anew.
    std::string_view lines;

    bool IsValue() const { return kind != Raw && !hidden; }
    // As a new entry, without building one: a section's lines are read into one entry after another.
    void Reset() {
        kind = Raw;
        nameIsView = textIsView = hidden = false;
        dword = 0;
        asciiName = quoted = lines = {};
        owned.reset();
    }

    // A name or text that is no view (written, or read with escapes, beyond ASCII or in hex): rare in a file
    // the driver wrote, so kept apart to keep the entries of a section small.
    const std::u16string& Name() const { return owned ? owned->name : None(); }
    const std::u16string& Text() const { return owned ? owned->text : None(); }
    std::u16string& OwnName() { return Own().name; }
    std::u16string& OwnText() { return Own().text; }

private:
    struct Owned {
        std::u16string name;  // compared through FoldChar: no folded copy per value
        std::u16string text;
    };
    static const std::u16string& None() {
        static const std::u16string none;
        return none;
    }
    Owned& Own() {
        if (!owned) owned = std::make_unique<Owned>();
        return *owned;
    }
    std::unique_ptr<Owned> owned;
};

std::u16string NameOf(const Entry& e) {
    return e.nameIsView ? std::u16string(e.asciiName.begin(), e.asciiName.end()) : e.Name();
}

// Exactly the same spelling.
bool HasName(const Entry& e, std::u16string_view name) {
    if (!e.nameIsView) return e.Name() == name;
    return e.asciiName.size() == name.size() && std::equal(name.begin(), name.end(), e.asciiName.begin(),
                                                           [](char16_t a, char b) { return a == char16_t(b); });
}

void SetName(Entry& e, std::u16string_view name) {
    e.nameIsView = false;
    e.asciiName = {};
    e.OwnName().assign(name);
}

// The units of a quoted text as read ("..." with the escapes \\ and \"), given one by one to put until it
// returns false. The text is valid UTF-8: the file's text was checked or made so as a whole.
template <class Put>
void DecodeQuoted(std::string_view quoted, Put&& put) {
    const std::string_view s = quoted.substr(1, quoted.size() - 2);
    auto at = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[i])); };
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = at(i);
        if (cp == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            cp = at(i + 1);
            i += 2;
        } else if (cp < 0x80) {
            ++i;
        } else if ((cp & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = (cp & 0x1F) << 6 | (at(i + 1) & 0x3F);
            i += 2;
        } else if ((cp & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = (cp & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
            i += 3;
        } else if (i + 3 < s.size()) {
            cp = (cp & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 | (at(i + 3) & 0x3F);
            i += 4;
        } else {
            cp = 0xFFFD;  // cannot be in valid UTF-8
            ++i;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            if (!put(char16_t(0xD800 + (cp >> 10)))) return;
            if (!put(char16_t(0xDC00 + (cp & 0x3FF)))) return;
        } else if (!put(char16_t(cp))) {
            return;
        }
    }
}

// A quoted text as read ("...", escapes and UTF-8 still in it) into out, which keeps its room for the next.
// The units of s (at most one per byte) into out when s is ASCII without escapes and the sequences of the
// basic plane (two bytes for Latin, Greek, Cyrillic, three for "№"), as DecodeQuoted reads them; how many,
// or size_t(-1) for a text with anything else.
size_t DecodeBasicUtf8(std::string_view s, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    char16_t* o = out;
    while (p < end) {
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes of ASCII, or four two-byte sequences (a word of Cyrillic), at once.
            if (end - p >= 8) {
                const uint64_t w = Load8(reinterpret_cast<const char*>(p));
                if ((w & kHigh8) == 0 && BytesEqual(w, '\\') == 0) {
                    for (int i = 0; i < 8; ++i) o[i] = char16_t(p[i]);
                    p += 8;
                    o += 8;
                    continue;
                }
                if (utf8_words::FourPairs(w)) {
                    // Per pair, in its 16 bits: the lead's five bits over the continuation's six.
                    const uint64_t x = w & utf8_words::Pairs(0x1F, 0x3F);
                    const uint64_t units = (x & 0x001F001F001F001Fu) << 6 | (x >> 8 & 0x003F003F003F003Fu);
                    std::memcpy(o, &units, sizeof units);
                    p += 8;
                    o += 4;
                    continue;
                }
            }
        }
        const unsigned b = *p;
        if (b < 0x80 && b != '\\') {
            *o++ = char16_t(b);
            ++p;
        } else if ((b & 0xE0) == 0xC0 && end - p >= 2) {
            *o++ = char16_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && end - p >= 3) {
            *o++ = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            return size_t(-1);
        }
    }
    return size_t(o - out);
}

// A quoted text as read ("...", escapes and UTF-8 still in it) into out, which keeps its room for the next.
void DecodeQuotedText(std::string_view quoted, std::u16string& out) {
    const std::string_view s = quoted.substr(1, quoted.size() - 2);
    // A short text (a name) is made on the stack and copied once, with no zeros written first.
    char16_t buf[96];
    if (s.size() <= std::size(buf)) {
        if (const size_t n = DecodeBasicUtf8(s, buf); n != size_t(-1)) {
            out.assign(buf, n);
            return;
        }
    }
    out.resize(s.size());
    size_t n = DecodeBasicUtf8(s, out.data());
    if (n == size_t(-1)) {
        n = 0;
        DecodeQuoted(quoted, [&](char16_t c) {
            out[n++] = c;
            return true;
        });
    }
    out.resize(n);
}

// The text into out, which keeps its room for the next one.
void DecodeText(const Entry& e, std::u16string& out) {
    if (e.textIsView) {
        DecodeQuotedText(e.quoted, out);
    } else {
        out = e.Text();
    }
}

std::u16string TextOf(const Entry& e) {
    std::u16string out;
    DecodeText(e, out);
    return out;
}

bool HasText(const Entry& e, const std::u16string& text) {
    if (!e.textIsView) return e.Text() == text;
    size_t n = 0;
    bool same = true;
    DecodeQuoted(e.quoted, [&](char16_t c) {
        same = n < text.size() && text[n++] == c;
        return same;
    });
    return same && n == text.size();
}

void SetText(Entry& e, const std::u16string& text) {
    e.textIsView = false;
    e.quoted = {};
    if (!text.empty() || !e.Text().empty()) e.OwnText() = text;
}

constexpr size_t kNotRevived = size_t(-1);

// Folded name -> index in a section's entries, made once the section is too large to search from end to
// end: kept apart, since few sections ever grow so large.
class ValueIndex {
public:
    bool empty() const { return !map_ || map_->empty(); }
    void clear() { map_.reset(); }
    void emplace(std::u16string name, size_t at) {
        if (!map_) map_ = std::make_unique<Map>();
        map_->emplace(std::move(name), at);
    }
    const size_t* find(const std::u16string& name) const {
        if (!map_) return nullptr;
        auto it = map_->find(name);
        return it == map_->end() ? nullptr : &it->second;
    }

private:
    using Map = std::unordered_map<std::u16string, size_t>;
    std::unique_ptr<Map> map_;
};

// The runs of a section's lines: one, as a rule (the file names each key once), kept in place.
class Runs {
public:
    bool empty() const { return count_ == 0; }
    void clear() {
        count_ = 0;
        more_.clear();
    }
    void push_back(std::string_view run) {
        if (count_++ == 0) {
            first_ = run;
        } else {
            more_.push_back(run);
        }
    }
    struct Iterator {
        const Runs* runs;
        size_t at;
        std::string_view operator*() const { return at == 0 ? runs->first_ : runs->more_[at - 1]; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    std::string_view first_;
    std::vector<std::string_view> more_;
    size_t count_ = 0;
};

struct Section {
    KeyPath path;
    std::string_view header;  // as read (a view of the document's text); empty: written anew from path
    std::vector<Entry> entries;
    // The section's lines as read (views of the document's text, one run per time the file names the key),
    // read into entries when they are first needed (see ReadEntries): a key that is only read, as most
    // are, needs no entries of its own.
    Runs bodies;
    bool isKey = false;      // a section of HKEY_CURRENT_USER; others (other roots, "[-...]") are kept as they are
    bool readOnce = false;   // its lines were read for values once: the next read takes them into entries
    bool revived = false;    // came back in this batch: what is still hidden goes at its end
    ValueIndex valueAt;
    // A key deleted and created again in one batch comes back with its old entries hidden; writes of the
    // same values in the same order bring them back one by one: this is the next one.
    size_t revive = kNotRevived;
};

// A number no document had before: sections found in a document stay valid while it keeps its number.
uint64_t NextGeneration() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

// A path's hash, eight bytes at a time: paths are long and alike up to their last components.
uint32_t HashPath(std::u16string_view path) {
    const char* p = reinterpret_cast<const char*>(path.data());
    size_t n = path.size() * sizeof(char16_t);
    uint64_t h = n * 0x9E3779B97F4A7C15u;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    }
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

struct Document {
    // The text read, its line breaks made '\n'; what was read is kept as views of it.
    std::shared_ptr<const std::string> text;
    uint64_t generation = NextGeneration();  // renewed whenever sections come or go
    std::vector<std::string> preamble;  // unusable lines before the first section
    std::vector<Section> sections;
    // Every key there is, by folded path: its section (the first, when the file has more) and the stored
    // spelling of its last component. A key with a section is found by the section's path; only the few
    // known by the keys below them alone keep a path of their own.
    static constexpr size_t kNoSection = size_t(-1);
    struct Key {
        size_t section = kNoSection;
        std::u16string spelling;
        uint32_t hash = 0;
        uint32_t own = 0;  // 1 + its place in ownPaths, 0 for none
    };
    std::vector<Key> keys;
    std::u16string knownParent;  // a key known to be in keys: the parent of the key indexed last
    // Sections deleted in this batch, by folded path, for a key created again to come back to.
    PathMap<Section> graveyard;

    Key* FindKey(std::u16string_view folded) { return FindKey(folded, HashPath(folded)); }
    // hash: HashPath(folded).
    Key* FindKey(std::u16string_view folded, uint32_t hash) {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint32_t k = slots_[at];
            if (k == 0) return nullptr;
            Key& key = keys[k - 1];
            if (key.hash == hash && PathOf(key) == folded) return &key;
        }
    }
    const Key* FindKey(std::u16string_view folded) const { return const_cast<Document*>(this)->FindKey(folded); }
    void ReserveKeys(size_t n) {
        keys.reserve(n);
        if (slots_.size() < 2 * n) Rehash(std::bit_ceil(2 * n));
    }
    void Index(size_t i) {
        if (!sections[i].isKey) {
            generation = NextGeneration();
            return;
        }
        const std::u16string_view folded = sections[i].path.folded();
        const uint32_t hash = HashPath(folded);
        Index(i, FindKey(folded, hash), hash);
    }
    // The same with the section's key looked up already (own: null when it is new).
    void Index(size_t i, Key* own, uint32_t hash) {
        generation = NextGeneration();
        const Section& s = sections[i];
        const std::u16string_view folded = s.path.folded(), spelled = s.path.spelled();
        if (own) {
            // A key known already has its parents known too.
            if (own->section == kNoSection) own->section = i;
            return;
        }
        const size_t at = AddKey(Key{i, {}, hash, 0});
        // A section mostly follows a sibling: then its parent is known, and only its own spelling is new.
        const size_t parentEnd = folded.size() < 2 ? 0 : folded.find_last_of(u'\\', folded.size() - 2) + 1;
        if (parentEnd > 0 && parentEnd == knownParent.size() && StartsWithUnits(folded, knownParent)) {
            keys[at].spelling = spelled.substr(parentEnd, folded.size() - 1 - parentEnd);
            return;
        }
        knownParent.assign(folded.substr(0, parentEnd));
        // From the key up to the root.
        for (size_t end = folded.size(); end > 0;) {
            const size_t start = end < 2 ? 0 : folded.find_last_of(u'\\', end - 2) + 1;  // npos + 1 is 0
            const std::u16string_view comp = spelled.substr(start, end - 1 - start);
            if (end == folded.size()) {
                keys[at].spelling = comp;
            } else {
                const std::u16string_view key = folded.substr(0, end);
                const uint32_t h = HashPath(key);
                if (FindKey(key, h)) break;
                ownPaths.emplace_back(key);
                AddKey(Key{kNoSection, std::u16string(comp), h, static_cast<uint32_t>(ownPaths.size())});
            }
            end = start;
        }
    }
    void Reindex() {
        generation = NextGeneration();
        keys.clear();
        ownPaths.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
        knownParent.clear();
        for (size_t i = 0; i < sections.size(); ++i) Index(i);
    }

private:
    std::u16string_view PathOf(const Key& k) const {
        return k.own ? std::u16string_view(ownPaths[k.own - 1]) : sections[k.section].path.folded();
    }
    // Adds a key not there yet; its place in keys.
    size_t AddKey(Key&& key) {
        if (2 * (keys.size() + 1) > slots_.size()) Rehash(std::max<size_t>(16, 2 * slots_.size()));
        keys.push_back(std::move(key));
        Place(keys.size() - 1);
        return keys.size() - 1;
    }
    void Place(size_t k) {
        const size_t mask = slots_.size() - 1;
        size_t at = keys[k].hash & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = static_cast<uint32_t>(k + 1);
    }
    void Rehash(size_t size) {
        slots_.assign(size, 0);
        for (size_t k = 0; k < keys.size(); ++k) Place(k);
    }
    std::vector<std::u16string> ownPaths;  // of the keys without a section
    std::vector<uint32_t> slots_;          // open addressing: 1 + a place in keys, 0 for none; a power of two
};

// A key section at or below the key of this folded path.
bool IsBelow(const Section& s, std::u16string_view folded) { return s.isKey && StartsWithUnits(s.path.folded(), folded); }

// joined: a folded path.
bool KeyExists(const Document& doc, std::u16string_view joined) {
    return joined.empty() || doc.FindKey(joined);
}

Section* FindSection(Document& doc, std::u16string_view joined) {
    const Document::Key* key = doc.FindKey(joined);
    return !key || key->section == Document::kNoSection ? nullptr : &doc.sections[key->section];
}

constexpr size_t kIndexedSection = 32;


template <class A, class B>
bool SameName(A a, B b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t c = char16_t(static_cast<std::make_unsigned_t<typename A::value_type>>(a[i]));
        const char16_t d = char16_t(static_cast<std::make_unsigned_t<typename B::value_type>>(b[i]));
        if (c != d && FoldUnit(c) != FoldUnit(d)) return false;
    }
    return true;
}


// Whether every one of n bytes passes: eight at a time by word(i) for the bytes from i on (the last eight at
// the end, over some already seen), one at a time by byte(i) when there are fewer than eight.
template <class Word, class Byte>
bool EveryByte(size_t n, Word&& word, Byte&& byte) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (!byte(i)) return false;
        return true;
    }
    for (size_t i = 0; i + 8 < n; i += 8)
        if (!word(i)) return false;
    return word(n - 8);
}

// A plain ASCII name with its small letters made capitals, eight bytes at a time.
uint64_t UpperAscii8(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const uint64_t fromA = (w + kOnes * (0x80 - 'a')) & kHigh;       // the bytes from 'a' up
    const uint64_t pastZ = (w + kOnes * (0x80 - 'z' - 1)) & kHigh;   // the bytes past 'z'
    return w - ((fromA & ~pastZ) >> 2);                              // 0x80 >> 2 is the 0x20 between the cases
}

// The folded form of a name, when all of it is ASCII.
std::optional<std::string> FoldedAscii(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char16_t c : Fold(name)) {
        if (c >= 0x80) return std::nullopt;
        out.push_back(char(c));
    }
    return out;
}

bool SameName(const Entry& e, std::u16string_view name) {
    return e.nameIsView ? SameName(e.asciiName, name) : SameName(std::u16string_view(e.Name()), name);
}

bool SameName(const Entry& a, const Entry& b) {
    if (!b.nameIsView) return SameName(a, std::u16string_view(b.Name()));
    return a.nameIsView ? SameName(a.asciiName, b.asciiName) : SameName(std::u16string_view(a.Name()), b.asciiName);
}

void ReadEntries(Section& s);

// The value named name in any spelling, without folding it first where the section is small.
Entry* FindName(Section* s, std::u16string_view name) {
    if (!s) return nullptr;
    ReadEntries(*s);
    if (s->entries.size() <= kIndexedSection) {
        for (auto& e : s->entries)
            if (e.IsValue() && SameName(e, name)) return &e;
        return nullptr;
    }
    if (s->valueAt.empty()) {
        for (size_t i = 0; i < s->entries.size(); ++i)
            if (s->entries[i].IsValue()) s->valueAt.emplace(Fold(NameOf(s->entries[i])), i);
    }
    const size_t* at = s->valueAt.find(Fold(name));
    return at ? &s->entries[*at] : nullptr;
}

void AddEntry(Section& s, Entry&& e) {
    ReadEntries(s);
    if (e.IsValue() && !s.valueAt.empty()) s.valueAt.emplace(Fold(NameOf(e)), s.entries.size());
    s.entries.push_back(std::move(e));
}

// Adds the sections of the key and of its parents that have none. The spelling of a component is the one
// already stored, if any. A new section goes after the last section below its parent.
// The root's own section ("[HKEY_CURRENT_USER]", for values at the root) goes first.
// fresh: set when a section was made that is not one deleted in this batch coming back.
Section& CreateSections(Document& doc, const KeyPath& key, bool& fresh) {
    if (key.depth == 0 && !FindSection(doc, u"")) {
        Section root;
        root.isKey = true;
        doc.sections.insert(doc.sections.begin(), std::move(root));
        doc.Reindex();
        fresh = true;
    }
    size_t end = 0;  // of the first n components
    for (size_t n = 1; n <= key.depth; ++n) {
        const size_t parentEnd = end;
        end = key.folded().find(u'\\', end) + 1;
        const std::u16string_view joined = key.folded().substr(0, end);
        if (FindSection(doc, joined)) continue;
        Section s;
        s.isKey = true;
        s.path.Set(key.spelled().substr(0, end), joined);
        s.path.depth = n;
        for (size_t from = 0; from < end;) {
            const size_t to = s.path.folded().find(u'\\', from) + 1;
            const Document::Key* known = doc.FindKey(s.path.folded().substr(0, to));
            if (!known) break;
            s.path.Respell(from, known->spelling);  // the same length: only its case differs
            from = to;
        }
        const std::u16string_view parent = joined.substr(0, parentEnd);
        size_t at = doc.sections.size();
        for (size_t i = doc.sections.size(); i-- > 0;) {
            if (IsBelow(doc.sections[i], parent)) {
                at = i + 1;
                break;
            }
        }
        auto old = doc.graveyard.find(joined);
        if (old != doc.graveyard.end() && old->second.path.spelled() == s.path.spelled()) {
            s = std::move(old->second);
            doc.graveyard.erase(old);
            ReadEntries(s);
            for (auto& e : s.entries) e.hidden = true;
            s.valueAt.clear();
            s.revive = 0;
            s.revived = true;
        } else {
            fresh = true;
        }
        doc.sections.insert(doc.sections.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
        if (at + 1 == doc.sections.size()) {
            doc.Index(at);
        } else {
            doc.Reindex();
        }
    }
    return *FindSection(doc, key.folded());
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

// The value of every byte as a hex digit, -1 for one that is none: a dword's eight digits by lookup.
constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> digits{};
    for (int c = 0; c < 256; ++c) {
        digits[size_t(c)] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                            : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                            : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                                   : int8_t(-1);
    }
    return digits;
}();

int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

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

// The first quote or backslash from pos on (find_first_of would search the set once per character).
size_t FindQuoteOrBackslash(std::string_view s, size_t pos) {
    if (pos >= s.size()) return std::string_view::npos;
    const char* from = s.data() + pos;
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', s.size() - pos));
    const size_t span = quote ? size_t(quote - from) : s.size() - pos;
    if (const auto* slash = static_cast<const char*>(std::memchr(from, '\\', span))) return size_t(slash - s.data());
    return quote ? size_t(quote - s.data()) : std::string_view::npos;
}

// A quoted text with the escapes \\ and \" (any other backslash stands for itself); s[pos] is the opening
// quote. On success pos is just past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string* out) {
    ++pos;
    while (pos < s.size()) {
        // The plain run up to the next quote or backslash at once.
        const size_t stop = FindQuoteOrBackslash(s, pos);
        if (stop == std::string_view::npos) {
            if (out) out->append(s.substr(pos));
            pos = s.size();
            break;
        }
        if (out) out->append(s.substr(pos, stop - pos));
        pos = stop;
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
            if (out) out->push_back(s[pos + 1]);
            pos += 2;
            continue;
        }
        if (out) out->push_back(c);
        ++pos;
    }
    return false;
}

bool IsAscii(std::string_view s) {
    return EveryByte(
        s.size(), [&](size_t i) { return (Load8(s.data() + i) & 0x8080808080808080u) == 0; },
        [&](size_t i) { return static_cast<unsigned char>(s[i]) < 0x80; });
}

// "Name"=data or @=data. scratch: room for a name with escapes or beyond ASCII.
bool ParseValueHead(std::string_view line, Entry& e, std::string& scratch, std::string_view& data) {
    line = TrimLeft(line);
    size_t pos = 0;
    if (line.empty()) return false;
    if (line[0] == '@') {
        pos = 1;
    } else if (line[0] == '"') {
        // A plain ASCII name, as the driver writes them, needs no escapes decoded and no UTF-8: it stays a view.
        const size_t end = FindQuoteOrBackslash(line, 1);
        if (end != std::string_view::npos && line[end] == '"' && IsAscii(line.substr(1, end - 1))) {
            e.asciiName = line.substr(1, end - 1);
            e.nameIsView = true;
            pos = end + 1;
        } else {
            scratch.clear();
            if (!ParseQuoted(line, pos, &scratch)) return false;
            e.OwnName() = FromUtf8(scratch);
        }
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
    e.OwnText() = std::move(text);
    e.textIsView = false;
}

// The data of a value line (after '='): a quoted text, dword:, or anything else as another type.
void ClassifyData(std::string_view data, Entry& e) {
    e.kind = Entry::Other;
    if (!data.empty() && data[0] == '"') {
        // Only checked here: the text is decoded when it is read (the file's text is valid UTF-8 already).
        size_t pos = 0;
        if (ParseQuoted(data, pos, nullptr) && Trim(data.substr(pos)).empty()) {
            e.kind = Entry::String;
            e.quoted = data.substr(0, pos);
            e.textIsView = true;
        }
    } else if (StartsWithNoCase(data, "dword:")) {
        uint32_t v;
        if (ParseHexNumber(Trim(data.substr(6)), 8, v)) {
            e.kind = Entry::Dword;
            e.dword = v;
        }
    }
}

// UTF-16 from the byte at start on, as UTF-8; false for an odd length or a lone surrogate.
bool FromUtf16(const std::string& bytes, size_t start, bool little, std::string& out) {
    if ((bytes.size() - start) % 2 != 0) return false;
    std::u16string text;
    text.reserve((bytes.size() - start) / 2);
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(little ? char16_t(a | b << 8) : char16_t(b | a << 8));
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ++i;
        } else if (text[i] >= 0xD800 && text[i] < 0xE000) {
            return false;
        }
    }
    out = ToUtf8(text);
    return true;
}

// The file's bytes as UTF-8 text, in any form regedit writes: UTF-16 with or without a byte order mark
// (its own export), "REGEDIT4" in the ANSI code page, UTF-8 with or without a mark. False for bytes of
// another form (UTF-32, text that is not valid in its encoding): such a file is read as empty and never
// written, so that nothing in it is lost.
// asRead: the bytes are the text as they stand (UTF-8 without a mark, lines ended by '\n'); text is left empty.
bool DecodeFile(const std::string& bytes, std::string& text, bool& asRead) {
    auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1; };
    text.clear();
    asRead = false;
    if (bytes.empty()) return true;
    if ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
        (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF))
        return false;  // UTF-32
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        text = bytes.substr(3);
        return IsValidUtf8(text);
    }
    if (at(0) == 0xFF && at(1) == 0xFE) return FromUtf16(bytes, 2, true, text);
    if (at(0) == 0xFE && at(1) == 0xFF) return FromUtf16(bytes, 2, false, text);
    // Without a mark the zero bytes of the first character tell the form: "W\0" or "\0W".
    if (bytes.size() >= 2 && at(0) != 0 && at(1) == 0) {
        if (at(2) == 0 && at(3) == 0) return false;  // UTF-32 little-endian without a mark
        return FromUtf16(bytes, 0, true, text);
    }
    if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0) return FromUtf16(bytes, 0, false, text);
    if (TrimLeft(bytes).starts_with(kHeader4)) {
        text = ToUtf8(FromAnsi(bytes));
        return true;
    }
    if (bytes.find('\r') == std::string::npos) {
        asRead = true;
        return IsValidUtf8(bytes);
    }
    text = bytes;
    return IsValidUtf8(text);
}

// nameScratch: room for the name of a value read as a view.
void AddValue(Section& s, Entry&& e, std::u16string& nameScratch) {
    if (s.entries.size() <= kIndexedSection) {  // as FindName does, without the name made UTF-16 first
        for (auto& old : s.entries) {
            // Plain names of other lengths, the usual case, are told apart at once.
            if (old.nameIsView && e.nameIsView && old.asciiName.size() != e.asciiName.size()) continue;
            if (old.IsValue() && SameName(old, e)) {
                old = std::move(e);
                return;
            }
        }
        AddEntry(s, std::move(e));
        return;
    }
    std::u16string_view name = e.Name();
    if (e.nameIsView) {
        nameScratch.assign(e.asciiName.begin(), e.asciiName.end());
        name = nameScratch;
    }
    if (Entry* old = FindName(&s, name)) {
        *old = std::move(e);  // as a .reg import does: the later line wins, in the place of the earlier
        return;
    }
    AddEntry(s, std::move(e));
}

// The text with every line break ("\r\n", "\r" or "\n") made "\n", so that a value's lines stay one view.
std::string NormalizeBreaks(std::string text) {
    if (text.find('\r') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// The first n (at most 8) of the bytes at p, the others zero, as one word; end: where the bytes end.
inline uint64_t LoadFirst(const char* p, size_t n, const char* end) {
    uint64_t w = 0;
    if (end - p >= 8) {
        w = Load8(p);
    } else {
        std::memcpy(&w, p, size_t(end - p));
    }
    if (n >= 8) return w;
    if constexpr (std::endian::native == std::endian::little) return w & ((uint64_t(1) << (8 * n)) - 1);
    return w & ~(~uint64_t(0) >> (8 * n));
}

// A value line in one of the forms the driver writes, "Name"=dword:0000000a or "Name"="text", with a plain
// ASCII name (no backslash) and a text without quotes or backslashes inside: read at once, its end found
// by its form instead of looked for first.
struct PlainValue {
    Entry::Kind kind = Entry::Raw;
    uint32_t dword = 0;
    std::string_view name;
    std::string_view quoted;  // a text's, with its quotes
    std::string_view line;    // without its line break
};

// The eight hex digits at d as a number; false when one is no digit.
inline bool ReadHex8(const char* d, uint32_t& value) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at once: each digit's value in its byte, then the bytes packed by halves.
        const uint64_t w = Load8(d);
        const uint64_t l = w | kOnes8 * 0x20;  // letters made small; digits have the bit already
        auto between = [l](unsigned char lo, unsigned char hi) {  // bytes from lo to hi, of ASCII bytes
            return (l + kOnes8 * (0x80 - lo)) & ~(l + kOnes8 * (0x80 - hi - 1)) & kHigh8;
        };
        const uint64_t letters = between('a', 'f');
        if ((w & kHigh8) != 0 || (between('0', '9') | letters) != kHigh8) return false;
        const uint64_t x = (l & kOnes8 * 0x0F) + (letters >> 7) * 9;      // byte i: digit i
        const uint64_t y = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FFu;   // byte 2i: digits 2i and 2i + 1
        const uint64_t z = ((y << 8) | (y >> 16)) & 0x0000FFFF0000FFFFu;  // 16 bits at 0 and 32: four digits each
        value = uint32_t((z & 0xFFFF) << 16 | (z >> 32));
        return true;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(d);
    value = 0;
    for (int i = 0; i < 8; ++i) {
        const int x = kHexDigits[u[i]];
        if (x < 0) return false;
        value = value << 4 | uint32_t(x);
    }
    return true;
}

// The end of a plain name from p on (its quote); nullptr when a byte beyond ASCII, a backslash or the line's
// end comes first.
inline const char* FindPlainNameEnd(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            const uint64_t w = Load8(p);
            const uint64_t bad = (w & kHigh8) | BytesEqual(w, '\\') | BytesEqual(w, '\n');
            if (const uint64_t quote = BytesEqual(w, '"')) {
                const int at = std::countr_zero(quote) / 8;
                return bad & ((uint64_t(1) << (8 * at)) - 1) ? nullptr : p + at;
            }
            if (bad) return nullptr;
        }
    }
    for (; p < end && *p != '"'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || c == '\\' || c == '\n') return nullptr;
    }
    return p == end ? nullptr : p;
}

// The value of a plain line after its name (line: where the line starts, quote: the name's closing quote);
// false when it is in no plain form.
[[gnu::always_inline]] inline bool ReadPlainData(const char* line, const char* quote, const char* end, PlainValue& v) {
    const char* const q = quote;
    v.name = std::string_view(line + 1, size_t(q - line - 1));
    if (end - q >= 16 && std::memcmp(q, "\"=dword:", 8) == 0) {
        // Eight digits and the line's end.
        if (!ReadHex8(q + 8, v.dword) || (end - q > 16 && q[16] != '\n')) return false;
        v.kind = Entry::Dword;
        v.quoted = {};
        v.line = std::string_view(line, size_t(q + 16 - line));
        return true;
    }
    // ="text" and the line's end: no quote but the last, no backslash.
    if (end - q < 4 || q[1] != '=' || q[2] != '"') return false;
    const char* const text = q + 3;
    const auto* close = static_cast<const char*>(std::memchr(text, '"', size_t(end - text)));
    if (!close || (end - close > 1 && close[1] != '\n')) return false;
    const size_t size = size_t(close - text);
    if (std::memchr(text, '\\', size) || std::memchr(text, '\n', size)) return false;
    v.kind = Entry::String;
    v.dword = 0;
    v.quoted = std::string_view(q + 2, size + 2);
    v.line = std::string_view(line, size_t(close + 1 - line));
    return true;
}

// The plain value at pos of a run of lines; false for any other line (left to the general way).
inline bool ReadPlainValue(std::string_view body, size_t pos, PlainValue& v) {
    const char* const end = body.data() + body.size();
    const char* const p = body.data() + pos;
    if (pos >= body.size() || *p != '"') return false;
    const char* const quote = FindPlainNameEnd(p + 1, end);
    return quote && ReadPlainData(p, quote, end, v);
}

// e anew as a plain value.
void SetPlain(Entry& e, const PlainValue& v) {
    e.Reset();
    e.kind = v.kind;
    e.dword = v.dword;
    e.asciiName = v.name;
    e.nameIsView = true;
    e.quoted = v.quoted;
    e.textIsView = v.kind == Entry::String;
    e.lines = v.line;
}

// A name looked for among plain names read: its size and its folded bytes (capitals) as words, so that a
// name read is told by a word or two.
struct PlainName {
    size_t size = 0;
    std::string folded;
    uint64_t head = 0;  // the first eight bytes (fewer: the others zero)
    uint64_t tail = 0;  // the last eight, past eight bytes
    // No quote, backslash or line break in it: a line that starts with the name is plain up to its quote.
    bool plain = false;

    explicit PlainName(std::string f) : size(f.size()), folded(std::move(f)) {
        const char* const end = folded.data() + size;
        head = LoadFirst(folded.data(), size, end);
        if (size > 8) tail = Load8(end - 8);
        plain = folded.find_first_of(std::string_view("\"\\\n")) == std::string::npos;
    }
    // name: plain ASCII of this size, in a run of text that ends at end.
    bool Matches(const char* name, const char* end) const {
        if (UpperAscii8(LoadFirst(name, size, end)) != head) return false;
        if (size <= 8) return true;
        if (UpperAscii8(Load8(name + size - 8)) != tail) return false;
        for (size_t i = 8; i + 8 < size; i += 8)
            if (UpperAscii8(Load8(name + i)) != Load8(folded.data() + i)) return false;
        return true;
    }
    // Whether the text at p (before end) is this name in any case and its closing quote: what finding the
    // quote and then matching the name tells, in a word or two.
    bool StartsQuoted(const char* p, const char* end) const {
        if (!plain || size_t(end - p) <= size || p[size] != '"') return false;
        const uint64_t first = LoadFirst(p, size, end);
        if (first & kHigh8 || UpperAscii8(first) != head) return false;
        if (size <= 8) return true;
        const uint64_t last = Load8(p + size - 8);
        if (last & kHigh8 || UpperAscii8(last) != tail) return false;
        for (size_t i = 8; i + 8 < size; i += 8) {
            const uint64_t w = Load8(p + i);
            if (w & kHigh8 || UpperAscii8(w) != Load8(folded.data() + i)) return false;
        }
        return true;
    }
};

// The entry of the next line of a run of a section's lines from pos on, blank lines passed over; false at
// the run's end. isKey: the section is a key's (else every line is kept as it is). scratch: room for a
// name with escapes or beyond ASCII.
bool NextEntry(bool isKey, std::string_view body, size_t& pos, Entry& e, std::string& scratch) {
    // A line in a form the driver writes, the usual one, is read at once; any other the general way below,
    // which reads such a line after blank lines the same.
    if (PlainValue v; isKey && ReadPlainValue(body, pos, v)) {
        SetPlain(e, v);
        pos += v.line.size() + 1;
        return true;
    }
    // The next line of the body (lines end with '\n'); false at its end.
    auto next = [&](std::string_view& line) {
        if (pos > body.size()) return false;
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        line = body.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    do {
        if (!next(line)) return false;
    } while (line.empty() || (IsBlank(line[0]) && Trim(line).empty()));
    e.Reset();
    e.lines = line;
    std::string_view data;
    if (!isKey || !ParseValueHead(line, e, scratch, data)) {
        if (!e.Name().empty()) e.OwnName().clear();
        e.asciiName = {};
        e.nameIsView = false;
        e.kind = Entry::Raw;
        return true;
    }
    if (StartsWithNoCase(data, "hex")) {
        std::string joined;
        std::string_view part = data;
        while (true) {
            bool more = !part.empty() && part.back() == '\\';
            if (more) part.remove_suffix(1);
            joined.append(part);
            if (!more) break;
            const size_t at = pos;
            std::string_view following;
            if (!next(following)) break;
            std::string_view nextPart = Trim(following);
            if (nextPart.empty()) {  // a blank line ends the value (no section line is in a body)
                pos = at;
                break;
            }
            // The lines follow one another in the text, parted by '\n'.
            e.lines = std::string_view(e.lines.data(), size_t(following.data() + following.size() - e.lines.data()));
            part = nextPart;
        }
        ClassifyHex(joined, e);
    } else {
        ClassifyData(data, e);
    }
    return true;
}

// The entries of these runs of a section's lines, added to the section's own.
void ReadBodies(Section& s, const Runs& bodies) {
    std::string scratch;
    std::u16string nameScratch;  // a value's name read as a view, as UTF-16
    size_t lines = 0;  // a value per line: room enough, a little over where a value takes more lines
    for (const std::string_view body : bodies) lines += size_t(std::count(body.begin(), body.end(), '\n')) + 1;
    s.entries.reserve(s.entries.size() + lines);
    Entry e;
    for (const std::string_view body : bodies) {
        for (size_t pos = 0; NextEntry(s.isKey, body, pos, e, scratch);) {
            if (e.kind == Entry::Raw) {
                AddEntry(s, std::move(e));
            } else {
                AddValue(s, std::move(e), nameScratch);
            }
        }
    }
}

void ReadEntries(Section& s) {
    if (s.bodies.empty()) return;
    const Runs bodies = std::move(s.bodies);
    s.bodies.clear();
    ReadBodies(s, bodies);
}

// The document of a text decoded by DecodeFile, its line breaks made '\n'. The sections' lines are only
// cut out; their values are read when first needed.
Document Parse(std::shared_ptr<const std::string> text) {
    Document doc;
    doc.text = std::move(text);
    const std::string_view all = *doc.text;
    // Room for about every section at once (those whose line starts with the bracket).
    size_t sections = 1;
    for (const char *p = all.data(), *end = p + all.size();
         (p = static_cast<const char*>(std::memchr(p, '[', size_t(end - p)))) != nullptr; ++p) {
        if (p != all.data() && p[-1] == '\n') ++sections;
    }
    doc.sections.reserve(sections);
    doc.ReserveKeys(sections + 4);  // every section's key, and a few parents without a section of their own
    constexpr size_t kNone = size_t(-1);
    size_t owner = kNone;  // the section the text from first on belongs to
    size_t first = 0;
    // The last section whose key's path was made of ASCII, and of what: the next one's path starts alike.
    size_t lastAscii = kNone;
    std::string_view lastAsciiPath;
    // The text from first up to end goes to the owner's runs of lines.
    auto close = [&](size_t end) {
        if (owner != kNone && first < end) doc.sections[owner].bodies.push_back(all.substr(first, end - first));
    };
    // The lines before the first section: what is not the header is kept as it is.
    auto preamble = [&](size_t from, size_t to) {
        for (size_t start = from, next = from; start < to; start = next) {
            size_t end = all.find('\n', start);
            if (end == std::string_view::npos || end > to) end = to;
            next = end + 1;
            const std::string_view line = all.substr(start, end - start);
            const std::string_view t = Trim(line);
            if (!t.empty() && t != kHeader && t != kHeader4) doc.preamble.emplace_back(line);
        }
    };
    // Only a line whose first character but blanks is a bracket can be a section's: the value lines between
    // are left for the reads of the section (see ReadEntries).
    for (const char *p = all.data(), *const end = p + all.size();
         (p = static_cast<const char*>(std::memchr(p, '[', size_t(end - p)))) != nullptr; ++p) {
        size_t start = size_t(p - all.data());
        while (start > 0 && IsBlank(all[start - 1])) --start;
        if (start > 0 && all[start - 1] != '\n') continue;
        size_t lineEnd = all.find('\n', size_t(p - all.data()));
        if (lineEnd == std::string_view::npos) lineEnd = all.size();
        const size_t next = lineEnd + 1;
        p = all.data() + lineEnd - 1;  // the next bracket is looked for on the next line
        const std::string_view line = all.substr(start, lineEnd - start);
        const std::string_view t = Trim(line);
        if (!IsSectionLine(t)) continue;
        if (owner == kNone) preamble(0, start);
        close(start == 0 ? 0 : start - 1);  // without the line break before the section's line
        first = next;
        std::string_view inner = t.substr(1, t.size() - 2);
        Section s;
        s.header = line;
        std::string_view asciiPath;  // what the key's path was made of, when ASCII
        if (!inner.empty() && inner[0] != '-' && IsAscii(inner)) {
            const size_t slash = inner.find('\\');
            const std::string_view root = inner.substr(0, slash);
            if (slash != std::string_view::npos) asciiPath = inner.substr(slash + 1);
            if ((root == "HKEY_CURRENT_USER" || SameName(root, kRoot)) &&
                (slash == std::string_view::npos ||
                 MakeAsciiKeyPath(asciiPath, s.path, lastAsciiPath,
                                  lastAscii == kNone ? nullptr : &doc.sections[lastAscii].path))) {
                s.isKey = true;
            }
        } else if (inner.empty() || inner[0] != '-') {
            std::u16string path = FromUtf8(std::string(inner));
            const size_t slash = path.find(u'\\');
            // A name with a zero in it cannot be a key's: such a section is kept as it is.
            if (SameName(std::u16string_view(path).substr(0, slash), kRoot) &&
                (slash == std::u16string::npos ||
                 MakeKeyPath(std::u16string_view(path).substr(slash + 1), s.path))) {
                s.isKey = true;
            }
        }
        if (!s.isKey) {
            doc.sections.push_back(std::move(s));
            doc.Index(doc.sections.size() - 1);
            owner = doc.sections.size() - 1;
            continue;
        }
        const uint32_t hash = HashPath(s.path.folded());
        Document::Key* key = doc.FindKey(s.path.folded(), hash);
        if (key && key->section != Document::kNoSection) {
            // The same key once more: its values join the first section.
            owner = key->section;
            continue;
        }
        doc.sections.push_back(std::move(s));
        doc.Index(doc.sections.size() - 1, key, hash);
        owner = doc.sections.size() - 1;
        lastAscii = asciiPath.empty() ? kNone : owner;
        lastAsciiPath = asciiPath;
    }
    if (owner == kNone) preamble(0, all.size());
    close(all.size());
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
        out.append(e.lines).push_back('\n');
        // A value cut off after a continuation backslash would take the next line as its own: a blank line
        // ends it (and is dropped again by the next read).
        if (e.kind != Entry::Raw && TrimRight(e.lines).ends_with('\\')) out.push_back('\n');
        return;
    }
    const std::u16string name = NameOf(e);
    std::string line = name.empty() ? "@" : "\"" + Escape(ToUtf8(name)) + "\"";
    if (e.kind == Entry::Dword) {
        line += "=dword:";
        for (int shift = 24; shift >= 0; shift -= 8) line += HexByte(e.dword >> shift);
        out.append(line).push_back('\n');
        return;
    }
    std::u16string text = TextOf(e);
    if (text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string::npos) {
        out.append(line).append("=\"").append(Escape(ToUtf8(text))).append("\"\n");
        return;
    }
    // REG_SZ in hex: UTF-16LE with its terminating zero, wrapped as regedit wraps.
    line += "=hex(1):";
    text.push_back(u'\0');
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

std::string Serialize(Document& doc) {
    std::string out(kHeader);
    out += "\n\n";
    if (!doc.preamble.empty()) {
        for (auto& l : doc.preamble) out.append(l).push_back('\n');
        out.push_back('\n');
    }
    for (auto& s : doc.sections) {
        ReadEntries(s);  // written as a read gives them: a value given twice once, in the place of the first
        if (!s.header.empty()) {
            out.append(s.header);
        } else {
            std::u16string path(kRoot);
            if (s.path.depth > 0) path.append(u"\\").append(s.path.spelled(), 0, s.path.spelled().size() - 1);
            out += "[" + ToUtf8(path) + "]";
        }
        out.push_back('\n');
        for (auto& e : s.entries)
            if (!e.hidden) WriteEntry(out, e);
        out.push_back('\n');
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// The file

// One lock for every file store of the process, held by a batch from its start to its end: the calls of
// other threads wait meanwhile. Between processes a lock file beside the settings file does the same.
std::recursive_mutex& FileMutex() {
    static std::recursive_mutex m;
    return m;
}

fs::path ToPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The file a chain of symbolic links ends at, so that a replace updates the target, not the link.
fs::path FollowLinks(fs::path file) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(file, ec)) break;
        fs::path target = fs::read_symlink(file, ec);
        if (ec) break;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// A settings file and the batch under way on it. Every store and key of the same path shares one.
struct FileState {
    fs::path file;
    int depth = 0;  // nested batches
    bool failed = false;  // an inner batch was dropped: so is the outer one
    std::unique_ptr<settings_file::Lock> lock;
    fs::path target;  // where the links end
    std::shared_ptr<const std::string> bytes;  // as read; the document's text too when that is the same
    bool understood = true;
    bool dirty = false;
    Document doc;
    // Renewed whenever doc is read anew or may have changed (see SettingsStore::Revision).
    uint64_t revision = 0;
    // Outside a batch: doc is what bytes read as, and bytes what the file held at the end of the last one;
    // a file that still holds them is not parsed again.
    bool cached = false;
};

std::shared_ptr<FileState> StateOf(const fs::path& file) {
    static std::map<fs::path, std::weak_ptr<FileState>> states;
    std::lock_guard<std::recursive_mutex> lock(FileMutex());
    for (auto it = states.begin(); it != states.end();) it = it->second.expired() ? states.erase(it) : std::next(it);
    std::weak_ptr<FileState>& slot = states[file];
    std::shared_ptr<FileState> state = slot.lock();
    if (!state) {
        state = std::make_shared<FileState>();
        state->file = file;
        slot = state;
    }
    return state;
}

// Starts a batch, or one more level of it; the caller holds FileMutex. forWriting: the lock between
// processes is taken (a batch that only reads needs none, since a replace is atomic).
bool Begin(FileState& st, bool forWriting, std::string& reason) {
    if (st.depth++ > 0) return true;
    st.failed = false;
    st.dirty = false;
    st.target = FollowLinks(st.file);
    if (forWriting) {
        fs::path lockFile = st.target;
        lockFile += ".lock";
        st.lock = settings_file::AcquireLock(lockFile);
    }
    // A file that holds what the document was read from or written as is not read again.
    if (st.cached && st.bytes && settings_file::Holds(st.target, *st.bytes)) return true;
    std::string bytes;
    switch (settings_file::ReadRegularFile(st.target, bytes, reason)) {
    case settings_file::ReadResult::Failed:
        st.depth = 0;
        st.lock.reset();
        st.cached = false;
        return false;
    case settings_file::ReadResult::Missing:
        bytes.clear();
        break;
    case settings_file::ReadResult::Ok:
        break;
    }
    if (st.cached && st.bytes && bytes == *st.bytes) return true;
    st.bytes = std::make_shared<const std::string>(std::move(bytes));
    std::string text;
    bool asRead = false;
    st.understood = DecodeFile(*st.bytes, text, asRead);
    if (!st.understood) {
        st.doc = Document();
    } else {
        st.doc = Parse(asRead ? st.bytes : std::make_shared<const std::string>(NormalizeBreaks(std::move(text))));
    }
    st.cached = false;
    st.revision = NextGeneration();
    return true;
}

// Ends a level of the batch; the outermost writes what changed when apply holds.
bool End(FileState& st, bool apply, std::string& reason) {
    if (st.depth == 0) return true;
    if (!apply) st.failed = true;
    if (--st.depth > 0) return true;
    // Keys deleted and not created again, or created again with fewer values: a change after all.
    if (!st.dirty && !st.doc.graveyard.empty()) st.dirty = true;
    for (auto& s : st.doc.sections) {
        if (s.revived && s.revive != s.entries.size()) st.dirty = true;
    }
    bool ok = true;
    if (st.failed || !st.dirty) {
        // nothing to save
    } else if (!st.understood) {
        reason = "the settings file \"" + st.target.string() +
                 "\" is in a form this driver does not read: it is left as it is and the changes are not saved";
        ok = false;
    } else if (std::string bytes = Serialize(st.doc); !st.bytes || bytes != *st.bytes) {
        // Changes that came back to what the file holds (a key deleted and written anew) need no write.
        ok = settings_file::MayWrite(st.target, reason) && settings_file::ReplaceContent(st.target, bytes, reason);
        if (ok) st.bytes = std::make_shared<const std::string>(std::move(bytes));
    }
    // What stayed deleted goes for good, so that the document is what was written.
    st.doc.graveyard.clear();
    for (auto& s : st.doc.sections) {
        if (!s.revived) continue;
        s.revived = false;
        s.revive = kNotRevived;
        s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(), [](const Entry& e) { return e.hidden; }),
                        s.entries.end());
        s.valueAt.clear();
    }
    st.cached = ok && !st.failed;
    if (!st.cached) {
        st.doc = Document();
        st.bytes.reset();
    }
    st.lock.reset();
    return ok;
}

enum class Change { Failed, None, Changed };

// Whether deleting the key (comps, folded) and writing it anew with these subkeys, as the default
// ReplaceTree does, would leave the document as it is: the key's sections stand where that would put
// them, in its spelling, in the same order, each with exactly the same values in the same order and
// spelling. Anything else (and a batch that deleted keys already) is left to the long way.
bool HoldsTree(Document& doc, const KeyPath& path, const std::vector<SettingsSubkey>& subkeys) {
    if (!doc.graveyard.empty() || path.depth == 0) return false;
    const size_t depth = path.depth;
    const std::u16string_view folded = path.folded();
    const std::u16string_view parent = FirstComponents(folded, depth - 1);
    // The spelling a key created anew would take: its parents' from the first other section below each,
    // its own as given.
    std::vector<std::u16string_view> spelling(depth);
    size_t first = doc.sections.size(), count = 0, lastBeside = doc.sections.size();
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const Section& s = doc.sections[i];
        if (s.revived) return false;
        if (IsBelow(s, folded)) {
            if (count == 0) first = i;
            if (i != first + count) return false;  // not in one run
            ++count;
            continue;
        }
        if (IsBelow(s, parent)) lastBeside = i;
        if (!s.isKey) continue;
        const std::u16string_view other = s.path.folded();
        for (size_t k = 0, from = 0; k + 1 < depth && from < other.size(); ++k) {
            const size_t to = other.find(u'\\', from);
            if (to != folded.find(u'\\', from) || other.compare(from, to - from, folded.substr(from, to - from)) != 0)
                break;
            if (spelling[k].empty()) spelling[k] = s.path.spelled().substr(from, to - from);
            from = to + 1;
        }
    }
    if (count != subkeys.size() + 1) return false;
    // Placed after the last other section below the parent, which must be there (as must every parent).
    if (lastBeside == doc.sections.size() || first != lastBeside + 1) return false;
    for (size_t k = 0; k + 1 < depth; ++k) {
        const Document::Key* parentKey = doc.FindKey(FirstComponents(folded, k + 1));
        if (!parentKey || parentKey->section == Document::kNoSection || spelling[k].empty())
            return false;
    }
    std::u16string spelled;  // the key's path as a key created anew spells it
    for (size_t k = 0; k + 1 < depth; ++k) spelled.append(spelling[k]).push_back(u'\\');
    spelled.append(ComponentAt(path.spelled(), FirstComponents(path.spelled(), depth - 1).size())).push_back(u'\\');
    auto spelledAsNew = [&](const Section& s) { return StartsWithUnits(s.path.spelled(), spelled); };
    Section& key = doc.sections[first];
    ReadEntries(key);
    if (key.path.depth != depth || !key.entries.empty() || !spelledAsNew(key)) return false;
    for (size_t n = 0; n < subkeys.size(); ++n) {
        const SettingsSubkey& sub = subkeys[n];
        Section& s = doc.sections[first + 1 + n];
        ReadEntries(s);
        if (s.path.depth != depth + 1 || !spelledAsNew(s) || ComponentAt(s.path.spelled(), spelled.size()) != sub.name ||
            s.entries.size() != sub.values.size())
            return false;
        for (size_t v = 0; v < sub.values.size(); ++v) {
            const Entry& e = s.entries[v];
            const SettingValue& want = sub.values[v];
            if (e.hidden || !HasName(e, want.name)) return false;
            if (want.isText ? (e.kind != Entry::String || !HasText(e, want.text))
                            : (e.kind != Entry::Dword || e.dword != want.dword))
                return false;
        }
    }
    return true;
}

// Reads the document, inside the batch under way or on its own, and lets f read or change it; a change
// outside a batch is written at once. False when the file cannot be read, the change fails or is not saved.
template <class F>
bool WithDocument(FileState& st, bool forWriting, F&& f) {
    std::lock_guard<std::recursive_mutex> lock(FileMutex());
    std::string reason;
    if (!Begin(st, forWriting || st.depth > 0, reason)) return false;
    const Change c = f(st.doc);
    if (forWriting) st.revision = NextGeneration();
    if (c == Change::Changed) st.dirty = true;
    if (c == Change::Failed) {
        // A refused change inside a batch leaves the rest of the batch as it is.
        if (st.depth > 1) {
            --st.depth;
            return false;
        }
        End(st, false, reason);
        return false;
    }
    return End(st, true, reason);
}

// ---------------------------------------------------------------------------------------------------------
// The store

class FileSettingsKey : public SettingsKey {
public:
    FileSettingsKey(std::shared_ptr<FileState> state, KeyPath path) : state_(std::move(state)), path_(std::move(path)) {}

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
        value = std::move(e.OwnText());  // decoded by Find
        return ReadStatus::Ok;
    }

    bool WriteDword(const std::u16string& name, uint32_t value) override {
        return Write(name, [&](Entry& e) {
            if (e.kind == Entry::Dword && e.dword == value) return false;
            e.kind = Entry::Dword;
            e.dword = value;
            SetText(e, {});
            return true;
        });
    }

    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        return Write(name, [&](Entry& e) {
            if (e.kind == Entry::String && HasText(e, value)) return false;
            e.kind = Entry::String;
            SetText(e, value);
            e.dword = 0;
            return true;
        });
    }

    std::vector<std::u16string> SubkeyNames() override {
        std::vector<std::pair<std::u16string, std::u16string>> names;  // (folded, spelling)
        WithDocument(*state_, false, [&](Document& doc) {
            std::unordered_set<std::u16string> seen;
            const size_t from = path_.folded().size();
            for (auto& s : doc.sections) {
                if (s.path.depth <= path_.depth || !IsBelow(s, path_.folded())) continue;
                const std::u16string_view f = ComponentAt(s.path.folded(), from);
                if (seen.emplace(f).second) names.emplace_back(f, ComponentAt(s.path.spelled(), from));
            }
            return Change::None;
        });
        std::sort(names.begin(), names.end());
        std::vector<std::u16string> out;
        out.reserve(names.size());
        for (auto& n : names) out.push_back(std::move(n.second));
        return out;
    }

private:
    // Whether the key is in the document, with its section (nullptr when it has none of its own yet).
    bool Locate(Document& doc, Section*& section) {
        if (&doc != cachedDoc_ || doc.generation != cachedGeneration_) {
            if (!KeyExists(doc, path_.folded())) return false;
            cachedDoc_ = &doc;
            cachedGeneration_ = doc.generation;
            cachedSection_ = FindSection(doc, path_.folded());
        }
        section = cachedSection_;
        return true;
    }

    // Ok with a copy of the value's entry; Missing; Failed when the file cannot be read or the key is gone.
    ReadStatus Find(const std::u16string& name, Entry& out) {
        ReadStatus status = ReadStatus::Failed;
        WithDocument(*state_, false, [&](Document& doc) {
            Section* section = nullptr;
            if (!Locate(doc, section)) return Change::None;
            const Entry* e = FindName(section, name);
            status = e ? ReadStatus::Ok : ReadStatus::Missing;
            if (e) {
                out.kind = e->kind;
                out.dword = e->dword;
                if (e->kind == Entry::String) out.OwnText() = TextOf(*e);
            }
            return Change::None;
        });
        return status;
    }

    // set(entry) stores the value in the entry; false when the entry holds it already.
    template <class F>
    bool Write(const std::u16string& name, F&& set) {
        if (!IsWritableName(name)) return false;
        return WithDocument(*state_, true, [&](Document& doc) {
            Section* found = nullptr;
            if (!Locate(doc, found)) return Change::Failed;
            bool fresh = false;
            Section& s = found ? *found : CreateSections(doc, path_, fresh);
            bool changed = fresh;
            if (s.revive != kNotRevived) {
                // A key written anew after its deletion: the same value in the same place as before is no change.
                Entry* old = s.revive < s.entries.size() ? &s.entries[s.revive] : nullptr;
                if (old && old->hidden && old->kind != Entry::Raw && HasName(*old, name)) {
                    old->hidden = false;
                    if (!s.valueAt.empty()) s.valueAt.emplace(Fold(NameOf(*old)), s.revive);
                    ++s.revive;
                    if (!set(*old)) return changed ? Change::Changed : Change::None;
                    old->lines = {};
                    return Change::Changed;
                }
                s.revive = kNotRevived;  // what follows is new: the rest of the old entries stays deleted
                changed = true;
            }
            if (Entry* e = FindName(&s, name)) {
                if (!set(*e)) return changed ? Change::Changed : Change::None;  // holds the value already
                e->lines = {};  // written anew, in the spelling first stored
                return Change::Changed;
            }
            Entry e;
            SetName(e, name);
            set(e);
            AddEntry(s, std::move(e));
            return Change::Changed;
        });
    }

    std::shared_ptr<FileState> state_;
    KeyPath path_;
    const Document* cachedDoc_ = nullptr;
    uint64_t cachedGeneration_ = 0;
    Section* cachedSection_ = nullptr;
};

class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(fs::path file) : file_(std::move(file)) {}
    explicit FileSettingsStore(std::string (*path)()) : path_(path) {}

    std::unique_ptr<SettingsKey> Open(const std::u16string& path, bool create) override {
        KeyPath key;
        if (!MakeKeyPath(path, key)) return nullptr;
        std::lock_guard<std::recursive_mutex> lock(FileMutex());
        std::shared_ptr<FileState> state = State();
        bool ok = WithDocument(*state, create, [&](Document& doc) {
            if (KeyExists(doc, key.folded())) return Change::None;
            if (!create) return Change::Failed;
            bool fresh = false;
            CreateSections(doc, key, fresh);
            return fresh ? Change::Changed : Change::None;
        });
        if (!ok) return nullptr;
        return std::make_unique<FileSettingsKey>(std::move(state), std::move(key));
    }

    bool DeleteTree(const std::u16string& path) override {
        KeyPath key;
        if (!MakeKeyPath(path, key)) return true;  // no key can have such a name
        if (key.depth == 0) return false;          // the root is not deleted
        const std::u16string_view folded = key.folded();
        std::lock_guard<std::recursive_mutex> lock(FileMutex());
        return WithDocument(*State(), true, [&](Document& doc) {
            // The sections go to the graveyard, where a key created again finds its old values (see Write).
            // A key that came back from it once in this batch is gone for good: a real change.
            if (std::none_of(doc.sections.begin(), doc.sections.end(),
                             [&](const Section& s) { return IsBelow(s, folded); }))
                return Change::None;
            Change c = Change::None;
            std::vector<Section> kept;
            kept.reserve(doc.sections.size());
            for (auto& s : doc.sections) {
                if (!IsBelow(s, folded)) {
                    kept.push_back(std::move(s));
                    continue;
                }
                std::u16string joined(s.path.folded());
                if (s.revived || doc.graveyard.count(joined)) c = Change::Changed;
                doc.graveyard.emplace(std::move(joined), std::move(s));
            }
            doc.sections = std::move(kept);
            doc.Reindex();
            // Deleted and not created again, or created otherwise: End finds it out.
            return c;
        });
    }

    // What Open, SubkeyNames, and an Open and the reads per subkey give, in one look at the document.
    bool ForEachSubkey(const std::u16string& path, const std::vector<SettingRead>& wanted,
                       const std::function<void(const SubkeyRead&)>& each) override {
        KeyPath key;
        if (!MakeKeyPath(path, key)) return false;
        const std::u16string_view joined = key.folded();
        std::lock_guard<std::recursive_mutex> lock(FileMutex());
        bool found = false;
        WithDocument(*State(), false, [&](Document& doc) {
            if (!KeyExists(doc, joined)) return Change::None;
            found = true;
            // The sections below the key in the registry's order of their subkeys, the first of each subkey.
            const size_t at = key.depth, from = joined.size();
            // Each with the folded name of its subkey, cut out once for the sort.
            std::vector<std::pair<std::u16string_view, Section*>> named;
            for (Section& s : doc.sections) {
                if (s.path.depth > at && IsBelow(s, joined)) named.emplace_back(ComponentAt(s.path.folded(), from), &s);
            }
            std::stable_sort(named.begin(), named.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            named.erase(std::unique(named.begin(), named.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        named.end());
            SubkeyRead subkey;  // one for all, so that its values keep their room
            subkey.count = named.size();
            // A section not read into entries yet stays so: its lines are read for the wanted values only,
            // the last line of each name holding it (as a read into entries keeps it), or, when the
            // wanted names are not all different, into this section, which keeps its room for the next.
            Section lines;
            lines.isKey = true;
            bool distinct = true;
            for (size_t a = 0; a < wanted.size(); ++a)
                for (size_t b = a + 1; b < wanted.size(); ++b) distinct &= !SameName(wanted[a].name, wanted[b].name);
            // Per wanted value, the last line of its name: a plain one as read at once, any other as an entry.
            enum class Found : uint8_t { None, Plain, Entry };
            std::vector<Found> found(wanted.size());
            std::vector<PlainValue> plain(wanted.size());
            std::vector<Entry> latest(wanted.size());
            // The wanted names a plain name can be (those of ASCII), by their length: a plain name read is
            // compared with those of its length only.
            std::vector<std::optional<PlainName>> plainNames(wanted.size());
            std::vector<std::vector<size_t>> ofLength;
            for (size_t k = 0; k < wanted.size(); ++k) {
                std::optional<std::string> f = FoldedAscii(wanted[k].name);
                if (!f) continue;
                if (ofLength.size() <= f->size()) ofLength.resize(f->size() + 1);
                ofLength[f->size()].push_back(k);
                plainNames[k].emplace(std::move(*f));
            }
            constexpr size_t kNoValue = size_t(-1);
            // The wanted value a plain line of value k was followed by last (at k + 1; at 0, the one a run
            // started with): values mostly stand in the same order in every subkey.
            std::vector<size_t> nextOf(wanted.size() + 1, kNoValue);
            // The wanted value a plain name (in a run of text that ends at end) is of, or none.
            auto wantedOfPlain = [&](std::string_view name, const char* end) {
                if (name.size() < ofLength.size()) {
                    for (const size_t k : ofLength[name.size()])
                        if (plainNames[k]->Matches(name.data(), end)) return k;
                }
                return kNoValue;
            };
            auto wantedOf = [&](const Entry& e) {
                if (e.nameIsView) return wantedOfPlain(e.asciiName, e.asciiName.data() + e.asciiName.size());
                for (size_t k = 0; k < wanted.size(); ++k)
                    if (SameName(e, wanted[k].name)) return k;
                return kNoValue;
            };
            std::string scratch;
            Entry read;
            for (const auto& [name, first] : named) {
                subkey.name = ComponentAt(first->path.spelled(), from);
                subkey.opened = true;
                // The subkey's own section, when it comes first, else none or one further on.
                Section* section =
                    first->path.depth == at + 1 ? first : FindSection(doc, std::u16string(joined).append(name).append(1, u'\\'));
                // A section read again (a document kept for the next batch) is read into entries for good.
                if (section && !section->bodies.empty() && section->readOnce) ReadEntries(*section);
                const bool fromLines = section && !section->bodies.empty() && distinct;
                if (fromLines) {
                    section->readOnce = true;
                    std::fill(found.begin(), found.end(), Found::None);
                    for (const std::string_view body : section->bodies) {
                        const char* const end = body.data() + body.size();
                        size_t last = 0;  // in nextOf: the run's start
                        for (size_t pos = 0;;) {
                            // A plain line, the usual one, straight into its value, its name tried first as
                            // the one that came next last time; any other line the general way.
                            const char* const line = body.data() + pos;
                            if (pos < body.size() && *line == '"') {
                                PlainValue v;
                                size_t k = nextOf[last];
                                if (k != kNoValue && plainNames[k]->StartsQuoted(line + 1, end)) {
                                    if (!ReadPlainData(line, line + 1 + plainNames[k]->size, end, v)) k = kNoValue;
                                } else if (const char* quote = FindPlainNameEnd(line + 1, end);
                                           quote && ReadPlainData(line, quote, end, v)) {
                                    k = wantedOfPlain(v.name, end);
                                } else {
                                    k = kNoValue;
                                    v.kind = Entry::Raw;
                                }
                                if (v.kind != Entry::Raw) {
                                    pos += v.line.size() + 1;
                                    if (k != kNoValue) {
                                        plain[k] = v;
                                        found[k] = Found::Plain;
                                        nextOf[last] = k;
                                        last = k + 1;
                                    }
                                    continue;
                                }
                            }
                            if (!NextEntry(true, body, pos, read, scratch)) break;
                            if (read.kind == Entry::Raw) continue;
                            if (const size_t k = wantedOf(read); k != kNoValue) {
                                latest[k] = std::move(read);
                                found[k] = Found::Entry;
                            }
                        }
                    }
                } else if (section && !section->bodies.empty()) {
                    lines.entries.clear();
                    lines.valueAt.clear();
                    ReadBodies(lines, section->bodies);
                    section = &lines;
                }
                if (subkey.values.empty()) {
                    subkey.values = wanted;
                } else {
                    for (size_t k = 0; k < wanted.size(); ++k) {  // what the read below changes, as wanted has it
                        SettingRead& v = subkey.values[k];
                        v.status = wanted[k].status;
                        v.dword = wanted[k].dword;
                        if (!v.text.empty() || !wanted[k].text.empty()) v.text = wanted[k].text;
                    }
                }
                // A small section is searched on from the value found last, round to its start: values read
                // in about the order they are stored are found at once (a name is on one value only).
                size_t next = 0;
                for (SettingRead& v : subkey.values) {
                    const Entry* e = nullptr;
                    const PlainValue* pv = nullptr;
                    if (fromLines) {
                        const size_t k = size_t(&v - subkey.values.data());
                        if (found[k] == Found::Plain) pv = &plain[k];
                        if (found[k] == Found::Entry) e = &latest[k];
                    } else if (section && section->entries.size() <= kIndexedSection) {
                        const size_t n = section->entries.size();
                        for (size_t k = 0; k < n && !e; ++k) {
                            const Entry& candidate = section->entries[(next + k) % n];
                            if (candidate.IsValue() && SameName(candidate, v.name)) e = &candidate;
                        }
                    } else {
                        e = FindName(section, v.name);
                    }
                    if (e && !fromLines) next = size_t(e - section->entries.data()) + 1;
                    const Entry::Kind kind = pv ? pv->kind : e ? e->kind : Entry::Raw;
                    v.status = !pv && !e                                       ? ReadStatus::Missing
                               : kind != (v.isText ? Entry::String : Entry::Dword) ? ReadStatus::WrongType
                                                                                  : ReadStatus::Ok;
                    if (v.status == ReadStatus::Ok) {
                        if (v.isText) {
                            pv ? DecodeQuotedText(pv->quoted, v.text) : DecodeText(*e, v.text);
                        } else {
                            v.dword = pv ? pv->dword : e->dword;
                        }
                    }
                    if (v.stopsUnlessOk && v.status != ReadStatus::Ok) break;
                }
                each(subkey);
            }
            return Change::None;
        });
        return found;
    }

    bool ReplaceTree(const std::u16string& path, const std::vector<SettingsSubkey>& subkeys) override {
        // In a batch only, where the long way brings back what it deleted; alone, each step is written.
        KeyPath key;
        if (batch_ && MakeKeyPath(path, key) && key.depth > 0) {
            std::lock_guard<std::recursive_mutex> lock(FileMutex());
            bool same = false;
            WithDocument(*State(), false, [&](Document& doc) {
                same = HoldsTree(doc, key, subkeys);
                return Change::None;
            });
            if (same) return true;
        }
        return SettingsStore::ReplaceTree(path, subkeys);
    }

    bool BeginBatch(std::string& reason) override {
        FileMutex().lock();  // held until the batch ends
        if (!batch_) batch_ = State();
        if (Begin(*batch_, true, reason)) return true;
        if (batch_->depth == 0) batch_.reset();
        FileMutex().unlock();
        return false;
    }

    uint64_t Revision() override {
        std::lock_guard<std::recursive_mutex> lock(FileMutex());
        return batch_ ? batch_->revision : 0;
    }

    bool EndBatch(bool apply, std::string& reason) override {
        std::lock_guard<std::recursive_mutex> lock(FileMutex());
        if (!batch_) return true;
        bool ok = End(*batch_, apply, reason);
        if (batch_->depth == 0) batch_.reset();
        FileMutex().unlock();  // the batch's own hold
        return ok;
    }

private:
    // The file of the batch under way, else the file the path names now.
    std::shared_ptr<FileState> State() {
        if (batch_) return batch_;
        fs::path file = path_ ? ToPath(path_()) : file_;
        if (!state_ || state_->file != file) state_ = StateOf(file);
        return state_;
    }

    fs::path file_;
    std::string (*path_)() = nullptr;
    std::shared_ptr<FileState> batch_;  // only touched under FileMutex
    std::shared_ptr<FileState> state_;  // the last one used, kept for what it read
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

std::unique_ptr<SettingsStore> CreateFileSettingsStore(std::string (*path)()) {
    return std::make_unique<FileSettingsStore>(path);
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
