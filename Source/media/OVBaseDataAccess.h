#pragma once
// The base of the local SQLite stores: opens the store's file once, brings its tables to the schema version
// the store expects (create, migrate or start over) and keeps the serialised queue through which every
// statement on that file runs. Every file keeps its schema version in the one-row table schema_version; -1
// marks a file whose tables are still to be created.
//
// A file that is not an SQLite database, or whose schema version is newer than the store knows, is moved
// aside (renamed, never deleted) with a console line, and a new file is made in its place.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVDatabaseQueue.h"

class OVBaseDataAccess : public fnd::Object {
public:
    ~OVBaseDataAccess() override;
    const char* className() const override { return "OVBaseDataAccess"; }

    // Opens the queue on the file and runs the version check. A file that can't be read, fails SQLite's page
    // check (damage past the first page too) or lacks a required table is moved aside ("corrupt") and the store
    // starts with a new one. False when the file can't be opened: the store then has no queue and its
    // operations do nothing. Called once, by the store's factory, after construction
    // (the schema hooks are virtual).
    bool initWithPath(const std::string& path, int32_t currentVersion);
    // The factory of every store: a store of the kind T, opened on the file as above.
    template <class T>
    static std::shared_ptr<T> openWithPath(const std::string& path, int32_t currentVersion)
    {
        auto store = std::make_shared<T>();
        store->initWithPath(path, currentVersion);
        return store;
    }

    const std::shared_ptr<OVDatabaseQueue>& queue() const { return queue_; }
    const std::string& databasePath() const { return path_; }

    // Creates the store's tables and indexes. The base does nothing.
    virtual void initSchemaWithDatabase(fnd::Database& db);
    // The tables a file of the current version must hold; one missing (a schema version without its tables)
    // counts as damage like a failed page check. The base asks for none.
    virtual std::vector<std::string> requiredTables() const { return {}; }
    // Brings the tables from the stored version to the current one. The base drops everything and creates the
    // schema afresh, so the store starts empty.
    virtual void migrateSchemaFromVersion(int32_t fromVersion, int32_t toVersion, fnd::Database& db);
    // Drops every table, index and view of the file (one DROP statement each), compacts it and leaves an empty
    // schema_version table.
    virtual void dropSchemaWithDatabase(fnd::Database& db);

    // "<Caches>/<name>" when cache is set, else "<Documents>/<name>".
    static std::string pathForDataFile(const std::string& name, bool cache);

    // Renames the file (and its journal files) to "<path>.<label>-<seconds since 1970>" (with a counter when
    // that exists). Returns the new path, or "" when it could not be moved.
    static std::string moveAside(const std::string& path, const std::string& label);

protected:
    OVBaseDataAccess() = default;

private:
    bool reopen();
    // "" for a sound file, else what is wrong with it.
    std::string damageOf(fnd::Database& db);
    // Steps of the version check; sets `newer` instead when the file's version is above the current one.
    void checkVersion(fnd::Database& db, int32_t currentVersion, int32_t& newer);

    std::string path_;
    std::shared_ptr<OVDatabaseQueue> queue_;
};
