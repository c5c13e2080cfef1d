#pragma once

#include "Logging/Category.h"
#include "Logging/Message.h"
#include "Server/Foundation/Map.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/Vector.h"

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::Map;
using Orvane::Foundation::Vector;

// One configured output of the logging: thresholds per category and tag
// filters. Made with its name; the profile reader sets the rest before the
// profile is in use, after which it is only read.
class LoggingProfile : public Orvane::Foundation::RefCountedObject
{
public:
    explicit LoggingProfile(const String& name);

    // Receives the messages that passed the filters.
    virtual void log(const Category* category, Message& message) = 0;

    // Whether the message passes the tag filters and the threshold of its
    // category (or of the nearest category up the chain that has one, else the
    // default threshold). Never formats the message.
    bool accepts(const Category* category, const Message& message) const;
    // The threshold that applies to the category.
    Message::Priority thresholdFor(const Category* category) const;

    const String& name() const noexcept { return name_; }
    const String& description() const noexcept { return description_; }
    bool slow() const noexcept { return slow_; }
    bool enabled() const noexcept { return enabled_; }
    // Write the bare text, without header and date lines.
    bool simple() const noexcept { return simple_; }
    // For categories without a threshold of their own; 0 lets nothing pass.
    Message::Priority threshold() const noexcept { return threshold_; }
    const Map<String, Message::Priority>& thresholds() const noexcept { return thresholds_; }
    const Vector<String>& allowedTags() const noexcept { return allowedTags_; }
    const Vector<String>& forbiddenTags() const noexcept { return forbiddenTags_; }

    void setDescription(const String& description) { description_ = description; }
    void setSlow(bool slow) { slow_ = slow; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setSimple(bool simple) { simple_ = simple; }
    void setDefaultThreshold(Message::Priority threshold) { threshold_ = threshold; }
    // The threshold of a dotted category name (stored lower-cased), replacing an earlier one.
    void setThreshold(const String& categoryName, Message::Priority threshold);
    void setAllowedTags(const Vector<String>& tags) { allowedTags_ = tags; }
    void setForbiddenTags(const Vector<String>& tags) { forbiddenTags_ = tags; }

protected:
    ~LoggingProfile() override;

private:
    String name_;
    String description_;
    bool slow_ = false;
    bool enabled_ = false;
    bool simple_ = false;
    Message::Priority threshold_ = 0;
    Map<String, Message::Priority> thresholds_;
    Vector<String> allowedTags_;
    Vector<String> forbiddenTags_;
};

} // namespace Orvane::Brevant::Logging
