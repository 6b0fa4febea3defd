// SPDX-License-Identifier: MIT
#include "tools/qrnconv/Import.h"

#include "tools/qrnconv/GltfPhysicsImport.h"
#include "tools/qrnconv/TextureReference.h"
#include "tools/qrnconv/Transform.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <optional>

namespace qrnconv {

namespace fs = std::filesystem;
using namespace qrnwriter;

namespace {

// Forwards the import library's progress to the caller's callback. The
// importer owns it.
class TProgressForwarder : public Assimp::ProgressHandler {
  public:
    explicit TProgressForwarder(std::function<void(const char*, double)> Callback)
        : FCallback(std::move(Callback)) {}
    bool Update(float Percentage) override {
        if (Percentage >= 0) FCallback("reading", std::min(1.0, static_cast<double>(Percentage)));
        return true;
    }

  private:
    std::function<void(const char*, double)> FCallback;
};

std::string Quoted(const std::string& S) {
    return "\"" + S + "\"";
}

bool IsFinite(const aiVector3D& V) {
    return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z);
}

// Names go into the physics chunk's names texts, one per line: line breaks
// and zero bytes inside a name would shift every later name.
std::string LineSafe(std::string Name) {
    for (char& C : Name)
        if (C == '\r' || C == '\n' || C == '\0') C = ' ';
    return Name;
}

bool SameTextAscii(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               const auto Lower = [](char C) {
                   return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
               };
               return Lower(X) == Lower(Y);
           });
}

// The library's matrices act on column vectors, the translation in the
// fourth column.
TAffine FromAssimp(const aiMatrix4x4& M) {
    TAffine A;
    A.L = {{{M.a1, M.a2, M.a3}, {M.b1, M.b2, M.b3}, {M.c1, M.c2, M.c3}}};
    A.T = {M.a4, M.b4, M.c4};
    return A;
}

bool AllFinite(const TAffine& A) {
    for (const TVec3D& Row : A.L)
        for (double V : Row)
            if (!std::isfinite(V)) return false;
    return std::isfinite(A.T[0]) && std::isfinite(A.T[1]) && std::isfinite(A.T[2]);
}

// One node that shows meshes, with its transform into the scene's frame.
struct TMeshNode {
    const aiNode* Node = nullptr;
    std::string Name;
    TAffine World;
};

// The nodes that show meshes, depth first, each after its parent. A loop
// with its own stack rather than recursion: a model may nest nodes as deep as
// its file allows.
void CollectMeshNodes(const aiNode& Root, const TAffine& Base, std::vector<TMeshNode>& Out) {
    struct TPending {
        const aiNode* Node;
        TAffine Parent;
    };
    std::vector<TPending> Stack{{&Root, Base}};
    while (!Stack.empty()) {
        const TPending P = Stack.back();
        Stack.pop_back();
        const aiNode& Node = *P.Node;
        const TAffine World = Compose(P.Parent, FromAssimp(Node.mTransformation));
        if (!AllFinite(World))
            throw TConvError("node " + Quoted(Node.mName.C_Str()) + " has a transform that is not finite");
        if (Node.mNumMeshes > 0) Out.push_back({&Node, Node.mName.C_Str(), World});
        for (unsigned I = Node.mNumChildren; I-- > 0;)
            if (Node.mChildren[I]) Stack.push_back({Node.mChildren[I], World});
    }
}

// The triangles a node shows; its meshes' points and lines are added to
// Others.
int64_t TrianglesOfNode(const aiScene& Scene, const aiNode& Node, int64_t& Others) {
    int64_t Triangles = 0;
    for (unsigned K = 0; K < Node.mNumMeshes; ++K) {
        if (Node.mMeshes[K] >= Scene.mNumMeshes) throw TConvError("the scene refers to a missing mesh");
        const aiMesh& M = *Scene.mMeshes[Node.mMeshes[K]];
        for (unsigned F = 0; F < M.mNumFaces; ++F)
            ++(M.mFaces[F].mNumIndices == 3 ? Triangles : Others);
    }
    return Triangles;
}

// The unit normal of the triangle A, B, C, or none when it has no area.
std::optional<TVec3D> FaceNormal(const aiVector3D& A, const aiVector3D& B, const aiVector3D& C) {
    const TVec3D N = Cross({B.x - A.x, B.y - A.y, B.z - A.z}, {C.x - A.x, C.y - A.y, C.z - A.z});
    const double Length = std::sqrt(Dot(N, N));
    if (!(Length > 0) || !std::isfinite(Length)) return std::nullopt;
    return TVec3D{N[0] / Length, N[1] / Length, N[2] / Length};
}

// Two node shapes agree when their matrices agree to float precision.
bool SameShape(const TMat3& A, const TMat3& B) {
    for (int I = 0; I < 3; ++I)
        for (int J = 0; J < 3; ++J)
            if (std::abs(A[I][J] - B[I][J]) > 1e-7 * std::max({1.0, std::abs(A[I][J]), std::abs(B[I][J])}))
                return false;
    return true;
}

