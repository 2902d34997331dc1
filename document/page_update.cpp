#include "page_update.h"

#include "atomic_file_writer.h"
#include "page_markers.h"

#include <algorithm>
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
// The markers of the blocks the walk steps through.
const std::string* const kBlockMarkers[] = {&kTableStartPrefix, &kTableEndPrefix,
                                            &kScriptStartPrefix, &kScriptEndPrefix,
                                            &kSoundStartPrefix, &kSoundEndPrefix};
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

// Whether the block that is open at `from` in line closes there: an end
// marker follows and no start marker after it opens another block. *from
// moves past the last marker read.
bool ClosesInLine(std::string_view line, size_t* from, std::string_view startPrefix,
                  std::string_view endPrefix) {
    for (;;) {
        const size_t end = line.find(endPrefix, *from);
        if (end == std::string::npos)
            return false;
        const size_t start = startPrefix.empty() ? std::string::npos
                                                 : line.find(startPrefix, end + endPrefix.size());
        if (start == std::string::npos)
            return true;
        *from = start + startPrefix.size();
    }
}

// Reads past the line that closes the block opened in first at `from` (a
// start marker after the end marker on a line opens a new block when
// startPrefix is given), appending the lines read when keep is set. False when
// the page ends first.
bool SkipThrough(LineReader& lines, const std::string& first, size_t from,
                 std::string_view startPrefix, std::string_view endPrefix, bool keep,
                 std::string& out) {
    if (keep)
        AppendLine(out, first);
    if (ClosesInLine(first, &from, startPrefix, endPrefix))
        return true;
    std::string line;
    while (lines.Next(&line)) {
        if (keep)
            AppendLine(out, line);
        from = 0;
        if (ClosesInLine(line, &from, startPrefix, endPrefix))
            return true;
    }
    return false;
}

// Erases every occurrence of part; *kept, a position in the text, moves
// with the text after it.
void EraseAll(std::string& text, std::string_view part, bool* found, size_t* kept) {
    size_t at;
    while ((at = text.find(part)) != std::string::npos) {
        text.erase(at, part.size());
        if (*kept != std::string::npos && *kept > at)
            *kept -= part.size();
        *found = true;
    }
}

// What one walk over the page's lines gives.
struct PageWalk {
    bool ok = true; // false: a block's end line is missing
    std::string out;
    std::string block; // the new block as it is left (cut or not)
    bool tableMet = false, tableReplaced = false;
    size_t variablesPos = std::string::npos; // where the new block's variables went
    bool cutAfterInsert = false; // the script part was cut after the block went in whole
};

