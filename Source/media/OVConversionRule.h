/*
 * Holds the data of a conversion rule: its id, its name, the values a user can pick from and the
 * one used until a pick is made. The objects have no setters and do not record the pick;
 * OVConversionRuleManager keeps that in the user defaults, under a key made from ruleId(), as the
 * value's valueId().
 */
#pragma once
// A user-chosen conversion rule for one kind of track (or, for "mpeg4-direct", for whole files), with the
// values it offers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"

// One choice of a rule. Its valueId is what gets stored and compared, so it must stay stable,
// while name and description are display texts.
class OVConversionRuleValue : public fnd::Object {
public:
    OVConversionRuleValue(std::string valueId, std::string name, std::string description)
        : valueId_(std::move(valueId)), name_(std::move(name)), description_(std::move(description))
    {
    }
    static std::shared_ptr<OVConversionRuleValue> valueWithId(std::string valueId, std::string name,
                                                              std::string description)
    {
        return std::make_shared<OVConversionRuleValue>(std::move(valueId), std::move(name), std::move(description));
    }
    const char* className() const override { return "OVConversionRuleValue"; }
    const std::string& valueId() const { return valueId_; }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }

private:
    std::string valueId_, name_, description_;
};

class OVConversionRule : public fnd::Object {
public:
    // defaultValue is expected to be one of possibleValues; nothing here checks it.
    OVConversionRule(std::string mimeType, std::string name,
                     std::vector<std::shared_ptr<OVConversionRuleValue>> possibleValues,
                     std::shared_ptr<OVConversionRuleValue> defaultValue)
        : mimeType_(std::move(mimeType)),
          name_(std::move(name)),
          possibleValues_(std::move(possibleValues)),
          defaultValue_(std::move(defaultValue))
    {
    }
    const char* className() const override { return "OVConversionRule"; }

    const std::string& mimeType() const { return mimeType_; }
    // The MIME type doubles as the id, so two rules for one type could not be told apart in a
    // lookup.
    const std::string& ruleId() const { return mimeType_; }
    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<OVConversionRuleValue>>& possibleValues() const { return possibleValues_; }
    const std::shared_ptr<OVConversionRuleValue>& defaultValue() const { return defaultValue_; }
    // Only the direct-streaming rule judges whole files.
    bool appliesToEntireFile() const { return mimeType_ == "mpeg4-direct"; }
    // "<rule id>-<mode>-<1 for downloads, else 0>".
    std::string legacyIdForMode(int32_t mode) const
    {
        // For "audio/mpeg", mode 3 gives "audio/mpeg-3-1" and mode 1 gives "audio/mpeg-1-0".
        return mimeType_ + "-" + std::to_string(mode) + "-" + (mode == 3 ? "1" : "0");
    }

private:
    std::string mimeType_;
    std::string name_;
    std::vector<std::shared_ptr<OVConversionRuleValue>> possibleValues_;
    std::shared_ptr<OVConversionRuleValue> defaultValue_;
};