TUpAxis ResolveUp(TUpAxis Up, const aiScene& Scene, const fs::path& In) {
    if (Up != TUpAxis::Auto) return Up;
    std::string Ext = In.extension().string();
    std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
    // glTF is Y-up by definition; the library turns COLLADA models Y-up.
    if (Ext == ".gltf" || Ext == ".glb" || Ext == ".dae" || Ext == ".zae") return TUpAxis::Y;
    int32_t Axis = -1;
    if (Scene.mMetaData && Scene.mMetaData->Get("UpAxis", Axis) && Axis == 1) return TUpAxis::Y;
    return TUpAxis::Z;
}

// An image the model carries inside itself becomes a file beside Out,
// "<Out's stem>_texture<N>.<format>", when it is in a format the loader
// decodes; it is left out with a warning otherwise.
std::string EmbeddedTextureSpec(const aiTexture* Texture, int Index, const std::string& MaterialName,
                                const fs::path& Out, TImportResult& Result) {
    std::string Hint = Texture ? std::string(Texture->achFormatHint) : std::string();
    std::transform(Hint.begin(), Hint.end(), Hint.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Hint == "jpeg") Hint = "jpg";
    const bool Decodable = Hint == "png" || Hint == "jpg" || Hint == "bmp" || Hint == "tga";
    if (!Texture || Texture->mHeight != 0 || !Texture->pcData || !Decodable) {
        Result.Warnings.push_back("the embedded texture of material " + Quoted(MaterialName) +
                                  " is left out: it is not a PNG, JPEG, BMP or TGA image");
        return "";
    }
    const std::string Name = Out.stem().string() + "_texture" + std::to_string(Index) + "." + Hint;
    const bool Known = std::any_of(Result.Companions.begin(), Result.Companions.end(),
                                   [&](const TCompanionFile& C) { return C.Name == Name; });
    if (!Known) {
        const auto* Bytes = reinterpret_cast<const uint8_t*>(Texture->pcData);
        Result.Companions.push_back({Name, std::vector<uint8_t>(Bytes, Bytes + Texture->mWidth)});
    }
    if (Name.find(':') != std::string::npos)
        throw TConvError("the texture file " + Quoted(Name) +
                         " would have a colon in its name, which qrn "
                         "texture references cannot hold");
    return Name;
}

// The texture reference of a material: the file its diffuse texture leads
// to inside the model's folder (see TTextureResolver), named relative to
// Out's folder, where the programs load the scene from. A reference that
// leads nowhere is left out with a warning: the material keeps its colours.
std::string TextureSpecOf(const aiScene& Scene, const aiMaterial& Material, const std::string& MaterialName,
                          const fs::path& Out, TTextureResolver& Textures, TImportResult& Result) {
    aiString Path;
    if (Material.GetTexture(aiTextureType_DIFFUSE, 0, &Path) != AI_SUCCESS &&
        Material.GetTexture(aiTextureType_BASE_COLOR, 0, &Path) != AI_SUCCESS)
        return "";
    const std::string Text = Path.C_Str();
    if (Text.empty()) return "";
    const auto [Embedded, EmbeddedIndex] = Scene.GetEmbeddedTextureAndIndex(Text.c_str());
    if (Embedded || Text[0] == '*' || Text.rfind("data:", 0) == 0)
        return EmbeddedTextureSpec(Embedded, EmbeddedIndex, MaterialName, Out, Result);
    const std::optional<fs::path> Resolved = Textures.Resolve(Text);
    if (!Resolved) {
        Result.Warnings.push_back("the texture " + Quoted(Text) + " of material " + Quoted(MaterialName) +
                                  " is left out: no such image in the model's folder " +
                                  Quoted(Textures.Folder().string()) + "; the material keeps its colours");
        return "";
    }
    std::error_code Error;
    const fs::path OutFolder = fs::weakly_canonical(fs::absolute(Out).parent_path(), Error);
    fs::path Reference = Resolved->lexically_relative(OutFolder);
    if (Reference.empty()) Reference = *Resolved;
    const std::string Spec = Reference.generic_string();
    // The material chunk splits its texture reference at the first colon.
    if (Spec.find(':') != std::string::npos) {
        Result.Warnings.push_back("the texture " + Quoted(Text) + " of material " + Quoted(MaterialName) +
                                  " is left out: its path " + Quoted(Spec) +
                                  " has a colon, which qrn texture references cannot hold");
        return "";
    }
    return Spec;
}

TVec4 ColourOf(const aiMaterial& Material, const char* Key, unsigned Type, unsigned Index, bool& Found) {
    aiColor4D C;
    Found = Material.Get(Key, Type, Index, C) == AI_SUCCESS && std::isfinite(C.r) && std::isfinite(C.g) &&
            std::isfinite(C.b) && std::isfinite(C.a);
    return Found ? TVec4{C.r, C.g, C.b, C.a} : TVec4{0, 0, 0, 1};
}

