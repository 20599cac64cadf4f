// One owner for every C object that comes with a free function of its own (GLib,
// PCRE2, Brotli, malloc): Owner<T, free_fn> is a unique_ptr whose deleter calls
// free_fn once, and never with a null pointer (not every C free function accepts one).
#pragma once

#include <memory>

namespace pelorin {

template <class T, auto free_fn>
struct FreeWith {
    void operator()(T* object) const noexcept {
        if (object != nullptr) {
            free_fn(object);
        }
    }
};

template <class T, auto free_fn>
using Owner = std::unique_ptr<T, FreeWith<T, free_fn>>;

}  // namespace pelorin
