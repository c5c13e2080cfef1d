#pragma once
// One file the user asked to download: the server's item id, the name it is stored under, its
// byte counts and, once it failed, the error and the resume data a retry continues from.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class OVDownloadManagerQueueItem : public fnd::Object {
public:
    const char* className() const override { return "OVDownloadManagerQueueItem"; }

    // The dictionary form of the state file: exactly "itemId", "fileName", "error", "resumeData"
    // (null when absent), "bytesWritten", "bytesExpectedActual", "bytesExpectedEstimation" and
    // "completionTime". Reading takes back what it finds: a missing or mistyped member reads as
    // absent or 0.
    static std::shared_ptr<OVDownloadManagerQueueItem> fromDictionary(const fnd::Value& dictionary);
    fnd::Value toDictionary() const;

    const std::optional<std::string>& itemId() const { return itemId_; }
    void setItemId(std::optional<std::string> v) { itemId_ = std::move(v); }
    const std::optional<std::string>& fileName() const { return fileName_; }
    void setFileName(std::optional<std::string> v) { fileName_ = std::move(v); }
    const fnd::ErrorPtr& error() const { return error_; }
    void setError(fnd::ErrorPtr v) { error_ = std::move(v); }
    const std::optional<fnd::Data>& resumeData() const { return resumeData_; }
    void setResumeData(std::optional<fnd::Data> v) { resumeData_ = std::move(v); }

    int64_t bytesWritten() const { return bytesWritten_; }
    // Raises an estimate that the bytes already passed (while no actual size is known) first.
    void setBytesWritten(int64_t n);
    int64_t bytesExpectedActual() const { return bytesExpectedActual_; }
    void setBytesExpectedActual(int64_t v) { bytesExpectedActual_ = v; }
    int64_t bytesExpectedEstimation() const { return bytesExpectedEstimation_; }
    // Never below what has arrived.
    void setBytesExpectedEstimation(int64_t v);
    // The actual size when reported (> 0), else the estimate.
    int64_t bytesExpected() const { return bytesExpectedActual_ > 0 ? bytesExpectedActual_ : bytesExpectedEstimation_; }
    void resetTotalBytes();

    // The file's size as the server's own answers give it ("getFileSizes"' actual size), never a
    // transfer's claim; 0 or less: not known. It bounds the transfer, and a finished file of
    // another size is no download of the item. Not kept in the state file: the size is asked for
    // again while the item lacks an actual size.
    int64_t knownFileSize() const { return knownFileSize_; }
    void setKnownFileSize(int64_t v) { knownFileSize_ = v; }

    // Seconds since 1 January 2001 UTC.
    double completionTime() const { return completionTime_; }
    void setCompletionTime(double v) { completionTime_ = v; }

    // For logs: the item id only as its hash number.
    std::string description() const;

private:
    std::optional<std::string> itemId_;
    std::optional<std::string> fileName_;
    fnd::ErrorPtr error_;
    std::optional<fnd::Data> resumeData_;
    int64_t bytesWritten_ = 0;
    int64_t bytesExpectedActual_ = 0;
    int64_t bytesExpectedEstimation_ = 0;
    double completionTime_ = 0;
    int64_t knownFileSize_ = 0;
};

// The hash number the logs show in place of an item id.
long OVItemIdHash(const std::optional<std::string>& itemId);
