/*
 * Wraps SQLite in three layers: Database runs statements, ResultSet steps through rows, and
 * DatabaseQueue gives a block sole use of a file among the queues of this process. A Database and
 * its result sets share one DatabaseConnection with the handle, the statement cache and the error
 * record. A statement passes through prepare(), bind() and sqlite3_step(), and giveBack() then
 * frees it for reuse. Locking is done in DatabaseQueue, not in Database. A transaction commits
 * only if the count of failed statements is the same after the block as before it.
 */
#include "Platform/Foundation/Database.h"

#include "Platform/Foundation/Console.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <vector>

namespace fnd {

namespace detail {

// A prepared statement, held by the cache, by a result set or by both; the last holder to let go
// finalizes it.
struct DatabaseStatement {
    sqlite3_stmt* stmt = nullptr;
    bool cached = false;
    // Keeps two users from stepping the same sqlite3_stmt, which has a single position and one set
    // of bindings.
    bool inUse = false;
    // Lower-cased column names -> index, made on first use by name.
    std::unordered_map<std::string, int> columns;
    // The column count the map was built for; -1 matches no statement, so the first lookup builds
    // it.
    int columnsFor = -1;

    ~DatabaseStatement()
    {
        if (stmt) sqlite3_finalize(stmt);
    }
    // Makes the statement ready for its next use.
    void release()
    {
        // The reset ends the read that a half-stepped query keeps open. It leaves the bindings
        // alone, so they are cleared separately; otherwise pointers to a finished caller's
        // arguments would stay behind.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        inUse = false;
    }
};

// Lets the cache be searched with a string_view without building a string for each lookup.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Shared by the Database and its open result sets, so the handle stays valid for a set that
// outlives the Database.
struct DatabaseConnection {
    sqlite3* db = nullptr;
    std::string path;
    bool logsErrors = false;
    // Only ever grows; runTransaction() compares two readings to learn whether something failed in
    // between.
    uint64_t failures = 0;
    int lastCode = 0;
    std::string lastMessage;
    int openResultSets = 0;
    // Keyed by the exact SQL text. An entry stays until the connection goes.
    std::unordered_map<std::string, std::shared_ptr<DatabaseStatement>, StringHash, std::equal_to<>> cache;

    ~DatabaseConnection()
    {
        cache.clear();  // finalizes the cached statements before the connection goes
        if (db) sqlite3_close_v2(db);
    }

    void fail(int code, const std::string& message, std::string_view sql)
    {
        ++failures;
        lastCode = code;
        lastMessage = message;
        if (logsErrors)
            Console::log("DB Error: " + std::to_string(code) + " \"" + message + "\" in \"" + std::string(sql) +
                         "\" (" + path + ")");
    }
    // Reads the latest error on the handle, so it must come before another SQLite call there
    // replaces it.
    void failFromSQLite(std::string_view sql) { fail(sqlite3_extended_errcode(db), sqlite3_errmsg(db), sql); }

    // A statement for the text: the cached one when it is free, else a fresh one that is finalized after use.
    std::shared_ptr<DatabaseStatement> prepare(std::string_view sql)
    {
        auto it = cache.find(sql);
        if (it != cache.end() && !it->second->inUse) {
            it->second->inUse = true;
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            if (stmt) sqlite3_finalize(stmt);
            // SQLite accepts text that is blank or only a comment and returns no statement for it.
            // That is reported as an error, as there is nothing to step.
            if (rc == SQLITE_OK)
                fail(SQLITE_MISUSE, "empty statement", sql);
            else
                failFromSQLite(sql);
            return nullptr;
        }
        auto s = std::make_shared<DatabaseStatement>();
        s->stmt = stmt;
        s->inUse = true;
        // When the cached statement is busy, as when a loop over a query runs the same query
        // inside, the inner use gets its own statement outside the cache.
        if (it == cache.end()) {
            s->cached = true;
            cache.emplace(std::string(sql), s);
        }
        return s;
    }

    void giveBack(const std::shared_ptr<DatabaseStatement>& s)
    {
        if (s->cached)
            s->release();
        else
            sqlite3_reset(s->stmt);  // finalized when the last reference goes
    }

