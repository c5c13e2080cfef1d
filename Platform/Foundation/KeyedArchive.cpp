/*
 * Turns a tree of values into the bytes of an XML property list and back. On the way out encode
 * replaces each null with a small tagged dictionary, and the result goes under a root key beside a
 * version number; on the way in that wrapper is checked before decode removes the tags. Errors
 * have their own pair of functions, which run the user info through the same encode and decode.
 */
#include "Platform/Foundation/KeyedArchive.h"

#include "Platform/Foundation/PropertyList.h"

namespace fnd::KeyedArchive {

namespace {

constexpr const char* kVersionKey = "$archiveVersion";
constexpr const char* kRootKey = "$root";
constexpr const char* kKind = "$kind";

Value encode(const Value& v)
{
    if (v.isNull()) return Value::Dictionary{{kKind, Value(std::string("null"))}};
    if (v.isArray()) {
        Value out = Value::array();
        for (const auto& e : v.asArray()) out.append(encode(e));
        return out;
    }
    if (v.isDictionary()) {
        Value out = Value::dictionary();
        for (const auto& [k, e] : v.asDictionary()) out[k] = encode(e);
        return out;
    }
    return v;
}

// Undoes encode from the top down. A dictionary tagged as an error is handed back whole, so nulls
// in its user info stay tagged until errorFromValue decodes them.
Value decode(const Value& v)
{
    if (v.isArray()) {
        Value out = Value::array();
        for (const auto& e : v.asArray()) out.append(decode(e));
        return out;
    }
    if (v.isDictionary()) {
        fnd::Text kind = v[kKind].asString();
        if (kind == "null") return Value();
        if (kind == "error") return v;  // kept tagged: errorFromValue reads it
        Value out = Value::dictionary();
        for (const auto& [k, e] : v.asDictionary()) out[k] = decode(e);
        return out;
    }
    return v;
}

}  // namespace

fnd::Data archive(const Value& root)
{
    Value top = Value::dictionary();
    top[kVersionKey] = int64_t(1);
    top[kRootKey] = encode(root);
    std::string xml = PropertyList::writeXML(top);
    return fnd::Data(xml.begin(), xml.end());
}

std::optional<Value> unarchive(const fnd::Data& bytes)
{
    auto top = PropertyList::read(bytes);
    if (!top || !top->isDictionary() || (*top)[kVersionKey].asInt(0) != 1 || !top->contains(kRootKey))
        return std::nullopt;
    return decode((*top)[kRootKey]);
}

Value errorValue(const Error& error)
{
    Value v = Value::dictionary();
    v[kKind] = std::string("error");
    v["domain"] = error.domain;
    v["code"] = error.code;
    // Encoded here so that nulls survive; a second pass by archive changes nothing, as a tagged
    // null encodes to itself.
    if (error.userInfo.isDictionary()) v["userInfo"] = encode(error.userInfo);
    return v;
}

ErrorPtr errorFromValue(const Value& value)
{
    if (!value.isDictionary() || value[kKind].asString() != "error") return nullptr;
    auto error = std::make_shared<Error>();
    error->domain = value["domain"].asString();
    error->code = value["code"].asInt(0);
    if (value["userInfo"].isDictionary()) error->userInfo = decode(value["userInfo"]);
    return error;
}

}  // namespace fnd::KeyedArchive
