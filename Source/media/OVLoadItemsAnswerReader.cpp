#include "Source/media/OVLoadItemsAnswerReader.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/ValuePool.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVLoadItemResponse.h"

#include <exception>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

namespace {

// Member names written with more bytes than this are never the ones followed (each of their letters escaped
// takes six).
constexpr size_t kLongestFollowedName = 48;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A member name as written (between its quotes) as the JSON reader reads it, as far as the followed names
// need: a name with anything but ASCII, or too long, reads as one that is never followed.
std::string decodedName(const std::string& written)
{
    if (written.size() > kLongestFollowedName) return "\\x";
    std::string out;
    for (size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= written.size()) return "\\x";
        switch (written[i]) {
        case 'u': {
            if (i + 4 >= written.size()) return "\\x";
            int code = 0;
            for (size_t k = 1; k <= 4; ++k) {
                const int d = hexDigit(written[i + k]);
                if (d < 0) return "\\x";
                code = code * 16 + d;
            }
            if (code == 0 || code >= 0x80) return "\\x";
            out += char(code);
            i += 4;
            break;
        }
        case '"': case '\\': case '/': out += written[i]; break;
        default: return "\\x";  // control characters: in no followed name
        }
    }
    return out;
}

// Moves the texts among the members into the pool's chunks: a text of its own costs two allocations (the string
// and, past a few bytes, its characters), one in a chunk shared with the next items' texts costs its bytes. A
// large folder's items keep a few names each, for as long as the folder is shown.
void keepTextsIn(OVDictionary& members, fnd::detail::ValuePool& pool)
{
    for (auto& member : members) {
        OVValue& value = member.second;
        if (OVDictionary* nested = value.mutableDictionary()) {
            keepTextsIn(*nested, pool);
            continue;
        }
        if (!value.isPlain() || !value.isString()) continue;
        fnd::Value pooled;
        pool.string(value.asString(), pooled);
        value = OVValue(std::move(pooled));
    }
}

}  // namespace

// --- the scanner ---------------------------------------------------------------------------------

OVLoadItemsAnswerScanner::OVLoadItemsAnswerScanner(Element element, Reset reset)
    : element_(std::move(element)), reset_(std::move(reset))
{
}

bool OVLoadItemsAnswerScanner::fail(const char* why)
{
    if (!failed_) reason_ = why;
    failed_ = true;
    return false;
}

void OVLoadItemsAnswerScanner::open(bool object)
{
    Level level;
    level.object = object;
    level.expectingKey = object;
    const size_t depth = levels_.size();  // of the parent; 0 at the top
    if (depth == 1 && !object) {
        const Level& parent = levels_.back();
        if (parent.object && !parent.expectingKey && lastKey_[1] == "result") level.place = Place::Result;
    } else if (depth == 2 && object) {
        const Level& parent = levels_.back();
        if (parent.place == Place::Result && parent.commas == 0) level.place = Place::Entry;
    } else if (depth == 3 && !object) {
        const Level& parent = levels_.back();
        if (parent.place == Place::Entry && !parent.expectingKey && lastKey_[3] == "children") {
            level.place = Place::Children;
            inList_ = true;
            list_ = ListState::FirstOrEnd;
            childrenAreArray_ = true;
        }
    }
    levels_.push_back(level);
}

void OVLoadItemsAnswerScanner::close() { levels_.pop_back(); }

void OVLoadItemsAnswerScanner::endElement(std::string_view piece, size_t end)
{
    if (carried_) {
        carry_.append(piece.substr(0, end));
        element_(carry_);
        std::string().swap(carry_);
    } else {
        element_(piece.substr(elementStart_, end - elementStart_));
    }
    carried_ = false;
    scalar_ = false;
    stringElement_ = false;
    list_ = ListState::AfterElement;
}

