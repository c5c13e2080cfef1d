/*
 * Keeps the byte counts of one queued download consistent and converts the item to and from its
 * saved dictionary. Both conversions work on the fields directly, so a key added to one must be
 * added to the other. The two byte setters together keep a growing transfer from passing its own
 * estimate.
 */
#include "Source/downloads/OVDownloadManagerQueueItem.h"

#include "Platform/Foundation/KeyedArchive.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

long OVItemIdHash(const std::optional<std::string>& itemId)
{
    // std::hash promises equal results only within one run of the program, so these numbers should
    // not be stored or compared between runs.
    return itemId ? long(std::hash<std::string>{}(*itemId)) : 0;
}

std::shared_ptr<OVDownloadManagerQueueItem> OVDownloadManagerQueueItem::fromDictionary(const fnd::Value& d)
{
    auto item = std::make_shared<OVDownloadManagerQueueItem>();
    if (d["itemId"].isString()) item->itemId_ = d["itemId"].asString();
    if (d["fileName"].isString()) item->fileName_ = d["fileName"].asString();
    item->error_ = fnd::KeyedArchive::errorFromValue(d["error"]);
    if (d["resumeData"].isData()) item->resumeData_ = d["resumeData"].asData();
    // The counts bypass the setters, so they come back as saved, without the estimate being raised
    // to the bytes written.
    item->bytesWritten_ = d["bytesWritten"].isNumber() ? d["bytesWritten"].asInt() : 0;
    item->bytesExpectedActual_ = d["bytesExpectedActual"].isNumber() ? d["bytesExpectedActual"].asInt() : 0;
    item->bytesExpectedEstimation_ = d["bytesExpectedEstimation"].isNumber() ? d["bytesExpectedEstimation"].asInt() : 0;
    item->completionTime_ = d["completionTime"].isNumber() ? d["completionTime"].asDouble() : 0;
    return item;
}

fnd::Value OVDownloadManagerQueueItem::toDictionary() const
{
    fnd::Value d = fnd::Value::dictionary();
    d["itemId"] = itemId_ ? fnd::Value(*itemId_) : fnd::Value();
    d["fileName"] = fileName_ ? fnd::Value(*fileName_) : fnd::Value();
    d["error"] = error_ ? fnd::KeyedArchive::errorValue(*error_) : fnd::Value();
    d["resumeData"] = resumeData_ ? fnd::Value(*resumeData_) : fnd::Value();
    d["bytesWritten"] = bytesWritten_;
    d["bytesExpectedActual"] = bytesExpectedActual_;
    d["bytesExpectedEstimation"] = bytesExpectedEstimation_;
    d["completionTime"] = completionTime_;
    return d;
}

void OVDownloadManagerQueueItem::setBytesWritten(int64_t n)
{
    // With no actual size, an estimate of 100 and n = 150, the estimate becomes 150 before the
    // count does. An estimate of 0 stays 0.
    if (bytesExpectedActual_ <= 0 && bytesExpectedEstimation_ > 0 && bytesExpectedEstimation_ < n)
        setBytesExpectedEstimation(n);
    bytesWritten_ = n;
}

void OVDownloadManagerQueueItem::setBytesExpectedEstimation(int64_t v)
{
    bytesExpectedEstimation_ = std::max(v, bytesWritten_);
}

void OVDownloadManagerQueueItem::resetTotalBytes()
{
    // Assigned directly because setBytesExpectedEstimation(0) would give bytesWritten_ whenever
    // that is above 0.
    bytesExpectedActual_ = 0;
    bytesExpectedEstimation_ = 0;
}

std::string OVDownloadManagerQueueItem::description() const
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "ItemIdHash: %li", OVItemIdHash(itemId_));
    // The buffer is copied into the string here, before its reuse below. The file name never
    // passes through it, so a long name is not cut.
    std::string out = "QueueItem " + fileName_.value_or("(null)") + " (" + buffer;
    std::snprintf(buffer, sizeof buffer, " %" PRId64 "/%" PRId64 "e:%" PRId64 "a", bytesWritten_,
                  bytesExpectedEstimation_, bytesExpectedActual_);
    out += buffer;
    if (error_) out += " error: " + error_->localizedDescription();
    return out + ")";
}