// Reads the page line by line, keeping what is not a generated block and
// replacing or inserting the generated ones.
PageWalk WalkPage(std::string_view page, std::string block, const std::string& key,
                  const std::string& soundBlock) {
    PageWalk walk;
    std::string& out = walk.out;
    out.reserve(page.size() + block.size() + 256);
    bool blockInserted = false, soundInserted = false;
    // What the block carried before its table when it went in.
    bool scriptPartIn = false, scriptMarkerIn = false;
    size_t tablePos = 0, tableLen = 0;

    LineReader lines(page);
    std::string line;
    while (lines.Next(&line)) {
        UpperCaseTags(line);
        // This table's start line goes with the old table: no other marker
        // on it steers the walk, as none is there for the next update.
        const bool ownTableLine = KeyOfMarkerLine(line, kTableStartPrefix) == key;

        const size_t script = ownTableLine ? std::string::npos : line.find(kScriptStartPrefix);
        if (script != std::string::npos) {
            // Without new sounds the page keeps its own script.
            const bool keep = soundBlock.empty();
            if (keep && blockInserted)
                walk.cutAfterInsert = walk.cutAfterInsert || scriptMarkerIn;
            else if (keep && Contains(block, kScriptStartPrefix))
                CutScriptPart(block);
            // The page keeps this line whole, so a script block opened after
            // its end marker is open in the next update too.
            if (!SkipThrough(lines, line, script + kScriptStartPrefix.size(), kScriptStartPrefix,
                             kScriptEndPrefix, keep, out)) {
                walk.ok = false;
                return walk;
            }
            continue;
        }

        const size_t sound = ownTableLine ? std::string::npos : line.find(kSoundStartPrefix);
        if (sound != std::string::npos) {
            if (blockInserted)
                walk.cutAfterInsert = walk.cutAfterInsert || scriptPartIn;
            else
                CutScriptPart(block);
            if (!soundBlock.empty()) {
                if (!soundInserted) {
                    out += soundBlock;
                    soundInserted = true;
                }
                if (KeyOfMarkerLine(line, kSoundStartPrefix) == key) {
                    // An open sound list would swallow the rest of the page.
                    if (!SkipThrough(lines, line, sound + kSoundStartPrefix.size(), {},
                                     kSoundEndPrefix, false, out)) {
                        walk.ok = false;
                        return walk;
                    }
                    continue;
                }
            }
        }

        const size_t table = line.find(kTableStartPrefix);
        if (table != std::string::npos) {
            walk.tableMet = true;
            if (!blockInserted) {
                const size_t start = out.size();
                const size_t variables = block.find(kVariablesStart);
                const size_t cut = block.find(kTableStartPrefix);
                if (variables != std::string::npos && variables < cut)
                    walk.variablesPos = start + variables;
                scriptPartIn = cut != std::string::npos && cut > 0;
                scriptMarkerIn = scriptPartIn && block.find(kScriptStartPrefix) < cut;
                out += block;
                if (cut != std::string::npos && cut > 0)
                    block.erase(0, cut);
                tablePos = start + (cut == std::string::npos ? 0 : cut);
                tableLen = block.size();
                blockInserted = true;
            }
            if (KeyOfMarkerLine(line, kTableStartPrefix) == key) {
                walk.tableReplaced = true;
                // Inserted earlier before another document's table: it moves here.
                if (tablePos + tableLen != out.size()) {
                    const std::string part = out.substr(tablePos, tableLen);
                    out.erase(tablePos, tableLen);
                    tablePos = out.size();
                    out += part;
                }
                // An open table would swallow the rest of the page.
                if (!SkipThrough(lines, line, table + kTableStartPrefix.size(), {},
                                 kTableEndPrefix, false, out)) {
                    walk.ok = false;
                    return walk;
                }
                continue;
            }
        }

        AppendLine(out, line);
    }
    walk.block = std::move(block);
    return walk;
}

// Whether a marker line of a table, script or sound list starts or ends
// between from and end.
bool HoldsBlockMarker(const std::string& out, size_t from, size_t end) {
    for (const std::string* marker : kBlockMarkers) {
        if (out.find(*marker, from) < end)
            return true;
    }
    return false;
}

// The start of the line holding at, and the end of that line (its '\n', or
// the end of the text).
size_t LineStart(const std::string& out, size_t at) {
    return at == 0 ? 0 : out.rfind('\n', at - 1) + 1; // npos + 1 == 0
}
size_t LineEnd(const std::string& out, size_t at) {
    return std::min(out.find('\n', at), out.size());
}

// The number of block markers in text.
size_t MarkerCount(std::string_view text) {
    size_t count = 0;
    for (const std::string* marker : kBlockMarkers) {
        for (size_t at = text.find(*marker); at != std::string_view::npos;
             at = text.find(*marker, at + 1))
            ++count;
    }
    return count;
}

// Whether the walk reads a table or sound list of this key on the two forms
// of a line (text without its line break) alike.
bool KeysReadAlike(std::string_view before, std::string_view after, const std::string& key) {
    std::string a(before), b(after);
    for (std::string* line : {&a, &b}) {
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        UpperCaseTags(*line);
    }
    for (const std::string* marker : {&kTableStartPrefix, &kSoundStartPrefix}) {
        if ((KeyOfMarkerLine(a, *marker) == key) != (KeyOfMarkerLine(b, *marker) == key))
            return false;
    }
    return true;
}

