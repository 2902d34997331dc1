/*
 * Captures folders and the store as maps in memory, puts them back, and runs the writer program
 * under a fault plan, so that a sweep can compare what a run left with what was there before. A
 * WriterScene holds one such state: Keep must come before Restore, which otherwise empties the
 * folders. RunWriter passes each run to one server process shared by the whole test program. The
 * record a run writes is split by ReadRecord, and the functions after it count its operations or
 * check their order.
 */
#include "fault_support.h"

#include "test_env.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace qlm::fault_test {

// Names are relative to folder, and only regular files count: a missing folder and one without
// files both give an empty map, and empty subfolders leave no trace.
Files ReadTree(const std::string& folder) {
    Files files;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        files[fs::relative(it->path(), folder).string()] =
            qlm::test::ReadFileBytes(it->path().string());
    }
    return files;
}

void RestoreTree(const std::string& folder, const Files& files) {
    std::error_code ec;
    // Everything goes first, so that files a run added, such as hidden leftovers, don't survive
    // the restoring.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    for (const auto& [name, bytes] : files) {
        const fs::path path = fs::path(folder) / name;
        fs::create_directories(path.parent_path(), ec);
        qlm::test::WriteFileBytes(path.string(), bytes);
    }
}

// Returns "" when the store could be read, else the problem, in which case keys may be incomplete.
// A missing store is no problem and gives no keys.
std::string ReadStore(const std::string& registryDir, StoreKeys* keys) {
    keys->clear();
    const std::string path = registryDir + "/user.db";
    if (!fs::exists(path)) return "";
    sqlite3* db = nullptr;
    // Read-write, as the next start opens it: a log left by a kill is folded in.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The handle is null only if SQLite had no memory for it; otherwise it holds the message,
        // which must be copied before the close.
        const std::string why = db ? sqlite3_errmsg(db) : "no memory";
        sqlite3_close(db);
        return "cannot open: " + why;
    }
    std::string problem;
    // Runs one query and hands each row to the callback. Errors go to problem, which is why the
    // later queries are run only while it is empty.
    const auto each = [&](const char* sql, auto&& row) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            problem = sqlite3_errmsg(db);
            return;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
        // Only SQLITE_DONE is a proper end; a busy or damaged store also stops the loop and must
        // not pass for a short table.
        if (rc != SQLITE_DONE) problem = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    };
    // Taking the blob with its byte count keeps zero bytes inside a value, and SQLite gives a null
    // pointer for NULL or zero-length data.
    const auto text = [](sqlite3_stmt* s, int col) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
        return std::string(p ? p : "", std::size_t(sqlite3_column_bytes(s, col)));
    };
    // A store whose first transaction never ended is empty: the next start
    // sets it up.
    int version = -1;
    each("PRAGMA user_version", [&](sqlite3_stmt* s) { version = sqlite3_column_int(s, 0); });
    if (problem.empty() && version == 0) {
        sqlite3_close(db);
        return "";
    }
    std::string check;
    // A sound store answers with the single row "ok"; a damaged one may answer with several rows,
    // which are joined into the message.
    each("PRAGMA integrity_check", [&](sqlite3_stmt* s) { check += text(s, 0); });
    if (problem.empty() && check != "ok") problem = "integrity check: " + check;
    // Maps a key's id to its parent's id and its own name. It is filled completely before any path
    // is built, since a row can come before its parent's.
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> parents;
    if (problem.empty())
        each("SELECT id, parent, name FROM keys", [&](sqlite3_stmt* s) {
            parents[sqlite3_column_int64(s, 0)] = {sqlite3_column_int64(s, 1), text(s, 2)};
        });
    // Climbs from a key to the top, putting each name in front. With 5 = {3, "Test"} and 3 = {1,
    // "Fault"}, id 5 gives "\Fault\Test". Ids up to 1 give an empty path, a missing parent puts
    // "?" in front, and the limit of 64 ends a circle of parents.
    const auto keyPath = [&parents](std::int64_t id) {
        std::string out;
        for (int depth = 0; depth < 64 && id > 1; ++depth) {
            const auto it = parents.find(id);
            if (it == parents.end()) return "?" + out;
            out = "\\" + it->second.second + out;
            id = it->second.first;
        }
        return out;
    };
    if (problem.empty()) {
        // The bare index creates an entry, so keys without values are listed too.
        for (const auto& [id, parent] : parents) (*keys)[keyPath(id)];
        // The type is stored with the data, "1:abc" for type 1, so a change of type alone also
        // counts as a difference.
        each("SELECT key, name, type, data FROM vals", [&](sqlite3_stmt* s) {
            (*keys)[keyPath(sqlite3_column_int64(s, 0))][text(s, 1)] =
                std::to_string(sqlite3_column_int(s, 2)) + ":" + text(s, 3);
        });
    }
    sqlite3_close(db);
    return problem;
}