bool OVLoadItemsAnswerScanner::feed(std::string_view piece)
{
    if (failed_) return false;
    const size_t n = piece.size();
    // Bytes from here on go to the rest, up to where the children's elements begin.
    size_t copyFrom = inList_ ? std::string_view::npos : 0;
    size_t i = 0;
    while (i < n && !failed_) {
        const char c = piece[i];
        if (inString_) {
            if (escape_) {
                escape_ = false;
                if (keyString_ && key_.size() <= kLongestFollowedName) key_ += c;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < n && piece[j] != '"' && piece[j] != '\\') ++j;
            if (keyString_ && key_.size() <= kLongestFollowedName)
                key_.append(piece.substr(i, std::min(j - i, kLongestFollowedName + 1)));
            if (j == n) {
                i = n;
                break;
            }
            if (piece[j] == '\\') {
                escape_ = true;
                if (keyString_ && key_.size() <= kLongestFollowedName) key_ += '\\';
                i = j + 1;
                continue;
            }
            inString_ = false;
            i = j + 1;
            if (keyString_) {
                keyString_ = false;
                const size_t depth = levels_.size();
                lastKey_[depth] = decodedName(key_);
                key_ = lastKey_[depth];
                // The member named again: what was read of it before no longer counts.
                if ((depth == 1 && key_ == "result") || (depth == 3 && key_ == "children")) {
                    childrenAreArray_ = false;
                    if (reset_) reset_();
                }
            } else if (stringElement_) {
                endElement(piece, i);
            }
            continue;
        }

        const bool atList = inList_ && levels_.size() == 4;
        if (atList && scalar_) {
            const bool ends = isSpace(c) || c == ',' || c == ']' || c == '}' || c == '{' || c == '[' || c == '"' ||
                              c == ':';
            if (!ends) {
                ++i;
                continue;
            }
            endElement(piece, i);
        }
        if (atList) {
            if (isSpace(c)) {
                ++i;
                continue;
            }
            if (list_ == ListState::AfterElement) {
                if (c == ',') {
                    list_ = ListState::AfterComma;
                    ++i;
                    continue;
                }
                if (c != ']') return fail("the children are not separated by commas");
            } else if (c == ']') {
                if (list_ == ListState::AfterComma) return fail("a comma ends the children");
            } else {
                // An element begins.
                if (c == ',') return fail("a child is missing");
                if (!(c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
                      c == 'f' || c == 'n'))
                    return fail("a child is not a JSON value");
                list_ = ListState::InElement;
                elementStart_ = i;
                carried_ = false;
                if (c == '"') {
                    stringElement_ = true;
                    inString_ = true;
                    ++i;
                    continue;
                }
                if (c != '{' && c != '[') {
                    scalar_ = true;
                    ++i;
                    continue;
                }
            }
        }

        switch (c) {
        case '"': {
            inString_ = true;
            escape_ = false;
            const size_t depth = levels_.size();
            if (depth > 0) {
                const Level& top = levels_.back();
                if (top.object && top.expectingKey && (depth == 1 || (depth == 3 && top.place == Place::Entry))) {
                    keyString_ = true;
                    key_.clear();
                }
            }
            break;
        }
        case '{':
        case '[':
            if (levels_.size() >= size_t(fnd::Json::kMaxDepth)) return fail("the answer is nested too deeply");
            open(c == '{');
            if (inList_ && levels_.size() == 4 && copyFrom != std::string_view::npos) {
                // The list's own bracket stays in the rest; its elements do not.
                rest_.append(piece.substr(copyFrom, i + 1 - copyFrom));
                copyFrom = std::string_view::npos;
            }
            break;
        case '}':
        case ']': {
            if (levels_.empty() || levels_.back().object != (c == '}')) return fail("a bracket closes nothing open");
            const bool listEnds = inList_ && levels_.size() == 4;
            close();
            if (listEnds) {
                inList_ = false;
                copyFrom = i;
            } else if (inList_ && levels_.size() == 4) {
                endElement(piece, i + 1);  // a container among the children closed
            }
            break;
        }
        case ':':
            if (!levels_.empty() && levels_.back().object) levels_.back().expectingKey = false;
            break;
        case ',':
            if (!levels_.empty()) {
                Level& top = levels_.back();
                if (top.object)
                    top.expectingKey = true;
                else
                    ++top.commas;
            }
            break;
        default: break;
        }
        ++i;
    }
    if (failed_) return false;
    if (copyFrom != std::string_view::npos) rest_.append(piece.substr(copyFrom));
    if (inList_ && list_ == ListState::InElement) {
        // The element goes on in the next piece.
        if (carried_)
            carry_.append(piece);
        else
            carry_.assign(piece.substr(elementStart_));
        carried_ = true;
    }
    offset_ += n;
    return true;
}

std::optional<std::string> OVLoadItemsAnswerScanner::finish(std::string* reason)
{
    if (failed_) {
        if (reason) *reason = reason_;
        return std::nullopt;
    }
    // A text that ends inside the children leaves the rest unbalanced: the JSON reader refuses it.
    return std::move(rest_);
}

// --- the reader ----------------------------------------------------------------------------------

std::shared_ptr<OVLoadItemsAnswerReader> OVLoadItemsAnswerReader::make(Batch batch)
{
    return std::make_shared<OVLoadItemsAnswerReader>(std::move(batch));
}

OVLoadItemsAnswerReader::OVLoadItemsAnswerReader(Batch batch)
    : batch_(std::move(batch)), queue_(fnd::DispatchQueue::serial("loadItemsAnswerReader"))
{
}

OVLoadItemsAnswerReader::~OVLoadItemsAnswerReader() = default;

