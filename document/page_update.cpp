#include "page_update.h"

#include "atomic_file_writer.h"
#include "page_markers.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace qlm {

namespace {

// A marker line is known by its text up to the product name, so pages of
// other versions of the product are recognised too.
const std::string kTableStartPrefix = MarkerPrefix(kTableStartMarker);
const std::string kTableEndPrefix = MarkerPrefix(kTableEndMarker);
const std::string kScriptStartPrefix = MarkerPrefix(kScriptStartMarker);
const std::string kScriptEndPrefix = MarkerPrefix(kScriptEndMarker);
const std::string kSoundStartPrefix = MarkerPrefix(kAudioStartMarker);
const std::string kSoundEndPrefix = MarkerPrefix(kAudioEndMarker);
constexpr std::string_view kVariablesStart = kVariablesStartMarker;
constexpr std::string_view kVariablesEnd = kVariablesEndMarker;
constexpr std::string_view kBgsoundLine = kBgSoundLine;
constexpr std::string_view kBgsoundScript = kBgSoundScript;
constexpr std::string_view kKeyLead = "Key=";
constexpr std::string_view kHeadEnd = "</HEAD>";
constexpr std::string_view kBodyEnd = "</BODY>";
constexpr std::string_view kCrLf = "\r\n";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The key of a marker line: what follows "Key=" up to the line's last
// character (the ">" or "/" that ends the marker).
std::string_view KeyOfMarkerLine(std::string_view line, std::string_view prefix) {
    if (line.empty())
        return {};
    line.remove_suffix(1);
    const size_t at = line.find(prefix);
    if (at == std::string_view::npos)
        return {};
    const size_t key = line.find(kKeyLead, at + prefix.size());
    if (key == std::string_view::npos)
        return {};
    return line.substr(key + kKeyLead.size());
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Only ASCII letters are folded, so no byte of a multi-byte character moves.
size_t FindNoCase(std::string_view text, std::string_view upperPart) {
    if (text.size() < upperPart.size())
        return std::string_view::npos;
    for (size_t i = 0; i + upperPart.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < upperPart.size() && UpperAscii(text[i + j]) == upperPart[j])
            ++j;
        if (j == upperPart.size())
            return i;
    }
    return std::string_view::npos;
}

void UpperCaseTags(std::string& line) {
    for (std::string_view tag : {kHeadEnd, kBodyEnd}) {
        const size_t at = FindNoCase(line, tag);
        if (at != std::string_view::npos)
            line.replace(at, tag.size(), tag);
    }
}

// Lines without their line breaks: LF or CRLF.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}
    bool Next(std::string* line) {
        if (m_pos >= m_text.size())
            return false;
        size_t end = m_text.find('\n', m_pos);
        const size_t next = end == std::string_view::npos ? m_text.size() : end + 1;
        if (end == std::string_view::npos)
            end = m_text.size();
        if (end > m_pos && m_text[end - 1] == '\r')
            --end;
        line->assign(m_text.substr(m_pos, end - m_pos));
        m_pos = next;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

void AppendLine(std::string& out, std::string_view line) {
    out.append(line);
    out.append(kCrLf);
}

// The new block without its script part (all before its table start marker).
void CutScriptPart(std::string& block) {
    const size_t table = block.find(kTableStartPrefix);
    if (table != std::string::npos && table > 0)
        block.erase(0, table);
}

// The sound list of the new block: from its start marker through the "/"
// that ends its end marker, then CRLF; empty when it has none.
std::string NewSoundBlock(std::string_view block) {
    const size_t start = block.find(kSoundStartPrefix);
    if (start == std::string_view::npos)
        return {};
    const size_t end = block.find(kSoundEndPrefix, start);
    if (end == std::string_view::npos)
        return {};
    const size_t slash = block.find('/', end + kSoundEndPrefix.size());
    if (slash == std::string_view::npos)
        return {};
    return std::string(block.substr(start, slash + 1 - start)) + std::string(kCrLf);
}

// The key as the new block writes it into its table start marker, which is
// how it reads in a page written in the same character set.
std::string BlockKey(std::string_view block, std::string_view tableKey) {
    const size_t start = block.find(kTableStartPrefix);
    if (start == std::string_view::npos)
        return std::string(tableKey);
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos)
        end = block.size();
    if (end > start && block[end - 1] == '\r')
        --end;
    const std::string_view key =
        KeyOfMarkerLine(block.substr(start, end - start), kTableStartPrefix);
    return key.empty() ? std::string(tableKey) : std::string(key);
}

// Reads past the line that holds endPrefix (the first line may hold it after
// `from`), appending the lines read when keep is set. False when the page
// ends first.
bool SkipThrough(LineReader& lines, const std::string& first, size_t from,
                 std::string_view endPrefix, bool keep, std::string& out) {
    if (keep)
        AppendLine(out, first);
    if (first.find(endPrefix, from) != std::string::npos)
        return true;
    std::string line;
    while (lines.Next(&line)) {
        if (keep)
            AppendLine(out, line);
        if (Contains(line, endPrefix))
            return true;
    }
    return false;
}

void EraseAll(std::string& text, std::string_view part, bool* found) {
    size_t at;
    while ((at = text.find(part)) != std::string::npos) {
        text.erase(at, part.size());
        *found = true;
    }
}

} // namespace

