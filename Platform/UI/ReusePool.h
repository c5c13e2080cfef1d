#pragma once
// The free views a scrolling list keeps per reuse identifier, and the factories that make new
// ones. A view handed back leaves the screen and waits here until a row or item of the same
// identifier needs one; a view with no identifier is dropped. V needs reuseIdentifier(),
// setReuseIdentifier(), prepareForReuse() and removeFromSuperview(). Main-thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

template <class V>
class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<V>(const std::string& reuseIdentifier)>;
    static constexpr size_t kDefaultCap = 64;  // free views kept per reuse identifier

    explicit ReusePool(size_t cap = kDefaultCap) : cap_(cap) {}

    void registerFactory(const std::string& reuseIdentifier, Factory factory)
    {
        factories_[reuseIdentifier] = std::move(factory);
    }
    bool isRegistered(const std::string& reuseIdentifier) const { return factories_.count(reuseIdentifier) > 0; }

    // A free view of the identifier, after prepareForReuse; nullptr when none is free.
    std::shared_ptr<V> take(const std::string& reuseIdentifier)
    {
        auto it = free_.find(reuseIdentifier);
        if (it == free_.end() || it->second.empty()) return nullptr;
        auto view = std::move(it->second.back());
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }

    // A new view from the identifier's factory, tagged with the identifier; nullptr when the
    // identifier is not registered or the factory gave nothing.
    std::shared_ptr<V> make(const std::string& reuseIdentifier)
    {
        auto f = factories_.find(reuseIdentifier);
        if (f == factories_.end()) return nullptr;
        auto view = f->second(reuseIdentifier);
        if (view) view->setReuseIdentifier(reuseIdentifier);
        return view;
    }

    // Takes the view off screen and keeps it while the identifier's list has room.
    void put(const std::shared_ptr<V>& view)
    {
        view->removeFromSuperview();
        keep(view);
    }

    // Keeps the view while the identifier's list has room, leaving it where it is: the caller
    // takes it off screen itself when no one took it back.
    void keep(const std::shared_ptr<V>& view)
    {
        if (view->reuseIdentifier().empty()) return;
        auto& list = free_[view->reuseIdentifier()];
        if (list.size() < cap_) list.push_back(view);
    }

private:
    size_t cap_;
    std::unordered_map<std::string, Factory> factories_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<V>>> free_;
};

}  // namespace ui
