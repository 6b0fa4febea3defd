// SPDX-License-Identifier: MIT
#pragma once
// An ordered list that owns its items. Items live on the heap, so a reference
// to one stays valid while the item is in the list, whatever is appended.

#include "platform/scene/VectorLists.h"

#include <memory>
#include <utility>
#include <vector>

namespace tumbler {

template <typename T> class TOwnedList {
  public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // The item at Index; an index outside 0 .. Count() - 1 raises EListError.
    T& Items(int Index) { return *FItems[Checked(Index)]; }
    const T& Items(int Index) const { return *FItems[Checked(Index)]; }
    // Creates a U (T or derived from it) appended as the last item.
    template <typename U = T, typename... Args> U& AddNew(Args&&... A) {
        auto Item = std::make_unique<U>(std::forward<Args>(A)...);
        U& Ref = *Item;
        FItems.push_back(std::move(Item));
        return Ref;
    }
    // Appends Item; the list takes ownership.
    T& Add(std::unique_ptr<T> Item) {
        FItems.push_back(std::move(Item));
        return *FItems.back();
    }
    void Clear() { FItems.clear(); }

  protected:
    size_t Checked(int Index) const {
        if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
        return static_cast<size_t>(Index);
    }
    std::vector<std::unique_ptr<T>> FItems;
};

} // namespace tumbler
