#pragma once
// One message of the WebSocket message session: an id, the namespace that routes it, a text
// payload (normally JSON) and named attachments that travel uncompressed beside it (preview
// images). Plain record; any thread, one at a time.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class OVTethraMessage : public fnd::Object {
public:
    // A fresh id (an upper-case UUID), no namespace, payload or attachments.
    OVTethraMessage();
    // A fresh id.
    OVTethraMessage(std::optional<std::string> messageNamespace, std::optional<std::string> payload);
    // Every field as given (a message read off the wire).
    OVTethraMessage(std::optional<std::string> messageId, std::optional<std::string> messageNamespace,
                    std::optional<std::string> payload);
    const char* className() const override { return "OVTethraMessage"; }

    // Fields read from the wire that were not UTF-8 are absent.
    const std::optional<std::string>& messageId() const { return messageId_; }
    void setMessageId(std::optional<std::string> id) { messageId_ = std::move(id); }
    const std::optional<std::string>& messageNamespace() const { return messageNamespace_; }
    void setMessageNamespace(std::optional<std::string> ns) { messageNamespace_ = std::move(ns); }
    // Absent is written as zero bytes.
    const std::optional<std::string>& payload() const { return payload_; }
    void setPayload(std::optional<std::string> payload) { payload_ = std::move(payload); }
    // Empty: none. Written in the order of the names.
    const std::map<std::string, fnd::Data>& attachments() const { return attachments_; }
    void setAttachments(std::map<std::string, fnd::Data> attachments) { attachments_ = std::move(attachments); }

    // The payload parsed as JSON (any JSON value); nothing when absent or unreadable.
    std::optional<fnd::Value> jsonPayload() const;
    // Writes the value as compact JSON into the payload.
    void setJsonPayload(const fnd::Value& value);

private:
    std::optional<std::string> messageId_;
    std::optional<std::string> messageNamespace_;
    std::optional<std::string> payload_;
    std::map<std::string, fnd::Data> attachments_;
};
