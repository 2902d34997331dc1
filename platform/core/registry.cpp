#include "registry.h"

#include "registry_store.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Handles are ids, never addresses, so a stale handle can only miss.
constexpr std::uintptr_t kUserRootHandle = 0x80000001u;
constexpr std::uintptr_t kMachineRootHandle = 0x80000002u;
constexpr std::uint32_t kMaxOpenHandleId = 0x7fffffffu;

constexpr int kMachine = 0;
constexpr int kUser = 1;

constexpr std::int64_t kRootKeyId = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr std::size_t kMaxKeyNameBytes = 255;
constexpr std::size_t kMaxValueNameBytes = 16383;

// AUTOINCREMENT keeps key ids from ever being reused, so a handle to a
// deleted key stays detectable after a key of the same path is created again.
// NOCASE folds ASCII only, which is the comparison the callers expect.
constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, 0, '');"
    "PRAGMA user_version = 1;";

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Prepared statements kept for reuse, by connection and SQL text: preparing
// costs far more than running the short statements of a call. A statement in
// use is marked busy, so a nested use of the same text prepares its own.
struct CachedStmt {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
};

struct StmtCache {
    std::mutex mutex;
    std::map<sqlite3*, std::map<std::string, CachedStmt, std::less<>>> byDb;
};

// Never destroyed, like the store: connections may close at exit.
StmtCache& Cache() {
    static StmtCache* cache = new StmtCache;
    return *cache;
}

// The idle kept statement of the text, now busy; else a new entry to fill
// (busy, no statement yet), or null when the kept one is in use.
CachedStmt* TakeCached(sqlite3* db, std::string_view sql) {
    StmtCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto& kept = cache.byDb[db];
    auto it = kept.find(sql);
    if (it == kept.end()) it = kept.emplace(std::string(sql), CachedStmt{}).first;
    else if (it->second.busy) return nullptr;
    it->second.busy = true;
    return &it->second;
}

void ReleaseCached(CachedStmt* entry) {
    std::lock_guard<std::mutex> lock(Cache().mutex);
    entry->busy = false;
}

// The connection's kept statements go before it closes, so the close is
// complete (the last connection folds the log back into the database).
void FinalizeCached(sqlite3* db) {
    StmtCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.byDb.find(db);
    if (it == cache.byDb.end()) return;
    for (auto& [sql, entry] : it->second) sqlite3_finalize(entry.stmt);
    cache.byDb.erase(it);
}

struct DbCloser {
    void operator()(sqlite3* db) const {
        FinalizeCached(db);
        sqlite3_close_v2(db);
    }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

struct Hive {
    std::recursive_mutex mutex;
    DbPtr db;
    pid_t pid = 0;
    // Bumped by RegistryReset: handles of an earlier store become invalid.
    std::uint64_t generation = 1;
    // Bumped whenever the connection goes away: open transactions of the old
    // connection must not touch a new one.
    std::uint64_t epoch = 1;
    int txDepth = 0;
    int inCall = 0; // a call is using the connection
    // Why the open store cannot be written (an errno value); 0 when it can.
    int writeRefusal = 0;
    // Set in a child forked while a transaction or call was under way: the
    // parent's lock state lives on inside SQLite in this process, so even a
    // new connection could not lock the store correctly.
    bool unusable = false;
};

struct KeyRef {
    int hive = kUser;
    std::int64_t id = kRootKeyId;
    std::uint64_t generation = 0; // 0: predefined root, valid in every store
};

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, KeyRef> map;
    std::uint32_t next = 1;
};

struct Store {
    Hive hives[2];
    HandleTable handles;
};

Store* g_store = nullptr;

// The system's reason for this thread's last failed call (an errno value).
thread_local int t_lastCause = 0;
void SetCause(int error) { t_lastCause = error; }

