/*
 * Implements a value of one of five kinds, held in a variant whose index is the kind. The
 * constructors normalise their input: a null pointer becomes plain null and a plain dictionary
 * becomes a nested one. Dictionaries are copied deeply, so two values never share members, whereas
 * copies share their fraction, buffer or other object.
 */
#include "Source/media/OVValue.h"

#include "Source/media/OVBuffer.h"
#include "Source/media/OVFraction.h"

namespace {
const fnd::Value kNull;
const OVDictionary kEmptyDictionary;
}  // namespace

// The box needs a pointer because a dictionary holds OVValues, which in turn hold the box.
OVValue::DictionaryBox::DictionaryBox(OVDictionary d) : members(std::make_unique<OVDictionary>(std::move(d))) {}
OVValue::DictionaryBox::DictionaryBox(const DictionaryBox& other)
    : members(std::make_unique<OVDictionary>(other.members ? *other.members : kEmptyDictionary))
{
}
OVValue::DictionaryBox& OVValue::DictionaryBox::operator=(const DictionaryBox& other)
{
    // The copy is finished before the old members are released, so assigning from a dictionary
    // nested inside this one works.
    if (this != &other) members = std::make_unique<OVDictionary>(other.members ? *other.members : kEmptyDictionary);
    return *this;
}
OVValue::DictionaryBox::~DictionaryBox() = default;

OVValue::OVValue(OVDictionary dictionary) : v_(std::in_place_type<DictionaryBox>, std::move(dictionary)) {}

// Each member comes back through this constructor, so dictionaries within dictionaries are
// converted at every depth. An array takes the first branch, and dictionaries inside it stay
// plain.
OVValue::OVValue(fnd::Value plain)
{
    if (!plain.isDictionary()) {
        v_ = std::move(plain);
        return;
    }
    OVDictionary d;
    for (auto& [key, value] : plain.asDictionary()) d.emplace(key, OVValue(value));
    v_.emplace<DictionaryBox>(std::move(d));
}

OVValue::OVValue(std::shared_ptr<OVFraction> fraction)
{
    // A null pointer leaves v_ at plain null, so the Fraction kind is not set without a fraction.
    // operator== and description rely on this, and on the same rule for buffers and objects.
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

const OVDictionary* OVValue::dictionary() const
{
    auto box = std::get_if<DictionaryBox>(&v_);
    if (!box) return nullptr;
    return box->members ? box->members.get() : &kEmptyDictionary;
}

OVDictionary* OVValue::mutableDictionary()
{
    auto box = std::get_if<DictionaryBox>(&v_);
    if (!box) return nullptr;
    // A box that was moved from gets a dictionary of its own, as the shared empty one must not be
    // written to.
    if (!box->members) box->members = std::make_unique<OVDictionary>();
    return box->members.get();
}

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
    // Once the kinds agree, each case can read both sides as the same alternative.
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
    // A length of 1 means that no entry has been written yet. An empty dictionary gives "{}", and
    // two entries give "{ a = x; b = y }".
    std::string out = "{";
    for (auto& [key, value] : dictionary) {
        out += (out.size() > 1 ? "; " : " ") + key.str() + " = " + value.description();
    }
    return out + (out.size() > 1 ? " }" : "}");
}
