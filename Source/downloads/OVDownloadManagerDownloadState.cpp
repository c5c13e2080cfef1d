/*
 * Converts a download slot to a dictionary and back, and prints it for logs. Item id, task id and
 * resume data make the round trip; a restored slot starts without a task object and not finishing.
 */
#include "Source/downloads/OVDownloadManagerDownloadState.h"

#include "Source/downloads/OVDownloadManagerQueueItem.h"

#include <cstdio>

std::shared_ptr<OVDownloadManagerDownloadState> OVDownloadManagerDownloadState::fromDictionary(const fnd::Value& d)
{
    auto state = std::make_shared<OVDownloadManagerDownloadState>();
    // An entry of another type, such as the null toDictionary() writes for an absent id, leaves
    // the field empty.
    if (d["itemId"].isString()) state->itemId_ = d["itemId"].asString();
    const fnd::Value& taskId = d["taskId"];
    // Only a value a task id can have; anything else reads as no task.
    if (taskId.isInteger() && taskId.asInt(-1) >= 0 && taskId.asUInt() <= 0xFFFFFFFFu)
        state->taskId_ = uint32_t(taskId.asUInt());
    if (d["resumeData"].isData()) state->resumeData_ = d["resumeData"].asData();
    return state;
}

fnd::Value OVDownloadManagerDownloadState::toDictionary() const
{
    fnd::Value d = fnd::Value::dictionary();
    d["itemId"] = itemId_ ? fnd::Value(*itemId_) : fnd::Value();
    // kNoTaskId goes out as 4294967294, which passes the range check in fromDictionary() and comes
    // back unchanged.
    d["taskId"] = uint64_t(taskId_);
    d["resumeData"] = resumeData_ ? fnd::Value(*resumeData_) : fnd::Value();
    return d;
}

std::string OVDownloadManagerDownloadState::description() const
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "DownloadState (ItemIdHash: %li, taskId: %li, task: %s, resume data: %s)",
                  OVItemIdHash(itemId_), long(taskId_), task_ ? "yes" : "(null)", resumeData_ ? "yes" : "no");
    return buffer;
}
