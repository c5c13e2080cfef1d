#include "Source/media/OVDatabaseQueue.h"

std::shared_ptr<OVDatabaseQueue> OVDatabaseQueue::queueWithPath(const std::string& path)
{
    auto queue = std::make_shared<OVDatabaseQueue>(path);
    if (!queue->openConnection()) return nullptr;
    return queue;
}

void OVDatabaseQueue::prepareDatabase(fnd::Database& db)
{
    db.setLogsErrors(true);
    // Setting the pragma recompiles every cached statement, so it runs only when enforcement is off.
    if (!db.foreignKeysEnabled()) db.executeUpdate("PRAGMA foreign_keys = ON");
}
