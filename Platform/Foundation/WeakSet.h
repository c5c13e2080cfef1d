#pragma once
// Objects held weakly, each once, in the order they were added: delegate lists that must not keep their
// delegates alive. Objects that have gone are skipped and dropped on the next removal.

#include <algorithm>
#include <memory>
#include <vector>

namespace fnd {

template <class T>
class WeakSet {
public:
    void add(const std::shared_ptr<T>& object)
    {
        if (!object) return;
        for (const auto& o : objects_)
            if (o.lock() == object) return;
        objects_.push_back(object);
    }

    void remove(const std::shared_ptr<T>& object)
    {
        objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                      [&](const std::weak_ptr<T>& o) {
                                          auto live = o.lock();
                                          return !live || live == object;
                                      }),
                       objects_.end());
    }

    // Strong references to the objects still alive, so that calling them cannot drop one midway.
    std::vector<std::shared_ptr<T>> live() const
    {
        std::vector<std::shared_ptr<T>> result;
        for (const auto& o : objects_)
            if (auto strong = o.lock()) result.push_back(std::move(strong));
        return result;
    }

private:
    std::vector<std::weak_ptr<T>> objects_;
};

}  // namespace fnd
