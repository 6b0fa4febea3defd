#pragma once
// Growable lists of the mesh model: TAffineVectorList (three singles per
// entry), TVectorList (four singles) and TIntegerList. Reading or changing an
// entry outside 0 .. Count() - 1 raises EListError.

#include "platform/scene/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tumbler {

[[noreturn]] void RaiseListIndexError(int64_t Index);

template <typename T> class TBaseList {
  public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    // Appends Item and returns its index.
    int Add(const T& Item) {
        FItems.push_back(Item);
        return Count() - 1;
    }
    const T& Get(int64_t Index) const {
        if (Index < 0 || Index >= static_cast<int64_t>(FItems.size())) RaiseListIndexError(Index);
        return FItems[static_cast<size_t>(Index)];
    }
    void Put(int64_t Index, const T& Item) {
        if (Index < 0 || Index >= static_cast<int64_t>(FItems.size())) RaiseListIndexError(Index);
        FItems[static_cast<size_t>(Index)] = Item;
    }
    const T& operator[](int Index) const { return Get(Index); }
    // Count and capacity become zero.
    void Clear() {
        FItems.clear();
        FItems.shrink_to_fit();
    }
    // Room for Extra more entries without reallocation.
    void Reserve(int64_t Extra) {
        if (Extra > 0) FItems.reserve(FItems.size() + static_cast<size_t>(Extra));
    }
    const std::vector<T>& Items() const { return FItems; }
    std::vector<T>& Items() { return FItems; }
    const T* Data() const { return FItems.data(); }
    bool operator==(const TBaseList&) const = default;

  protected:
    std::vector<T> FItems;
};

class TAffineVectorList : public TBaseList<TAffineVector> {
  public:
    using TBaseList::Add;
    int Add(float X, float Y, float Z) { return Add(TAffineVector{X, Y, Z}); }
    // Adds Delta component-wise to the entry at Index.
    void TranslateItem(int64_t Index, const TAffineVector& Delta);
    // Index of the first entry, from index 0, whose three components are
    // bit-for-bit equal to Item; appends Item when there is none. Linear search.
    int FindOrAdd(const TAffineVector& Item);
};

class TVectorList : public TBaseList<TVector4f> {};

class TIntegerList : public TBaseList<int32_t> {};

// True when the three components of A and B have the same bit patterns.
bool SameBits(const TAffineVector& A, const TAffineVector& B);

} // namespace tumbler
