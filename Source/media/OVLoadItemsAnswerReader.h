#pragma once
// Reading a "loadItems" answer while it arrives. The children of the first result entry are taken out of
// the text one by one as each is complete, read into items on a serial worker and handed to the main
// thread in batches, so that a large folder's first rows can be shown before its answer has arrived whole.
// What is left of the text (the envelope, the server information, the entry without its children) is given
// back to the call, which reads it as it reads any answer.
//
// The answer read this way means exactly what it means read whole: an element of the children that is not
// valid JSON, nesting deeper than the JSON reader allows, or a broken list of children makes the whole
// answer unreadable; a member named twice counts with its last value.

#include "Platform/Foundation/DispatchQueue.h"
#include "Source/connection/OVCall.h"
#include "Source/media/Orvane_OVItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd::detail {
class ValuePool;
}

// Splits the text of a JSON call's answer {"result": [{"children": [...], ...}, ...], ...} into the elements
// of the first entry's "children" array and the rest. Synchronous; fed in pieces of any size.
class OVLoadItemsAnswerScanner {
public:
    // Each element of that array, with its text, in order.
    using Element = std::function<void(std::string_view text)>;
    // Tells that the first entry's "children" member began (again): the elements read before no longer count.
    using Reset = std::function<void()>;

    OVLoadItemsAnswerScanner(Element element, Reset reset);

    // False once the text is known not to be an answer (and from then on, whatever comes).
    bool feed(std::string_view piece);
    // The text without the elements of that array (the array itself stays, empty); nullopt, with the reason
    // in *reason, when the text was found malformed. The elements' own validity is the caller's to check.
    std::optional<std::string> finish(std::string* reason = nullptr);

    // Whether the last "children" member of the first entry is an array (its elements were handed out).
    bool childrenAreArray() const { return childrenAreArray_; }

private:
    enum class Place : uint8_t { Other, Result, Entry, Children };
    struct Level {
        bool object = false;
        bool expectingKey = false;  // objects: the next string is a member name
        uint32_t commas = 0;        // arrays: the elements before the current one
        Place place = Place::Other;
    };
    // Elements of the children array: what may come next.
    enum class ListState : uint8_t { FirstOrEnd, InElement, AfterElement, AfterComma };

    bool fail(const char* why);
    void open(bool object);
    void close();
    void endElement(std::string_view piece, size_t end);
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    Element element_;
    Reset reset_;
    std::vector<Level> levels_;
    std::string rest_;
    bool failed_ = false;
    std::string reason_;
    uint64_t offset_ = 0;  // of the piece being fed, in the whole text
    // Strings.
    bool inString_ = false;
    bool escape_ = false;
    bool keyString_ = false;      // the string is a member name at a level that is followed
    std::string key_;             // that name, while it is read (at most a few bytes are kept)
    std::string lastKey_[4];      // per followed level: the last member name read
    // The children array.
    bool inList_ = false;
    ListState list_ = ListState::FirstOrEnd;
    bool scalar_ = false;         // the element is not a container and not a string
    bool stringElement_ = false;  // the element is a string
    size_t elementStart_ = 0;     // in the piece, when the element began in it
    bool carried_ = false;        // the element began in an earlier piece: its text so far is in carry_
    std::string carry_;
    bool childrenAreArray_ = false;
};

class OVLoadItemsAnswerReader : public OVCallBodyReader, public std::enable_shared_from_this<OVLoadItemsAnswerReader> {
public:
    using Items = std::vector<std::shared_ptr<Orvane_OVItem>>;
    // On the main thread: the items read since the last batch, in order; `fresh` when they begin the children
    // anew (what came before of this answer no longer counts); `complete` for the last batch, handed on once
    // the whole body has been read. An answer shorter than kBatchesFrom comes in that one batch. Batches of
    // an answer that a later response head replaced are not delivered.
    using Batch = std::function<void(Items items, bool fresh, bool complete)>;
    // Bytes of a body read before its children are handed on in batches as they are read.
    static constexpr size_t kBatchesFrom = 512 * 1024;
    // Bytes of a body read between two trims of the heap.
    static constexpr size_t kTrimEvery = 4 * 1024 * 1024;

    static std::shared_ptr<OVLoadItemsAnswerReader> make(Batch batch);

    void begin() override;
    void append(const fnd::Data& piece) override;
    void finish(Finished done) override;

    // Once the text has been given back: the first entry's children, read as a whole answer's would be (the
    // items joined the live items and their images went to the thumbnail cache); nullopt when that member
    // was not an array.
    std::optional<Items> takeChildren();

    explicit OVLoadItemsAnswerReader(Batch batch);
    ~OVLoadItemsAnswerReader() override;

private:
    // Worker side: starts over when the body's epoch changed.
    void scan(std::string_view piece, uint64_t epoch);
    void deliver(uint64_t epoch, bool complete);

    Batch batch_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    uint64_t epoch_ = 0;  // main thread: the body under way
    // Worker side.
    uint64_t scanEpoch_ = 0;
    std::unique_ptr<OVLoadItemsAnswerScanner> scanner_;
    std::optional<std::string> unreadable_;
    Items pending_;  // read, not yet delivered
    bool pendingFresh_ = false;
    size_t scanned_ = 0;  // bytes of the body read
    std::unique_ptr<fnd::detail::ValuePool> texts_;  // the items' property texts
    size_t trimmedAt_ = 0;  // scanned_ when the heap was last trimmed
    std::mutex mutex_;
    Items children_;  // under mutex_
    bool childrenAreArray_ = false;  // under mutex_
};
