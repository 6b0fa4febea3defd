// SPDX-License-Identifier: MIT
#include "tools/qrnconv/Export.h"

#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "tools/qrnconv/Engines.h"
#include "tools/qrnconv/GltfImages.h"
#include "tools/qrnconv/GltfPhysicsExport.h"
#include "tools/qrnconv/GltfWriter.h"
#include "tools/qrnconv/ModelFiles.h"
#include "tools/qrnconv/OutputFile.h"
#include "tools/qrnconv/PhysicsBake.h"
#include "tools/qrnconv/Transform.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>

namespace qrnconv {

namespace fs = std::filesystem;
using namespace tumbler;

namespace {

std::string Quoted(const std::string& S) {
    return "\"" + S + "\"";
}

std::string LowerExtension(const fs::path& P) {
    std::string Ext = P.extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    return Ext;
}

// Sets the current directory for its lifetime.
class TCurrentFolder {
  public:
    explicit TCurrentFolder(const fs::path& Folder) : FSaved(fs::current_path()) { fs::current_path(Folder); }
    ~TCurrentFolder() {
        std::error_code Ignored;
        fs::current_path(FSaved, Ignored);
    }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

  private:
    fs::path FSaved;
};

// One corner of a triangle: its vertex, normal and texture-coordinate index
// (-1 when the face group has none of that kind).
struct TCorner {
    int32_t V, N, T;
    bool operator==(const TCorner&) const = default;
};
struct TCornerHash {
    size_t operator()(const TCorner& C) const {
        return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(C.V)) << 32) ^
                                     (static_cast<uint64_t>(static_cast<uint32_t>(C.N)) << 16) ^
                                     static_cast<uint32_t>(C.T));
    }
};

// The triangles one face group (or a mesh object drawn from its vertex list)
// stands for, as corner triples, in drawing order.
struct TTriangles {
    std::string Material;
    std::vector<TCorner> Corners; // 3 per triangle
};

// Corner k of a list of Count corners drawn in Mode (0 and 2 triangles, 1
// strip, 3 fan) as triangles: calls Emit(a, b, c) with positions into the list.
template <typename F> void ForEachTriangle(uint8_t Mode, int64_t Count, F Emit) {
    if (Mode == 1) {
        for (int64_t K = 0; K + 2 < Count; ++K)
            (K % 2 == 0) ? Emit(K, K + 1, K + 2) : Emit(K + 1, K, K + 2);
    } else if (Mode == 3) {
        for (int64_t K = 1; K + 1 < Count; ++K)
            Emit(0, K, K + 1);
    } else {
        for (int64_t K = 0; K + 2 < Count; K += 3)
            Emit(K, K + 1, K + 2);
    }
}

int32_t CheckedIndex(const TMeshObject& M, const char* Kind, int64_t Index, int Count) {
    if (Index < 0 || Index >= Count)
        throw TConvError("mesh " + Quoted(M.Name) + " refers to " + Kind + " " + std::to_string(Index) +
                         " of " + std::to_string(Count));
    return static_cast<int32_t>(Index);
}

std::vector<TTriangles> TrianglesOf(const TMeshObject& M) {
    std::vector<TTriangles> Out;
    const int NV = M.Vertices.Count(), NN = M.Normals.Count(), NT = M.TexCoords.Count();
    if (M.Mode != 2) {
        // Drawn from the vertex list itself; normals and texture coordinates
        // go with it when there is one per vertex.
        TTriangles T;
        ForEachTriangle(M.Mode == 1 ? 1 : 0, NV, [&](int64_t A, int64_t B, int64_t C) {
            for (int64_t K : {A, B, C}) {
                const auto I = static_cast<int32_t>(K);
                T.Corners.push_back({I, NN == NV ? I : -1, NT == NV ? I : -1});
            }
        });
        if (!T.Corners.empty()) Out.push_back(std::move(T));
        return Out;
    }
    for (int G = 0; G < M.FaceGroups.Count(); ++G) {
        const TFGVertexNormalTexIndexList& FG = M.FaceGroups.Items(G);
        const auto& VI = FG.VertexIndices.Items();
        const auto& NI = FG.NormalIndices.Items();
        const auto& TI = FG.TexCoordIndices.Items();
        const bool HasN = NI.size() == VI.size(), HasT = TI.size() == VI.size();
        TTriangles T;
        T.Material = FG.MaterialName;
        ForEachTriangle(FG.Mode, static_cast<int64_t>(VI.size()), [&](int64_t A, int64_t B, int64_t C) {
            for (int64_t K : {A, B, C}) {
                const auto P = static_cast<size_t>(K);
                T.Corners.push_back({CheckedIndex(M, "vertex", VI[P], NV),
                                     HasN ? CheckedIndex(M, "normal", NI[P], NN) : -1,
                                     HasT ? CheckedIndex(M, "texture coordinate", TI[P], NT) : -1});
            }
        });
        if (!T.Corners.empty()) Out.push_back(std::move(T));
    }
    return Out;
}