void OVLoadItemsAnswerReader::begin()
{
    const uint64_t epoch = ++epoch_;
    auto self = shared_from_this();
    queue_->async([self, epoch] {
        self->scanEpoch_ = epoch;
        self->unreadable_.reset();
        self->pending_.clear();
        self->pendingFresh_ = true;
        self->scanned_ = 0;
        self->texts_ = std::make_unique<fnd::detail::ValuePool>();
        self->trimmedAt_ = 0;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->children_.clear();
            self->childrenAreArray_ = false;
        }
        OVLoadItemsAnswerReader* reader = self.get();
        self->scanner_ = std::make_unique<OVLoadItemsAnswerScanner>(
            [reader](std::string_view text) {
                if (reader->unreadable_) return;
                std::string reason;
                std::optional<fnd::Value> value = fnd::Json::parse(text, &reason, true);
                if (!value) {
                    reader->unreadable_ = reason;
                    return;
                }
                // As a whole answer's children are read: what is not an object is passed over.
                if (!value->isDictionary()) return;
                fnd::ErrorPtr error;
                if (auto item = Orvane_OVItem::deJSONize(*value, &error, false)) {
                    if (item->properties()) keepTextsIn(*item->properties(), *reader->texts_);
                    reader->pending_.push_back(std::move(item));
                } else {
                    fnd::Console::log("loadItems: unreadable child skipped: " +
                                      (error ? error->localizedDescription() : std::string()));
                }
            },
            [reader] {
                reader->pending_.clear();
                reader->pendingFresh_ = true;
                std::lock_guard<std::mutex> lock(reader->mutex_);
                reader->children_.clear();
            });
    });
}

void OVLoadItemsAnswerReader::append(const fnd::Data& piece)
{
    auto self = shared_from_this();
    auto text = std::make_shared<const std::string>(piece.begin(), piece.end());
    queue_->async([self, text, epoch = epoch_] { self->scan(*text, epoch); });
}

void OVLoadItemsAnswerReader::scan(std::string_view piece, uint64_t epoch)
{
    if (epoch != scanEpoch_ || !scanner_ || unreadable_) return;
    try {
        scanner_->feed(piece);
    } catch (const std::exception& e) {
        unreadable_ = std::string("the answer could not be read: ") + e.what();
    }
    scanned_ += piece.size();
    if (!unreadable_ && scanned_ >= kBatchesFrom) deliver(epoch, false);
#ifdef __GLIBC__
    // A long answer's items stay among the short-lived memory that reading them took (its pieces, each child's
    // text read as JSON, the lists of the rows shown meanwhile), which the C library keeps resident once freed:
    // the free pages go back to the system every few megabytes of the body, so that the process grows by what
    // the items keep rather than by all that was ever used on the way.
    if (scanned_ - trimmedAt_ >= kTrimEvery) {
        trimmedAt_ = scanned_;
        malloc_trim(0);
    }
#endif
}

void OVLoadItemsAnswerReader::deliver(uint64_t epoch, bool complete)
{
    if (pending_.empty() && !pendingFresh_ && !complete) return;
    Items items = std::exchange(pending_, {});
    const bool fresh = std::exchange(pendingFresh_, false);
    OVLoadItemResponse::fileAndListItems(items);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        children_.insert(children_.end(), items.begin(), items.end());
    }
    auto self = shared_from_this();
    ovPerformBlockOnMainThread(
        [self, items = std::move(items), fresh, complete, epoch]() mutable {
            if (self->epoch_ == epoch && self->batch_) self->batch_(std::move(items), fresh, complete);
        },
        true, false);
}

void OVLoadItemsAnswerReader::finish(Finished done)
{
    auto self = shared_from_this();
    queue_->async([self, done = std::move(done), epoch = epoch_] {
        std::optional<std::string> rest;
        std::string reason;
        try {
            if (epoch != self->scanEpoch_ || !self->scanner_) {
                reason = "no answer was read";
            } else if (self->unreadable_) {
                reason = *self->unreadable_;
            } else {
                rest = self->scanner_->finish(&reason);
                if (rest) self->deliver(epoch, true);
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->childrenAreArray_ = rest && self->scanner_->childrenAreArray();
            }
        } catch (const std::exception& e) {
            rest.reset();
            reason = std::string("the answer could not be read: ") + e.what();
        }
        self->scanner_.reset();
        if (rest)
            done(fnd::Data(rest->begin(), rest->end()), std::string());
        else
            done(std::nullopt, reason);
    });
}

std::optional<OVLoadItemsAnswerReader::Items> OVLoadItemsAnswerReader::takeChildren()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!childrenAreArray_) return std::nullopt;
    childrenAreArray_ = false;
    return std::exchange(children_, {});
}
