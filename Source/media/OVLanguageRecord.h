#pragma once
// One row of the language table: the English name to show and the codes (upper case; the canonical two-letter
// code first, then three-letter forms and other spellings).

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Object.h"

class OVLanguageRecord : public fnd::Object {
public:
    OVLanguageRecord(std::string name, std::vector<std::string> codes) : name_(std::move(name)), codes_(std::move(codes))
    {
    }
    static std::shared_ptr<OVLanguageRecord> recordWithName(std::string name, std::vector<std::string> codes);

    const char* className() const override { return "OVLanguageRecord"; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::vector<std::string>& codes() const { return codes_; }
    void setCodes(std::vector<std::string> codes) { codes_ = std::move(codes); }

private:
    std::string name_;
    std::vector<std::string> codes_;
};