    bool bind(DatabaseStatement& s, std::span<const Value> args, bool copy, std::string_view sql)
    {
        // SQLite would treat a parameter left unbound as NULL without complaint, so the counts
        // must match exactly: "a = ? and b = ?" with one argument fails here with SQLITE_RANGE.
        int expected = sqlite3_bind_parameter_count(s.stmt);
        if (expected != int(args.size())) {
            fail(SQLITE_RANGE,
                 "the statement takes " + std::to_string(expected) + " arguments, " + std::to_string(args.size()) +
                     " were given",
                 sql);
            return false;
        }
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind call. SQLITE_STATIC makes
        // it keep the pointer, so the bytes have to last until stepping is over.
        auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
        for (int i = 0; i < int(args.size()); ++i) {
            // Parameters are numbered from 1, so args[0] goes to parameter 1.
            const Value& v = args[size_t(i)];
            int rc = SQLITE_OK;
            switch (v.type()) {
            case Value::Type::Null: rc = sqlite3_bind_null(s.stmt, i + 1); break;
            case Value::Type::Bool: rc = sqlite3_bind_int(s.stmt, i + 1, v.asBool() ? 1 : 0); break;
            case Value::Type::Integer: rc = sqlite3_bind_int64(s.stmt, i + 1, v.asInt()); break;
            case Value::Type::Real: rc = sqlite3_bind_double(s.stmt, i + 1, v.asDouble()); break;
            // A date becomes a plain number of seconds, so object() cannot tell it from other
            // numbers; date() has to be asked for.
            case Value::Type::Date: rc = sqlite3_bind_double(s.stmt, i + 1, v.asDate().secondsSince1970); break;
            case Value::Type::String: {
                fnd::Text t = v.asString();
                rc = sqlite3_bind_text64(s.stmt, i + 1, t.data(), t.size(), lifetime, SQLITE_UTF8);
                break;
            }
            case Value::Type::Data: {
                const Data& d = v.asData();
                // An empty blob, not NULL: a null pointer would bind NULL.
                rc = d.empty() ? sqlite3_bind_zeroblob(s.stmt, i + 1, 0)
                               : sqlite3_bind_blob64(s.stmt, i + 1, d.data(), d.size(), lifetime);
                break;
            }
            case Value::Type::Array:
            case Value::Type::Dictionary:
                fail(SQLITE_MISMATCH, "argument " + std::to_string(i + 1) + " is a container, which can't be bound",
                     sql);
                return false;
            }
            if (rc != SQLITE_OK) {
                failFromSQLite(sql);
                return false;
            }
        }
        return true;
    }
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// ResultSet

ResultSet::ResultSet(std::shared_ptr<detail::DatabaseConnection> connection,
                     std::shared_ptr<detail::DatabaseStatement> statement)
    : connection_(std::move(connection)), statement_(std::move(statement))
{
    // Matched by the decrement in close(). A default-made set has no statement and is not counted.
    ++connection_->openResultSets;
}

// The count is left alone, since the number of open sets does not change: the source loses its
// statement, and its close() then does nothing.
ResultSet::ResultSet(ResultSet&& other) noexcept
    : connection_(std::move(other.connection_)), statement_(std::move(other.statement_)), done_(other.done_)
{
}

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept
{
    if (this != &other) {
        // Gives back the statement held so far, which would otherwise stay marked as in use.
        close();
        connection_ = std::move(other.connection_);
        statement_ = std::move(other.statement_);
        done_ = other.done_;
    }
    return *this;
}

ResultSet::~ResultSet() { close(); }

void ResultSet::close()
{
    // No statement means closed or never opened, so repeated calls do no harm to the count.
    if (!statement_) return;
    connection_->giveBack(statement_);
    --connection_->openResultSets;
    // Let go before the connection, so that an uncached statement is finalized while the handle is
    // surely still there.
    statement_.reset();
    connection_.reset();
}

bool ResultSet::next()
{
    // Without done_, another step after the end would make SQLite start the query over.
    if (!statement_ || done_) return false;
    int rc = sqlite3_step(statement_->stmt);
    if (rc == SQLITE_ROW) return true;
    // The end of the rows and an error both give false; an error also shows in the failure count
    // and the last error. The statement stays in use until close().
    done_ = true;
    if (rc != SQLITE_DONE) connection_->failFromSQLite(sqlite3_sql(statement_->stmt));
    return false;
}

int ResultSet::columnCount() const { return statement_ ? sqlite3_column_count(statement_->stmt) : 0; }

std::string ResultSet::columnName(int index) const
{
    if (index < 0 || index >= columnCount()) return {};
    const char* n = sqlite3_column_name(statement_->stmt, index);
    return n ? n : "";
}

namespace {
std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

int ResultSet::columnIndex(std::string_view name) const
{
    if (!statement_) return -1;
    auto& s = *statement_;
    int count = sqlite3_column_count(s.stmt);
    // The map stays with a cached statement from one use to the next. SQLite can recompile a
    // "select *" after a schema change, and a new column count then rebuilds the map.
    if (s.columnsFor != count) {
        s.columns.clear();
        for (int i = count - 1; i >= 0; --i) {  // the first of equal names wins
            const char* n = sqlite3_column_name(s.stmt, i);
            if (n) s.columns[lowered(n)] = i;
        }
        s.columnsFor = count;
    }
    auto it = s.columns.find(lowered(name));
    return it == s.columns.end() ? -1 : it->second;
}

#define OV_COLUMN_OK(index) (statement_ && (index) >= 0 && (index) < sqlite3_column_count(statement_->stmt))

bool ResultSet::isNull(int index) const
{
    // A closed set or an index out of range reads as NULL; the other getters give zero or an empty
    // value for them.
    return !OV_COLUMN_OK(index) || sqlite3_column_type(statement_->stmt, index) == SQLITE_NULL;
}

int32_t ResultSet::int32(int index) const
{
    // SQLite converts other types, and keeps the low 32 bits of a larger integer: 4294967297 reads
    // as 1.
    return OV_COLUMN_OK(index) ? sqlite3_column_int(statement_->stmt, index) : 0;
}

int64_t ResultSet::int64(int index) const
{
    return OV_COLUMN_OK(index) ? sqlite3_column_int64(statement_->stmt, index) : 0;
}

double ResultSet::real(int index) const
{
    return OV_COLUMN_OK(index) ? sqlite3_column_double(statement_->stmt, index) : 0;
}

bool ResultSet::boolean(int index) const { return int64(index) != 0; }

std::string ResultSet::string(int index) const
{
    if (!OV_COLUMN_OK(index)) return {};
    const unsigned char* t = sqlite3_column_text(statement_->stmt, index);
    if (!t) return {};
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. Passing it on keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(statement_->stmt, index)));
}

// The view points into SQLite's own memory. It ends with the next step or close, or when another
// getter converts the same column.
std::string_view ResultSet::text(int index) const
{
    if (!OV_COLUMN_OK(index)) return {};
    const unsigned char* t = sqlite3_column_text(statement_->stmt, index);
    if (!t) return {};
    return std::string_view(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(statement_->stmt, index)));
}

Data ResultSet::data(int index) const
{
    if (!OV_COLUMN_OK(index)) return {};
    const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(statement_->stmt, index));
    int n = sqlite3_column_bytes(statement_->stmt, index);
    // SQLite returns a null pointer for an empty blob, so NULL and an empty blob both give empty
    // data.
    if (!b || n <= 0) return {};
    return Data(b, b + n);
}

