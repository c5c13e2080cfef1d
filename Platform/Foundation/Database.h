// A thin layer over SQLite 3: a connection (Database), the rows of a query (ResultSet) and a queue that
// serialises every use of one database file (DatabaseQueue).
//
// Values reach SQL only as bound parameters. Binding rules: bool -> 0/1, integers -> int64 (an unsigned value
// keeps its bits), real -> real, Date -> real seconds since 1970, Data -> blob (empty data -> empty blob, never
// NULL), string -> text, null -> NULL. Arrays and dictionaries cannot be bound: the statement fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

struct sqlite3;

namespace fnd {

namespace detail {
struct DatabaseConnection;
struct DatabaseStatement;
}  // namespace detail

// The rows of one query. Move-only. Closing it (or destroying it) makes its statement reusable; a result set
// that fails to prepare is invalid (false in a boolean context) and has no rows.
class ResultSet {
public:
    ResultSet() = default;
    ResultSet(ResultSet&& other) noexcept;
    ResultSet& operator=(ResultSet&& other) noexcept;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();

    explicit operator bool() const { return statement_ != nullptr; }

    // Steps to the next row: false at the end, after a failure (logged, counted as a failed statement) and on
    // an invalid or closed result set.
    bool next();
    void close();

    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndex(std::string_view name) const;  // case-insensitive, as SQLite names are; -1 when absent

    // Column readers, by index (0-based) or by name. An unknown column reads like NULL.
    bool isNull(int index) const;
    bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
    int32_t int32(int index) const;
    int32_t int32(std::string_view name) const { return int32(columnIndex(name)); }
    int64_t int64(int index) const;
    int64_t int64(std::string_view name) const { return int64(columnIndex(name)); }
    double real(int index) const;
    double real(std::string_view name) const { return real(columnIndex(name)); }
    bool boolean(int index) const;  // integer value != 0
    bool boolean(std::string_view name) const { return boolean(columnIndex(name)); }
    std::string string(int index) const;  // "" for NULL
    // The text without a copy: valid until the next step, reader call on that column, or close. "" for NULL.
    std::string_view text(int index) const;
    std::string string(std::string_view name) const { return string(columnIndex(name)); }
    Data data(int index) const;  // empty for NULL
    Data data(std::string_view name) const { return data(columnIndex(name)); }
    Date date(int index) const;  // a real of seconds since 1970
    Date date(std::string_view name) const { return date(columnIndex(name)); }
    // The stored value as it is: an integer, a real, a string, data, or null for NULL.
    Value object(int index) const;
    Value object(std::string_view name) const { return object(columnIndex(name)); }

private:
    friend class Database;
    ResultSet(std::shared_ptr<detail::DatabaseConnection> connection,
              std::shared_ptr<detail::DatabaseStatement> statement);

    std::shared_ptr<detail::DatabaseConnection> connection_;
    std::shared_ptr<detail::DatabaseStatement> statement_;
    bool done_ = false;
};

// One open SQLite connection. Not thread-safe: reach it through a DatabaseQueue, or from one thread only.
// Prepared statements are cached by their text, so a statement text must be a fixed string, never one
// assembled from values.
class Database {
public:
    // Opens the file, creating it when missing. nullptr when it can't be opened (*error gets SQLite's reason).
    static std::unique_ptr<Database> open(const std::string& path, std::string* error = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const;

    // True when the file reads as an SQLite database: false for a file of another kind or a damaged one.
    // Nothing is logged; *reason gets SQLite's message.
    bool isReadable(std::string* reason = nullptr);

    // Runs a statement that returns no rows (rows it does return are skipped). True on success.
    // The arguments live on the stack for the call: a statement run per row allocates nothing for them.
    template <class... Args>
    bool executeUpdate(std::string_view sql, Args&&... args)
    {
        const std::array<Value, sizeof...(Args)> arguments{Value(std::forward<Args>(args))...};
        return executeUpdateWithArguments(sql, arguments);
    }
    bool executeUpdateWithArguments(std::string_view sql, std::span<const Value> arguments);

    template <class... Args>
    ResultSet executeQuery(std::string_view sql, Args&&... args)
    {
        const std::array<Value, sizeof...(Args)> arguments{Value(std::forward<Args>(args))...};
        return executeQueryWithArguments(sql, arguments);
    }
    ResultSet executeQueryWithArguments(std::string_view sql, std::span<const Value> arguments);

    int64_t lastInsertRowId() const;
    int changes() const;  // rows changed by the last update

    // When on, every failure writes SQLite's error text and the statement to the console. Off at first.
    void setLogsErrors(bool on);
    bool logsErrors() const;

    // Every statement that failed since the connection was opened (prepare, bind or step).
    uint64_t failedStatementCount() const;
    int lastErrorCode() const;  // SQLite's extended code of the last failure, 0 before any
    std::string lastErrorMessage() const;

    bool beginTransaction();           // deferred
    bool beginExclusiveTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    int openResultSetCount() const;

    // Whether foreign-key constraints are enforced on this connection ("PRAGMA foreign_keys"), read without
    // running a statement: setting the pragma makes SQLite recompile every cached statement, so callers that
    // want it on set it only when this says it is off.
    bool foreignKeysEnabled() const;

    sqlite3* handle() const;  // for what this layer does not offer; do not close it

    // A name as an SQL identifier in double quotes (inner quotes doubled), for the few statements that name a
    // table or index read from the schema: names can't be bound.
    static std::string quotedIdentifier(std::string_view name);

private:
    explicit Database(std::shared_ptr<detail::DatabaseConnection> connection);
    std::shared_ptr<detail::DatabaseConnection> c_;
};

// Serialises every use of one database file: blocks run one at a time, synchronously, on the calling thread,
// while other callers of the same file (through any queue on that path) wait. A block must not use its own
// queue again: such a nested call is refused with a console line instead of waiting for itself forever.
class DatabaseQueue {
public:
    // Opens (creating when missing) the file; nullptr when it can't be opened (written to the console).
    static std::shared_ptr<DatabaseQueue> open(const std::string& path);

    explicit DatabaseQueue(std::string path);  // does not open; call openConnection()
    virtual ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    bool openConnection();  // false when the file can't be opened (logged)
    const std::string& path() const { return path_; }
    bool isOpen() const;

    // A plain block: returns after the block has run; false when it could not run (queue closed, nested use).
    bool inDatabase(const std::function<void(Database& db)>& block);

    // An exclusive transaction around the block. It is committed unless the block sets `rollback` or any
    // statement inside it failed; then it is rolled back, so nothing of a half-done write remains. True only
    // when the transaction was committed.
    bool inTransaction(const std::function<void(Database& db, bool& rollback)>& block);
    // The same with a deferred transaction: the file is locked only as far as the block's statements
    // need (shared while it reads). For blocks that mostly read: far fewer file-lock calls per block.
    // Blocks of this process are still one at a time on the file.
    bool inDeferredTransaction(const std::function<void(Database& db, bool& rollback)>& block);

    // Closes the connection (after a running block); later blocks do not run. Open result sets keep the
    // connection's resources until they close.
    void close();

protected:
    // Called every time the connection is handed to a block, before any transaction begins.
    virtual void prepareDatabase(Database& db);

private:
    struct FileLock;
    bool enter(std::unique_lock<std::mutex>& lock);
    void checkResultSets(Database& db);
    bool runTransaction(const std::function<void(Database& db, bool& rollback)>& block, bool exclusive);

    std::string path_;
    std::shared_ptr<FileLock> fileLock_;
    std::unique_ptr<Database> db_;  // guarded by the file lock
};

}  // namespace fnd
