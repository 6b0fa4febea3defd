// SPDX-License-Identifier: MIT
#include "loader/MeshNormals.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace UQuarnUtilsA1 {

using tumbler::TAffineVector;
using tumbler::TAffineVectorList;

TAffineVector FaceNormal(const TAffineVector& P1, const TAffineVector& P2, const TAffineVector& P3) {
    // Every step in single precision, in the order of the formula, so that
    // equal triangles give bit-equal normals wherever they are computed.
    const float Ux = P2[0] - P1[0], Uy = P2[1] - P1[1], Uz = P2[2] - P1[2];
    const float Vx = P3[0] - P1[0], Vy = P3[1] - P1[1], Vz = P3[2] - P1[2];
    const float Cx = Uy * Vz - Uz * Vy;
    const float Cy = Uz * Vx - Ux * Vz;
    const float Cz = Ux * Vy - Uy * Vx;
    const float Len2 = Cx * Cx + Cy * Cy + Cz * Cz;
    // Zero length, NaN or an overflowing square: no direction can be had.
    if (!(Len2 > 0.0f) || !std::isfinite(Len2)) return {0.0f, 0.0f, 0.0f};
    const float Inv = 1.0f / std::sqrt(Len2);
    return {Cx * Inv, Cy * Inv, Cz * Inv};
}

// ---------------------------------------------------------------- TNormalIndex

TNormalIndex::TNormalIndex(TAffineVectorList& List) : FList(&List) {
    size_t Size = 16;
    while (Size < 2 * static_cast<size_t>(List.Count()) + 2)
        Size *= 2;
    FSlots.resize(Size);
    const TAffineVectorList::TItems& Items = List.Items();
    for (size_t I = 0; I < Items.size(); ++I) {
        const uint32_t Hash = HashOf(Items[I]);
        TSlot& S = Probe(Items[I], Hash);
        if (S.Index >= 0) continue; // an earlier equal entry keeps the slot
        S = {Hash, static_cast<int32_t>(I)};
        ++FUsed;
    }
}

uint32_t TNormalIndex::HashOf(const TAffineVector& V) {
    const uint64_t X = std::bit_cast<uint32_t>(V[0]);
    const uint64_t Y = std::bit_cast<uint32_t>(V[1]);
    const uint64_t Z = std::bit_cast<uint32_t>(V[2]);
    uint64_t H =
        ((X << 32) | Y) * 0x9E3779B97F4A7C15ull ^ (Z + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    H ^= H >> 31;
    H *= 0xBF58476D1CE4E5B9ull;
    H ^= H >> 29;
    return static_cast<uint32_t>(H);
}

TNormalIndex::TSlot& TNormalIndex::Probe(const TAffineVector& V, uint32_t Hash) {
    const size_t Mask = FSlots.size() - 1;
    const TAffineVectorList::TItems& Items = FList->Items();
    for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
        TSlot& S = FSlots[I];
        if (S.Index < 0) return S;
        if (S.Hash == Hash && tumbler::SameBits(Items[static_cast<size_t>(S.Index)], V)) return S;
    }
}

void TNormalIndex::Rehash(size_t Size) {
    std::vector<TSlot> Old(Size);
    Old.swap(FSlots);
    const size_t Mask = FSlots.size() - 1;
    for (const TSlot& S : Old) {
        if (S.Index < 0) continue;
        size_t I = S.Hash & Mask;
        while (FSlots[I].Index >= 0)
            I = (I + 1) & Mask;
        FSlots[I] = S;
    }
}

void TNormalIndex::Reserve(size_t Extra) {
    size_t Size = FSlots.size();
    while (Size < 2 * (FUsed + Extra))
        Size *= 2;
    if (Size != FSlots.size()) Rehash(Size);
}

