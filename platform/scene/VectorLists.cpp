// SPDX-License-Identifier: MIT
#include "platform/scene/VectorLists.h"

#include "platform/Exceptions.h"

#include <cstring>

namespace tumbler {

void RaiseListIndexError(int64_t Index) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

bool SameBits(const TAffineVector& A, const TAffineVector& B) {
    // Bytes are compared, not values: 0.0f and -0.0f differ, while two NaNs with the same bits are
    // equal.
    return std::memcmp(A.data(), B.data(), sizeof(TAffineVector)) == 0;
}

void TAffineVectorList::TranslateItem(int64_t Index, const TAffineVector& Delta) {
    // Get checks Index first, so an out-of-range index raises before Write copies storage that is
    // shared.
    TAffineVector V = Get(Index);
    V[0] += Delta[0];
    V[1] += Delta[1];
    V[2] += Delta[2];
    Write()[static_cast<size_t>(Index)] = V;
}

int TAffineVectorList::FindOrAdd(const TAffineVector& Item) {
    const TItems& Entries = Read();
    // Returns the first match, so duplicates appended by other means are never found past it.
    for (size_t I = 0; I < Entries.size(); ++I)
        if (SameBits(Entries[I], Item)) return static_cast<int>(I);
    return Add(Item);
}

} // namespace tumbler
