#pragma once
// The database queue of the stores: every time it hands its connection to a block, error logging is on and
// foreign-key enforcement has just been switched on (the stores' cascades rely on it).

#include <memory>
#include <string>

#include "Platform/Foundation/Database.h"

class OVDatabaseQueue : public fnd::DatabaseQueue {
public:
    explicit OVDatabaseQueue(std::string path) : fnd::DatabaseQueue(std::move(path)) {}
    // Opens (creating when missing); nullptr when the file can't be opened (logged).
    static std::shared_ptr<OVDatabaseQueue> queueWithPath(const std::string& path);

protected:
    void prepareDatabase(fnd::Database& db) override;
};