int TNormalIndex::FindOrAdd(const TAffineVector& Normal, uint32_t Hash) {
    assert(Hash == HashOf(Normal));
    TSlot* S = &Probe(Normal, Hash);
    if (S->Index >= 0) return S->Index;
    if (2 * (FUsed + 1) > FSlots.size()) {
        Rehash(2 * FSlots.size());
        S = &Probe(Normal, Hash);
    }
    const int Index = FList->Add(Normal);
    assert(Index >= 0);
    *S = {Hash, Index};
    ++FUsed;
    return Index;
}

// ---------------------------------------------------------------- passes

namespace {
bool InList(int32_t Index, const TAffineVectorList::TItems& List) {
    return Index >= 0 && static_cast<size_t>(Index) < List.size();
}
} // namespace

void SmoothNormalPass(tumbler::TMeshObject& Mesh, tumbler::TFGVertexNormalTexIndexList& Group) {
    Group.NormalIndices.Clear();
    const tumbler::TIntegerList::TItems& Corners = Group.VertexIndices.Items();
    const size_t Triangles = Corners.size() / 3;
    Group.NormalIndices.Reserve(static_cast<int64_t>(3 * Triangles));
    for (size_t T = 0; T < Triangles; ++T) {
        const int32_t A = Corners[3 * T], B = Corners[3 * T + 1], C = Corners[3 * T + 2];
        const TAffineVector N = FaceNormal(Mesh.Vertices.Get(A), Mesh.Vertices.Get(B), Mesh.Vertices.Get(C));
        Mesh.Normals.TranslateItem(A, N);
        Mesh.Normals.TranslateItem(B, N);
        Mesh.Normals.TranslateItem(C, N);
        Group.NormalIndices.Add(A);
        Group.NormalIndices.Add(B);
        Group.NormalIndices.Add(C);
    }
}

void FlatNormalPass(tumbler::TMeshObject& Mesh, TNormalIndex& Index,
                    tumbler::TFGVertexNormalTexIndexList& Group) {
    const tumbler::TIntegerList::TItems& Corners = Group.VertexIndices.Items();
    const TAffineVectorList::TItems& Points = Mesh.Vertices.Items();
    const size_t Triangles = Corners.size() / 3;
    Group.NormalIndices.Reserve(static_cast<int64_t>(3 * Triangles));
    // Every triangle may bring a new normal; sizing the table once spares
    // the rebuilds, and the table is dropped with the group read.
    Index.Reserve(Triangles);
    // Triangles go in batches: the normals and hashes of a batch are formed
    // first and their table slots prefetched, then looked up in file order,
    // so the lookups seldom wait for memory. A triangle naming a vertex
    // outside the list ends its batch early; the triangles before it are
    // finished, then the list raises.
    constexpr size_t kBatch = 16;
    TAffineVector Normals[kBatch];
    uint32_t Hashes[kBatch];
    for (size_t First = 0; First < Triangles;) {
        const size_t Last = std::min(Triangles, First + kBatch);
        size_t End = First;
        for (; End < Last; ++End) {
            const int32_t* T = &Corners[3 * End];
            if (!InList(T[0], Points) || !InList(T[1], Points) || !InList(T[2], Points)) break;
            TAffineVector& N = Normals[End - First];
            N = FaceNormal(Points[static_cast<size_t>(T[0])], Points[static_cast<size_t>(T[1])],
                           Points[static_cast<size_t>(T[2])]);
            Hashes[End - First] = TNormalIndex::HashOf(N);
            Index.Prefetch(Hashes[End - First]);
        }
        for (size_t I = First; I < End; ++I) {
            const int32_t K = Index.FindOrAdd(Normals[I - First], Hashes[I - First]);
            Group.NormalIndices.Add(K);
            Group.NormalIndices.Add(K);
            Group.NormalIndices.Add(K);
        }
        if (End < Last) {
            const int32_t* T = &Corners[3 * End];
            tumbler::RaiseListIndexError(!InList(T[0], Points) ? T[0] : !InList(T[1], Points) ? T[1] : T[2]);
        }
        First = End;
    }
}

} // namespace UQuarnUtilsA1