// What a variables block [at, end) leaves in its place so that the walk of
// the next update reads the lines around it as this one did: nothing, or a
// line break where it ran from one line holding text into another. False
// when it cannot go: its going would form a marker across the gap, or make a
// table or sound list this table's or no longer this table's.
bool VariablesGap(const std::string& out, size_t at, size_t end, const std::string& key,
                  std::string* gap) {
    const size_t lineStart = LineStart(out, at);
    const size_t firstEnd = LineEnd(out, at);
    const size_t lineEnd = LineEnd(out, end);
    const std::string_view text(out);
    const std::string_view left = text.substr(lineStart, at - lineStart);
    const std::string_view right = text.substr(end, lineEnd - end);
    gap->clear();
    if (firstEnd >= end) { // on one line
        const std::string joined = std::string(left) + std::string(right);
        return MarkerCount(joined) == MarkerCount(left) + MarkerCount(right) &&
               KeysReadAlike(text.substr(lineStart, lineEnd - lineStart), joined, key);
    }
    const size_t lastStart = LineStart(out, end);
    if (!left.empty() && !right.empty())
        *gap = kCrLf;
    return KeysReadAlike(text.substr(lineStart, firstEnd - lineStart), left, key) &&
           KeysReadAlike(text.substr(lastStart, lineEnd - lastStart), right, key);
}

// The next whole variables block from `from`: a start marker with an end
// marker after it and no other start and no other block's marker between
// (markers around a table, script or sound list are no block: erasing them
// would take it, or the marker the next update is steered by, with them), and
// one that can go (see VariablesGap); false when there is none.
bool NextVariablesBlock(const std::string& out, size_t from, const std::string& key, size_t* at,
                        size_t* end, std::string* gap) {
    for (;;) {
        *at = out.find(kVariablesStart, from);
        if (*at == std::string::npos)
            return false;
        from = *at + kVariablesStart.size();
        *end = out.find(kVariablesEnd, from);
        if (*end == std::string::npos)
            return false;
        if (out.find(kVariablesStart, from) > *end && !HoldsBlockMarker(out, from, *end) &&
            VariablesGap(out, *at, *end + kVariablesEnd.size(), key, gap)) {
            *end += kVariablesEnd.size();
            return true;
        }
    }
}

// Erases every whole variables block but the one starting at kept (npos:
// none is kept). An erased block may join the markers around it into a
// whole block, so the search starts again from the top after each.
void EraseVariablesBlocks(std::string& out, size_t kept, const std::string& key) {
    size_t at = 0, end = 0;
    std::string gap;
    for (size_t from = 0; NextVariablesBlock(out, from, key, &at, &end, &gap);) {
        if (at == kept) {
            from = end;
            continue;
        }
        out.replace(at, end - at, gap);
        if (kept != std::string::npos && kept > at)
            kept -= end - at - gap.size();
        from = 0;
    }
}

// The start of the page's first whole variables block; npos when none.
size_t FirstVariablesBlock(const std::string& out, const std::string& key) {
    size_t at = 0, end = 0;
    std::string gap;
    return NextVariablesBlock(out, 0, key, &at, &end, &gap) ? at : std::string::npos;
}

// Whether at lies outside the page's script blocks: no script start before
// it, or an end after the last start.
bool OutsideScripts(const std::string& out, size_t at) {
    const size_t script = at == 0 ? std::string::npos : out.rfind(kScriptStartPrefix, at - 1);
    return script == std::string::npos ||
           out.find(kScriptEndPrefix, script + kScriptStartPrefix.size()) < at;
}