// A forked child has only the forking thread: locks held by others (or by a
// transaction of this thread, which the kernel sees as another thread now)
// would never be released, and SQLite forbids using the parent's connection.
void AfterForkInChild() {
    for (Hive& h : g_store->hives) {
        if (h.txDepth > 0 || h.inCall > 0) h.unusable = true;
        new (&h.mutex) std::recursive_mutex();
        (void)h.db.release();
        h.txDepth = 0;
        ++h.epoch;
    }
    new (&g_store->handles.mutex) std::mutex();
    // The parent's statements stay unused: SQLite forbids finalizing them here.
    new (&Cache().mutex) std::mutex();
}

// At exit, idle connections are closed so that the last one folds the WAL
// back into the database file; a busy one is left to SQLite's recovery.
void CloseAtExit() {
    for (Hive& h : g_store->hives) {
        std::unique_lock<std::recursive_mutex> lock(h.mutex, std::try_to_lock);
        if (!lock.owns_lock() || h.txDepth > 0 || !h.db) continue;
        if (h.pid == getpid()) h.db.reset();
        else (void)h.db.release();
        ++h.epoch;
    }
}

// Never destroyed: worker threads or late destructors may still call in at
// exit (they open the store again).
Store& GetStore() {
    static Store* store = [] {
        g_store = new Store;
        pthread_atfork(nullptr, nullptr, AfterForkInChild);
        std::atexit(CloseAtExit);
        return g_store;
    }();
    return *store;
}

Hive& GetHive(int index) { return GetStore().hives[index]; }
HandleTable& Handles() { return GetStore().handles; }

std::optional<KeyRef> Resolve(HKEY key) {
    const auto raw = reinterpret_cast<std::uintptr_t>(key);
    if (raw == kUserRootHandle) return KeyRef{kUser, kRootKeyId, 0};
    if (raw == kMachineRootHandle) return KeyRef{kMachine, kRootKeyId, 0};
    if (raw == 0 || raw > kMaxOpenHandleId) return std::nullopt;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.map.find(static_cast<std::uint32_t>(raw));
    if (it == table.map.end()) return std::nullopt;
    return it->second;
}

HKEY NewHandle(const KeyRef& ref) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.map.size() >= kMaxOpenHandleId - 1) return nullptr;
    std::uint32_t id = table.next;
    while (table.map.count(id)) id = id >= kMaxOpenHandleId ? 1 : id + 1;
    table.next = id >= kMaxOpenHandleId ? 1 : id + 1;
    table.map.emplace(id, ref);
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(id));
}

LSTATUS MapSqlite(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_BADDB;
    }
}


class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : m_cached(TakeCached(db, sql)) {
        sqlite3_stmt* raw = m_cached ? m_cached->stmt : nullptr;
        if (!raw) m_rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (m_rc == SQLITE_OK && !raw) m_rc = SQLITE_MISUSE;
        if (m_cached) m_cached->stmt = raw;
        else m_own.reset(raw);
        m_stmt = raw;
    }
    ~Stmt() {
        if (!m_cached) return;
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        ReleaseCached(m_cached);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int index, std::int64_t value) {
        if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Stmt& Bind(int index, const std::string& text) {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()),
                                     SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(int index, const BYTE* data, DWORD size) {
        if (m_rc != SQLITE_OK) return *this;
        // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
        if (size == 0) m_rc = sqlite3_bind_zeroblob(m_stmt, index, 0);
        else m_rc = sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        if (m_rc != SQLITE_OK) return m_rc;
        return sqlite3_step(m_stmt);
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col) {
        const auto* p = sqlite3_column_text(m_stmt, col);
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p), std::size_t(n)) : std::string();
    }
    std::vector<BYTE> Blob(int col) {
        const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, col));
        int n = sqlite3_column_bytes(m_stmt, col);
        return p && n > 0 ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    CachedStmt* m_cached; // null: a statement of its own
    StmtPtr m_own;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// Runs one statement to its end.
int Exec(sqlite3* db, const char* sql) {
    Stmt stmt(db, sql);
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvValue("HOME");
    if (!home.empty()) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir)
        return pw.pw_dir;
    return std::string();
}

