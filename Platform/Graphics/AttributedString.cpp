/*
 * Keeps a UTF-8 string next to a list of attribute runs that lie end to end over it, in text order
 * and without gaps. Appending adds runs at the end, while the range edits clip their range, cut
 * runs at both its ends with splitAt and then change the whole runs between. Neighbouring runs
 * with equal attributes are not merged, so run boundaries reflect the history of edits.
 */
#include "Platform/Graphics/AttributedString.h"

#include <algorithm>

namespace gfx {

AttributedString::AttributedString(std::string text, TextAttributes attributes)
{
    append(text, std::move(attributes));
}

void AttributedString::append(std::string_view text, TextAttributes attributes)
{
    if (text.empty()) return;
    // The run starts at the old end of the text, so it has to be recorded before text_ grows.
    runs_.push_back(Run{TextRange{text_.size(), text.size()}, std::move(attributes)});
    text_.append(text);
}

void AttributedString::append(const AttributedString& other)
{
    size_t offset = text_.size();
    text_ += other.text_;
    for (const auto& run : other.runs_)
        runs_.push_back(Run{TextRange{run.range.location + offset, run.range.length}, run.attributes});
}

const TextAttributes& AttributedString::attributesAt(size_t index, TextRange* effectiveRange) const
{
    static const TextAttributes kNone;
    // Finds the first run that ends after the index. With runs 0-5 and 5-8, index 5 gives the
    // second run, since a run's end is exclusive.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](size_t i, const Run& run) { return i < run.range.end(); });
    if (it == runs_.end()) {
        if (effectiveRange) *effectiveRange = TextRange{text_.size(), 0};
        return kNone;
    }
    if (effectiveRange) *effectiveRange = it->range;
    return it->attributes;
}

TextRange AttributedString::clip(TextRange range) const
{
    size_t location = std::min(range.location, text_.size());
    // Limits the length by what is left after the location, so a huge length cannot overflow a
    // sum.
    size_t length = std::min(range.length, text_.size() - location);
    return TextRange{location, length};
}

size_t AttributedString::splitAt(size_t position)
{
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (run.range.location == position) return i;
        if (position > run.range.location && position < run.range.end()) {
            Run tail{TextRange{position, run.range.end() - position}, run.attributes};
            // The tail took its range and attributes before this shortening. The insert below may
            // move the runs, so the reference is not used after it.
            run.range.length = position - run.range.location;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
    }
    return runs_.size();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes)
{
    range = clip(range);
    if (range.length == 0) return;
    size_t first = splitAt(range.location);
    // The end lies past the start, so this cut can only insert after index first, which stays
    // valid.
    size_t last = splitAt(range.end());
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first), runs_.begin() + static_cast<std::ptrdiff_t>(last));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first), Run{range, attributes});
}

void AttributedString::addAttribute(const std::string& name, std::any value, TextRange range)
{
    range = clip(range);
    if (range.length == 0) return;
    size_t first = splitAt(range.location);
    size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) runs_[i].attributes[name] = value;
}

void AttributedString::removeAttribute(const std::string& name, TextRange range)
{
    range = clip(range);
    if (range.length == 0) return;
    size_t first = splitAt(range.location);
    size_t last = splitAt(range.end());
    for (size_t i = first; i < last; ++i) runs_[i].attributes.erase(name);
}

}  // namespace gfx