Date ResultSet::date(int index) const { return Date{real(index)}; }

Value ResultSet::object(int index) const
{
    if (!OV_COLUMN_OK(index)) return Value();
    // Goes by the type stored in this row, not the declared column type. A bound Bool was stored
    // as an integer and comes back as one.
    switch (sqlite3_column_type(statement_->stmt, index)) {
    case SQLITE_INTEGER: return Value(int64_t(sqlite3_column_int64(statement_->stmt, index)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(statement_->stmt, index));
    case SQLITE_TEXT: return Value(string(index));
    case SQLITE_BLOB: return Value(data(index));
    default: return Value();
    }
}

#undef OV_COLUMN_OK

// ---------------------------------------------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<detail::DatabaseConnection> connection) : c_(std::move(connection)) {}

Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& path, std::string* error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message. The message is
        // copied first, then the handle closed.
        if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        return nullptr;
    }
    // Codes now carry detail above the low byte: a broken unique constraint is 2067, whose low
    // byte is 19, SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db, 1);
    auto c = std::make_shared<detail::DatabaseConnection>();
    c->db = db;
    c->path = path;
    return std::unique_ptr<Database>(new Database(std::move(c)));
}

const std::string& Database::path() const { return c_->path; }

// SQLite does not look at the file's content on opening, so a small read is needed to tell. It
// bypasses prepare(), so a failure here is not recorded and cannot upset a transaction's count.
bool Database::isReadable(std::string* reason)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(c_->db, "select count(*) from sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (stmt) sqlite3_finalize(stmt);
    // The low byte is the general code: 267 & 0xff is 11, SQLITE_CORRUPT. Other errors, such as a
    // locked database, still count as readable.
    int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        if (reason) *reason = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

bool Database::executeUpdateWithArguments(std::string_view sql, std::span<const Value> arguments)
{
    auto s = c_->prepare(sql);
    if (!s) return false;
    // No copies are asked for, since the statement runs to its end while the caller's arguments
    // still exist.
    bool ok = c_->bind(*s, arguments, false, sql);
    if (ok) {
        int rc = sqlite3_step(s->stmt);
        while (rc == SQLITE_ROW) rc = sqlite3_step(s->stmt);
        if (rc != SQLITE_DONE) {
            c_->failFromSQLite(sql);
            ok = false;
        }
    }
    // Reached after a failure too, or the cached statement would stay marked as in use.
    c_->giveBack(s);
    return ok;
}

ResultSet Database::executeQueryWithArguments(std::string_view sql, std::span<const Value> arguments)
{
    auto s = c_->prepare(sql);
    if (!s) return ResultSet();
    // Asks for copies, because the rows are stepped later, when the arguments may be gone.
    if (!c_->bind(*s, arguments, true, sql)) {
        c_->giveBack(s);
        return ResultSet();
    }
    // Nothing has run yet: the first next() does the first step, so errors of execution show up
    // there. A failed prepare or bind gives an empty set that looks like a query without rows, and
    // only the error record tells them apart.
    return ResultSet(c_, std::move(s));
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(c_->db); }
int Database::changes() const { return sqlite3_changes(c_->db); }
void Database::setLogsErrors(bool on) { c_->logsErrors = on; }
bool Database::logsErrors() const { return c_->logsErrors; }
uint64_t Database::failedStatementCount() const { return c_->failures; }
int Database::lastErrorCode() const { return c_->lastCode; }
std::string Database::lastErrorMessage() const { return c_->lastMessage; }
bool Database::beginTransaction() { return executeUpdate("begin deferred transaction"); }
bool Database::beginExclusiveTransaction() { return executeUpdate("begin exclusive transaction"); }
bool Database::commit() { return executeUpdate("commit transaction"); }
bool Database::rollback() { return executeUpdate("rollback transaction"); }
// SQLite turns autocommit off between a begin and its commit or rollback.
bool Database::inTransaction() const { return sqlite3_get_autocommit(c_->db) == 0; }
int Database::openResultSetCount() const { return c_->openResultSets; }

bool Database::foreignKeysEnabled() const
{
    int on = 0;
    // The value -1 asks for the setting without changing it.
    sqlite3_db_config(c_->db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &on);
    return on != 0;
}
sqlite3* Database::handle() const { return c_->db; }

std::string Database::quotedIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char ch : name) {
        // Inner quotes are doubled, so a"b becomes "a""b".
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// ---------------------------------------------------------------------------------------------------------------
// DatabaseQueue

// One lock per database file, shared by every queue on that file.
struct DatabaseQueue::FileLock {
    std::mutex mutex;
};

namespace {

std::mutex gLocksMutex;
// Weak references, so the table does not keep a lock alive once the last queue on its file is
// gone.
std::map<std::string, std::weak_ptr<void>> gLocks;

// The file locks the calling thread holds, to refuse a nested use instead of deadlocking.
thread_local std::vector<const void*> tHeld;

// Removes its entry in the destructor, so a block that throws does not leave the thread marked as
// a holder.
struct Held {
    const void* lock;
    explicit Held(const void* l) : lock(l) { tHeld.push_back(l); }
    ~Held() { tHeld.erase(std::find(tHeld.begin(), tHeld.end(), lock)); }
};

// Brings different spellings of a path to one key, so "x/../a.db" and "a.db" share a lock. It
// works before the file exists; on an error the path is used as given.
std::string fileKey(const std::string& path)
{
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}

}  // namespace

std::shared_ptr<DatabaseQueue> DatabaseQueue::open(const std::string& path)
{
    auto q = std::make_shared<DatabaseQueue>(path);
    if (!q->openConnection()) return nullptr;
    return q;
}

DatabaseQueue::DatabaseQueue(std::string path) : path_(std::move(path))
{
    std::string key = fileKey(path_);
    std::lock_guard lock(gLocksMutex);
    // A new key gets an empty reference, whose lock() gives null, and a lock is then made. Holding
    // gLocksMutex throughout keeps two queues from each making their own.
    auto& slot = gLocks[key];
    fileLock_ = std::static_pointer_cast<FileLock>(slot.lock());
    if (!fileLock_) {
        fileLock_ = std::make_shared<FileLock>();
        slot = fileLock_;
    }
    for (auto it = gLocks.begin(); it != gLocks.end();)  // forget the files nobody uses any more
        it = it->second.expired() ? gLocks.erase(it) : std::next(it);
}

DatabaseQueue::~DatabaseQueue()
{
    // Waits for a block running on another queue of the same file, so the connection does not
    // close in the middle of it.
    std::lock_guard lock(fileLock_->mutex);
    db_.reset();
}

bool DatabaseQueue::enter(std::unique_lock<std::mutex>& lock)
{
    // Compares file locks, not queues, so a nested use through a second queue on the same file is
    // refused as well. The mutex is not recursive and would never be obtained.
    if (std::find(tHeld.begin(), tHeld.end(), fileLock_.get()) != tHeld.end()) {
        Console::log("DatabaseQueue: nested use of " + path_ + " refused: the block would wait for itself");
        return false;
    }
    lock.lock();
    return true;
}

bool DatabaseQueue::openConnection()
{
    std::unique_lock lock(fileLock_->mutex, std::defer_lock);
    if (!enter(lock)) return false;
    // A second call keeps the open connection and reports success.
    if (db_) return true;
    std::string error;
    db_ = Database::open(path_, &error);
    if (!db_) {
        Console::log("DatabaseQueue: can't open the database at " + path_ + ": " + error);
        return false;
    }
    return true;
}

bool DatabaseQueue::isOpen() const
{
    std::lock_guard lock(fileLock_->mutex);
    return db_ != nullptr;
}

void DatabaseQueue::close()
{
    std::unique_lock lock(fileLock_->mutex, std::defer_lock);
    // Refused inside a block on this file, which would otherwise lose the Database it is working
    // with.
    if (!enter(lock)) return;
    db_.reset();
}

// Called with the lock held before each block, and in a transaction before the begin.
void DatabaseQueue::prepareDatabase(Database&) {}

// Only reports. A set left open keeps its statement in use and may keep a read going after the
// block.
void DatabaseQueue::checkResultSets(Database& db)
{
    if (db.openResultSetCount() > 0)
        Console::log("DatabaseQueue: a block on " + path_ + " returned with " +
                     std::to_string(db.openResultSetCount()) + " result set(s) still open");
}

bool DatabaseQueue::inDatabase(const std::function<void(Database& db)>& block)
{
    std::unique_lock lock(fileLock_->mutex, std::defer_lock);
    if (!enter(lock)) return false;
    Held held(fileLock_.get());
    if (!db_) {
        Console::log("DatabaseQueue: the database at " + path_ + " is not open");
        return false;
    }
    // True from here on means that the block ran, not that its statements succeeded.
    prepareDatabase(*db_);
    block(*db_);
    checkResultSets(*db_);
    return true;
}

bool DatabaseQueue::inTransaction(const std::function<void(Database& db, bool& rollback)>& block)
{
    return runTransaction(block, true);
}

bool DatabaseQueue::inDeferredTransaction(const std::function<void(Database& db, bool& rollback)>& block)
{
    return runTransaction(block, false);
}

bool DatabaseQueue::runTransaction(const std::function<void(Database& db, bool& rollback)>& block, bool exclusive)
{
    std::unique_lock lock(fileLock_->mutex, std::defer_lock);
    if (!enter(lock)) return false;
    Held held(fileLock_.get());
    if (!db_) {
        Console::log("DatabaseQueue: the database at " + path_ + " is not open");
        return false;
    }
    Database& db = *db_;
    prepareDatabase(db);
    // An exclusive begin takes the file's lock at once, so a clash with another connection ends
    // here before the block runs. A deferred one takes locks as its statements need them.
    if (!(exclusive ? db.beginExclusiveTransaction() : db.beginTransaction())) return false;
    // If this reads 5 and the count is 6 afterwards, the whole transaction is rolled back, even
    // when the block ignored the failure. An error met in ResultSet::next() counts too.
    uint64_t failuresBefore = db.failedStatementCount();
    bool rollback = false;
    try {
        block(db, rollback);
    } catch (...) {
        // Rolled back before the exception leaves and the lock is released, so the next block does
        // not find a transaction still open.
        db.rollback();
        throw;
    }
    checkResultSets(db);
    bool failed = db.failedStatementCount() != failuresBefore;
    if (rollback || failed) {
        if (failed)
            Console::log("DatabaseQueue: a statement failed inside a transaction on " + path_ + " (" +
                         db.lastErrorMessage() + "); rolled back");
        db.rollback();
        return false;
    }
    // A commit can fail and leave the transaction open, for example while another connection is
    // reading; the rollback ends it so that the next begin works.
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

}  // namespace fnd