TMaterialEntry MaterialEntryOf(const aiScene& Scene, const aiMaterial& Material, const std::string& Name,
                               const fs::path& Out, TTextureResolver& Textures, TImportResult& Result) {
    TMaterialEntry E;
    E.MaterialName = Name;
    E.TextureSpec = TextureSpecOf(Scene, Material, Name, Out, Textures, Result);
    TMaterialPropsRec& P = E.Props;
    bool Found = false;
    P.Diffuse = ColourOf(Material, AI_MATKEY_COLOR_DIFFUSE, Found);
    if (!Found) P.Diffuse = ColourOf(Material, AI_MATKEY_BASE_COLOR, Found);
    if (!Found) P.Diffuse = {0.8f, 0.8f, 0.8f, 1};
    float Opacity = 1;
    if (Material.Get(AI_MATKEY_OPACITY, Opacity) == AI_SUCCESS && std::isfinite(Opacity))
        P.Diffuse[3] = std::clamp(Opacity, 0.0f, 1.0f);
    // Most interchange files carry no ambient colour (glTF has none); a black
    // one would leave every face turned from the lights black, so the diffuse
    // colour stands in, as in the demo scene.
    P.Ambient = ColourOf(Material, AI_MATKEY_COLOR_AMBIENT, Found);
    if (!Found || (P.Ambient[0] == 0 && P.Ambient[1] == 0 && P.Ambient[2] == 0)) P.Ambient = P.Diffuse;
    P.Specular = ColourOf(Material, AI_MATKEY_COLOR_SPECULAR, Found);
    P.Emission = ColourOf(Material, AI_MATKEY_COLOR_EMISSIVE, Found);
    float Shininess = 0;
    if (Material.Get(AI_MATKEY_SHININESS, Shininess) == AI_SUCCESS && std::isfinite(Shininess))
        P.Shininess = static_cast<uint8_t>(std::clamp(Shininess, 0.0f, 128.0f));
    if (P.Diffuse[3] < 1) P.BlendingMode = 1; // bmTransparency
    P.TextureMode = 1;                        // tmModulate: the colour tints the texture
    P.TextureEnabled = E.TextureSpec.empty() ? 0 : 1;
    P.ApplyProps = 1;
    return E;
}

// Unique material names: face groups find their material by name.
std::string UniqueName(const std::string& Wanted, std::map<std::string, int>& Used) {
    std::string Name = Wanted.empty() ? std::string("Material") : Wanted;
    if (Used[Name]++ == 0) return Name;
    for (int N = 2;; ++N) {
        const std::string Candidate = Name + "#" + std::to_string(N);
        if (Used[Candidate]++ == 0) return Candidate;
    }
}

} // namespace

void CheckMeshWidths(const std::string& Mesh, int64_t VertexCount, int64_t IndexCount) {
    constexpr int64_t Max = std::numeric_limits<int32_t>::max();
    if (VertexCount > Max)
        throw TConvError("mesh " + Quoted(Mesh) + " has " + std::to_string(VertexCount) +
                         " vertices; a qrn mesh holds at most 2147483647");
    if (IndexCount > Max)
        throw TConvError("mesh " + Quoted(Mesh) + " has a face group of " + std::to_string(IndexCount / 3) +
                         " triangles; a qrn face group holds at most 715827882");
}

