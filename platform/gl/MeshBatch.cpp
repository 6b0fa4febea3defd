// SPDX-License-Identifier: MIT
#include "platform/gl/MeshBatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tumbler {

namespace {

using V3 = std::array<float, 3>;

// Marks a corner with no index of its own; it is compared before any lookup, and as a negative
// value Entry would refuse it anyway.
constexpr int64_t kThroughVertex = INT64_MIN;

template <typename TItems>
std::optional<typename TItems::value_type> Entry(const TItems& List, int64_t Index) {
    // A negative or past-the-end index gives no entry, so callers fall back to their defaults
    // instead of reading outside the list.
    if (Index < 0 || Index >= static_cast<int64_t>(List.size())) return std::nullopt;
    return List[static_cast<size_t>(Index)];
}

// The cross product (B - A) x (C - A), normalised: A (0,0,0), B (1,0,0), C (0,1,0) give U (1,0,0),
// W (0,1,0) and the normal (0,0,1), so counter-clockwise corners face +Z.
V3 FaceNormal(const V3& A, const V3& B, const V3& C) {
    const V3 U{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const V3 W{C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    const V3 N{U[1] * W[2] - U[2] * W[1], U[2] * W[0] - U[0] * W[2], U[0] * W[1] - U[1] * W[0]};
    const float L = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // Written as !(L > 0) so that a zero length from a degenerate triangle and a NaN length both
    // give (0, 0, 1).
    if (!(L > 0)) return {0, 0, 1};
    return {N[0] / L, N[1] / L, N[2] / L};
}

class TBatchBuilder {
  public:
    // A mesh has a normal or texture coordinate per vertex only when that list has exactly as many
    // entries as the vertex list.
    explicit TBatchBuilder(const TMeshObject& Mesh)
        : FMesh(Mesh), FNormalPerVertex(Mesh.Normals.Count() == Mesh.Vertices.Count()),
          FTexPerVertex(Mesh.TexCoords.Count() == Mesh.Vertices.Count()) {}

    // Appends a range of Count corners; Corner(k) gives the vertex, normal
    // and texture-coordinate indices of corner k (kThroughVertex for "the
    // entry at the vertex index, if the mesh has one per vertex").
    template <typename F>
    void AddRange(TBatchPrimitive Primitive, int64_t Count, const std::string& Material, F Corner) {
        // Triangle lists are cut to whole triangles, so 8 corners become 6; strips and fans of
        // fewer than 3 corners add nothing.
        if (Primitive == TBatchPrimitive::Triangles)
            Count -= Count % 3;
        else if (Count < 3)
            return;
        // Reached for a triangle list of 0 to 2 corners, which the cut leaves empty.
        if (Count <= 0) return;
        const int First = static_cast<int>(FBatch.Corners.size());
        std::vector<bool> NoNormal(static_cast<size_t>(Count), false);
        for (int64_t K = 0; K < Count; ++K) {
            const auto [V, N, T] = Corner(K);
            TBatchCorner C;
            C.Position = Entry(FMesh.Vertices.Items(), V).value_or(V3{0, 0, 0});
            // A corner without its own normal index uses its vertex index only when normals are
            // per vertex; otherwise -1 makes the lookup fail and the normal is filled in later.
            const int64_t NI = N != kThroughVertex ? N : (FNormalPerVertex ? V : -1);
            if (auto Normal = Entry(FMesh.Normals.Items(), NI))
                C.Normal = *Normal;
            else
                NoNormal[static_cast<size_t>(K)] = true;
            const int64_t TI = T != kThroughVertex ? T : (FTexPerVertex ? V : -1);
            if (auto Tex = Entry(FMesh.TexCoords.Items(), TI)) C.TexCoord = {(*Tex)[0], (*Tex)[1]};
            FBatch.Corners.push_back(C);
        }
        // Missing normals are filled only after the whole range is appended, because a face normal
        // needs the positions of all three corners of its triangle.
        FillMissingNormals(Primitive, First, NoNormal);
        AppendRange({Primitive, First, static_cast<int>(Count), Material});
    }

    TMeshBatch Take() { return std::move(FBatch); }

  private:
    void FillMissingNormals(TBatchPrimitive Primitive, int First, const std::vector<bool>& NoNormal) {
        TBatchCorner* C = FBatch.Corners.data() + First;
        for (size_t K = 0; K < NoNormal.size(); ++K) {
            if (!NoNormal[K]) continue;
            if (Primitive == TBatchPrimitive::Triangles) {
                // T is the first corner of K's triangle: K = 4 gives T = 3 and corners 3, 4 and 5,
                // which exist because the range holds whole triangles.
                const size_t T = K - K % 3;
                C[K].Normal = FaceNormal(C[T].Position, C[T + 1].Position, C[T + 2].Position);
            } else {
                C[K].Normal = {0, 0, 1};
            }
        }
    }

    void AppendRange(TBatchRange Range) {
        auto& Ranges = FBatch.Ranges;
        if (!Ranges.empty()) {
            TBatchRange& Last = Ranges.back();
            // Only triangle lists are merged: joining two strips or fans end to end would draw
            // triangles that bridge them.
            if (Range.Primitive == TBatchPrimitive::Triangles &&
                Last.Primitive == TBatchPrimitive::Triangles && Last.MaterialName == Range.MaterialName &&
                Last.First + Last.Count == Range.First) {
                Last.Count += Range.Count;
                return;
            }
        }
        Ranges.push_back(std::move(Range));
    }

    const TMeshObject& FMesh;
    const bool FNormalPerVertex;
    const bool FTexPerVertex;
    TMeshBatch FBatch;
};

struct TCornerIndices {
    int64_t Vertex, Normal, TexCoord;
};

// Entry K of List, or kThroughVertex past its end.
int64_t IndexAt(const TIntegerList& List, int64_t K) {
    // A list shorter than the vertex list leaves the later corners to the vertex index, as an
    // empty list does for every corner.
    return K < List.Count() ? List.Items()[static_cast<size_t>(K)] : kThroughVertex;
}

// XORs each byte in and then multiplies, so the digest depends on the order of the bytes as well
// as their values.
void Mix(uint64_t& H, const void* Data, size_t Size) {
    const auto* P = static_cast<const unsigned char*>(Data);
    for (size_t I = 0; I < Size; ++I) {
        H ^= P[I];
        H *= 1099511628211ull;
    }
}

} // namespace

TMeshBatch BuildMeshBatch(const TMeshObject& Mesh) {
    TBatchBuilder Builder(Mesh);
    const int64_t VertexCount = Mesh.Vertices.Count();
    // Corner k is vertex k, with normal and texture coordinates found through the vertex index
    // only.
    const auto Plain = [](int64_t K) { return TCornerIndices{K, kThroughVertex, kThroughVertex}; };
    switch (Mesh.Mode) {
    case 0:
        Builder.AddRange(TBatchPrimitive::Triangles, VertexCount, "", Plain);
        break;
    case 1:
        Builder.AddRange(TBatchPrimitive::TriangleStrip, VertexCount, "", Plain);
        break;
    case 2:
        for (int G = 0; G < Mesh.FaceGroups.Count(); ++G) {
            const TFGVertexNormalTexIndexList& Group = Mesh.FaceGroups.Items(G);
            TBatchPrimitive Primitive;
            switch (Group.Mode) {
            case 0:
            case 2:
                Primitive = TBatchPrimitive::Triangles;
                break;
            case 1:
                Primitive = TBatchPrimitive::TriangleStrip;
                break;
            case 3:
                Primitive = TBatchPrimitive::TriangleFan;
                break;
            default:
                // A group of unknown mode is skipped, and later groups are still built.
                continue;
            }
            Builder.AddRange(Primitive, Group.VertexIndices.Count(), Group.MaterialName, [&](int64_t K) {
                // K stays below VertexIndices.Count(), the Count passed to AddRange, so this read
                // is within the list.
                const int64_t V = Group.VertexIndices.Items()[static_cast<size_t>(K)];
                return TCornerIndices{V, IndexAt(Group.NormalIndices, K), IndexAt(Group.TexCoordIndices, K)};
            });
        }
        break;
    default:
        break;
    }
    return Builder.Take();
}

uint64_t TMeshBatch::Hash() const {
    uint64_t H = 14695981039346656037ull;
    for (const TBatchCorner& C : Corners) {
        // Floats are hashed by their bytes, in the order position, normal, texture coordinates.
        Mix(H, C.Position.data(), sizeof C.Position);
        Mix(H, C.Normal.data(), sizeof C.Normal);
        Mix(H, C.TexCoord.data(), sizeof C.TexCoord);
    }
    for (const TBatchRange& R : Ranges) {
        // Primitive, First and Count are packed into one fixed-size header per range.
        const int32_t Head[3] = {static_cast<int32_t>(R.Primitive), R.First, R.Count};
        Mix(H, Head, sizeof Head);
        Mix(H, R.MaterialName.data(), R.MaterialName.size());
        // A zero byte ends each name, so where the name stops is part of the digest and its bytes
        // cannot run into the next range's header.
        Mix(H, "", 1);
    }
    return H;
}

TCornerTransform MakeCornerTransform(const TMatrix4f& M) {
    TCornerTransform T;
    // A matrix that is not affine gives the default transform, whose Valid is false.
    if (M[0][3] != 0 || M[1][3] != 0 || M[2][3] != 0 || M[3][3] != 1) return T;
    // Cofactors of the 3 x 3 part; divided by the determinant they give the
    // inverse transpose, which carries normals (row vectors) the way
    // positions go.
    const auto A = [&](int R, int C) {
        return static_cast<double>(M[static_cast<size_t>(R)][static_cast<size_t>(C)]);
    };
    double Cof[3][3];
    for (int R = 0; R < 3; ++R)
        for (int C = 0; C < 3; ++C) {
            // Cyclic row and column indices give each cofactor its sign without a separate factor:
            // R = 0, C = 0 gives A(1,1) * A(2,2) - A(1,2) * A(2,1).
            const int R1 = (R + 1) % 3, R2 = (R + 2) % 3, C1 = (C + 1) % 3, C2 = (C + 2) % 3;
            Cof[R][C] = A(R1, C1) * A(R2, C2) - A(R1, C2) * A(R2, C1);
        }
    // The determinant, expanded along row 0 with the cofactors already computed.
    const double Det = A(0, 0) * Cof[0][0] + A(0, 1) * Cof[0][1] + A(0, 2) * Cof[0][2];
    if (!std::isfinite(Det) || Det == 0) return T;
    for (int R = 0; R < 3; ++R)
        for (int C = 0; C < 3; ++C) {
            // The adjugate is the transpose of Cof, so Cof / Det is the transpose of the inverse,
            // which carries row-vector normals.
            const double V = Cof[R][C] / Det;
            // A tiny but non-zero determinant can still make an entry overflow; any such entry
            // leaves the result invalid.
            if (!std::isfinite(V)) return T;
            T.NormalRows[static_cast<size_t>(R * 3 + C)] = static_cast<float>(V);
        }
    T.ModelView = M;
    T.Valid = true;
    return T;
}

void TransformCorners(const TBatchCorner* In, size_t Count, const TCornerTransform& T, TBatchCorner* Out) {
    const TMatrix4f& M = T.ModelView;
    const std::array<float, 9>& N = T.NormalRows;
    for (size_t K = 0; K < Count; ++K) {
        const TBatchCorner& C = In[K];
        TBatchCorner& D = Out[K];
        const float X = C.Position[0], Y = C.Position[1], Z = C.Position[2];
        for (size_t J = 0; J < 3; ++J)
            D.Position[J] = X * M[0][J] + Y * M[1][J] + Z * M[2][J] + M[3][J];
        const float NX = C.Normal[0], NY = C.Normal[1], NZ = C.Normal[2];
        for (size_t J = 0; J < 3; ++J)
            D.Normal[J] = NX * N[J] + NY * N[3 + J] + NZ * N[6 + J];
        D.TexCoord = C.TexCoord;
    }
}

} // namespace tumbler
