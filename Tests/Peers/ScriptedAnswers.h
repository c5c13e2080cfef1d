#pragma once
// What a peer answers where a test scripts it, by name (a method, an address): answers queued for the
// next requests, each given once and in order, and then a standing answer for the requests after
// them. Not locked: the peer holding it locks around each use.

#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace peers {

template <class Answer>
class ScriptedAnswers {
public:
    // The answer from now on, once the queued ones are given; none clears it.
    void setStanding(const std::string& name, std::optional<Answer> answer)
    {
        if (answer)
            standing_[name] = std::move(*answer);
        else
            standing_.erase(name);
    }
    // An answer for the next request that has none queued before it.
    void queue(const std::string& name, Answer answer) { queued_[name].push_back(std::move(answer)); }

    // The answer to a request under the first of the names that has one: a queued answer (taken off
    // its queue) before any standing one.
    std::optional<Answer> take(std::initializer_list<std::string> names)
    {
        for (const std::string& name : names) {
            auto queue = queued_.find(name);
            if (queue != queued_.end() && !queue->second.empty()) {
                Answer answer = std::move(queue->second.front());
                queue->second.pop_front();
                return answer;
            }
        }
        for (const std::string& name : names) {
            auto standing = standing_.find(name);
            if (standing != standing_.end()) return standing->second;
        }
        return std::nullopt;
    }

private:
    std::map<std::string, Answer> standing_;
    std::map<std::string, std::deque<Answer>> queued_;
};

}  // namespace peers
