/*
 * Reads and rewrites ini files by parsing the whole file into sections of lines on every call;
 * nothing is cached, so each lookup sees the file as it is on disk at that moment. Parse builds
 * the list, Find and FindKey search it, and the lookups hand out copies of the text. A write
 * parses too, changes the list in memory, joins all the lines again and passes the result to
 * AtomicFileWriter. The pointers Find and FindKey return lead into the parsed vector, so they hold
 * only while it lives and keeps its size.
 */
#include "private_profile.h"

#include "atomic_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// A line without a key (comment, blank or other text) is skipped by lookups, but its text still
// goes back to the file.
struct Line {
    std::string text;               // the line as read (written back unchanged)
    std::optional<std::string> key; // for "key=value" lines
    std::string value;
};

struct Section {
    std::string name;   // "" for the lines before the first section
    std::string header; // the "[name]" line as read
    std::vector<Line> lines;
};

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The list starts with one unnamed section, so back() is valid before any header is met, and a
// file that cannot be opened yields just that section.
std::vector<Section> Parse(const std::string& file) {
    std::vector<Section> sections(1);
    std::ifstream in(file, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) {
        // getline removes only the line feed. With the carriage return dropped here as well, a
        // CRLF file comes out with plain LF endings after a write.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string t = Trim(raw);
        if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
            Section s;
            // The name ends at the first ']': "[ab] x" gives find 3, so substr(1, 2) is "ab",
            // while the header keeps the whole line.
            s.name = Trim(t.substr(1, t.find(']') - 1));
            s.header = raw;
            sections.push_back(std::move(s));
            continue;
        }
        Line line{raw, std::nullopt, ""};
        const auto eq = t.find('=');
        // A found '=' means t is not empty, so t[0] can be read. The split is at the first '=': "a
        // = b=c" gives key "a" and value "b=c".
        if (eq != std::string::npos && t[0] != ';' && t[0] != '#') {
            line.key = Trim(t.substr(0, eq));
            line.value = Trim(t.substr(eq + 1));
        }
        sections.back().lines.push_back(std::move(line));
    }
    return sections;
}

Section* Find(std::vector<Section>& sections, const std::string& name) {
    // Index 0 holds the lines before the first header and is not a named section, so the search
    // begins at 1. Of two sections with the same name, the first wins.
    for (std::size_t i = 1; i < sections.size(); ++i)
        if (SameName(sections[i].name, name)) return &sections[i];
    return nullptr;
}

const Line* FindKey(const Section& s, const std::string& key) {
    for (const Line& l : s.lines)
        if (l.key && SameName(*l.key, key)) return &l;
    return nullptr;
}

} // namespace

namespace qlm {

std::string GetProfileText(const std::string& section, const std::string& key,
                           const std::string& def, const std::string& file) {
    auto sections = Parse(file);
    const Section* s = Find(sections, section);
    const Line* l = s ? FindKey(*s, key) : nullptr;
    return l ? l->value : def;
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& section,
                                                                   const std::string& file) {
    std::vector<std::pair<std::string, std::string>> out;
    auto sections = Parse(file);
    if (const Section* s = Find(sections, section))
        for (const Line& l : s->lines)
            if (l.key) out.emplace_back(*l.key, l.value);
    return out;
}

std::vector<std::string> GetProfileSectionNames(const std::string& file) {
    std::vector<std::string> out;
    auto sections = Parse(file);
    for (std::size_t i = 1; i < sections.size(); ++i) out.push_back(sections[i].name);
    return out;
}

} // namespace qlm

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                              DWORD size, const char* file) {
    if (!buffer || size == 0) return 0;
    const std::string value = section && key && file
                                  ? qlm::GetProfileText(section, key, def ? def : "", file)
                                  : std::string(def ? def : "");
    // One byte is kept for the terminator: "hello" with size 4 copies "hel" and returns 3.
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return DWORD(n);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key || !file) return UINT(def);
    const std::string value = qlm::GetProfileText(section, key, "", file);
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "12px" gives 12; "px" leaves end at
    // the start and gives def, as does an empty value.
    return value.empty() || end == value.c_str() ? UINT(def) : UINT(v);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (!section || !file) return FALSE;
    auto sections = Parse(file);
    Section* s = Find(sections, section);
    if (!key) {
        // The pointer minus data() is the index of the section, which erase needs as an iterator.
        // Its comments go with it.
        if (s) sections.erase(sections.begin() + (s - sections.data()));
    } else {
        if (!s && value) {
            Section added;
            added.name = section;
            added.header = std::string("[") + section + "]";
            sections.push_back(std::move(added));
            // push_back may move the vector's storage, so the pointer is taken afresh after it.
            s = &sections.back();
        }
        if (s) {
            auto it = std::find_if(s->lines.begin(), s->lines.end(),
                                   [&](const Line& l) { return l.key && SameName(*l.key, key); });
            if (!value) {
                if (it != s->lines.end()) s->lines.erase(it);
            } else if (it != s->lines.end()) {
                it->value = value;
                // The key keeps the file's spelling but not its spacing: "Size = 3" set to 4 under
                // the name "size" becomes "Size=4".
                it->text = *it->key + "=" + value;
            } else {
                // After the section's last key, before trailing blank lines.
                auto at = s->lines.end();
                while (at != s->lines.begin() && Trim(std::prev(at)->text).empty()) --at;
                s->lines.insert(at, Line{std::string(key) + "=" + value, std::string(key), value});
            }
        }
    }
    std::string out;
    for (const Section& sec : sections) {
        // The first section has no header line, and is told apart by its address rather than by an
        // empty name.
        if (&sec != &sections.front()) out += sec.header + "\n";
        for (const Line& l : sec.lines) out += l.text + "\n";
    }
    qlm::AtomicFileWriter writer;
    return writer.Open(file) && writer.Write(out.data(), out.size()) && writer.Commit() ? TRUE
                                                                                        : FALSE;
}
