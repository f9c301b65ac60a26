#pragma once

#include <utility>

namespace orvanta::service {

// An optional record field: the value plus the "specified" flag that the
// request writer asks before it writes the field. The only way to assign is
// set(), which always raises the flag (also for an empty value); nothing
// lowers it again.
template <class T>
class Optional {
public:
    const T& value() const noexcept { return value_; }
    bool specified() const noexcept { return specified_; }
    void set(T value)
    {
        value_ = std::move(value);
        specified_ = true;
    }

private:
    T value_{};
    bool specified_ = false;
};

}  // namespace orvanta::service
