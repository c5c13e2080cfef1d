#include "Source/media/OVValue.h"

#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"

namespace {
const fnd::Value kNull;
}

OVValue::OVValue(fnd::Value plain)
{
    if (!plain.isDictionary()) {
        v_ = std::move(plain);
        return;
    }
    OVDictionary d;
    for (auto& [key, value] : plain.asDictionary()) d.emplace(key, OVValue(value));
    v_ = std::move(d);
}

OVValue::OVValue(std::shared_ptr<OVFraction> fraction)
{
    if (fraction) v_ = std::move(fraction);
}

OVValue::OVValue(std::shared_ptr<OVBuffer> buffer)
{
    if (buffer) v_ = std::move(buffer);
}

OVValue OVValue::object(std::shared_ptr<fnd::Object> object)
{
    OVValue v;
    if (object) v.v_ = std::move(object);
    return v;
}

const fnd::Value& OVValue::plain() const { return kind() == Kind::Plain ? std::get<0>(v_) : kNull; }

const OVDictionary* OVValue::dictionary() const { return std::get_if<OVDictionary>(&v_); }
OVDictionary* OVValue::mutableDictionary() { return std::get_if<OVDictionary>(&v_); }

std::shared_ptr<OVFraction> OVValue::fraction() const
{
    auto p = std::get_if<std::shared_ptr<OVFraction>>(&v_);
    return p ? *p : nullptr;
}

std::shared_ptr<OVBuffer> OVValue::buffer() const
{
    auto p = std::get_if<std::shared_ptr<OVBuffer>>(&v_);
    return p ? *p : nullptr;
}

std::shared_ptr<fnd::Object> OVValue::object() const
{
    auto p = std::get_if<std::shared_ptr<fnd::Object>>(&v_);
    return p ? *p : nullptr;
}

bool OVValue::operator==(const OVValue& other) const
{
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::Plain: return plain() == other.plain();
    case Kind::Dictionary: return *dictionary() == *other.dictionary();
    case Kind::Fraction: return *fraction() == *other.fraction();
    case Kind::Buffer: return *buffer() == *other.buffer();
    case Kind::Object: return object() == other.object();
    }
    return false;
}

std::string OVValue::description() const
{
    switch (kind()) {
    case Kind::Plain: return plain().description();
    case Kind::Dictionary: return ovDescription(*dictionary());
    case Kind::Fraction: return fraction()->description();
    case Kind::Buffer: return buffer()->description();
    case Kind::Object: return std::string("<") + object()->className() + ">";
    }
    return {};
}

const OVValue* ovValueForKey(const OVDictionary* dictionary, const std::string& key)
{
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

std::string ovDescription(const OVDictionary& dictionary)
{
    std::string out = "{";
    for (auto& [key, value] : dictionary) {
        out += (out.size() > 1 ? "; " : " ") + key + " = " + value.description();
    }
    return out + (out.size() > 1 ? " }" : "}");
}