// Makes the record of interrupted saves in store equal to that in like, so a later comparison of
// the two doesn't trip over it. The result tells whether store held any record values before the
// change; it is worked out first because the erase invalidates the iterator.
bool SetSaveRecordAs(StoreKeys* store, const StoreKeys& like) {
    const auto record = store->find(kInterruptedSavesKey);
    const bool held = record != store->end() && !record->second.empty();
    const auto wanted = like.find(kInterruptedSavesKey);
    if (wanted == like.end()) store->erase(kInterruptedSavesKey);
    else (*store)[kInterruptedSavesKey] = wanted->second;
    return held;
}

// The separator is part of the test, so the prefix "\Fault" takes "\Fault\Test" but not "\Faults".
StoreKeys KeysUnder(const StoreKeys& keys, const std::string& prefix) {
    StoreKeys under;
    for (const auto& [key, values] : keys)
        if (key == prefix || key.rfind(prefix + "\\", 0) == 0) under[key] = values;
    return under;
}

// Judges each key on its own: one key may be old and another new, but the values within a key must
// all come from one side. Returns the first key that matches neither, or "".
std::string MixedKey(const StoreKeys& now, const StoreKeys& before, const StoreKeys& after) {
    // Stands in for a missing key, so a missing key equals one without values. It is static
    // because the lambda returns a reference to it.
    static const std::map<std::string, std::string> kEmpty;
    const auto of = [](const StoreKeys& keys, const std::string& key) -> const auto& {
        const auto it = keys.find(key);
        return it == keys.end() ? kEmpty : it->second;
    };
    // Names from all three stores are gathered, so a key lost from now is still compared with what
    // it was before and after.
    std::map<std::string, int> all;
    for (const StoreKeys* keys : {&now, &before, &after})
        for (const auto& entry : *keys) all[entry.first];
    for (const auto& entry : all) {
        const auto& values = of(now, entry.first);
        if (values != of(before, entry.first) && values != of(after, entry.first))
            return entry.first;
    }
    return "";
}

std::vector<std::string> ExpandArgs(const std::vector<std::string>& args,
                                    const std::string& work, const std::string& variant) {
    std::vector<std::string> out;
    for (std::string arg : args) {
        const std::string number = variant == "old" ? "10" : "20";
        // Each placeholder is replaced until none is left, so a value must not contain its own
        // placeholder or the loop would not end. With work "/tmp/w" and variant "new",
        // "{work}/{v}/photo.bmp" becomes "/tmp/w/new/photo.bmp". Any variant but "old" gets the
        // number 20.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{work}", work},
                                         {"{v}", variant}, {"{n}", number}})
            for (std::size_t at; (at = arg.find(key)) != std::string::npos;)
                arg.replace(at, key.size(), value);
        out.push_back(arg);
    }
    return out;
}

// Draws an uncompressed picture of 8 or 24 bits a pixel whose bytes depend on seed, so two seeds
// give files of equal size and different contents. Seeds 256 apart give the same picture, as the
// sums are cut to a byte.
void WriteTestBmp(const std::string& path, int width, int height, int seed, int bits) {
    const int paletteBytes = bits == 8 ? 256 * 4 : 0;
    // BMP rows are padded to a multiple of four bytes: 7 pixels of 24 bits take 21 bytes and are
    // stored in 24.
    const int rowBytes = (width * bits / 8 + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    // The pixels follow the 14-byte file header, the 40-byte info header and the palette, if there
    // is one. A 40 by 30 picture of 24 bits has 54 + 120 * 30 = 3654 bytes.
    const int offset = 54 + paletteBytes;
    std::string bytes(std::size_t(offset + pixelBytes), '\0');
    // Writes the low byte first, as BMP requires, whatever the machine's own order: 300 in four
    // bytes becomes 2C 01 00 00. Header fields not put stay 0 from the string's filling.
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + std::size_t(i)] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, std::uint32_t(bytes.size()), 4);
    put(10, std::uint32_t(offset), 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, std::uint32_t(bits), 2);
    put(34, std::uint32_t(pixelBytes), 4);
    if (bits == 8) {
        put(46, 256, 4);
        // Gives each of the 256 entries a colour of its own; entry 2 is 0x020406, stored as 06 04
        // 02 00.
        for (int i = 0; i < 256; ++i) put(54 + std::size_t(i) * 4, std::uint32_t(i * 0x010203), 4);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(offset + y * rowBytes + x * bits / 8);
            bytes[at] = char(x * 6 + seed);
            if (bits == 24) {
                bytes[at + 1] = char(y * 8 + seed * 3);
                bytes[at + 2] = char((x + y) * 4 + seed * 7);
            }
        }
    qlm::test::WriteFileBytes(path, bytes);
}

// Runs prepare and then, if writesOld is set, args, both with the old variant. ASSERT_EQ leaves
// only this function, so a caller that must stop on failure has to check for it.
void WriteOldVersion(const std::vector<std::string>& prepare, const std::vector<std::string>& args,
                     bool writesOld, const std::string& work) {
    for (const auto* words : {&prepare, writesOld ? &args : nullptr}) {
        if (!words || words->empty()) continue;
        const auto run = RunWriter("-", ExpandArgs(*words, work, "old"));
        ASSERT_EQ(run.code, 0) << run.output;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names: "page save" becomes
// "pagesave". Names that differ only in spaces or signs would collide.
std::string CaseName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) out += *p;
    return out;
}

