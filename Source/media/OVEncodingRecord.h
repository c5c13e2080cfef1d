#pragma once
// One text encoding for external subtitle files: the code sent to the server, a name and a description.

#include <memory>
#include <string>

#include "Platform/Foundation/Object.h"

class OVEncodingRecord : public fnd::Object {
public:
    OVEncodingRecord(std::string code, std::string name, std::string description)
        : code_(std::move(code)), name_(std::move(name)), description_(std::move(description))
    {
    }
    static std::shared_ptr<OVEncodingRecord> recordWithCode(std::string code, std::string name,
                                                            std::string description);

    const char* className() const override { return "OVEncodingRecord"; }

    const std::string& code() const { return code_; }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }

private:
    std::string code_;
    std::string name_;
    std::string description_;
};