// The first "</BODY>" that lies outside the page's script blocks (which the
// next update keeps as they are, so a table inside one would be inserted
// again); npos when there is none.
size_t BodyEndOutsideScripts(const std::string& out) {
    for (size_t at = out.find(kBodyEnd); at != std::string::npos;
         at = out.find(kBodyEnd, at + kBodyEnd.size())) {
        if (OutsideScripts(out, at))
            return at;
    }
    return std::string::npos;
}

// Where text put before `at` goes: at itself, or the start of its line when
// that line holds a marker (split, a marker's line would end or begin
// elsewhere and read differently: a sound list's key runs to the end of its
// line). A line that starts inside a script, which ends before `at`, is read
// with the script: it is split only when no marker follows `at` on it (one
// would stand on a line of its own), else npos: nothing can go there.
size_t InsertionPoint(const std::string& out, size_t at) {
    const size_t lineStart = LineStart(out, at);
    const size_t next = LineEnd(out, at);
    if (!HoldsBlockMarker(out, lineStart, next))
        return at;
    if (OutsideScripts(out, lineStart))
        return lineStart;
    return HoldsBlockMarker(out, at, next) ? std::string::npos : at;
}

// Whether the block carries a variables block before its table.
bool CarriesVariables(std::string_view block) {
    return block.find(kVariablesStart) < block.find(kTableStartPrefix);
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

    const std::string key = BlockKey(newBlock, tableKey);
    const std::string soundBlock = NewSoundBlock(newBlock);
    // The script form of the sound line goes first, so that the lines read
    // and the blocks weighed below are the ones the next update meets (its
    // going may join a marker line).
    bool sounds = false;
    std::string text(page);
    size_t noPosition = std::string::npos;
    EraseAll(text, kBgsoundScript, &sounds, &noPosition);
    PageWalk walk = WalkPage(text, std::string(newBlock), key, soundBlock);
    // A script or sound list met only after the block went in means the page
    // keeps its own script: the block goes in without its script part, as it
    // would had the page been read in another order, so a second update
    // finds the page as it is.
    if (walk.ok && walk.cutAfterInsert) {
        std::string cut(newBlock);
        CutScriptPart(cut);
        walk = WalkPage(text, std::move(cut), key, soundBlock);
    }
    if (!walk.ok)
        return fail();
    std::string& out = walk.out;
    std::string& block = walk.block;

    // The new block's own script form of the sound line goes too.
    EraseAll(out, kBgsoundScript, &sounds, &walk.variablesPos);

    // One variables block stays: the new block's when it went in with its
    // script, else the page's first.
    if (walk.variablesPos != std::string::npos)
        EraseVariablesBlocks(out, walk.variablesPos, key);
    else if (!walk.tableMet && CarriesVariables(block))
        EraseVariablesBlocks(out, std::string::npos, key); // the block goes in below
    else
        EraseVariablesBlocks(out, FirstVariablesBlock(out, key), key);

    if (hasRolloverAudio)
        sounds = true;

    const size_t head = out.find(kHeadEnd);
    if (head == std::string::npos)
        return fail();
    if (sounds && !Contains(out, kBgsoundLine)) {
        const size_t at = InsertionPoint(out, head);
        if (at == std::string::npos)
            return fail();
        out.insert(at, std::string(kBgsoundLine) + std::string(kCrLf));
    }

    if (!walk.tableMet) {
        size_t body = BodyEndOutsideScripts(out);
        if (body == std::string::npos)
            return fail();
        body = InsertionPoint(out, body);
        if (body == std::string::npos)
            return fail();
        // The block starts a line of its own: the next update drops the whole
        // line of a table start marker, which would take the page's text
        // before "</BODY>" with it.
        if (body > 0 && out[body - 1] != '\n' && !block.starts_with(kCrLf))
            block.insert(0, kCrLf);
        out.insert(body, block);
        result.askInsert = true;
    } else if (!walk.tableReplaced) {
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