void CheckChunkSize(const char* Tag, uint64_t DataSize) {
    if (DataSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw TConvError(std::string("the model needs a \"") + Tag + "\" chunk of " +
                         std::to_string(DataSize) + " bytes; a qrn chunk holds at most 2147483647 bytes");
}

TModelReader::TModelReader() : FImporter(std::make_unique<Assimp::Importer>()) {}
TModelReader::~TModelReader() = default;

const aiScene& TModelReader::Read(const fs::path& In, const TImportOptions& Options) {
    std::error_code Error;
    if (!fs::is_regular_file(In, Error))
        throw TConvError("cannot read " + Quoted(In.string()) + ": " +
                         (fs::exists(In, Error) ? "not a file" : "no such file"));
    if (Options.Progress) FImporter->SetProgressHandler(new TProgressForwarder(Options.Progress));
    const aiScene* Scene = nullptr;
    try {
        Scene = FImporter->ReadFile(In.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                     aiProcess_GenNormals | aiProcess_ValidateDataStructure);
    } catch (const std::bad_alloc&) {
        throw TConvError("cannot read " + Quoted(In.string()) + ": out of memory");
    } catch (const std::exception& E) {
        throw TConvError("cannot read " + Quoted(In.string()) + ": " + E.what());
    }
    if (Scene && Scene->mRootNode && Scene->mNumMeshes == 0)
        throw TConvError("the scene of " + Quoted(In.string()) + " holds no meshes");
    if (!Scene || !Scene->mRootNode || (Scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        std::string Reason = FImporter->GetErrorString();
        if (Reason.empty()) Reason = "the file holds no complete scene";
        throw TConvError("cannot read " + Quoted(In.string()) + ": " + Reason);
    }
    return *Scene;
}

namespace {

// The float32 overload beside this file's own for transforms.
using qrnconv::AllFinite;

// Appends From's vertices and face groups to Into: one mesh object of the
// nodes that move with one body. Every corner's three indices are equal
// (MeshOf writes them so), so texture coordinates missing on one side
// become zeros.
void AppendMesh(TMeshGroupRecord& Into, TMeshGroupRecord From) {
    const auto WithTexCoords = [](TMeshGroupRecord& R) {
        if (!R.TexCoords.empty() || R.Vertices.empty()) return;
        R.TexCoords.assign(R.Vertices.size(), {0, 0});
        for (TFaceGroupRecord& G : R.FaceGroups)
            G.TexCoordIndices = G.VertexIndices;
    };
    if (!Into.TexCoords.empty() || !From.TexCoords.empty()) {
        WithTexCoords(Into);
        WithTexCoords(From);
    }
    const auto Offset = static_cast<int64_t>(Into.Vertices.size());
    Into.Vertices.insert(Into.Vertices.end(), From.Vertices.begin(), From.Vertices.end());
    Into.Normals.insert(Into.Normals.end(), From.Normals.begin(), From.Normals.end());
    Into.TexCoords.insert(Into.TexCoords.end(), From.TexCoords.begin(), From.TexCoords.end());
    for (TFaceGroupRecord& G : From.FaceGroups) {
        for (auto* List : {&G.VertexIndices, &G.NormalIndices, &G.TexCoordIndices})
            for (int64_t& I : *List)
                I += Offset;
        Into.FaceGroups.push_back(std::move(G));
    }
    CheckMeshWidths(Into.MeshName, static_cast<int64_t>(Into.Vertices.size()), 0);
}

// Step 1. The scene's mesh nodes that show triangles, in the converted frame
// Convert; points and lines are left out with one warning in Result.
std::vector<TMeshNode> TriangleNodes(const aiScene& Scene, const fs::path& In, const TAffine& Convert,
                                     TImportResult& Result) {
    std::vector<TMeshNode> Nodes;
    CollectMeshNodes(*Scene.mRootNode, Convert, Nodes);
    if (Nodes.empty() || Scene.mNumMeshes == 0)
        throw TConvError("the scene of " + Quoted(In.string()) + " holds no meshes");
    // Points and lines have no place in a qrn mesh: nodes that show nothing
    // else are left out whole, the others lose them; one warning tells.
    int64_t PointsAndLines = 0, LeftOutNodes = 0;
    std::erase_if(Nodes, [&](const TMeshNode& N) {
        const bool None = TrianglesOfNode(Scene, *N.Node, PointsAndLines) == 0;
        LeftOutNodes += None;
        return None;
    });
    if (Nodes.empty())
        throw TConvError("the scene of " + Quoted(In.string()) +
                         " holds only points or lines; qrn meshes are made of triangles");
    if (PointsAndLines > 0)
        Result.Warnings.push_back(std::to_string(PointsAndLines) + " points and lines left out" +
                                  (LeftOutNodes > 0
                                       ? " (" + std::to_string(LeftOutNodes) + " nodes showed nothing else)"
                                       : std::string()) +
                                  "; qrn meshes are made of triangles");
    return Nodes;
}

// Step 2. The index in Nodes of the node that becomes the World body, -1 for
// none: the node --ground names, else a node named "World" in any case. The
// back-ends take the body named "World" as the static ground, so there may be
// only one; raises TConvError otherwise.
int GroundNode(const std::vector<TMeshNode>& Nodes, const TImportOptions& Options) {
    if (!Options.PhysicsBoxes) {
        if (!Options.Ground.empty())
            throw TConvError("--ground needs --physics boxes or a glTF file with physics of its own");
        return -1;
    }
    int Ground = -1;
    for (size_t I = 0; I < Nodes.size(); ++I) {
        const bool Named = !Options.Ground.empty() && Nodes[I].Name == Options.Ground;
        if (!Named && !SameTextAscii(Nodes[I].Name, "World")) continue;
        if (Ground >= 0)
            throw TConvError("both " + Quoted(Nodes[static_cast<size_t>(Ground)].Name) + " and " +
                             Quoted(Nodes[I].Name) + " would become the World body; a scene has one ground");
        Ground = static_cast<int>(I);
    }
    if (!Options.Ground.empty() && (Ground < 0 || Nodes[static_cast<size_t>(Ground)].Name != Options.Ground))
        throw TConvError("--ground: no mesh node is named " + Quoted(Options.Ground));
    return Ground;
}

// The frame one node's vertices are written in: the scene frame, or with
// physics the body's frame.
struct TNodeFrame {
    TMat3 BodyRotation; // body frame to scene frame
    TMat3 ToBody;       // scene frame to body frame
    TMat3 Shape;        // the node's linear map seen in its body frame
    // The body's origin in the scene frame, for a node written in a frame
    // the file's own physics gives (with --physics boxes the node's own
    // origin).
    std::optional<TVec3D> Origin;
};

// Step 3. The mesh objects, materials and bodies of the nodes, added one node
// at a time, then put into the file's chunks.
class TSceneBuilder {
  public:
    TSceneBuilder(const aiScene& Scene, const fs::path& In, const fs::path& Out,
                  const TImportOptions& Options, const TAffine& Up, TImportResult& Result,
                  TGltfPhysicsPlan* Plan)
        : FScene(Scene), FOut(Out), FOptions(Options), FUp(Up), FResult(Result), FPlan(Plan),
          FTextures(fs::absolute(In).parent_path()), FMaterialSlot(Scene.mNumMaterials, -1) {
        FMaterials.MaterialType = 2;
    }

    // Adds node MN: its mesh object and, with physics, its body; a node that
    // repeats an instance already written links that mesh object instead.
    void AddNode(const TMeshNode& MN, bool IsGround);
    // Moves the bodies (the ground to the origin, the others up by --drop)
    // and puts the chunks into the result's file and the counts into its
    // summary.
    void Finish(int Ground);

  private:
    // With physics, the mesh objects already written per list of meshes a
    // node shows: a node that shows the same meshes in the same shape in its
    // body frame (an instance moved and turned) links the same mesh object.
    struct TInstance {
        TMat3 Shape;   // the node's linear map seen in its body frame
        int32_t Mesh;  // index of the mesh object
        TVec3D Centre; // the box centre in the body frame, before centring
        TVec3D Size;
    };

    TNodeFrame FrameOf(const TMeshNode& MN, bool IsGround) const;
    // The mesh object of MN's triangles in Frame, named MeshName; raises
    // TConvError for bad indices, numbers out of range and counts too wide.
    TMeshGroupRecord MeshOf(const TMeshNode& MN, const TNodeFrame& Frame, const std::string& MeshName);
    // The face group of Record for the scene's material MaterialIndex, made
    // (and the material entry added) on first use.
    TFaceGroupRecord& GroupOf(TMeshGroupRecord& Record, std::map<unsigned, size_t>& GroupOfMaterial,
                              unsigned MaterialIndex);
    // Centres Record's vertices on the box that bounds them; returns the box
    // centre (before centring) and its size, thin boxes thickened.
    std::pair<TVec3D, TVec3D> FitBox(TMeshGroupRecord& Record) const;
    // A body of the node with one box geometry linking mesh object Mesh.
    void AddBox(const TMeshNode& MN, const TMat3& BodyRotation, const TVec3D& Centre, const TVec3D& Size,
                int32_t Mesh, bool IsGround, const std::string& Name);

    const aiScene& FScene;
    const fs::path& FOut;
    const TImportOptions& FOptions;
    const TAffine& FUp;
    TImportResult& FResult;
    // The bodies of a glTF file's own physics, or none: each mesh node is
    // written in the frame of the body it moves with, the nodes of one body
    // into one mesh object.
    TGltfPhysicsPlan* FPlan;
    int64_t FNodesWithoutBody = 0;
    TTextureResolver FTextures;
    // Materials in order of first use, each once.
    std::vector<int> FMaterialSlot;
    std::vector<std::string> FMaterialNames;
    std::map<std::string, int> FUsedNames;
    TMaterialChunk FMaterials;
    std::vector<TMeshGroupRecord> FMeshes;
    uint64_t FMeshChunkBytes = 0;
    std::map<std::string, int> FUsedMeshNames;
    int64_t FMendedNormals = 0;
    TPhysicsChunk FPhysics;
    std::vector<std::string> FBodyNames;
    std::map<std::vector<unsigned>, std::vector<TInstance>> FInstances;
};

TNodeFrame TSceneBuilder::FrameOf(const TMeshNode& MN, bool IsGround) const {
    // With physics the body's frame is the node's rotation; the World body's
    // box stays aligned with the scene axes, since the back-ends keep the
    // ground unrotated.
    TMat3 BodyRotation = Identity3();
    // The node's own turn, seen in the converted frame: an unturned node
    // of a Y-up model is an unturned body of the Z-up scene.
    if (FOptions.PhysicsBoxes && !IsGround)
        BodyRotation = Mul(OrthonormalPart(MN.World.L), Transposed(FUp.L));
    std::optional<TVec3D> Origin;
    if (FPlan)
        if (const int Body = FPlan->BodyOf(MN.Node); Body >= 0) {
            BodyRotation = FPlan->Bodies[static_cast<size_t>(Body)].Rotation;
            Origin = FPlan->Bodies[static_cast<size_t>(Body)].Position;
        }
    if (FOptions.PhysicsBoxes) Origin = MN.World.T;
    const TMat3 ToBody = Transposed(BodyRotation);
    return {BodyRotation, ToBody, Mul(ToBody, MN.World.L), Origin};
}

void TSceneBuilder::AddNode(const TMeshNode& MN, bool IsGround) {
    const TNodeFrame Frame = FrameOf(MN, IsGround);
    const std::vector<unsigned> NodeMeshes(MN.Node->mMeshes, MN.Node->mMeshes + MN.Node->mNumMeshes);
    const TInstance* Shared = nullptr;
    if (FOptions.PhysicsBoxes && !IsGround)
        for (const TInstance& I : FInstances[NodeMeshes])
            if (SameShape(I.Shape, Frame.Shape)) Shared = &I;
    if (Shared) {
        AddBox(MN, Frame.BodyRotation, Shared->Centre, Shared->Size, Shared->Mesh, false, MN.Name);
        return;
    }
    std::string MeshName = MN.Name;
    if (MeshName.empty()) MeshName = FScene.mMeshes[MN.Node->mMeshes[0]]->mName.C_Str();
    MeshName = UniqueName(MeshName.empty() ? std::string("Mesh") : MeshName, FUsedMeshNames);
    TMeshGroupRecord Record = MeshOf(MN, Frame, MeshName);
    if (FPlan) {
        const int Body = FPlan->BodyOf(MN.Node);
        FNodesWithoutBody += Body < 0;
        if (Body >= 0) {
            int32_t& Mesh = FPlan->Bodies[static_cast<size_t>(Body)].Mesh;
            if (Mesh >= 0) {
                // The part's own size: near enough for the early refusal (the
                // chunk writer checks the exact one), and no walk of the
                // whole merged mesh per part.
                FMeshChunkBytes += Record.ByteSize();
                CheckChunkSize("MSL1", FMeshChunkBytes);
                AppendMesh(FMeshes[static_cast<size_t>(Mesh)], std::move(Record));
                return;
            }
            Mesh = static_cast<int32_t>(FMeshes.size());
        }
    }
    if (FOptions.PhysicsBoxes) {
        const auto [Centre, Size] = FitBox(Record);
        const auto MeshIndex = static_cast<int32_t>(FMeshes.size());
        AddBox(MN, Frame.BodyRotation, Centre, Size, MeshIndex, IsGround,
               MN.Name.empty() ? MeshName : MN.Name);
        if (!IsGround) FInstances[NodeMeshes].push_back({Frame.Shape, MeshIndex, Centre, Size});
    }
    // Refused as soon as the mesh chunk passes the format's limit, before
    // the rest of the scene is built.
    FMeshChunkBytes += Record.ByteSize();
    CheckChunkSize("MSL1", FMeshChunkBytes);
    FMeshes.push_back(std::move(Record));
}

TFaceGroupRecord& TSceneBuilder::GroupOf(TMeshGroupRecord& Record,
                                         std::map<unsigned, size_t>& GroupOfMaterial,
                                         unsigned MaterialIndex) {
    auto [It, New] = GroupOfMaterial.try_emplace(MaterialIndex, Record.FaceGroups.size());
    if (!New) return Record.FaceGroups[It->second];
    if (MaterialIndex >= FScene.mNumMaterials)
        throw TConvError("mesh " + Quoted(Record.MeshName) + " refers to a missing material");
    int& Slot = FMaterialSlot[MaterialIndex];
    if (Slot < 0) {
        const aiMaterial& Mat = *FScene.mMaterials[MaterialIndex];
        const std::string Name = UniqueName(Mat.GetName().C_Str(), FUsedNames);
        FMaterials.Entries.push_back(MaterialEntryOf(FScene, Mat, Name, FOut, FTextures, FResult));
        Slot = static_cast<int>(FMaterialNames.size());
        FMaterialNames.push_back(Name);
    }
    TFaceGroupRecord G;
    G.GroupMode = 0;
    G.MaterialName = FMaterialNames[static_cast<size_t>(Slot)];
    Record.FaceGroups.push_back(std::move(G));
    return Record.FaceGroups.back();
}

TMeshGroupRecord TSceneBuilder::MeshOf(const TMeshNode& MN, const TNodeFrame& Frame,
                                       const std::string& MeshName) {
    const TMat3 NormalMatrix = NormalMatrixOf(MN.World.L);
    // A mirroring node turns its faces inside out: its triangles are
    // written with two corners swapped, so that winding and normals agree.
    const bool Mirrored = Determinant(MN.World.L) < 0;
    const unsigned CornerOrder[2][3] = {{0, 1, 2}, {0, 2, 1}};

    TMeshGroupRecord Record;
    Record.MeshName = MeshName;
    Record.MeshMode = 2;
    Record.Visible = 1;
    std::map<unsigned, size_t> GroupOfMaterial;
    bool AnyTexCoords = false;
    for (unsigned K = 0; K < MN.Node->mNumMeshes; ++K) {
        const unsigned MeshIndex = MN.Node->mMeshes[K];
        if (MeshIndex >= FScene.mNumMeshes) throw TConvError("the scene refers to a missing mesh");
        AnyTexCoords = AnyTexCoords || FScene.mMeshes[MeshIndex]->HasTextureCoords(0);
    }
    // The vertex written for corner V of mesh M, in the node's frame.
    const auto AddVertex = [&](const aiMesh& M, const aiFace& Face, unsigned V) {
        const aiVector3D& P = M.mVertices[V];
        const aiVector3D N = M.HasNormals() ? M.mNormals[V] : aiVector3D(0, 0, 0);
        const aiVector3D T = M.HasTextureCoords(0) ? M.mTextureCoords[0][V] : aiVector3D(0, 0, 0);
        if (!IsFinite(P))
            throw TConvError("mesh " + Quoted(MeshName) +
                             " has a vertex position that is not a finite number");
        if (!IsFinite(T))
            throw TConvError("mesh " + Quoted(MeshName) +
                             " has a texture coordinate that is not a finite number");
        const TVec3D World = Apply(MN.World, {P.x, P.y, P.z});
        const TVec3D Local = Frame.Origin ? Mul(Frame.ToBody, Sub(World, *Frame.Origin)) : World;
        // A normal that is not finite or has no length (the library gives
        // such to vertices that lines share with triangles, and some files
        // store them) is made again from this face, or is +Z when it has no
        // area.
        TVec3D Given{N.x, N.y, N.z};
        if (!IsFinite(N) || !(Dot(Given, Given) > 0)) {
            ++FMendedNormals;
            Given = FaceNormal(M.mVertices[Face.mIndices[0]], M.mVertices[Face.mIndices[1]],
                               M.mVertices[Face.mIndices[2]])
                        .value_or(TVec3D{0, 0, 0});
        }
        const TVec3D Normal =
            Dot(Given, Given) > 0 ? Mul(Frame.ToBody, NormalOf(NormalMatrix, Given)) : TVec3D{0, 0, 1};
        const TVec3 LocalF = ToFloat(Local), NormalF = ToFloat(Normal);
        if (!AllFinite(LocalF) || !AllFinite(NormalF))
            throw TConvError("mesh " + Quoted(MeshName) +
                             " leaves the range of float32 numbers at this scale");
        Record.Vertices.push_back(LocalF);
        Record.Normals.push_back(NormalF);
        if (AnyTexCoords) Record.TexCoords.push_back({T.x, T.y});
    };
    int64_t Triangles = 0;
    std::vector<int32_t> Remap;
    for (unsigned K = 0; K < MN.Node->mNumMeshes; ++K) {
        const aiMesh& M = *FScene.mMeshes[MN.Node->mMeshes[K]];
        // Only triangles become faces; the vertices they use are written in
        // order of first use.
        Remap.assign(M.mNumVertices, -1);
        const int64_t Base = static_cast<int64_t>(Record.Vertices.size());
        TFaceGroupRecord* Group = nullptr;
        for (unsigned F = 0; F < M.mNumFaces; ++F) {
            const aiFace& Face = M.mFaces[F];
            if (Face.mNumIndices != 3) continue;
            if (!Group) Group = &GroupOf(Record, GroupOfMaterial, M.mMaterialIndex);
            for (unsigned C : CornerOrder[Mirrored]) {
                const unsigned V = Face.mIndices[C];
                if (V >= M.mNumVertices) throw TConvError("mesh " + Quoted(MeshName) + " has a bad index");
                if (Remap[V] < 0) {
                    const int64_t New = static_cast<int64_t>(Record.Vertices.size());
                    CheckMeshWidths(MeshName, New + 1, 0);
                    Remap[V] = static_cast<int32_t>(New - Base);
                    AddVertex(M, Face, V);
                }
                const int64_t Index = Base + Remap[V];
                Group->VertexIndices.push_back(Index);
                Group->NormalIndices.push_back(Index);
                if (AnyTexCoords) Group->TexCoordIndices.push_back(Index);
            }
            ++Triangles;
        }
    }
    if (Triangles == 0)
        throw TConvError("mesh " + Quoted(MeshName) +
                         " holds only points or lines; qrn meshes are made of triangles");
    for (const TFaceGroupRecord& G : Record.FaceGroups)
        CheckMeshWidths(MeshName, static_cast<int64_t>(Record.Vertices.size()),
                        static_cast<int64_t>(G.VertexIndices.size()));
    FResult.Summary.Triangles += Triangles;
    return Record;
}

std::pair<TVec3D, TVec3D> TSceneBuilder::FitBox(TMeshGroupRecord& Record) const {
    // The box: the bounds of the vertices in the body frame; the vertices are
    // moved so that the box centre is the body origin, which is where the
    // back-ends put the visual copy.
    TVec3D Min{INFINITY, INFINITY, INFINITY}, Max{-INFINITY, -INFINITY, -INFINITY};
    for (const TVec3& V : Record.Vertices)
        for (int A = 0; A < 3; ++A) {
            Min[A] = std::min(Min[A], static_cast<double>(V[A]));
            Max[A] = std::max(Max[A], static_cast<double>(V[A]));
        }
    const TVec3D Centre{(Min[0] + Max[0]) / 2, (Min[1] + Max[1]) / 2, (Min[2] + Max[2]) / 2};
    for (TVec3& V : Record.Vertices)
        for (int A = 0; A < 3; ++A)
            V[A] = static_cast<float>(V[A] - Centre[A]);
    TVec3D Size{Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]};
    const double Largest = std::max({Size[0], Size[1], Size[2]});
    if (!(Largest > 0))
        throw TConvError("mesh " + Quoted(Record.MeshName) + " has no extent, so it cannot become a box");
    // A flat mesh (a floor plane, a sheet) gets a thin box rather than none:
    // engines neither collide with nor weigh a box without volume.
    for (double& S : Size)
        S = std::max(S, Largest * kThinBoxFraction);
    return {Centre, Size};
}

void TSceneBuilder::AddBox(const TMeshNode& MN, const TMat3& BodyRotation, const TVec3D& Centre,
                           const TVec3D& Size, int32_t Mesh, bool IsGround, const std::string& Name) {
    const TVec3D Position = Add(MN.World.T, Mul(BodyRotation, Centre));
    const double Mass = FOptions.Density * Size[0] * Size[1] * Size[2];
    TBodyRecord Body;
    Body.Position = ToFloat(Position);
    Body.Size = ToFloat(Size);
    Body.Orientation = QuaternionOf(BodyRotation);
    Body.Mass = static_cast<float>(IsGround ? 0.0 : Mass);
    if (!AllFinite(Body.Position) || !AllFinite(Body.Size) || !std::isfinite(Body.Mass) ||
        (!IsGround && !(Body.Mass > 0)))
        throw TConvError("node " + Quoted(Name) +
                         " gives a box whose position, size or mass is out of float32 range");
    TGeomRecord Geom;
    Geom.GeomType = 1;
    Geom.BodyIndex = static_cast<int32_t>(FPhysics.Bodies.size());
    Geom.Size = Body.Size;
    FPhysics.Bodies.push_back(Body);
    FPhysics.AddGeom(Geom, {Mesh});
    FBodyNames.push_back(IsGround ? std::string("World") : LineSafe(Name));
}

void TSceneBuilder::Finish(int Ground) {
    if (FMendedNormals > 0)
        FResult.Warnings.push_back(std::to_string(FMendedNormals) +
                                   " normals that were not finite or had no length were made again from "
                                   "their faces");
    if (FOptions.PhysicsBoxes) {
        // ODE keeps the World body's box at the origin whatever its record
        // says, Newton puts it at the record's position: the scene is moved
        // so that both agree, the ground centred on the origin.
        TVec3 Shift{0, 0, 0};
        if (Ground >= 0) Shift = FPhysics.Bodies[static_cast<size_t>(Ground)].Position;
        for (size_t I = 0; I < FPhysics.Bodies.size(); ++I) {
            TBodyRecord& B = FPhysics.Bodies[I];
            for (int A = 0; A < 3; ++A)
                B.Position[A] -= Shift[A];
            if (static_cast<int>(I) != Ground) B.Position[2] += static_cast<float>(FOptions.Drop);
            if (!AllFinite(B.Position)) throw TConvError("--drop moves a body out of float32 range");
        }
        FPhysics.BodyNames = JoinLines(FBodyNames);
        FPhysics.GeomNames = FPhysics.BodyNames;
    }

    if (FPlan) {
        FPhysics = PhysicsChunkOf(*FPlan);
        if (FNodesWithoutBody > 0)
            FResult.Warnings.push_back(
                std::to_string(FNodesWithoutBody) +
                " mesh nodes move with no body: they are kept as mesh objects, which the "
                "programs do not show");
    }

    TQrnFile& File = FResult.File;
    if (!FMaterials.Entries.empty()) File.Chunks.push_back(FMaterials.Chunk());
    File.Chunks.push_back(MeshChunk(FMeshes));
    if (FOptions.PhysicsBoxes || FPlan) {
        CheckChunkSize("PHS1", FPhysics.ByteSize());
        File.Chunks.push_back(FPhysics.Chunk());
    }
    if (FOptions.Info) {
        CheckChunkSize("INF1", FOptions.Info->size());
        File.Chunks.push_back(InfoChunk(*FOptions.Info));
    }
    FResult.Summary.Meshes = static_cast<int64_t>(FMeshes.size());
    FResult.Summary.Materials = static_cast<int64_t>(FMaterials.Entries.size());
    FResult.Summary.Bodies = static_cast<int64_t>(FPhysics.Bodies.size());
}

} // namespace

TImportResult BuildQrnFile(const aiScene& Scene, const fs::path& In, const fs::path& Out,
                           const TImportOptions& Options) {
    TImportResult Result;
    const TAffine Up = ResolveUp(Options.Up, Scene, In) == TUpAxis::Y ? UpChange(true) : TAffine{};
    const TAffine Convert = Compose(Up, Scaling(Options.Scale));
    const std::vector<TMeshNode> Nodes = TriangleNodes(Scene, In, Convert, Result);
    // A glTF file's own physics, unless --physics boxes asks for boxes.
    std::optional<TGltfPhysicsPlan> Plan;
    if (!Options.PhysicsBoxes && UsesGltfPhysics(In))
        Plan = ReadGltfPhysics(In, Scene, Convert, Options, Result.Warnings);
    else if (Options.PhysicsBoxes && UsesGltfPhysics(In))
        Result.Warnings.push_back(
            "the file's own rigid bodies are left out: --physics boxes makes a box body of "
            "every mesh node instead");
    const int Ground = Plan ? -1 : GroundNode(Nodes, Options);
    TSceneBuilder Builder(Scene, In, Out, Options, Up, Result, Plan ? &*Plan : nullptr);
    for (size_t NodeIndex = 0; NodeIndex < Nodes.size(); ++NodeIndex) {
        if (Options.Progress) Options.Progress("building", static_cast<double>(NodeIndex) / Nodes.size());
        Builder.AddNode(Nodes[NodeIndex], static_cast<int>(NodeIndex) == Ground);
    }
    if (Options.Progress) Options.Progress("building", 1);
    Builder.Finish(Ground);
    return Result;
}

} // namespace qrnconv