PageUpdateResult UpdatePageText(std::string_view page, std::string_view newBlock,
                                std::string_view tableKey, bool hasRolloverAudio) {
    PageUpdateResult result;
    const auto fail = [&result] {
        result.error = kPageMarkersMissingMessage;
        result.page.clear();
        result.askInsert = false;
        return result;
    };

    std::string block(newBlock);
    const std::string key = BlockKey(newBlock, tableKey);
    const std::string soundBlock = NewSoundBlock(newBlock);
    std::string out;
    out.reserve(page.size() + newBlock.size() + 256);

    bool tableMet = false, tableReplaced = false, blockInserted = false, soundInserted = false;
    size_t tablePos = 0, tableLen = 0;

    LineReader lines(page);
    std::string line;
    while (lines.Next(&line)) {
        UpperCaseTags(line);

        const size_t script = line.find(kScriptStartPrefix);
        if (script != std::string::npos) {
            // Without new sounds the page keeps its own script.
            const bool keep = soundBlock.empty();
            if (keep && Contains(block, kScriptStartPrefix))
                CutScriptPart(block);
            if (!SkipThrough(lines, line, script + kScriptStartPrefix.size(), kScriptEndPrefix,
                             keep, out))
                return fail();
            continue;
        }

        const size_t sound = line.find(kSoundStartPrefix);
        if (sound != std::string::npos) {
            CutScriptPart(block);
            if (!soundBlock.empty()) {
                if (!soundInserted) {
                    out += soundBlock;
                    soundInserted = true;
                }
                if (KeyOfMarkerLine(line, kSoundStartPrefix) == key) {
                    // An open sound list would swallow the rest of the page.
                    if (!SkipThrough(lines, line, sound + kSoundStartPrefix.size(), kSoundEndPrefix,
                                     false, out))
                        return fail();
                    continue;
                }
            }
        }

        const size_t table = line.find(kTableStartPrefix);
        if (table != std::string::npos) {
            tableMet = true;
            if (!blockInserted) {
                const size_t start = out.size();
                out += block;
                const size_t cut = block.find(kTableStartPrefix);
                if (cut != std::string::npos && cut > 0)
                    block.erase(0, cut);
                tablePos = start + (cut == std::string::npos ? 0 : cut);
                tableLen = block.size();
                blockInserted = true;
            }
            if (KeyOfMarkerLine(line, kTableStartPrefix) == key) {
                tableReplaced = true;
                // Inserted earlier before another document's table: it moves here.
                if (tablePos + tableLen != out.size()) {
                    const std::string part = out.substr(tablePos, tableLen);
                    out.erase(tablePos, tableLen);
                    tablePos = out.size();
                    out += part;
                }
                // An open table would swallow the rest of the page.
                if (!SkipThrough(lines, line, table + kTableStartPrefix.size(), kTableEndPrefix,
                                 false, out))
                    return fail();
                continue;
            }
        }

        AppendLine(out, line);
    }

    // Only the first variables block stays.
    for (;;) {
        const size_t first = out.find(kVariablesStart);
        if (first == std::string::npos)
            break;
        const size_t second = out.find(kVariablesStart, first + kVariablesStart.size());
        if (second == std::string::npos)
            break;
        const size_t end = out.find(kVariablesEnd, second + kVariablesStart.size());
        if (end == std::string::npos)
            break;
        out.erase(second, end + kVariablesEnd.size() - second);
    }

    bool sounds = false;
    EraseAll(out, kBgsoundScript, &sounds);
    if (hasRolloverAudio)
        sounds = true;

    const size_t head = out.find(kHeadEnd);
    if (head == std::string::npos)
        return fail();
    if (sounds && !Contains(out, kBgsoundLine))
        out.insert(head, std::string(kBgsoundLine) + std::string(kCrLf));

    if (!tableMet) {
        const size_t body = out.find(kBodyEnd);
        if (body == std::string::npos)
            return fail();
        out.insert(body, block);
        result.askInsert = true;
    } else if (!tableReplaced) {
        result.askInsert = true;
    }
    result.page = std::move(out);
    return result;
}

BOOL WritePageFile(const std::string& path, std::string_view bytes) {
    // A page reached through a link is replaced where it really lies, so the
    // link keeps naming the updated page.
    AtomicFileWriter writer;
    if (!writer.Open(RealFilePath(path)))
        return FALSE;
    if (!writer.Write(bytes.data(), bytes.size()))
        return FALSE;
    return writer.Commit() ? TRUE : FALSE;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    bytes->clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes->append(buffer, got);
    return std::ferror(file.get()) == 0;
}

} // namespace

PageFileUpdate UpdatePageFile(const std::string& path, std::string_view newBlock,
                              std::string_view tableKey, bool hasRolloverAudio,
                              const std::function<bool()>& confirmInsert) {
    PageFileUpdate update;
    std::string page;
    if (!ReadWholeFile(path, &page))
        return update;
    PageUpdateResult result = UpdatePageText(page, newBlock, tableKey, hasRolloverAudio);
    if (result.error) {
        update.message = result.error;
        return update;
    }
    if (result.askInsert && !(confirmInsert && confirmInsert())) {
        update.result = 0;
        return update;
    }
    if (!WritePageFile(path, result.page))
        return update;
    update.result = 1;
    return update;
}

} // namespace qlm