// A mesh object to write, with the pose of its box when it shows one.
struct TItem {
    const TMeshObject* Mesh = nullptr;
    std::string Name;
    std::optional<TMatrix4f> Pose; // scene form: rows 0-2 the axes, row 3 the position
    int Box = -1;                  // the back-end's box that poses it, if any
};

TVec3D PosePoint(const TItem& Item, const TAffineVector& P, bool IsPoint) {
    if (!Item.Pose) return {P[0], P[1], P[2]};
    const TMatrix4f& M = *Item.Pose;
    TVec3D R{};
    for (int C = 0; C < 3; ++C)
        R[C] = P[0] * static_cast<double>(M[0][C]) + P[1] * static_cast<double>(M[1][C]) +
               P[2] * static_cast<double>(M[2][C]) + (IsPoint ? M[3][C] : 0.0);
    return R;
}

aiColor4D AiColour(const TVector4f& C) {
    return {C[0], C[1], C[2], C[3]};
}

// Where the images of the output go: named by their path (OBJ and the other
// formats), inside the file (.glb, .gltf --embed) or beside it (.gltf).
enum class TImageMode { Reference, Embed, Beside };

// The images of one export, each file once.
struct TImages {
    TImageMode Mode = TImageMode::Reference;
    fs::path InFolder, OutFolder;
    std::string Stem;                       // Out's stem, for images beside it
    std::map<fs::path, std::string> PathOf; // image file to the material's texture path
    std::vector<std::unique_ptr<aiTexture>> Embedded;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Beside; // name in OutFolder, bytes
    std::set<std::string> Owned; // companions of the output being replaced: free to take
    std::vector<std::string>* Warnings = nullptr;

