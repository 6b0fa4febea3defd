// SPDX-License-Identifier: MIT
#include "ConvTestSupport.h"

#include "tools/qrnconv/QrnConv.h"
#include "tools/qrninfo/QrnInfo.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace convtest {

std::vector<std::string> TScratch::Names() const {
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Path()))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Opened in binary so the text goes to disk byte for byte. ASSERT_TRUE in this void helper records
// a fatal failure and returns from the helper only, so the calling test carries on unless it
// checks for the failure.
void WriteText(const fs::path& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    ASSERT_TRUE(Out.good()) << Path;
}

// Reads the whole file in binary so NUL bytes and line endings survive, which ReadGlb needs. A
// file that cannot be opened gives an empty string and records no test failure.
std::string ReadText(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

namespace {

// Standard base64: every 3 input bytes become 4 characters. A short last group is zero-filled and
// padded with '='; for example, the 2 bytes 0x4D 0x61 give V = 0x4D6100, whose groups 19, 22 and 4
// encode as "TWE=". An empty input gives an empty string.
std::string Base64(const std::vector<uint8_t>& Bytes) {
    static const char* kTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Out;
    for (size_t I = 0; I < Bytes.size(); I += 3) {
        const uint32_t B0 = Bytes[I], B1 = I + 1 < Bytes.size() ? Bytes[I + 1] : 0,
                       B2 = I + 2 < Bytes.size() ? Bytes[I + 2] : 0;
        const uint32_t V = (B0 << 16) | (B1 << 8) | B2;
        Out += kTable[(V >> 18) & 63];
        Out += kTable[(V >> 12) & 63];
        Out += I + 1 < Bytes.size() ? kTable[(V >> 6) & 63] : '=';
        Out += I + 2 < Bytes.size() ? kTable[V & 63] : '=';
    }
    return Out;
}

} // namespace

// Packs every mesh, index list and embedded image into one buffer, carried inline as a data URI.
// Mesh and material indices in nodes and meshes refer to positions in Model.Meshes and
// Model.Materials as given. Children must be valid node indices.
void WriteGltf(const fs::path& Path, const TGltfModel& Model) {
    using Json = nlohmann::ordered_json;
    std::vector<uint8_t> Buffer;
    Json Views = Json::array(), Accessors = Json::array(), Meshes = Json::array();
    // One view and accessor per attribute; returns the accessor index.
    const auto AddFloats = [&](const std::vector<float>& V, int Components, bool MinMax) {
        // Each attribute is appended at the current end of the buffer. Only 4-byte floats and
        // indices come before the images, so every accessor offset stays a multiple of 4, as glTF
        // requires.
        const size_t Offset = Buffer.size();
        Buffer.resize(Offset + V.size() * 4);
        std::memcpy(Buffer.data() + Offset, V.data(), V.size() * 4);
        Views.push_back({{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", V.size() * 4}});
        // 5126 is glTF FLOAT. The count is vertices, not floats: 72 position floats with 3
        // components give 24.
        Json A{{"bufferView", Views.size() - 1},
               {"componentType", 5126},
               {"count", V.size() / static_cast<size_t>(Components)},
               {"type", Components == 3 ? "VEC3" : "VEC2"}};
        // glTF requires min and max on POSITION accessors, so only positions ask for them.
        if (MinMax) {
            // The bounds start at +/-infinity so the first value of each component replaces them.
            // I % Components picks the component; with 3 components, float 4 is the y of the
            // second vertex.
            std::vector<float> Min(static_cast<size_t>(Components), INFINITY),
                Max(static_cast<size_t>(Components), -INFINITY);
            for (size_t I = 0; I < V.size(); ++I) {
                Min[I % Components] = std::fmin(Min[I % Components], V[I]);
                Max[I % Components] = std::fmax(Max[I % Components], V[I]);
            }
            A["min"] = Min;
            A["max"] = Max;
        }
        Accessors.push_back(A);
        return Accessors.size() - 1;
    };
    for (const TGltfMesh& M : Model.Meshes) {
        Json Attributes{{"POSITION", AddFloats(M.Positions, 3, true)}};
        if (!M.Normals.empty()) Attributes["NORMAL"] = AddFloats(M.Normals, 3, false);
        if (!M.UVs.empty()) Attributes["TEXCOORD_0"] = AddFloats(M.UVs, 2, false);
        // Indices follow the mesh's attributes. The index accessor is pushed last, so
        // Accessors.size() - 1 names it in the primitive. 5125 is UNSIGNED_INT and mode 4 is
        // TRIANGLES.
        const size_t Offset = Buffer.size();
        Buffer.resize(Offset + M.Indices.size() * 4);
        std::memcpy(Buffer.data() + Offset, M.Indices.data(), M.Indices.size() * 4);
        Views.push_back({{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", M.Indices.size() * 4}});
        Accessors.push_back({{"bufferView", Views.size() - 1},
                             {"componentType", 5125},
                             {"count", M.Indices.size()},
                             {"type", "SCALAR"}});
        Json Primitive{{"attributes", Attributes}, {"indices", Accessors.size() - 1}, {"mode", 4}};
        // A negative material index, -1 by default, leaves the primitive without a material.
        if (M.Material >= 0) Primitive["material"] = M.Material;
        Meshes.push_back({{"name", M.Name}, {"primitives", Json::array({Primitive})}});
    }
    Json Nodes = Json::array(), Roots = Json::array();
    // A node listed in any node's Children is not a root. Every other node goes into scene 0's
    // node list, in index order.
    std::vector<bool> IsChild(Model.Nodes.size(), false);
    for (const TGltfNode& N : Model.Nodes)
        for (int C : N.Children)
            IsChild[static_cast<size_t>(C)] = true;
    for (size_t I = 0; I < Model.Nodes.size(); ++I) {
        const TGltfNode& N = Model.Nodes[I];
        // Translation, rotation and scale are always written, even when they are the defaults.
        Json J{
            {"name", N.Name}, {"translation", N.Translation}, {"rotation", N.Rotation}, {"scale", N.Scale}};
        if (N.Mesh >= 0) J["mesh"] = N.Mesh;
        if (!N.Children.empty()) J["children"] = N.Children;
        Nodes.push_back(J);
        if (!IsChild[I]) Roots.push_back(I);
    }
    // Materials come after all meshes, so the PNG bytes, of any length, are appended after the
    // 4-byte-aligned attribute data and never shift it.
    Json Materials = Json::array(), Images = Json::array(), Textures = Json::array();
    for (const TGltfMaterial& M : Model.Materials) {
        Json Pbr{{"baseColorFactor", M.Colour}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}};
        // An embedded PNG wins over a Texture URI. An image read from a bufferView must state its
        // mimeType.
        if (!M.EmbeddedPng.empty()) {
            const size_t Offset = Buffer.size();
            Buffer.insert(Buffer.end(), M.EmbeddedPng.begin(), M.EmbeddedPng.end());
            Views.push_back({{"buffer", 0}, {"byteOffset", Offset}, {"byteLength", M.EmbeddedPng.size()}});
            Images.push_back({{"bufferView", Views.size() - 1}, {"mimeType", "image/png"}});
            Textures.push_back({{"source", Images.size() - 1}});
            Pbr["baseColorTexture"] = {{"index", Textures.size() - 1}};
        } else if (!M.Texture.empty()) {
            Images.push_back({{"uri", M.Texture}});
            Textures.push_back({{"source", Images.size() - 1}});
            Pbr["baseColorTexture"] = {{"index", Textures.size() - 1}};
        }
        Materials.push_back({{"name", M.Name}, {"pbrMetallicRoughness", Pbr}});
    }
    Json Root{
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", Json::array({{{"nodes", Roots}}})},
        {"nodes", Nodes},
        {"meshes", Meshes},
        {"accessors", Accessors},
        {"bufferViews", Views},
        {"buffers", Json::array({{{"byteLength", Buffer.size()},
                                  {"uri", "data:application/octet-stream;base64," + Base64(Buffer)}}})}};
    // Empty materials, images and textures arrays are left out, because glTF arrays that are
    // present must not be empty.
    if (!Materials.empty()) Root["materials"] = Materials;
    if (!Images.empty()) {
        Root["images"] = Images;
        Root["textures"] = Textures;
    }
    WriteText(Path, Root.dump(1));
}

// Six faces, each with its own 4 vertices, so normals and UVs stay flat per face. Corner
// coordinates of +/-1 are scaled by Size / 2 and moved by Centre; Size {2, 4, 6} spans x in [-1,
// 1], y in [-2, 2] and z in [-3, 3].
TGltfMesh CubeMesh(const std::string& Name, std::array<float, 3> Size, std::array<float, 3> Centre,
                   int Material) {
    TGltfMesh M;
    M.Name = Name;
    M.Material = Material;
    // Per face: the normal axis and sign, and two in-plane axes.
    for (int Axis = 0; Axis < 3; ++Axis) {
        for (int Sign : {1, -1}) {
            const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
            // Base is the number of vertices so far: face k starts at vertex 4k, so the indices 0
            // 1 2 and 0 2 3 become 4k+0 .. 4k+3.
            const uint32_t Base = static_cast<uint32_t>(M.Positions.size() / 3);
            const float Corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& C : Corners) {
                std::array<float, 3> P{};
                P[static_cast<size_t>(Axis)] = static_cast<float>(Sign);
                // Negating the U coordinate on the negative faces reverses their corner order.
                // This keeps every face counterclockwise as seen from outside, the front-facing
                // order in glTF; for the +x face, seen from outside, y runs right and z runs up.
                P[static_cast<size_t>(U)] = C[0] * static_cast<float>(Sign);
                P[static_cast<size_t>(V)] = C[1];
                for (size_t K = 0; K < 3; ++K)
                    M.Positions.push_back(Centre[K] + P[K] * Size[K] / 2);
                for (size_t K = 0; K < 3; ++K)
                    M.Normals.push_back(K == static_cast<size_t>(Axis) ? static_cast<float>(Sign) : 0.0f);
                // UVs map the corner range -1..1 onto 0..1.
                M.UVs.push_back((C[0] + 1) / 2);
                M.UVs.push_back((C[1] + 1) / 2);
            }
            for (uint32_t I : {0u, 1u, 2u, 0u, 2u, 3u})
                M.Indices.push_back(Base + I);
        }
    }
    return M;
}

namespace {

// Walks the node tree depth first and builds World as Parent * local. Normals use the inverse
// transpose of the upper 3x3 part, renormalised, so scaling does not skew them. A node with
// several meshes gets one name and one triangle count covering all of them.
void Collect(const aiScene& S, const aiNode& N, const aiMatrix4x4& Parent, TReadModel& Out) {
    const aiMatrix4x4 World = Parent * N.mTransformation;
    aiMatrix3x3 NormalMatrix(World);
    // Inverse and Transpose change NormalMatrix in place. It is computed even when the identity
    // shortcut below makes it unused.
    NormalMatrix.Inverse().Transpose();
    if (N.mNumMeshes > 0) {
        Out.MeshNodes.push_back(N.mName.C_Str());
        // The counter is pushed before the face loop so that back() is this node's count. Nodes
        // without meshes push nothing, and their loop never runs.
        Out.TrianglesPerNode.push_back(0);
    }
    for (unsigned K = 0; K < N.mNumMeshes; ++K) {
        const aiMesh& M = *S.mMeshes[N.mMeshes[K]];
        for (unsigned F = 0; F < M.mNumFaces; ++F) {
            // Faces that are not triangles, such as points or lines that survive triangulation,
            // are skipped and not counted.
            if (M.mFaces[F].mNumIndices != 3) continue;
            ++Out.TrianglesPerNode.back();
            for (unsigned C = 0; C < 3; ++C) {
                const unsigned V = M.mFaces[F].mIndices[C];
                TCorner Corner;
                const aiVector3D P = World * M.mVertices[V];
                Corner.Position = {P.x, P.y, P.z};
                if (M.HasNormals()) {
                    // When both transforms are identity, the file's normals are kept exactly, with
                    // no rounding from the matrix or the renormalising.
                    const aiVector3D Nrm = N.mTransformation.IsIdentity() && Parent.IsIdentity()
                                               ? M.mNormals[V]
                                               : (NormalMatrix * M.mNormals[V]).Normalize();
                    Corner.Normal = {Nrm.x, Nrm.y, Nrm.z};
                    Corner.HasNormal = true;
                }
                if (M.HasTextureCoords(0)) {
                    // Only the first UV set is read, and its z is dropped.
                    Corner.UV = {M.mTextureCoords[0][V].x, M.mTextureCoords[0][V].y};
                    Corner.HasUV = true;
                }
                Out.Corners.push_back(Corner);
            }
        }
    }
    for (unsigned I = 0; I < N.mNumChildren; ++I)
        Collect(S, *N.mChildren[I], World, Out);
}

} // namespace

TReadModel ReadModel(const fs::path& Path) {
    Assimp::Importer Importer;
    // The importer owns the scene and frees it when it goes out of scope. This is why Collect
    // copies everything into Out before returning.
    const aiScene* S = Importer.ReadFile(Path.string(), aiProcess_Triangulate);
    TReadModel Out;
    // EXPECT rather than ASSERT, so a failed read records the failure and still returns an empty
    // model.
    EXPECT_TRUE(S && S->mRootNode) << Path << ": " << Importer.GetErrorString();
    if (S && S->mRootNode) Collect(*S, *S->mRootNode, aiMatrix4x4(), Out);
    return Out;
}

TRun Conv(const std::vector<std::string>& Args) {
    std::ostringstream Out, Err;
    TRun R;
    // Output and errors go to string streams, so tests can inspect both without starting a
    // process.
    R.ExitCode = qrnconv::RunQrnConv(Args, Out, Err, false);
    R.Output = Out.str();
    R.Error = Err.str();
    return R;
}

qrninfo::TJson Report(const fs::path& File) {
    tumbler::TGLMaterialLibrary Library;
    tumbler::TGLFreeForm Form;
    // Form keeps a pointer to the local Library, which outlives both calls that use Form.
    Form.MaterialLibrary = &Library;
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(File.string(), Form, true);
    return qrninfo::BuildJsonReport(Outcome, Form);
}

std::string BmpImage() {
    // The length is given explicitly because the literal holds NUL bytes, which would otherwise
    // end the string early.
    return std::string(
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
        "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0",
        58);
}

std::string TgaImage() {
    // Type 2 (true colour, uncompressed), 2 x 2, 24 bits, bottom row first.
    std::string Tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0", 18);
    Tga += std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff", 12);
    return Tga;
}

TValidation ValidateGltf(const fs::path& File) {
    const TRun Run = RunProgramArgs("node", {GLTF_VALIDATOR_SCRIPT, File.string()});
    TValidation V;
    // Exit code 0 means valid and 1 means the validator ran and found errors. Any other code, such
    // as node or the script not being found, counts as unavailable.
    V.Available = Run.ExitCode == 0 || Run.ExitCode == 1;
    V.Valid = Run.ExitCode == 0;
    V.Report = Run.Output + Run.Error;
    return V;
}

// A GLB file is a 12-byte header followed by chunks, each with a 4-byte length, a 4-byte type and
// its data. Twenty bytes is the header plus one chunk header. Lengths are copied in host byte
// order.
TGlb ReadGlb(const fs::path& File) {
    const std::string Bytes = ReadText(File);
    TGlb G;
    EXPECT_GE(Bytes.size(), 20u);
    EXPECT_EQ(Bytes.substr(0, 4), "glTF");
    if (Bytes.size() < 20) return G;
    size_t At = 12;
    // The loop stops when fewer than 8 bytes remain for a chunk header. substr clamps a length
    // that runs past the end. Chunk types other than JSON and BIN are skipped; a 100-byte JSON
    // chunk at 12 puts the next chunk at 120.
    while (At + 8 <= Bytes.size()) {
        uint32_t Length = 0;
        std::memcpy(&Length, Bytes.data() + At, 4);
        const std::string Type = Bytes.substr(At + 4, 4);
        const std::string Data = Bytes.substr(At + 8, Length);
        if (Type == "JSON") G.Json = qrninfo::TJson::parse(Data);
        if (Type == std::string("BIN\0", 4)) G.Bin = Data;
        At += 8 + Length;
    }
    return G;
}

// Maps each float's bits onto one ordered integer line: non-negative floats keep their bits, and
// negative ones become minus their magnitude bits. Adjacent floats then differ by 1, and 0 and -0
// both map to 0. The smallest positive and smallest negative subnormals are 2 apart. int64 keeps
// the difference from overflowing across the sign.
int64_t UlpDistance(float A, float B) {
    if (A == B) return 0;
    // NaN has no place on the line, so it reports the largest distance.
    if (std::isnan(A) || std::isnan(B)) return INT64_MAX;
    const auto Ordered = [](float F) {
        int32_t I;
        std::memcpy(&I, &F, 4);
        return I < 0 ? static_cast<int64_t>(INT32_MIN) - I : static_cast<int64_t>(I);
    };
    return std::abs(Ordered(A) - Ordered(B));
}

} // namespace convtest
