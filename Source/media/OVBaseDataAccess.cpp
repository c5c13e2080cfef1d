/*
 * Opens a database file, judges whether it can be used, and brings its schema to the wanted
 * version. initWithPath drives the sequence: a readability test, then checkVersion, then damageOf,
 * with startAfresh replacing the file when one of them rejects it. A replacement goes through
 * checkVersion, which finds no stored version and creates the tables. Subclasses supply those
 * tables through virtual hooks that run while initWithPath is still in progress.
 */
#include "Source/media/OVBaseDataAccess.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

OVBaseDataAccess::~OVBaseDataAccess() = default;

bool OVBaseDataAccess::initWithPath(const std::string& path, int32_t currentVersion)
{
    path_ = path;
    queue_ = OVDatabaseQueue::queueWithPath(path);
    if (!queue_) return false;

    bool readable = true;
    std::string reason;
    queue_->inDatabase([&](fnd::Database& db) { readable = db.isReadable(&reason); });
    // The file moved aside with the label and a new one opened in its place; false when either fails.
    auto startAfresh = [&](const char* label, const std::string& problem) {
        // Closed before the rename, because an open connection would keep working on the old file
        // under its new name.
        queue_->close();
        std::string aside = moveAside(path, label);
        fnd::Console::log("The database " + path + " " + problem + "; " +
                          (aside.empty() ? "it could not be moved aside" : "moved aside to " + aside) +
                          ", starting with a new one");
        // Reopening waits on a successful move; otherwise the path would lead back to the rejected
        // file.
        return !aside.empty() && reopen();
    };
    if (!readable && !startAfresh("corrupt", "can't be read (" + reason + ")")) return false;

    int32_t newer = 0;
    queue_->inDatabase([&](fnd::Database& db) { checkVersion(db, currentVersion, newer); });
    // checkVersion leaves newer at 0 unless it refuses the file. A refused file is replaced below,
    // so it needs no damage check.
    if (!newer) {
        // The read above only touched the first page: damage further in, or a version without its tables,
        // would fail every store and read for good.
        std::string damage;
        queue_->inDatabase([&](fnd::Database& db) { damage = damageOf(db); });
        if (!damage.empty()) {
            if (!startAfresh("corrupt", "is damaged (" + damage + ")")) return false;
            queue_->inDatabase([&](fnd::Database& db) { checkVersion(db, currentVersion, newer); });
        }
    }
    if (newer) {
        if (!startAfresh("newer-version", "has schema version " + std::to_string(newer) + ", newer than version " +
                                              std::to_string(currentVersion) + " of this program"))
            return false;
        newer = 0;
        queue_->inDatabase([&](fnd::Database& db) { checkVersion(db, currentVersion, newer); });
    }
    return true;
}

bool OVBaseDataAccess::reopen()
{
    queue_ = OVDatabaseQueue::queueWithPath(path_);
    return queue_ != nullptr;
}

void OVBaseDataAccess::checkVersion(fnd::Database& db, int32_t currentVersion, int32_t& newer)
{
    // Each statement commits on its own: dropping the schema compacts the file, which can't run inside a
    // transaction.
    db.executeUpdate("create table if not exists schema_version (version integer)");
    // Stays empty for a file without a version row. The braces below end the result set before the
    // schema is touched.
    std::optional<int32_t> stored;
    {
        fnd::ResultSet rs = db.executeQuery("select version from schema_version");
        if (rs.next()) stored = rs.int32(0);
    }
    if (!stored) {
        initSchemaWithDatabase(db);
    } else if (*stored == -1) {
        initSchemaWithDatabase(db);
        db.executeUpdate("delete from schema_version");
    } else if (*stored == currentVersion) {
        return;
    } else if (*stored > currentVersion) {
        newer = *stored;
        return;
    } else {
        // With 3 stored and 5 current this migrates from 3 to 5, removes the old row and goes on
        // to insert 5. The delete matters for an override that keeps the schema_version table; the
        // base migration has already emptied it.
        migrateSchemaFromVersion(*stored, currentVersion, db);
        db.executeUpdate("delete from schema_version");
    }
    db.executeUpdate("insert into schema_version values (?)", currentVersion);
}

