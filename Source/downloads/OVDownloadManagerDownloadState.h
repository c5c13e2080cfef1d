#pragma once
// One transfer slot of a download manager: the item it downloads (absent for a generic transfer
// until the server names the item), its running task, or the resume data of its stopped one.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Network/DownloadSession.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVDownloadManagerDownloadState : public fnd::Object {
public:
    // The task id of a slot without a task (-2 as unsigned 32 bits).
    static constexpr uint32_t kNoTaskId = 4294967294u;

    const char* className() const override { return "OVDownloadManagerDownloadState"; }

    // "itemId" (string or null), "taskId" (unsigned), "resumeData" (data or null).
    static std::shared_ptr<OVDownloadManagerDownloadState> fromDictionary(const fnd::Value& dictionary);
    fnd::Value toDictionary() const;

    const std::optional<std::string>& itemId() const { return itemId_; }
    void setItemId(std::optional<std::string> v) { itemId_ = std::move(v); }
    // Never stored.
    const std::shared_ptr<net::DownloadTask>& task() const { return task_; }
    void setTask(std::shared_ptr<net::DownloadTask> v) { task_ = std::move(v); }
    uint32_t taskId() const { return taskId_; }
    void setTaskId(uint32_t v) { taskId_ = v; }
    const std::optional<fnd::Data>& resumeData() const { return resumeData_; }
    void setResumeData(std::optional<fnd::Data> v) { resumeData_ = std::move(v); }
    // Its transfer brought the whole file, which waits to be described and stored: the slot
    // still serves its item. Never stored.
    bool finishing() const { return finishing_; }
    void setFinishing(bool v) { finishing_ = v; }

    std::string description() const;

private:
    std::optional<std::string> itemId_;
    std::shared_ptr<net::DownloadTask> task_;
    uint32_t taskId_ = kNoTaskId;
    std::optional<fnd::Data> resumeData_;
    bool finishing_ = false;
};
