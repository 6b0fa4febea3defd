// SPDX-License-Identifier: MIT
#pragma once
// Growable lists of the mesh model: TAffineVectorList (three singles per
// entry), TVectorList (four singles) and TIntegerList. Reading or changing an
// entry outside 0 .. Count() - 1 raises EListError. The entries live in one
// block from the block allocator, so that the large lists of a loaded mesh
// get huge pages.

#include "platform/BlockAllocator.h"
#include "platform/scene/VectorTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tumbler {

[[noreturn]] void RaiseListIndexError(int64_t Index);

// A list's copies share its entries until one of them changes (copy on
// write): a mesh shown many times costs its entries once. Every change, and
// every request for the entries that may change them (the non-const Items()
// and Grow), first gives the list entries of its own; the const accessors
// never copy.
template <typename T> class TBaseList {
  public:
    // The storage. Growing it by resize(n) without a value leaves the new
    // entries unwritten (see TBlockAllocator): fill them before use.
    using TItems = std::vector<T, TBlockAllocator<T>>;

    int Count() const { return static_cast<int>(Read().size()); }
    bool Empty() const { return Read().empty(); }
    // Appends Item and returns its index.
    int Add(const T& Item) {
        TItems& Own = Write();
        Own.push_back(Item);
        return static_cast<int>(Own.size()) - 1;
    }
    const T& Get(int64_t Index) const {
        const TItems& Items = Read();
        if (Index < 0 || Index >= static_cast<int64_t>(Items.size())) RaiseListIndexError(Index);
        return Items[static_cast<size_t>(Index)];
    }
    void Put(int64_t Index, const T& Item) {
        if (Index < 0 || Index >= static_cast<int64_t>(Read().size())) RaiseListIndexError(Index);
        Write()[static_cast<size_t>(Index)] = Item;
    }
    const T& operator[](int Index) const { return Get(Index); }
    // Count and capacity become zero.
    void Clear() { FItems.reset(); }
    // Room for Extra more entries without reallocation.
    void Reserve(int64_t Extra) {
        if (Extra > 0) {
            TItems& Own = Write();
            Own.reserve(Own.size() + static_cast<size_t>(Extra));
        }
    }
    // Appends Extra (> 0) entries whose contents are unwritten and returns the
    // first of them; the caller fills them all before anything reads them.
    // Valid until the list next grows, shrinks or is copied.
    T* Grow(size_t Extra) {
        TItems& Own = Write();
        const size_t Old = Own.size();
        Own.resize(Old + Extra);
        return Own.data() + Old;
    }
    // Drops the entries from Count on (Count <= Count()); the capacity stays.
    void Truncate(size_t Count) {
        if (Count != Read().size()) Write().resize(Count);
    }
    const TItems& Items() const { return Read(); }
    // The entries to change: the list's own (copied first when shared).
    TItems& Items() { return Write(); }
    const T* Data() const { return Read().data(); }
    bool operator==(const TBaseList& Other) const { return FItems == Other.FItems || Read() == Other.Read(); }

  protected:
    const TItems& Read() const { return FItems ? *FItems : kNoItems; }
    TItems& Write() {
        if (!FItems)
            FItems = std::make_shared<TItems>();
        else if (FItems.use_count() > 1)
            FItems = std::make_shared<TItems>(*FItems);
        return *FItems;
    }

  private:
    static inline const TItems kNoItems{}; // what a list without storage reads
    std::shared_ptr<TItems> FItems;        // nullptr: no entries
};

// A list's entries compare equal to a plain vector of the same entries.
template <typename T>
bool operator==(const std::vector<T, TBlockAllocator<T>>& Items, const std::vector<T>& Plain) {
    return Items.size() == Plain.size() && std::equal(Items.begin(), Items.end(), Plain.begin());
}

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
