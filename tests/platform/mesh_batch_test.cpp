// SPDX-License-Identifier: MIT
// Flattening mesh objects for drawing: modes, per-corner indices, fallbacks
// for missing or bad data, range merging and the content hash.

#include "platform/gl/MeshBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tumbler;

namespace {

using P = TBatchPrimitive;

// A unit square in z = 0 as four vertices, with two distinct normals and
// texture coordinates that differ from the vertex order.
void AddSquare(TMeshObject& M) {
    // Vertices 0 to 3 run (0,0), (1,0), (1,1), (0,1) in z = 0. Only two normals and two texture
    // coordinates follow, so index 0 and 1 of each list exist and the tests below pick them by
    // number: normal 0 is +z, normal 1 is -z, texture 0 is (0.25, 0.5), texture 1 is (0.75, 0.5).
    M.Vertices.Add(0, 0, 0);
    M.Vertices.Add(1, 0, 0);
    M.Vertices.Add(1, 1, 0);
    M.Vertices.Add(0, 1, 0);
    M.Normals.Add(0, 0, 1);
    M.Normals.Add(0, 0, -1);
    M.TexCoords.Add(0.25f, 0.5f, 0);
    M.TexCoords.Add(0.75f, 0.5f, 0);
}

// Appends a face group to M and copies each initializer list into the matching index list. An
// empty N or T leaves that list empty, which is how tests ask for the fallbacks. The returned
// reference points into M.FaceGroups.
TFGVertexNormalTexIndexList& AddGroup(TMeshObject& M, uint8_t Mode, const std::string& Material,
                                      std::initializer_list<int32_t> V, std::initializer_list<int32_t> N = {},
                                      std::initializer_list<int32_t> T = {}) {
    auto& G = M.FaceGroups.AddNew();
    G.Mode = Mode;
    G.MaterialName = Material;
    for (int32_t I : V)
        G.VertexIndices.Add(I);
    for (int32_t I : N)
        G.NormalIndices.Add(I);
    for (int32_t I : T)
        G.TexCoordIndices.Add(I);
    return G;
}

} // namespace

TEST(MeshBatchTest, FaceGroupModesGivePrimitivesAndShortGroupsAreLeftOut) {
    struct TCase {
        uint8_t Mode;
        std::initializer_list<int32_t> Indices;
        bool Drawn;
        P Primitive;
        int Count;
    } Cases[] = {
        {0, {0, 1, 2, 0, 2, 3, 1}, true, P::Triangles, 6}, // cut to whole triangles
        {2, {0, 1, 2}, true, P::Triangles, 3},
        {1, {0, 1, 3, 2}, true, P::TriangleStrip, 4},
        {3, {0, 1, 2, 3}, true, P::TriangleFan, 4},
        {1, {0, 1}, false, P::Triangles, 0},
        {3, {0, 1}, false, P::Triangles, 0},
        {0, {0, 1}, false, P::Triangles, 0},
        {4, {0, 1, 2}, false, P::Triangles, 0}, // unknown mode
    };
    for (const TCase& C : Cases) {
        TMeshObject M;
        // Mesh mode 2 makes the batch read face groups, as MeshModesZeroAndOneDrawTheVertexList
        // shows.
        M.Mode = 2;
        AddSquare(M);
        AddGroup(M, C.Mode, "Mat", C.Indices);
        const TMeshBatch B = BuildMeshBatch(M);
        SCOPED_TRACE(testing::Message() << "mode " << int(C.Mode) << ", " << C.Indices.size() << " indices");
        if (!C.Drawn) {
            EXPECT_TRUE(B.Ranges.empty());
            EXPECT_TRUE(B.Corners.empty());
            continue;
        }
        ASSERT_EQ(B.Ranges.size(), 1u);
        // One group gives one range starting at corner 0, with one corner per kept index and the
        // group's material name.
        EXPECT_EQ(B.Ranges[0], (TBatchRange{C.Primitive, 0, C.Count, "Mat"}));
        EXPECT_EQ(B.Corners.size(), static_cast<size_t>(C.Count));
    }
}