std::string OVBaseDataAccess::damageOf(fnd::Database& db)
{
    {
        fnd::ResultSet rs = db.executeQuery("PRAGMA quick_check");
        if (!rs) return "the page check could not run";
        if (!rs.next()) return "the page check gave no answer";
        // A sound file gives the one row "ok"; otherwise the first row describes a problem.
        std::string result = rs.string(0);
        if (result != "ok") return result;
    }
    for (const std::string& table : requiredTables()) {
        fnd::ResultSet rs = db.executeQuery("select 1 from sqlite_master where type = 'table' and name = ?", table);
        if (!rs || !rs.next()) return "table " + table + " is missing";
    }
    return {};
}

void OVBaseDataAccess::initSchemaWithDatabase(fnd::Database&) {}

void OVBaseDataAccess::migrateSchemaFromVersion(int32_t, int32_t, fnd::Database& db)
{
    dropSchemaWithDatabase(db);
    initSchemaWithDatabase(db);
}

void OVBaseDataAccess::dropSchemaWithDatabase(fnd::Database& db)
{
    fnd::Console::log("Dropping schema");
    // A parent table must go even while its children still point at it.
    db.executeUpdate("PRAGMA foreign_keys = OFF");

    // Names are collected first and dropped after the query has ended, because SQLite refuses to
    // drop a table while a select is running.
    std::vector<std::pair<std::string, std::string>> objects;  // kind, name
    {
        // The escaped underscore matches literally, so sqlite_sequence is skipped but a table
        // named sqliteCache is not. SQLite's own objects can't be dropped. Tables come last, after
        // views and indexes.
        fnd::ResultSet rs = db.executeQuery(
            "select type, name from sqlite_master where type in ('view', 'index', 'table') "
            "and name not like 'sqlite!_%' escape '!' "
            "order by case type when 'view' then 0 when 'index' then 1 else 2 end");
        while (rs.next()) objects.emplace_back(rs.string(0), rs.string(1));
    }
    for (auto& [kind, name] : objects) {
        const char* drop = kind == "view" ? "drop view if exists " : kind == "index" ? "drop index if exists "
                                                                                    : "drop table if exists ";
        db.executeUpdate(drop + fnd::Database::quotedIdentifier(name));
    }
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table and doesn't allow dropping
    // it. Emptying it restarts the counters, and this test avoids an error where it doesn't exist.
    bool hasSequence = false;
    {
        fnd::ResultSet rs = db.executeQuery("select 1 from sqlite_master where type = 'table' and name = ?",
                                            "sqlite_sequence");
        hasSequence = rs.next();
    }
    if (hasSequence) db.executeUpdate("delete from sqlite_sequence");

    db.executeUpdate("PRAGMA foreign_keys = ON");
    {
        fnd::ResultSet rs = db.executeQuery("PRAGMA integrity_check");
        if (rs.next() && rs.string(0) != "ok")
            fnd::Console::log("Integrity check of " + db.path() + " after dropping the schema: " + rs.string(0));
    }
    db.executeUpdate("VACUUM");
    // The loop above dropped schema_version too, and checkVersion needs it for its final insert.
    db.executeUpdate("create table if not exists schema_version (version integer)");
}

std::string OVBaseDataAccess::pathForDataFile(const std::string& name, bool cache)
{
    return (cache ? fnd::Paths::caches() : fnd::Paths::documents()) + "/" + name;
}

std::string OVBaseDataAccess::moveAside(const std::string& path, const std::string& label)
{
    double now = fnd::Date::now().secondsSince1970;
    // For path a.db and label corrupt at second 1700000000.8 the name is a.db.corrupt-1700000000;
    // if that is taken, the loop tries it with -2, then -3.
    std::string base = path + "." + label + "-" + std::to_string(int64_t(std::floor(now)));
    std::string target = base;
    for (int n = 2; fnd::File::exists(target) && n < 1000; ++n) target = base + "-" + std::to_string(n);
    std::string error;
    // The database goes first: if it can't be moved, its journals stay beside it.
    if (!fnd::File::move(path, target, &error)) {
        fnd::Console::log("Can't move " + path + " aside: " + error);
        return {};
    }
    // A journal left beside the old file would otherwise be replayed into the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (fnd::File::exists(path + suffix)) fnd::File::move(path + suffix, target + suffix);
    return target;
}
