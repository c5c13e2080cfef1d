/*
 * Gives messages their ids and converts the payload between text and JSON values. Only the text is
 * stored, so each jsonPayload call parses it afresh and changes to the returned value do not reach
 * the message.
 */
#include "Source/connection/OVTethraMessage.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Uuid.h"

OVTethraMessage::OVTethraMessage() : messageId_(fnd::Uuid::make()) {}

OVTethraMessage::OVTethraMessage(std::optional<std::string> messageNamespace, std::optional<std::string> payload)
    : messageId_(fnd::Uuid::make()), messageNamespace_(std::move(messageNamespace)), payload_(std::move(payload))
{
}

// Makes no id, unlike the other constructors: an absent one stays absent.
OVTethraMessage::OVTethraMessage(std::optional<std::string> messageId, std::optional<std::string> messageNamespace,
                                 std::optional<std::string> payload)
    : messageId_(std::move(messageId)), messageNamespace_(std::move(messageNamespace)), payload_(std::move(payload))
{
}

std::optional<fnd::Value> OVTethraMessage::jsonPayload() const
{
    if (!payload_) return std::nullopt;
    return fnd::Json::parse(*payload_, nullptr, true);
}

void OVTethraMessage::setJsonPayload(const fnd::Value& value) { payload_ = fnd::Json::write(value); }