TEST(MeshBatchTest, EachCornerTakesItsOwnVertexNormalAndTextureIndex) {
    TMeshObject M;
    M.Mode = 2;
    AddSquare(M);
    // Corner 0 traced: vertex 2 = (1,1,0), normal 1 = (0,0,-1), texture 1 = (0.75,0.5), of which
    // the corner keeps the first two components. Each of the three index lists is read separately
    // at the same corner position.
    AddGroup(M, 0, "", {2, 0, 3}, {1, 0, 1}, {1, 1, 0});
    const TMeshBatch B = BuildMeshBatch(M);
    ASSERT_EQ(B.Corners.size(), 3u);
    EXPECT_EQ(B.Corners[0], (TBatchCorner{{1, 1, 0}, {0, 0, -1}, {0.75f, 0.5f}}));
    EXPECT_EQ(B.Corners[1], (TBatchCorner{{0, 0, 0}, {0, 0, 1}, {0.75f, 0.5f}}));
    EXPECT_EQ(B.Corners[2], (TBatchCorner{{0, 1, 0}, {0, 0, -1}, {0.25f, 0.5f}}));
}

TEST(MeshBatchTest, MissingNormalsAndTexturesFallBackThroughTheVertexOrTheFace) {
    // Per-vertex lists serve corners whose group has no own index list.
    TMeshObject PerVertex;
    PerVertex.Mode = 2;
    PerVertex.Vertices.Add(0, 0, 0);
    PerVertex.Vertices.Add(1, 0, 0);
    PerVertex.Vertices.Add(0, 1, 0);
    for (int I = 0; I < 3; ++I) {
        PerVertex.Normals.Add(0, 1, 0);
        PerVertex.TexCoords.Add(static_cast<float>(I), 0, 0);
    }
    // With only vertex indices, corner 0 uses vertex 2, so it takes normal 2 and texture
    // coordinate 2 = (2,0,0), which becomes (2,0).
    AddGroup(PerVertex, 0, "", {2, 1, 0});
    TMeshBatch B = BuildMeshBatch(PerVertex);
    ASSERT_EQ(B.Corners.size(), 3u);
    EXPECT_EQ(B.Corners[0].Normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(B.Corners[0].TexCoord, (std::array<float, 2>{2, 0}));

    // Without normals a triangle gets its face normal (clockwise here: -z),
    // a strip (0, 0, 1); no texture coordinates give (0, 0).
    TMeshObject Bare;
    Bare.Mode = 2;
    Bare.Vertices.Add(0, 0, 0);
    Bare.Vertices.Add(0, 1, 0);
    // Edges from vertex 0 are (0,1,0) and (1,0,0), and their cross product is (0,0,-1). This is
    // the face normal expected for the mode 0 group's corners 0 to 2.
    Bare.Vertices.Add(1, 0, 0);
    AddGroup(Bare, 0, "", {0, 1, 2});
    // The strip group adds three more corners, 3 to 5, which get (0,0,1) instead of a computed
    // normal.
    AddGroup(Bare, 1, "", {0, 1, 2});
    B = BuildMeshBatch(Bare);
    ASSERT_EQ(B.Corners.size(), 6u);
    for (int K = 0; K < 3; ++K)
        EXPECT_EQ(B.Corners[K].Normal, (std::array<float, 3>{0, 0, -1}));
    for (int K = 3; K < 6; ++K)
        EXPECT_EQ(B.Corners[K].Normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(B.Corners[0].TexCoord, (std::array<float, 2>{0, 0}));
}

TEST(MeshBatchTest, IndicesOutsideTheListsNeverReadOutsideTheData) {
    TMeshObject M;
    M.Mode = 2;
    AddSquare(M);
    const int32_t Big = std::numeric_limits<int32_t>::max(), Small = std::numeric_limits<int32_t>::min();
    // INT32_MAX, INT32_MIN, -1, 7 and -3 lie outside the four-vertex, two-normal, two-texture
    // lists and test both ends of the index range. Only index 1 at corner 2 and normal index 0 are
    // valid.
    AddGroup(M, 0, "", {Big, -1, 1}, {Small, 7, 0}, {-3, Big, 1});
    const TMeshBatch B = BuildMeshBatch(M);
    ASSERT_EQ(B.Corners.size(), 3u);
    // Out-of-range vertex indices Big and -1 both yield (0,0,0), and a bad texture index yields
    // (0,0). Corner 2's valid indices still resolve normally.
    EXPECT_EQ(B.Corners[0].Position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(B.Corners[1].Position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(B.Corners[2].Position, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(B.Corners[2].Normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(B.Corners[0].TexCoord, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(B.Corners[2].TexCoord, (std::array<float, 2>{0.75f, 0.5f}));
}

TEST(MeshBatchTest, MeshModesZeroAndOneDrawTheVertexList) {
    TMeshObject List;
    List.Mode = 0;
    AddSquare(List);
    // Five vertices in mode 0 are cut to one whole triangle: a range of 3 corners.
    List.Vertices.Add(5, 5, 5); // five vertices: one triangle
    TMeshBatch B = BuildMeshBatch(List);
    ASSERT_EQ(B.Ranges.size(), 1u);
    EXPECT_EQ(B.Ranges[0], (TBatchRange{P::Triangles, 0, 3, ""}));

    TMeshObject Strip;
    Strip.Mode = 1;
    AddSquare(Strip);
    // In mode 1 the four vertices form a strip and this group is not read. The range has no
    // material name.
    AddGroup(Strip, 0, "ignored", {0, 1, 2}); // face groups only count in mode 2
    B = BuildMeshBatch(Strip);
    ASSERT_EQ(B.Ranges.size(), 1u);
    EXPECT_EQ(B.Ranges[0], (TBatchRange{P::TriangleStrip, 0, 4, ""}));

    TMeshObject Other;
    Other.Mode = 7;
    AddSquare(Other);
    // An unknown mesh mode gives no range.
    EXPECT_TRUE(BuildMeshBatch(Other).Ranges.empty());
}

TEST(MeshBatchTest, NeighbouringTriangleGroupsOfOneMaterialShareARange) {
    TMeshObject M;
    M.Mode = 2;
    AddSquare(M);
    AddGroup(M, 0, "A", {0, 1, 2});
    // The first two groups are both triangle lists with material A, so they merge into one range
    // of six corners.
    AddGroup(M, 2, "A", {0, 2, 3});
    AddGroup(M, 0, "B", {0, 1, 2});
    // The two B strips stay separate ranges at corners 9 and 12, even next to each other with one
    // material. Only the triangle range of B at corner 6 would be merged.
    AddGroup(M, 1, "B", {0, 1, 2});
    AddGroup(M, 1, "B", {0, 1, 2});
    const TMeshBatch B = BuildMeshBatch(M);
    const std::vector<TBatchRange> Expected{{P::Triangles, 0, 6, "A"},
                                            {P::Triangles, 6, 3, "B"},
                                            {P::TriangleStrip, 9, 3, "B"},
                                            {P::TriangleStrip, 12, 3, "B"}};
    EXPECT_EQ(B.Ranges, Expected);
}

TEST(MeshBatchTest, EqualContentHashesEquallyAndAnyChangeShows) {
    const auto Make = [](float Z, const std::string& Material) {
        TMeshObject M;
        M.Mode = 2;
        AddSquare(M);
        // Vertex 3 is used by the second triangle, so a different Z changes the drawn corners. Z =
        // 0 rebuilds the square unchanged.
        M.Vertices.Put(3, {0, 1, Z});
        AddGroup(M, 0, Material, {0, 1, 2, 0, 2, 3});
        return BuildMeshBatch(M);
    };
    EXPECT_EQ(Make(0, "A").Hash(), Make(0, "A").Hash());
    EXPECT_NE(Make(0, "A").Hash(), Make(0.5f, "A").Hash());
    EXPECT_NE(Make(0, "A").Hash(), Make(0, "B").Hash());
}

namespace {

// A 2 x 2 x 2 cube about the origin, as triangles with one normal per face.
TMeshBatch Cube() {
    // For each of the six faces, U and V are the two other axes in cyclic order. The face's four
    // corners are laid out at (+-1, +-1) in U and V with the face axis at Sign. Six indices give
    // two triangles, all sharing the face's one stored normal, so 6 faces make 36 corners.
    TMeshObject M;
    M.Mode = 2;
    for (int Axis = 0; Axis < 3; ++Axis)
        for (float Sign : {1.0f, -1.0f}) {
            const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
            TAffineVector N{0, 0, 0};
            N[static_cast<size_t>(Axis)] = Sign;
            // Add's result is used as the index of the new normal.
            const int Normal = M.Normals.Add(N);
            // Taken before the four vertices are added, so it is the index of the face's first
            // corner.
            const int First = M.Vertices.Count();
            for (const auto& C : {std::array<float, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                TAffineVector P{0, 0, 0};
                P[static_cast<size_t>(Axis)] = Sign;
                P[static_cast<size_t>(U)] = C[0];
                P[static_cast<size_t>(V)] = C[1];
                M.Vertices.Add(P);
            }
            AddGroup(M, 0, "", {First, First + 1, First + 2, First, First + 2, First + 3},
                     {Normal, Normal, Normal, Normal, Normal, Normal});
        }
    return BuildMeshBatch(M);
}

float Dot(const std::array<float, 3>& A, const std::array<float, 3>& B) {
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

std::array<float, 3> Minus(const std::array<float, 3>& A, const std::array<float, 3>& B) {
    return {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
}

} // namespace

TEST(CornerTransformTest, PositionsMoveAsRowVectorsAndNormalsStayOutwardAndPerpendicular) {
    // Scale x by 2, turn 90 degrees about z, move by (10, 20, 30): the
    // corner (1, 0, 0) goes to (10, 22, 30).
    const TMatrix4f Turned{{{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    const TCornerTransform T = MakeCornerTransform(Turned);
    ASSERT_TRUE(T.Valid);
    const TBatchCorner In{{1, 0, 0}, {0, 0, 1}, {0.25f, 0.75f}};
    TBatchCorner Out;
    TransformCorners(&In, 1, T, &Out);
    EXPECT_EQ(Out.Position, (std::array<float, 3>{10, 22, 30}));
    EXPECT_EQ(Out.TexCoord, In.TexCoord);

    // Rigid, stretched and sheared, and mirrored (determinant below zero):
    // every face normal stays perpendicular to its moved face and points
    // away from the moved centre.
    const float S = std::sqrt(0.5f);
    // A 45-degree turn about z with a move, a non-uniform scale with shear, and a mirror of x
    // (determinant -1 * 2 * 1 = -2). The mirror case checks that a negative determinant does not
    // turn normals inward.
    const TMatrix4f Cases[] = {
        {{{S, S, 0, 0}, {-S, S, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}},
        {{{3, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0.2f, 0.5f, 0}, {0, 0, -4, 1}}},
        {{{-1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}},
    };
    const TMeshBatch Batch = Cube();
    ASSERT_EQ(Batch.Corners.size(), 36u);
    for (const TMatrix4f& M : Cases) {
        const TCornerTransform C = MakeCornerTransform(M);
        ASSERT_TRUE(C.Valid);
        std::vector<TBatchCorner> Moved(Batch.Corners.size());
        TransformCorners(Batch.Corners.data(), Batch.Corners.size(), C, Moved.data());
        // The cube is centred at the origin, and the origin maps to the translation row, so this
        // is the moved centre.
        const std::array<float, 3> Centre{M[3][0], M[3][1], M[3][2]};
        for (size_t K = 0; K < Moved.size(); K += 3) {
            const auto& N = Moved[K].Normal;
            const float Length = std::sqrt(Dot(N, N));
            ASSERT_GT(Length, 0);
            for (size_t E : {1, 2}) {
                const auto Edge = Minus(Moved[K + E].Position, Moved[K].Position);
                // Dividing by both lengths gives the cosine of the angle between normal and edge.
                // This lets the check hold whether or not the moved normal has unit length.
                EXPECT_NEAR(Dot(N, Edge) / (Length * std::sqrt(Dot(Edge, Edge))), 0, 1e-5) << K;
            }
            // The cube is convex, so every corner of a face lies on the outward side of its centre
            // along the face normal.
            EXPECT_GT(Dot(N, Minus(Moved[K].Position, Centre)), 0) << K;
        }
    }
}

TEST(CornerTransformTest, MatricesOpenGLMustApplyItselfAreRefused) {
    TMatrix4f Projective = IdentityHmgMatrix();
    // A nonzero [2][3] makes the output w depend on z, which a per-corner affine transform cannot
    // reproduce.
    Projective[2][3] = -1;
    TMatrix4f Flat = IdentityHmgMatrix();
    // A zero row makes the matrix singular, so no normal matrix exists.
    Flat[2] = {0, 0, 0, 0};
    TMatrix4f NotANumber = IdentityHmgMatrix();
    NotANumber[1][1] = std::numeric_limits<float>::quiet_NaN();
    TMatrix4f Huge = IdentityHmgMatrix();
    // The determinant would be 1e90, beyond float range. Huge is left out of the refused loop on
    // purpose.
    Huge[0][0] = Huge[1][1] = Huge[2][2] = 1e30f; // determinant overflows a float
    for (const TMatrix4f& M : {Projective, Flat, NotANumber})
        EXPECT_FALSE(MakeCornerTransform(M).Valid);
    EXPECT_TRUE(MakeCornerTransform(IdentityHmgMatrix()).Valid);
    // Its normal matrix (1e-30 on the diagonal) is still finite.
    EXPECT_TRUE(MakeCornerTransform(Huge).Valid);
}