// mkdir -p; existing parents are left as they are.
bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LSTATUS SetUpSchema(sqlite3* db) {
    Stmt version(db, "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW) return ERROR_BADDB;
    std::int64_t v = version.Int(0);
    if (v == kSchemaVersion) return ERROR_SUCCESS;
    if (v > kSchemaVersion) return ERROR_BADDB; // written by a newer build
    if (int rc = Exec(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) return MapSqlite(rc);
    int rc = sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
        if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        return MapSqlite(rc);
    }
    return ERROR_SUCCESS;
}

// Switching to WAL takes an exclusive lock; when two processes create the
// store at once the loser is told "busy" without the busy handler.
bool UseWal(sqlite3* db) {
    for (int waited = 0; waited < kBusyTimeoutMs; waited += 10) {
        Stmt mode(db, "PRAGMA journal_mode = WAL");
        int rc = mode.Step();
        if (rc == SQLITE_ROW) return sqlite3_stricmp(mode.Text(0).c_str(), "wal") == 0;
        if ((rc & 0xff) != SQLITE_BUSY) return false;
        sqlite3_sleep(10);
    }
    return false;
}

// Why the store's folder or database cannot be written (an errno value: a
// read-only file system, no permission); 0 when they can.
int WriteRefusal(const std::string& folder, const std::string& path) {
    if (access(folder.c_str(), W_OK) != 0) return errno;
    if (access(path.c_str(), W_OK) != 0 && errno != ENOENT) return errno;
    return 0;
}

// A path as the file name of an SQLite URI.
std::string UriPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The answer to a write the store refuses for the system's reason.
LSTATUS RefusalStatus(int error) {
    return error == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

// Whether the last failure on db was the disk being full.
bool DiskIsFull(sqlite3* db) {
    return (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
}

// Opens the store for reading only. A store in write-ahead mode needs its
// index files beside it; where they cannot be made and no log is left, the
// database file holds everything and is read as it stands.
LSTATUS OpenReadOnly(const std::string& path, DbPtr* out) {
    // An empty log (one a full disk left) holds nothing.
    struct stat st {};
    const bool logLeft = stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
    const std::string uri = "file:" + UriPath(path);
    LSTATUS status = ERROR_ACCESS_DENIED;
    for (const bool immutable : {false, true}) {
        if (immutable && logLeft) break;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(
            (uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro")).c_str(), &raw,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
            nullptr);
        DbPtr db(raw);
        if (rc != SQLITE_OK) return MapSqlite(rc);
        sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
        Stmt version(db.get(), "PRAGMA user_version");
        const int step = version.Step();
        if (step == SQLITE_ROW) {
            if (version.Int(0) != kSchemaVersion) return ERROR_BADDB;
            *out = std::move(db);
            return ERROR_SUCCESS;
        }
        status = MapSqlite(step);
    }
    return status;
}

LSTATUS OpenDatabase(int hive, DbPtr* out, int* writeRefusal) {
    std::string folder;
    if (!qlm::detail::EnsureRegistryFolder(hive, &folder)) {
        *writeRefusal = errno ? errno : EACCES;
        return ERROR_ACCESS_DENIED;
    }
    const std::string path = folder + (hive == kUser ? "/user.db" : "/machine.db");
    *writeRefusal = WriteRefusal(folder, path);
    if (*writeRefusal == 0) {
        const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        DbPtr db(raw);
        if (rc == SQLITE_OK && !sqlite3_db_readonly(db.get(), "main")) {
            sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
            LSTATUS st = ERROR_BADDB;
            // In WAL mode NORMAL loses nothing when a process dies, only on power loss.
            if (UseWal(db.get()) && Exec(db.get(), "PRAGMA synchronous = NORMAL") == SQLITE_OK)
                st = SetUpSchema(db.get());
            if (st == ERROR_SUCCESS) {
                *out = std::move(db);
                return ERROR_SUCCESS;
            }
            // A full disk leaves the store as it is: it is read as on a
            // read-only disk.
            if (!DiskIsFull(db.get())) return st;
            *writeRefusal = ENOSPC;
        } else {
            // A machine hive written by the installer may be readable only.
            const int system = db ? sqlite3_system_errno(db.get()) : 0;
            *writeRefusal = system ? system : EACCES;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return RefusalStatus(*writeRefusal); // cannot be created
    return OpenReadOnly(path, out);
}

// Called with the hive's mutex held.
LSTATUS EnsureOpen(int index) {
    Hive& h = GetHive(index);
    if (h.unusable) return ERROR_ACCESS_DENIED;
    const pid_t pid = getpid();
    if (h.db && h.pid == pid) return ERROR_SUCCESS;
    if (h.db) {
        // Inherited over a fork() that ran no handlers: SQLite forbids using
        // or closing it here.
        (void)h.db.release();
        if (h.txDepth > 0) h.unusable = true;
        h.txDepth = 0;
        ++h.epoch;
        if (h.unusable) return ERROR_ACCESS_DENIED;
    }
    DbPtr db;
    int refusal = 0;
    LSTATUS st = OpenDatabase(index, &db, &refusal);
    if (st != ERROR_SUCCESS) {
        if (refusal) SetCause(refusal);
        return st;
    }
    h.writeRefusal = refusal;
    h.db = std::move(db);
    h.pid = pid;
    h.txDepth = 0;
    ++h.epoch;
    return ERROR_SUCCESS;
}

// A failure the system caused (disk full, an I/O error, a file refused)
// keeps the system's reason.
void RecordSystemCause(sqlite3* db) {
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL:
        SetCause(ENOSPC);
        break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        if (const int error = sqlite3_system_errno(db)) SetCause(error);
        break;
    default:
        break;
    }
}

// One API call: holds the hive's lock and runs in its own transaction (a
// savepoint inside an open RegTransaction), so every call is atomic.
class Call {
public:
    Call(const KeyRef& ref, bool write) : m_hive(GetHive(ref.hive)), m_lock(m_hive.mutex) {
        ++m_hive.inCall;
        SetCause(0);
        m_status = EnsureOpen(ref.hive);
        if (m_status != ERROR_SUCCESS) return;
        if (ref.generation != 0 && ref.generation != m_hive.generation) {
            m_status = ERROR_INVALID_HANDLE;
            return;
        }
        if (write && m_hive.writeRefusal) {
            SetCause(m_hive.writeRefusal);
            m_status = RefusalStatus(m_hive.writeRefusal);
            return;
        }
        m_nested = m_hive.txDepth > 0;
        const char* begin = m_nested ? "SAVEPOINT qlm_call" : write ? "BEGIN IMMEDIATE" : "BEGIN";
        int rc = Exec(Db(), begin);
        if (rc != SQLITE_OK) {
            m_status = MapSqlite(rc);
            return;
        }
        m_open = true;
    }
    ~Call() {
        if (m_open) Finish(ERROR_BADDB);
        --m_hive.inCall;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    LSTATUS Status() const { return m_status; }
    sqlite3* Db() const { return m_hive.db.get(); }
    std::uint64_t Generation() const { return m_hive.generation; }

    // Commits when result is success, else rolls back; returns the final status.
    LSTATUS Finish(LSTATUS result) {
        if (!m_open) return result;
        m_open = false;
        sqlite3* db = Db();
        if (result != ERROR_SUCCESS) RecordSystemCause(db);
        if (m_nested) {
            if (result == ERROR_SUCCESS) {
                int rc = Exec(db, "RELEASE qlm_call");
                if (rc == SQLITE_OK) return ERROR_SUCCESS;
                RecordSystemCause(db);
                result = MapSqlite(rc);
            }
            Exec(db, "ROLLBACK TO qlm_call");
            Exec(db, "RELEASE qlm_call");
            return result;
        }
        if (result == ERROR_SUCCESS) {
            int rc = Exec(db, "COMMIT");
            if (rc == SQLITE_OK) return ERROR_SUCCESS;
            RecordSystemCause(db);
            result = MapSqlite(rc);
        }
        if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        return result;
    }

private:
    Hive& m_hive;
    std::lock_guard<std::recursive_mutex> m_lock;
    LSTATUS m_status = ERROR_SUCCESS;
    bool m_nested = false;
    bool m_open = false;
};

// Splits "A\B\\C" into its names; empty components are ignored.
bool SplitPath(const char* path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path) return true;
    std::string cur;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!cur.empty()) {
                if (cur.size() > kMaxKeyNameBytes) return false;
                parts->push_back(std::move(cur));
                cur.clear();
            }
            if (*p == '\0') break;
        } else {
            cur.push_back(*p);
        }
    }
    return true;
}

bool ValidValueName(const char* name, std::string* out) {
    *out = name ? name : "";
    return out->size() <= kMaxValueNameBytes;
}

LSTATUS CheckKey(sqlite3* db, std::int64_t id) {
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    return MapSqlite(rc);
}

LSTATUS FindChild(sqlite3* db, std::int64_t parent, const std::string& name, std::int64_t* id) {
    Stmt s(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    int rc = s.Bind(1, parent).Bind(2, name).Step();
    if (rc == SQLITE_ROW) {
        *id = s.Int(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : MapSqlite(rc);
}

// Walks from the handle's key down the path.
LSTATUS FindPath(sqlite3* db, std::int64_t from, const std::vector<std::string>& parts,
                 std::int64_t* id) {
    if (LSTATUS st = CheckKey(db, from); st != ERROR_SUCCESS) return st;
    std::int64_t cur = from;
    for (const std::string& name : parts) {
        if (LSTATUS st = FindChild(db, cur, name, &cur); st != ERROR_SUCCESS) return st;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

LSTATUS HasSubKeys(sqlite3* db, std::int64_t id, bool* has) {
    Stmt s(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    int rc = s.Bind(1, id).Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return MapSqlite(rc);
    *has = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

LSTATUS DeleteOneKey(sqlite3* db, std::int64_t id) {
    Stmt vals(db, "DELETE FROM vals WHERE key = ?1");
    int rc = vals.Bind(1, id).Step();
    if (rc != SQLITE_DONE) return MapSqlite(rc);
    Stmt key(db, "DELETE FROM keys WHERE id = ?1");
    rc = key.Bind(1, id).Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

// Deletes every key below id (not id itself) with their values.
LSTATUS DeleteDescendants(sqlite3* db, std::int64_t id) {
    std::vector<std::int64_t> found;
    {
        Stmt s(db, "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = ?1"
                   " UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
                   " SELECT id FROM sub");
        s.Bind(1, id);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) found.push_back(s.Int(0));
        if (rc != SQLITE_DONE) return MapSqlite(rc);
    }
    for (std::int64_t sub : found) {
        if (LSTATUS st = DeleteOneKey(db, sub); st != ERROR_SUCCESS) return st;
    }
    return ERROR_SUCCESS;
}

// Runs act(db, keyId, name) in one call on the named value of key; what act
// returns finishes the call.
template <class Act>
LSTATUS OnValue(HKEY key, const char* valueName, bool write, Act act) {
    auto ref = Resolve(key);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::string name;
    if (!ValidValueName(valueName, &name)) return ERROR_INVALID_PARAMETER;
    Call call(*ref, write);
    if (call.Status() != ERROR_SUCCESS) return call.Status();
    if (LSTATUS st = CheckKey(call.Db(), ref->id); st != ERROR_SUCCESS) return call.Finish(st);
    return call.Finish(act(call.Db(), ref->id, name));
}

// Reads one value in one call; FILE_NOT_FOUND when absent.
LSTATUS QueryValue(HKEY key, const char* valueName, DWORD* type, std::vector<BYTE>* data) {
    return OnValue(key, valueName, false,
                   [&](sqlite3* db, std::int64_t id, const std::string& name) -> LSTATUS {
                       Stmt s(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
                       int rc = s.Bind(1, id).Bind(2, name).Step();
                       if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
                       if (rc != SQLITE_ROW) return MapSqlite(rc);
                       *type = DWORD(s.Int(0));
                       *data = s.Blob(1);
                       return ERROR_SUCCESS;
                   });
}

LSTATUS EnumName(HKEY key, DWORD index, bool values, std::string* name, DWORD* type,
                 std::vector<BYTE>* data) {
    if (!name) return ERROR_INVALID_PARAMETER;
    auto ref = Resolve(key);
    if (!ref) return ERROR_INVALID_HANDLE;
    Call call(*ref, false);
    if (call.Status() != ERROR_SUCCESS) return call.Status();
    if (LSTATUS st = CheckKey(call.Db(), ref->id); st != ERROR_SUCCESS) return call.Finish(st);
    Stmt s(call.Db(), values ? "SELECT name, type, data FROM vals WHERE key = ?1"
                               " ORDER BY name LIMIT 1 OFFSET ?2"
                             : "SELECT name FROM keys WHERE parent = ?1"
                               " ORDER BY name LIMIT 1 OFFSET ?2");
    int rc = s.Bind(1, ref->id).Bind(2, std::int64_t(index)).Step();
    if (rc == SQLITE_DONE) return call.Finish(ERROR_NO_MORE_ITEMS);
    if (rc != SQLITE_ROW) return call.Finish(MapSqlite(rc));
    *name = s.Text(0);
    if (values) {
        if (type) *type = DWORD(s.Int(1));
        if (data) *data = s.Blob(2);
    }
    return call.Finish(ERROR_SUCCESS);
}

} // namespace

const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(kUserRootHandle);
const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(kMachineRootHandle);

LSTATUS RegOpenKeyEx(HKEY parent, const char* subKey, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto ref = Resolve(parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    Call call(*ref, false);
    if (call.Status() != ERROR_SUCCESS) return call.Status();
    std::int64_t id = 0;
    LSTATUS st = call.Finish(FindPath(call.Db(), ref->id, parts, &id));
    if (st != ERROR_SUCCESS) return st;
    *result = NewHandle(KeyRef{ref->hive, id, call.Generation()});
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LSTATUS RegCreateKeyEx(HKEY parent, const char* subKey, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto ref = Resolve(parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    Call call(*ref, true);
    if (call.Status() != ERROR_SUCCESS) return call.Status();
    sqlite3* db = call.Db();
    if (LSTATUS st = CheckKey(db, ref->id); st != ERROR_SUCCESS) return call.Finish(st);
    // Decided inside the write transaction: of several processes creating the
    // same key, exactly one is told it made it.
    std::int64_t cur = ref->id;
    bool created = false;
    for (const std::string& name : parts) {
        LSTATUS st = created ? ERROR_FILE_NOT_FOUND : FindChild(db, cur, name, &cur);
        if (st == ERROR_FILE_NOT_FOUND) {
            Stmt ins(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            int rc = ins.Bind(1, cur).Bind(2, name).Step();
            if (rc != SQLITE_DONE) return call.Finish(MapSqlite(rc));
            cur = sqlite3_last_insert_rowid(db);
            created = true;
        } else if (st != ERROR_SUCCESS) {
            return call.Finish(st);
        }
    }
    LSTATUS st = call.Finish(ERROR_SUCCESS);
    if (st != ERROR_SUCCESS) return st;
    *result = NewHandle(KeyRef{ref->hive, cur, call.Generation()});
    if (!*result) return ERROR_OUTOFMEMORY;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    const auto raw = reinterpret_cast<std::uintptr_t>(key);
    if (raw == kUserRootHandle || raw == kMachineRootHandle) return ERROR_SUCCESS;
    if (raw == 0 || raw > kMaxOpenHandleId) return ERROR_INVALID_HANDLE;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.map.erase(static_cast<std::uint32_t>(raw)) ? ERROR_SUCCESS
                                                             : ERROR_INVALID_HANDLE;
}

namespace {

// Runs act(db, id, named) in a write call on the key at subKey below parent
// (named: subKey was not empty); what act returns finishes the call.
template <class Act>
LSTATUS DeleteAt(HKEY parent, const char* subKey, Act act) {
    auto ref = Resolve(parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    Call call(*ref, true);
    if (call.Status() != ERROR_SUCCESS) return call.Status();
    std::int64_t id = 0;
    if (LSTATUS st = FindPath(call.Db(), ref->id, parts, &id); st != ERROR_SUCCESS)
        return call.Finish(st);
    return call.Finish(act(call.Db(), id, !parts.empty()));
}

} // namespace

LSTATUS RegDeleteKey(HKEY parent, const char* subKey) {
    return DeleteAt(parent, subKey, [](sqlite3* db, std::int64_t id, bool) -> LSTATUS {
        if (id == kRootKeyId) return ERROR_ACCESS_DENIED;
        bool has = false;
        if (LSTATUS st = HasSubKeys(db, id, &has); st != ERROR_SUCCESS) return st;
        if (has) return ERROR_ACCESS_DENIED;
        return DeleteOneKey(db, id);
    });
}

LSTATUS RegDeleteTree(HKEY parent, const char* subKey) {
    return DeleteAt(parent, subKey, [](sqlite3* db, std::int64_t id, bool named) -> LSTATUS {
        if (LSTATUS st = DeleteDescendants(db, id); st != ERROR_SUCCESS) return st;
        if (!named) {
            // Without a sub-key the key itself stays, emptied of its values.
            Stmt vals(db, "DELETE FROM vals WHERE key = ?1");
            int rc = vals.Bind(1, id).Step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
        }
        return DeleteOneKey(db, id);
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName) {
    return OnValue(key, valueName, true,
                   [](sqlite3* db, std::int64_t id, const std::string& name) -> LSTATUS {
                       Stmt s(db, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
                       int rc = s.Bind(1, id).Bind(2, name).Step();
                       if (rc != SQLITE_DONE) return MapSqlite(rc);
                       return sqlite3_changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                   });
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    LSTATUS st = QueryValue(key, valueName, &storedType, &stored);
    if (st != ERROR_SUCCESS) return st;
    if (type) *type = storedType;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = DWORD(stored.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, stored.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    return OnValue(key, valueName, true,
                   [&](sqlite3* db, std::int64_t id, const std::string& name) -> LSTATUS {
                       // An existing value keeps the spelling of its name.
                       Stmt s(db, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                                  " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type,"
                                  " data = excluded.data");
                       int rc = s.Bind(1, id).Bind(2, name).Bind(3, std::int64_t(type))
                                    .BindBlob(4, data, size).Step();
                       return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
                   });
}

LSTATUS RegEnumKey(HKEY key, DWORD index, std::string* name) {
    return EnumName(key, index, false, name, nullptr, nullptr);
}

LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                     std::vector<BYTE>* data) {
    return EnumName(key, index, true, name, type, data);
}

namespace qlm {

bool RegReadDword(HKEY key, const char* name, DWORD* value) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!value || QueryValue(key, name, &type, &data) != ERROR_SUCCESS) return false;
    if (type != REG_DWORD || data.size() != sizeof(DWORD)) return false;
    *value = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    return true;
}

bool RegWriteDword(HKEY key, const char* name, DWORD value) {
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return RegSetValueEx(key, name, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

bool RegReadString(HKEY key, const char* name, std::string* value) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!value || QueryValue(key, name, &type, &data) != ERROR_SUCCESS) return false;
    if (type != REG_SZ) return false;
    // The text ends at its terminator (a value written without one is whole).
    std::size_t len = 0;
    while (len < data.size() && data[len] != 0) ++len;
    value->assign(reinterpret_cast<const char*>(data.data()), len);
    return true;
}

bool RegWriteString(HKEY key, const char* name, const std::string& value) {
    if (value.size() >= 0xffffffffu) return false;
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD(value.size() + 1)) == ERROR_SUCCESS;
}

bool RegReadBinary(HKEY key, const char* name, std::vector<BYTE>* value) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!value || QueryValue(key, name, &type, &data) != ERROR_SUCCESS) return false;
    if (type != REG_BINARY) return false;
    *value = std::move(data);
    return true;
}

bool RegWriteBinary(HKEY key, const char* name, const void* data, DWORD size) {
    return RegSetValueEx(key, name, REG_BINARY, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

RegTransaction::RegTransaction(HKEY hiveOrKey) {
    auto ref = Resolve(hiveOrKey);
    if (!ref) return;
    Hive& h = GetHive(ref->hive);
    h.mutex.lock();
    SetCause(0);
    // The lock is held for the transaction's life: other threads' calls to
    // this hive would otherwise land inside it.
    if (EnsureOpen(ref->hive) != ERROR_SUCCESS ||
        (ref->generation != 0 && ref->generation != h.generation)) {
        h.mutex.unlock();
        return;
    }
    if (h.writeRefusal) {
        SetCause(h.writeRefusal);
        h.mutex.unlock();
        return;
    }
    const int level = h.txDepth + 1;
    const std::string begin =
        level == 1 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT qlm_tx_" + std::to_string(level);
    if (Exec(h.db.get(), begin.c_str()) != SQLITE_OK) {
        h.mutex.unlock();
        return;
    }
    h.txDepth = level;
    m_hive = ref->hive;
    m_level = level;
    m_epoch = h.epoch;
    m_pid = getpid();
    m_active = true;
}

RegTransaction::~RegTransaction() {
    if (m_active) End(false);
}

bool RegTransaction::Commit() {
    return m_active && End(true);
}

bool RegTransaction::End(bool commit) {
    Hive& h = GetHive(m_hive);
    m_active = false;
    // In a forked child the lock and the connection are not ours any more.
    if (m_pid != getpid()) return false;
    bool ok = false;
    // Skipped when the connection was reset, or an outer transaction has
    // already ended (which ended this one with it).
    if (h.epoch == m_epoch && h.db && h.pid == m_pid && h.txDepth >= m_level) {
        sqlite3* db = h.db.get();
        if (m_level == 1) {
            if (commit) {
                SetCause(0);
                ok = Exec(db, "COMMIT") == SQLITE_OK;
                // The group is lost: the caller tells the user why.
                if (!ok) RecordSystemCause(db);
            }
            if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        } else {
            const std::string sp = "qlm_tx_" + std::to_string(m_level);
            if (commit) ok = Exec(db, ("RELEASE " + sp).c_str()) == SQLITE_OK;
            if (!ok) {
                Exec(db, ("ROLLBACK TO " + sp).c_str());
                Exec(db, ("RELEASE " + sp).c_str());
            }
        }
        h.txDepth = m_level - 1;
    }
    h.mutex.unlock();
    return ok;
}

void RegistryReset() {
    for (int i = 0; i < 2; ++i) {
        Hive& h = GetHive(i);
        std::lock_guard<std::recursive_mutex> lock(h.mutex);
        if (h.db && h.pid != getpid()) (void)h.db.release();
        h.db.reset();
        h.txDepth = 0;
        ++h.epoch;
        ++h.generation;
    }
}

int RegLastCause() { return t_lastCause; }

std::string RegistryFolder(int userHive) {
    std::string moved = EnvValue("QLM_REGISTRY_DIR");
    if (!moved.empty()) return moved;
    if (!userHive) return "/var/lib/quenra-lumivo/registry";
    std::string config = EnvValue("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') {
        std::string home = HomeFolder();
        if (home.empty()) return std::string();
        config = home + "/.config";
    }
    return config + "/quenra-lumivo/registry";
}

namespace detail {

bool EnsureRegistryFolder(int userHive, std::string* folder) {
    *folder = RegistryFolder(userHive);
    if (folder->empty()) return false;
    return MakeFolders(*folder, userHive ? 0700 : 0755);
}

} // namespace detail

} // namespace qlm
