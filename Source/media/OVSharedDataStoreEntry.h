#pragma once
// One entry of the per-user shared-data log: a change to an item's settings, position, played mark, history
// or sort options, stamped with the client (device) that made it and the time it was made (microseconds since
// 1970). An entry may name the entry types it supersedes. The same record travels to and from the media
// server in the JSON form below.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class OVSharedDataStoreEntry : public fnd::Object {
public:
    OVSharedDataStoreEntry() = default;
    const char* className() const override { return "OVSharedDataStoreEntry"; }

    // The saved connection (server) the entry belongs to; none for entries of no server.
    const std::optional<std::string>& connectionId() const { return connectionId_; }
    void setConnectionId(std::optional<std::string> v) { connectionId_ = std::move(v); }
    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }
    const std::optional<std::string>& clientId() const { return clientId_; }
    void setClientId(std::optional<std::string> v) { clientId_ = std::move(v); }
    int32_t type() const { return type_; }
    void setType(int32_t v) { type_ = v; }
    const std::optional<std::string>& itemId() const { return itemId_; }
    void setItemId(std::optional<std::string> v) { itemId_ = std::move(v); }
    int32_t dataVersion() const { return dataVersion_; }
    void setDataVersion(int32_t v) { dataVersion_ = v; }
    // The payload: compact JSON text.
    const std::optional<std::string>& stringData() const { return stringData_; }
    void setStringData(std::optional<std::string> v) { stringData_ = std::move(v); }
    // A byte payload; never set by this program, carried when present.
    const std::optional<fnd::Data>& binaryData() const { return binaryData_; }
    void setBinaryData(std::optional<fnd::Data> v) { binaryData_ = std::move(v); }
    // The entry types this entry supersedes.
    const std::optional<std::vector<int32_t>>& typesToRemove() const { return typesToRemove_; }
    void setTypesToRemove(std::optional<std::vector<int32_t>> v) { typesToRemove_ = std::move(v); }
    // Microseconds since 1970-01-01 00:00 UTC.
    uint64_t timestamp() const { return timestamp_; }
    void setTimestamp(uint64_t v) { timestamp_ = v; }

    fnd::Date timestampAsDate() const;
    void setTimestampAsDate(fnd::Date date);

    // "OVSharedDataStoreEntry { connectionId: ..., ... }" with the timestamp as a date and the byte payload as
    // a pointer.
    std::string description() const;

    // All ten keys: "connectionId", "userId", "clientId", "timestamp", "type", "itemId", "dataVersion",
    // "stringData", "binaryData" (Base64), "typesToRemove"; null for every absent value.
    fnd::Value JSONize() const;
    // Reads that form back: null, a missing key or a value of another kind gives none for the texts, the byte
    // payload and the types; "type" and "dataVersion" are 0 when missing. Never fails: a value that is not a
    // dictionary gives an entry with every field at its default.
    static std::shared_ptr<OVSharedDataStoreEntry> deJSONize(const fnd::Value& json);

private:
    std::optional<std::string> connectionId_;
    std::optional<std::string> userId_;
    std::optional<std::string> clientId_;
    int32_t type_ = 0;
    std::optional<std::string> itemId_;
    int32_t dataVersion_ = 0;
    std::optional<std::string> stringData_;
    std::optional<fnd::Data> binaryData_;
    std::optional<std::vector<int32_t>> typesToRemove_;
    uint64_t timestamp_ = 0;
};