WriterScene::WriterScene(std::string work, std::string registry, std::string temp)
    : m_work(std::move(work)), m_registry(std::move(registry)), m_temp(std::move(temp)) {
    fs::create_directories(m_work);
    fs::create_directories(m_temp);
}

// The handover folder lies under the temporary one but counts as output, so its files are added
// with a "handover/" prefix that keeps them apart from those of the work folder.
Files WriterScene::Outputs() const {
    Files files = ReadTree(m_work);
    for (auto& [name, bytes] : ReadTree(m_temp + "/handover")) files["handover/" + name] = bytes;
    return files;
}

void WriterScene::Keep() {
    m_outputs = Outputs();
    // The store is kept as plain files, including any log beside the database, so a state left by
    // a kill can be restored again and again without being recovered. No process should have the
    // store open meanwhile.
    m_registryFiles = ReadTree(m_registry);
    m_tempFiles = ReadTree(m_temp);
}

void WriterScene::Restore() const {
    // The handover files are left out here because they return with the temporary folder;
    // otherwise they would also appear in the work folder.
    Files work;
    for (const auto& [name, bytes] : m_outputs)
        if (name.rfind("handover/", 0) != 0) work[name] = bytes;
    RestoreTree(m_work, work);
    RestoreTree(m_registry, m_registryFiles);
    RestoreTree(m_temp, m_tempFiles);
}

namespace {

// "fault_writer serve", started once for the test program: each run is a
// child it forks, which does not load the program's libraries again.
class WriterServer {
public:
    qlm::test::ProgramRun Run(const std::string& plan, const std::vector<std::string>& args) {
        // Starts the server on the first run, and again after one that stopped answering.
        if (!m_server) {
            m_server = std::make_unique<qlm::test::ChildProcess>(
                QLM_FAULT_WRITER, std::vector<std::string>{"serve"});
            // The process id keeps test programs that run side by side from sharing an output
            // file.
            m_output = (fs::temp_directory_path() /
                        ("qlm-fault-writer-" + std::to_string(getpid()) + ".txt"))
                           .string();
        }
        std::string request;
        // The server keeps the environment of its own start, so the present QLM_ variables are
        // sent with each request. Fields are separated by tabs and a request is one line, so no
        // value or argument may contain a tab or a line break.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QLM_", 4) == 0) request += std::string(*e) + "\t";
        request += "--\t" + m_output + "\t" + plan;
        for (const std::string& arg : args) request += "\t" + arg;
        qlm::test::ProgramRun run;
        std::string answer;
        if (!m_server->WriteLine(request) || !m_server->ReadLine(&answer)) {
            // Dropping the server lets the next run begin with a new one instead of failing on the
            // same broken pipe.
            m_server.reset();
            run.output = "fault_writer serve did not answer";
            return run;
        }
        run.code = std::atoi(answer.c_str());
        run.output = qlm::test::ReadFileBytes(m_output);
        std::error_code ec;
        fs::remove(m_output, ec);
        return run;
    }

private:
    std::unique_ptr<qlm::test::ChildProcess> m_server;
    std::string m_output;
};

} // namespace

qlm::test::ProgramRun RunWriter(const std::string& plan, const std::vector<std::string>& args) {
    // Made at the first call and kept until the test program ends, so all sweeps share one server.
    static WriterServer server;
    return server.Run(plan, args);
}

std::vector<std::pair<std::string, std::string>> ReadRecord(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> record;
    std::istringstream in(qlm::test::ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
        // Only the first space separates, so a path with spaces stays whole.
        const std::size_t space = line.find(' ');
        record.emplace_back(line.substr(0, space),
                            space == std::string::npos ? "" : line.substr(space + 1));
    }
    return record;
}

// Counts the operations at which a plan can kill. A save recorded as create, three writes, sync,
// flush and rename gives 6, as the create is no crash point; kill@1 to kill@6 then end the run and
// kill@7 lets it finish.
int CrashPoints(const std::vector<std::pair<std::string, std::string>>& record) {
    int n = 0;
    for (const auto& [op, path] : record)
        n += op == "write" || op == "flush" || op == "sync" || op == "rename";
    return n;
}

int Writes(const std::vector<std::pair<std::string, std::string>>& record) {
    int n = 0;
    for (const auto& [op, path] : record) n += op == "write";
    return n;
}

// Returns the first path renamed with no earlier sync recorded under the same path, or "" if there
// is none. The record is read in order, so a sync after the rename doesn't count.
std::string RenameWithoutSync(const std::vector<std::pair<std::string, std::string>>& record) {
    std::set<std::string> synced;
    for (const auto& [op, path] : record) {
        if (op == "sync") synced.insert(path);
        if (op == "rename" && !synced.count(path)) return path;
    }
    return "";
}

} // namespace qlm::fault_test