    // The texture path of the image Texture shows for material Name; empty
    // when it is left out.
    std::string PathFor(const TGLTexture& Texture, const std::string& Name) {
        // The loader named the file relative to the scene's folder.
        const fs::path File = fs::absolute(InFolder / Texture.ImageFileName).lexically_normal();
        if (Mode == TImageMode::Reference) {
            fs::path Reference = File.lexically_relative(OutFolder);
            if (Reference.empty()) Reference = File;
            return Reference.generic_string();
        }
        if (const auto Known = PathOf.find(File); Known != PathOf.end()) return Known->second;
        std::string Why;
        std::optional<TGltfImage> Image = GltfImageOf(File, Texture, Why);
        std::string Path;
        if (!Image) {
            Warnings->push_back("the texture " + Quoted(Texture.ImageFileName) + " of material " +
                                Quoted(Name) + " is left out: " + Why);
        } else if (Mode == TImageMode::Embed) {
            auto Tex = std::make_unique<aiTexture>();
            const size_t Size = Image->Bytes.size();
            Tex->mWidth = static_cast<unsigned>(Size);
            Tex->mHeight = 0;
            Tex->pcData = new aiTexel[(Size + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
            std::memcpy(Tex->pcData, Image->Bytes.data(), Size);
            std::snprintf(Tex->achFormatHint, sizeof Tex->achFormatHint, "%s", Image->Extension.c_str());
            Tex->mFilename = aiString(File.stem().string() + "." + Image->Extension);
            Path = "*" + std::to_string(Embedded.size());
            Embedded.push_back(std::move(Tex));
        } else {
            // A name of its own beside the output: never one that holds
            // another file already, unless the output being replaced named
            // that file (it goes with it).
            for (size_t N = Beside.size();; ++N) {
                Path = Stem + "_image" + std::to_string(N) + "." + Image->Extension;
                const bool Ours =
                    std::any_of(Beside.begin(), Beside.end(), [&](const auto& B) { return B.first == Path; });
                std::error_code Error;
                if (!Ours && (Owned.count(Path) || !fs::exists(fs::symlink_status(OutFolder / Path, Error)) ||
                              FileHolds(OutFolder / Path, Image->Bytes)))
                    break;
            }
            Beside.emplace_back(Path, std::move(Image->Bytes));
        }
        PathOf[File] = Path;
        return Path;
    }
};

aiMaterial* MaterialOf(const TGLLibMaterial& L, TImages& Images) {
    auto* M = new aiMaterial();
    const aiString Name(L.Name);
    M->AddProperty(&Name, AI_MATKEY_NAME);
    const TGLFaceProperties& F = L.Material.FrontProperties;
    const aiColor4D Diffuse = AiColour(F.Diffuse), Ambient = AiColour(F.Ambient),
                    Specular = AiColour(F.Specular), Emission = AiColour(F.Emission);
    M->AddProperty(&Diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    M->AddProperty(&Diffuse, 1, AI_MATKEY_BASE_COLOR);
    M->AddProperty(&Ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    M->AddProperty(&Specular, 1, AI_MATKEY_COLOR_SPECULAR);
    M->AddProperty(&Emission, 1, AI_MATKEY_COLOR_EMISSIVE);
    const float Shininess = F.Shininess, Opacity = F.Diffuse[3];
    M->AddProperty(&Shininess, 1, AI_MATKEY_SHININESS);
    M->AddProperty(&Opacity, 1, AI_MATKEY_OPACITY);
    if (!L.Material.Texture.ImageFileName.empty()) {
        const std::string Reference = Images.PathFor(L.Material.Texture, L.Name);
        if (!Reference.empty()) {
            const aiString Path(Reference);
            M->AddProperty(&Path, AI_MATKEY_TEXTURE_DIFFUSE(0));
            M->AddProperty(&Path, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
        }
    }
    return M;
}

// The largest distance of M's vertices from its origin (finite ones).
double RadiusOf(const TMeshObject& M) {
    double Largest = 0;
    for (int I = 0; I < M.Vertices.Count(); ++I) {
        const TAffineVector& V = M.Vertices.Get(I);
        const double D = std::sqrt(static_cast<double>(V[0]) * V[0] + static_cast<double>(V[1]) * V[1] +
                                   static_cast<double>(V[2]) * V[2]);
        if (std::isfinite(D)) Largest = std::max(Largest, D);
    }
    return Largest;
}

// A name not yet in Used, Wanted or Wanted#2, #3, ...; recorded in Used.
std::string UniqueName(const std::string& Wanted, std::unordered_map<std::string, int>& Used) {
    if (Used.try_emplace(Wanted, 1).second) return Wanted;
    for (int& N = Used[Wanted];;) {
        const std::string Candidate = Wanted + "#" + std::to_string(++N);
        if (Used.try_emplace(Candidate, 1).second) return Candidate;
    }
}

// The aiScene of the items: one node per item, one mesh per face group. For
// glTF (Gltf) copies of one mesh object at their poses share its meshes,
// each node carrying its pose: the file holds each mesh once, and the
// library's glTF writer, which copies its whole buffer for every piece of
// data it adds, stays fast. Other formats get the copies' vertices posed.
// ChildOfItem gets, per item, its node's index among the root's children
// (-1 for an item with nothing to draw, which gets none).
std::unique_ptr<aiScene> BuildScene(const std::vector<TItem>& Items, const TGLMaterialLibrary& Library,
                                    TImages& Images, bool ToYUp, bool Gltf, TSummary& Summary,
                                    std::vector<std::string>& Warnings, std::vector<int>& ChildOfItem) {
    auto Scene = std::make_unique<aiScene>();
    std::vector<aiMaterial*> Materials;
    std::map<std::string, unsigned> MaterialIndex;
    for (int I = 0; I < Library.Materials.Count(); ++I) {
        const TGLLibMaterial& L = Library.Materials.Items(I);
        if (MaterialIndex.count(L.Name)) continue; // the loader finds the first of a name
        MaterialIndex[L.Name] = static_cast<unsigned>(Materials.size());
        Materials.push_back(MaterialOf(L, Images));
    }
    // For face groups whose material the library does not hold.
    std::optional<unsigned> Fallback;
    const auto DefaultMaterial = [&]() -> unsigned {
        if (!Fallback) {
            TGLLibMaterial Plain;
            Plain.Name = "DefaultMaterial";
            Fallback = static_cast<unsigned>(Materials.size());
            Materials.push_back(MaterialOf(Plain, Images));
        }
        return *Fallback;
    };
    const TAffine Up = ToYUp ? UpChange(false) : TAffine{};
    const bool ShareMeshes = Gltf;

    std::vector<aiMesh*> Meshes;
    std::vector<aiNode*> Nodes;
    // Unique mesh names: the glTF writer otherwise probes name_0, name_1, ...
    // for every repeated name, which takes time quadratic in the copies.
    std::unordered_map<std::string, int> MeshNames;
    int64_t Dropped = 0, MendedNormals = 0;
    // Meshes written per mesh object, and their triangles, for copies that
    // share them.
    std::unordered_map<const TMeshObject*, std::pair<std::vector<unsigned>, int64_t>> SharedMeshes;
    // Whatever is built so far is owned by the scene before anything can fail.
    const auto Adopt = [&] {
        Scene->mMaterials = new aiMaterial*[std::max<size_t>(Materials.size(), 1)];
        Scene->mNumMaterials = static_cast<unsigned>(Materials.size());
        std::copy(Materials.begin(), Materials.end(), Scene->mMaterials);
        Scene->mMeshes = new aiMesh*[std::max<size_t>(Meshes.size(), 1)];
        Scene->mNumMeshes = static_cast<unsigned>(Meshes.size());
        std::copy(Meshes.begin(), Meshes.end(), Scene->mMeshes);
        Scene->mTextures = new aiTexture*[std::max<size_t>(Images.Embedded.size(), 1)];
        Scene->mNumTextures = static_cast<unsigned>(Images.Embedded.size());
        for (size_t I = 0; I < Images.Embedded.size(); ++I)
            Scene->mTextures[I] = Images.Embedded[I].release();
        Images.Embedded.clear();
        Scene->mRootNode = new aiNode("qrn");
        Scene->mRootNode->mChildren = new aiNode*[std::max<size_t>(Nodes.size(), 1)];
        Scene->mRootNode->mNumChildren = static_cast<unsigned>(Nodes.size());
        for (size_t I = 0; I < Nodes.size(); ++I) {
            Nodes[I]->mParent = Scene->mRootNode;
            Scene->mRootNode->mChildren[I] = Nodes[I];
        }
    };
    ChildOfItem.assign(Items.size(), -1);
    try {
        for (size_t ItemIndex = 0; ItemIndex < Items.size(); ++ItemIndex) {
            const TItem& Posed = Items[ItemIndex];
            const TMeshObject& M = *Posed.Mesh;
            auto Node = std::make_unique<aiNode>(Posed.Name);
            // Shared: the meshes are written once, in the mesh object's
            // frame, and each copy's node carries its pose.
            const bool Shared = ShareMeshes && Posed.Pose;
            TItem Item = Posed;
            if (Shared) {
                Item.Pose.reset();
                const TMatrix4f& P = *Posed.Pose;
                TAffine Pose;
                for (int R = 0; R < 3; ++R) {
                    for (int C = 0; C < 3; ++C)
                        Pose.L[R][C] = P[C][R];
                    Pose.T[R] = P[3][R];
                }
                const TAffine World = Compose(Compose(Up, Pose), TAffine{Transposed(Up.L), {0, 0, 0}});
                aiMatrix4x4& T = Node->mTransformation;
                T = aiMatrix4x4();
                for (unsigned R = 0; R < 3; ++R) {
                    for (unsigned C = 0; C < 3; ++C)
                        T[R][C] = static_cast<float>(World.L[R][C]);
                    T[R][3] = static_cast<float>(World.T[R]);
                }
                if (const auto Known = SharedMeshes.find(&M); Known != SharedMeshes.end()) {
                    const auto& [Indices, Triangles] = Known->second;
                    if (Indices.empty()) continue;
                    Node->mNumMeshes = static_cast<unsigned>(Indices.size());
                    Node->mMeshes = new unsigned[Indices.size()];
                    std::copy(Indices.begin(), Indices.end(), Node->mMeshes);
                    ChildOfItem[ItemIndex] = static_cast<int>(Nodes.size());
                    Nodes.push_back(Node.release());
                    Summary.Triangles += Triangles;
                    ++Summary.Meshes;
                    continue;
                }
            }
            std::vector<TTriangles> Groups = TrianglesOf(M);
            if (Groups.empty()) continue;
            std::vector<unsigned> NodeMeshes;
            int64_t NodeTriangles = 0;
            for (const TTriangles& G : Groups) {
                // Corners that share all three indices become one vertex.
                // Triangles without area (or with numbers that are not
                // finite) are left out: they show nothing and have no normal.
                const bool HasN = G.Corners.front().N >= 0, HasT = G.Corners.front().T >= 0;
                std::unordered_map<TCorner, unsigned, TCornerHash> Seen;
                std::vector<TCorner> Unique;
                std::vector<TVec3D> Positions, FaceNormals; // per unique corner
                std::vector<unsigned> Index;
                Index.reserve(G.Corners.size());
                for (size_t K = 0; K + 2 < G.Corners.size(); K += 3) {
                    TVec3D P[3];
                    bool Finite = true;
                    for (size_t C = 0; C < 3; ++C) {
                        const TCorner& Corner = G.Corners[K + C];
                        P[C] = Apply(Up, PosePoint(Item, M.Vertices.Get(Corner.V), true));
                        for (double& X : P[C])
                            X = static_cast<float>(X);
                        Finite = Finite && std::isfinite(P[C][0]) && std::isfinite(P[C][1]) &&
                                 std::isfinite(P[C][2]);
                        if (HasT) {
                            const TAffineVector& T = M.TexCoords.Get(Corner.T);
                            Finite = Finite && std::isfinite(T[0]) && std::isfinite(T[1]);
                        }
                    }
                    const TVec3D Face = Cross(Sub(P[1], P[0]), Sub(P[2], P[0]));
                    const double Area = std::sqrt(Dot(Face, Face));
                    if (!Finite || !(Area > 0) || !std::isfinite(Area)) {
                        ++Dropped;
                        continue;
                    }
                    for (size_t C = 0; C < 3; ++C) {
                        auto [It, New] =
                            Seen.try_emplace(G.Corners[K + C], static_cast<unsigned>(Unique.size()));
                        if (New) {
                            Unique.push_back(G.Corners[K + C]);
                            Positions.push_back(P[C]);
                            FaceNormals.push_back({Face[0] / Area, Face[1] / Area, Face[2] / Area});
                        }
                        Index.push_back(It->second);
                    }
                }
                if (Index.empty()) continue;
                auto Mesh = std::make_unique<aiMesh>();
                Mesh->mName =
                    aiString(Gltf ? UniqueName(M.Name.empty() ? Item.Name : M.Name, MeshNames) : M.Name);
                Mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
                Mesh->mNumVertices = static_cast<unsigned>(Unique.size());
                Mesh->mVertices = new aiVector3D[Unique.size()];
                if (HasN) Mesh->mNormals = new aiVector3D[Unique.size()];
                if (HasT) {
                    Mesh->mTextureCoords[0] = new aiVector3D[Unique.size()];
                    Mesh->mNumUVComponents[0] = 2;
                }
                for (size_t K = 0; K < Unique.size(); ++K) {
                    const TCorner& C = Unique[K];
                    const TVec3D& P = Positions[K];
                    Mesh->mVertices[K] = aiVector3D(static_cast<float>(P[0]), static_cast<float>(P[1]),
                                                    static_cast<float>(P[2]));
                    if (HasN) {
                        // Unit length, as glTF wants; a normal with none (or
                        // not finite) is the face's.
                        TVec3D N = Mul(Up.L, PosePoint(Item, M.Normals.Get(C.N), false));
                        const double Length = std::sqrt(Dot(N, N));
                        if (Length > 0 && std::isfinite(Length)) {
                            // One already of unit length to float precision
                            // is kept as stored.
                            if (std::abs(Length - 1) > 1e-6)
                                N = {N[0] / Length, N[1] / Length, N[2] / Length};
                        } else {
                            N = FaceNormals[K];
                            ++MendedNormals;
                        }
                        Mesh->mNormals[K] = aiVector3D(static_cast<float>(N[0]), static_cast<float>(N[1]),
                                                       static_cast<float>(N[2]));
                    }
                    if (HasT) {
                        const TAffineVector& T = M.TexCoords.Get(C.T);
                        Mesh->mTextureCoords[0][K] = aiVector3D(T[0], T[1], 0);
                    }
                }
                Mesh->mNumFaces = static_cast<unsigned>(Index.size() / 3);
                Mesh->mFaces = new aiFace[Mesh->mNumFaces];
                for (unsigned F = 0; F < Mesh->mNumFaces; ++F) {
                    aiFace& Face = Mesh->mFaces[F];
                    Face.mNumIndices = 3;
                    Face.mIndices = new unsigned[3]{Index[3 * F], Index[3 * F + 1], Index[3 * F + 2]};
                }
                const auto Found = MaterialIndex.find(G.Material);
                Mesh->mMaterialIndex = Found != MaterialIndex.end() ? Found->second : DefaultMaterial();
                NodeTriangles += Mesh->mNumFaces;
                NodeMeshes.push_back(static_cast<unsigned>(Meshes.size()));
                Meshes.push_back(Mesh.release());
            }
            if (Shared) SharedMeshes[&M] = {NodeMeshes, NodeTriangles};
            if (NodeMeshes.empty()) continue;
            Summary.Triangles += NodeTriangles;
            Node->mNumMeshes = static_cast<unsigned>(NodeMeshes.size());
            Node->mMeshes = new unsigned[NodeMeshes.size()];
            std::copy(NodeMeshes.begin(), NodeMeshes.end(), Node->mMeshes);
            ChildOfItem[ItemIndex] = static_cast<int>(Nodes.size());
            Nodes.push_back(Node.release());
            ++Summary.Meshes;
        }
    } catch (...) {
        Adopt();
        throw;
    }
    Adopt();
    Summary.Materials = static_cast<int64_t>(Materials.size());
    if (Dropped > 0)
        Warnings.push_back(std::to_string(Dropped) +
                           " triangles without area or with numbers that are not finite left out");
    if (MendedNormals > 0)
        Warnings.push_back(std::to_string(MendedNormals) +
                           " normals that were not finite or had no length made again from their faces");
    return Scene;
}

// Replaces the control characters of S (line breaks, tabs, escapes) by '_'
// in place; the number replaced.
size_t ReplaceControls(char* S, size_t Length) {
    size_t N = 0;
    for (size_t I = 0; I < Length; ++I)
        if (static_cast<unsigned char>(S[I]) < 0x20 || S[I] == 0x7f) {
            S[I] = '_';
            ++N;
        }
    return N;
}

size_t ReplaceControls(aiString& S) {
    return ReplaceControls(S.data, S.length);
}

// Every name and path the library's text writers put on a line of their
// own (OBJ, MTL, COLLADA, DirectX, PLY comments): a line break in a
// material's name would start a line of the file's own, naming another
// texture or adding faces. Control characters become '_'; the count of
// names changed.
size_t ReplaceControlsInNames(aiScene& Scene) {
    size_t Names = 0;
    std::vector<aiNode*> Stack{Scene.mRootNode};
    while (!Stack.empty()) {
        aiNode* N = Stack.back();
        Stack.pop_back();
        if (!N) continue;
        Names += ReplaceControls(N->mName) > 0;
        for (unsigned I = 0; I < N->mNumChildren; ++I)
            Stack.push_back(N->mChildren[I]);
    }
    for (unsigned I = 0; I < Scene.mNumMeshes; ++I)
        Names += ReplaceControls(Scene.mMeshes[I]->mName) > 0;
    for (unsigned I = 0; I < Scene.mNumMaterials; ++I) {
        aiMaterial& M = *Scene.mMaterials[I];
        for (unsigned P = 0; P < M.mNumProperties; ++P) {
            aiMaterialProperty& Property = *M.mProperties[P];
            // A string property: its 32-bit length, then its bytes.
            if (Property.mType != aiPTI_String || Property.mDataLength < 4) continue;
            uint32_t Length = 0;
            std::memcpy(&Length, Property.mData, 4);
            Length = std::min<uint32_t>(Length, Property.mDataLength - 4);
            Names += ReplaceControls(Property.mData + 4, Length) > 0;
        }
    }
    return Names;
}

} // namespace

std::string ExportFormatFor(const fs::path& Out) {
    const std::string Ext = LowerExtension(Out);
    if (Ext == ".glb") return "glb2";
    if (Ext == ".gltf") return "gltf2";
    if (Ext == ".obj") return "obj";
    Assimp::Exporter Exporter;
    for (size_t I = 0; I < Exporter.GetExportFormatCount(); ++I) {
        const aiExportFormatDesc* D = Exporter.GetExportFormatDescription(I);
        if (!Ext.empty() && Ext.substr(1) == D->fileExtension) return D->id;
    }
    throw TConvError("cannot write " + Quoted(Out.filename().string()) +
                     ": the export library writes no format with that extension");
}

TExportResult ExportModel(const fs::path& In, const fs::path& Out, const TExportOptions& Options) {
    const std::string Format = ExportFormatFor(Out);
    std::error_code Error;
    if (!fs::is_regular_file(In, Error))
        throw TConvError("cannot read " + Quoted(In.string()) + ": " +
                         (fs::exists(In, Error) ? "not a file" : "no such file"));
    const fs::path InFolder = fs::absolute(In).parent_path();
    const fs::path OutAbsolute = fs::absolute(Out);
    const bool Gltf = Format == "glb2" || Format == "gltf2";
    const bool ToYUp =
        Options.Up == TUpAxis::Y || (Options.Up == TUpAxis::Auto && UpAxisOfFormat(Out) == TUpAxis::Y);
    const bool Bake = Options.Bake.Steps > 0;
    if (Bake && !Gltf) throw TConvError("a physics bake is written as glTF (.glb or .gltf) only");
    if (Bake && (Options.Meshes || Options.PhysicsPoses > 0))
        throw TConvError("a physics bake starts from the start-up poses, with physics");

    GLFileQRN::Initialization();
    // A load without a physics chunk leaves the loader's tables as they were:
    // a process that exports more than one file starts each from empty ones.
    GLFileQRN::TTables::Clear();
    TGLMaterialLibrary Library;
    TGLFreeForm Form;
    Form.MaterialLibrary = &Library;
    TGLDummyCube Copies;
    std::unique_ptr<Unit1::TBackEnd> BackEnd;
    std::vector<TItem> Items;
    TExportResult Result;
    TSummary& Summary = Result.Summary;
    TBakeResult Baked;
    std::optional<TGltfPhysics> Physics;
    try {
        const TCurrentFolder Folder(InFolder);
        const std::string Name = In.filename().string();
        // The physics tables are read unless the stored meshes are asked for:
        // a scene with bodies is written as the programs show it at
        // start-up, its mesh objects hidden and a visual copy per box.
        GLFileQRN::PhysicsWanted = !Options.Meshes;
        Form.LoadFromFile(Name);
        if (!Options.Meshes && GLFileQRN::PhysicsLoaded && !GLFileQRN::Bodys.empty()) {
            BackEnd = MakeBackEnd(Options.Engine);
            Unit1::SimTime = 0;
            const std::vector<Unit1::TAttachedBox> Boxes = Unit1::BuildWorld(Form, Copies, *BackEnd, nullptr);
            for (long long I = 0; I < Options.PhysicsPoses; ++I) {
                if (Options.Progress && I % 256 == 0)
                    Options.Progress("stepping", static_cast<double>(I) / Options.PhysicsPoses);
                BackEnd->Step();
            }
            if (Gltf && !Bake && Options.Physics) {
                Physics.emplace();
                Physics->ToYUp = ToYUp;
                SetEngineMaterial(Options.Engine, *Physics);
                Physics->Bodies = BodiesOfWorld(Options.Engine, Boxes, Options.PhysicsPoses > 0,
                                                [&](int I) { return BackEnd->BoxMatrix(I); });
                if (const size_t Without = GLFileQRN::Bodys.size() - Boxes.size(); Without > 0)
                    Result.Warnings.push_back(std::to_string(Without) +
                                              " bodies without a box geometry are left out of the physics");
            }
            for (size_t I = 0; I < Boxes.size(); ++I) {
                if (Boxes[I].Mesh < 0) continue;
                const TMeshObject& M = Form.MeshObjects.Items(Boxes[I].Mesh);
                // With physics, each box's node stands at its body's pose and
                // carries its body's name.
                if (Physics) {
                    const TPhysicsBody& Body = Physics->Bodies[I];
                    Items.push_back({&M, Body.Name.empty() ? M.Name : Body.Name, PoseMatrixOf(Body),
                                     static_cast<int>(I)});
                    continue;
                }
                Items.push_back({&M, M.Name, BackEnd->BoxMatrix(static_cast<int>(I)), static_cast<int>(I)});
            }
            Summary.Bodies = static_cast<int64_t>(Items.size());
            if (Items.empty())
                throw TConvError("no box of " + Quoted(In.string()) +
                                 " shows a mesh; --meshes writes its mesh objects");
            if (Bake) {
                // The scene shows the start-up poses; the animation runs on
                // from them.
                std::vector<TBakedBox> Baking;
                std::unordered_map<const TMeshObject*, double> Radius;
                for (const TItem& Item : Items) {
                    auto [It, New] = Radius.try_emplace(Item.Mesh, 0.0);
                    if (New) It->second = RadiusOf(*Item.Mesh);
                    Baking.push_back({Item.Box, It->second});
                }
                std::function<void(double)> Progress;
                if (Options.Progress) Progress = [&](double F) { Options.Progress("baking", F); };
                Baked = BakePhysics(*BackEnd, Baking, ToYUp, Options.Bake, Progress);
                for (std::string& W : Baked.Warnings)
                    Result.Warnings.push_back(std::move(W));
            }
        } else if (Bake) {
            throw TConvError(Quoted(In.string()) + " holds no bodies to bake");
        } else {
            for (int I = 0; I < Form.MeshObjects.Count(); ++I)
                Items.push_back({&Form.MeshObjects.Items(I), Form.MeshObjects.Items(I).Name, std::nullopt});
        }
    } catch (const TConvError&) {
        throw;
    } catch (const std::exception& E) {
        throw TConvError("cannot load " + Quoted(In.string()) + ": " + E.what());
    }
    // Node names must tell the items apart (copies of one mesh share its name).
    std::unordered_map<std::string, int> Used;
    for (TItem& Item : Items)
        Item.Name = UniqueName(Item.Name.empty() ? std::string("Mesh") : Item.Name, Used);

    // The loader keeps a material whose image file is absent, without its
    // image; the output then shows it untextured.
    for (int I = 0; I < Library.Materials.Count(); ++I) {
        const TGLLibMaterial& L = Library.Materials.Items(I);
        if (!L.Material.Texture.Disabled && L.Material.Texture.ImageWidth == 0)
            Result.Warnings.push_back("material " + Quoted(L.Name) +
                                      " is written without its texture: its image file was not found");
    }
    if (Options.Progress) Options.Progress("writing", 0);
    TImages Images;
    Images.Mode = !Gltf                                 ? TImageMode::Reference
                  : (Format == "glb2" || Options.Embed) ? TImageMode::Embed
                                                        : TImageMode::Beside;
    Images.InFolder = InFolder;
    Images.OutFolder = OutAbsolute.parent_path();
    Images.Stem = CompanionStem(OutAbsolute);
    Images.Owned = CompanionsNamedBy(OutAbsolute);
    Images.Warnings = &Result.Warnings;
    std::vector<int> ChildOfItem;
    std::unique_ptr<aiScene> Scene =
        BuildScene(Items, Library, Images, ToYUp, Gltf, Summary, Result.Warnings, ChildOfItem);
    if (Physics)
        for (size_t I = 0; I < Items.size(); ++I)
            if (ChildOfItem[I] >= 0) Physics->Bodies[static_cast<size_t>(Items[I].Box)].Node = ChildOfItem[I];
    // glTF is JSON, which escapes them.
    if (!Gltf)
        if (const size_t Changed = ReplaceControlsInNames(*Scene))
            Result.Warnings.push_back(std::to_string(Changed) +
                                      " names or paths held control characters (line breaks, tabs): each "
                                      "was written with '_' in their place");
    TGltfAnimation Animation;
    if (Bake) {
        Animation.Name = "physics (" + Options.Engine + ", " + std::to_string(Options.Bake.Steps) + " steps)";
        int64_t Keys = 0;
        for (size_t I = 0; I < Items.size(); ++I) {
            if (ChildOfItem[I] < 0) continue;
            TNodeMotion& M = Baked.Motions[I];
            M.Child = static_cast<unsigned>(ChildOfItem[I]);
            Keys += static_cast<int64_t>(M.TranslationTimes.size() + M.RotationTimes.size());
            Animation.Motions.push_back(std::move(M));
        }
        Baked.Motions.clear();
        Summary.Keys = Keys;
    }
    if (BackEnd) {
        BackEnd->Destroy();
        BackEnd->Release();
    }
    if (Summary.Triangles == 0) throw TConvError(Quoted(In.string()) + " holds no triangles with area");

    TStagingFolder Staging(OutAbsolute);
    Assimp::Exporter Exporter;
    // The library's exporters do not check their writes: they write through
    // streams that do (the exporter owns the system).
    auto* Files = new TCheckedWriteSystem(Staging.StagedPath().parent_path());
    Exporter.SetIOHandler(Files);
    aiReturn Status = aiReturn_FAILURE;
    try {
        if (Gltf) {
            WriteGltf(*Scene, Staging.StagedPath(), Format == "glb2", Bake ? &Animation : nullptr,
                      Physics ? &*Physics : nullptr);
            Status = aiReturn_SUCCESS;
        } else {
            Status = Exporter.Export(Scene.get(), Format, Staging.StagedPath().string());
        }
        for (const auto& [Name, Bytes] : Images.Beside)
            WriteFileWhole(Staging.StagedPath(Name), Bytes);
    } catch (const std::bad_alloc&) {
        throw TConvError("cannot write " + Quoted(Out.string()) + ": out of memory");
    } catch (const std::exception& E) {
        throw TConvError("cannot write " + Quoted(Out.string()) + ": " + E.what());
    }
    if (!Files->Failure().empty())
        throw TConvError("cannot write " + Quoted(Out.string()) + ": " + Files->Failure());
    if (Status != aiReturn_SUCCESS)
        throw TConvError("cannot write " + Quoted(Out.string()) + ": " + Exporter.GetErrorString());
    if (!fs::exists(Staging.StagedPath()))
        throw TConvError("cannot write " + Quoted(Out.string()) + ": the exporter wrote nothing");
    try {
        for (const fs::path& Name : Staging.Commit(Options.Force, Images.Owned))
            Summary.Bytes += fs::file_size(OutAbsolute.parent_path() / Name, Error);
    } catch (const std::exception& E) {
        throw TConvError(E.what());
    }
    return Result;
}

} // namespace qrnconv
