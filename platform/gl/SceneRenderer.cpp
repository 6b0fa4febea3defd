// SPDX-License-Identifier: MIT
#include "platform/gl/SceneRenderer.h"

#include "platform/gl/GLFunctions.h"

#include "platform/scene/BaseMesh.h"
#include "platform/scene/LightSource.h"
#include "platform/scene/MaterialLibrary.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace tumbler {

namespace {

// What a mesh component's cached GPU meshes were made from; a difference
// means the geometry must be looked at again.
// A skinned mesh object is keyed by its deformation too, so it is flattened
// and uploaded again when a new skeleton frame has moved its vertices, and
// only then.
struct TMeshKey {
    const TMeshObject* Mesh = nullptr;
    int Vertices = 0, Normals = 0, TexCoords = 0, FaceGroups = 0;
    uint64_t Deformation = 0;
    bool operator==(const TMeshKey&) const = default;
};

TMeshKey KeyOf(const TMeshObject& M) {
    const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&M);
    return {&M,
            M.Vertices.Count(),
            M.Normals.Count(),
            M.TexCoords.Count(),
            M.FaceGroups.Count(),
            Skinned ? Skinned->DeformVersion() : 0};
}

// True when Keys still describe Component's mesh objects (checked every
// frame, so without allocating).
bool KeysMatch(const std::vector<TMeshKey>& Keys, const TGLBaseMesh& Component) {
    if (static_cast<int>(Keys.size()) != Component.MeshObjects.Count()) return false;
    for (int I = 0; I < Component.MeshObjects.Count(); ++I)
        if (!(Keys[static_cast<size_t>(I)] == KeyOf(Component.MeshObjects.Items(I)))) return false;
    return true;
}

// A mesh content on the GPU: its corners in one static vertex buffer, drawn
// by range. A small triangle mesh keeps its corners in memory too, so that
// its copies can be moved on the CPU into the frame's stream buffer.
struct TGpuMesh {
    GLuint Buffer = 0;
    int CornerCount = 0;
    std::vector<TBatchRange> Ranges;
    size_t Bytes = 0;
    std::vector<TBatchCorner> Corners; // empty: drawn copy by copy only
};

// Meshes of at most this many corners, all in triangle lists, are drawn
// through the frame's stream buffer: moving a box's 36 corners on the CPU
// costs less than the calls that would draw it alone. Bigger meshes gain
// nothing from it and are drawn copy by copy from their static buffer.
constexpr int kStreamMeshCorners = 1024;
// The most corners one frame's stream buffer takes (128 MiB); copies beyond
// it are drawn copy by copy.
constexpr size_t kStreamCornerLimit = size_t{4} << 20;

bool StreamsWell(const TMeshBatch& Batch) {
    if (Batch.Corners.size() > static_cast<size_t>(kStreamMeshCorners)) return false;
    for (const TBatchRange& R : Batch.Ranges)
        if (R.Primitive != TBatchPrimitive::Triangles) return false;
    return true;
}

struct TComponentCache {
    // The component the entry was read from; expired once it is gone, though
    // a new component may have taken its address.
    std::weak_ptr<const void> Identity;
    uint64_t StructureVersion = 0;
    std::vector<TMeshKey> Keys;
    std::vector<std::shared_ptr<TGpuMesh>> Meshes; // one per mesh object; nullptr draws nothing
    uint64_t Frame = 0;
};

struct TGpuTexture {
    GLuint Id = 0;
    const uint8_t* Data = nullptr;
    int Width = 0, Height = 0;
    uint64_t Frame = 0;
};

struct TDrawItem {
    const TGLBaseMesh* Component;
    TMatrix4f Absolute;
};

// One range of one copy bound for the stream buffer.
struct TStreamPiece {
    const TGpuMesh* Mesh;
    const TBatchRange* Range;
    size_t Transform; // index into the frame's corner transforms
};

// The stream pieces that share one material, drawn with one call.
struct TStreamGroup {
    const TGLLibMaterial* Material = nullptr;
    std::vector<TStreamPiece> Pieces;
    int First = 0, Count = 0; // corners in the stream buffer
};

// A mesh object of a draw item left to be drawn with its matrix loaded.
struct TCopyDraw {
    size_t Item;
    int Mesh;
};

struct TLightItem {
    const TGLLightSource* Light;
    TMatrix4f Absolute;
};

void ToGL(const TMatrix4f& M, GLfloat Out[16]) {
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            Out[R * 4 + C] = M[static_cast<size_t>(R)][static_cast<size_t>(C)];
}

GLenum PrimitiveOf(TBatchPrimitive P) {
    switch (P) {
    case TBatchPrimitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case TBatchPrimitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

bool HasImage(const TGLTexture& T) {
    return !T.Disabled && T.ImageWidth > 0 && T.ImageHeight > 0 &&
           T.ImageRGBA.size() == static_cast<size_t>(T.ImageWidth) * static_cast<size_t>(T.ImageHeight) * 4;
}

const TGLFaceProperties kDefaultFace{};

bool Blends(const TGLLibMaterial* Lib) {
    return Lib && (Lib->Material.BlendingMode == 1 || Lib->Material.BlendingMode == 2);
}

// A material name of a range, looked up in one library.
struct TMaterialKey {
    const TGLMaterialLibrary* Library;
    const std::string* Name;
    bool operator==(const TMaterialKey&) const = default;
};
struct TMaterialKeyHash {
    size_t operator()(const TMaterialKey& K) const {
        return std::hash<const void*>()(K.Library) ^ (std::hash<const void*>()(K.Name) * 31);
    }
};

} // namespace

struct TSceneRenderer::TState {
    explicit TState(const TGLFunctions& Functions) : GL(Functions) {}

    const TGLFunctions& GL;
    uint64_t Frame = 0;
    std::unordered_map<uint64_t, std::vector<std::shared_ptr<TGpuMesh>>> ByContent; // hash -> meshes
    std::unordered_map<const TGLBaseMesh*, TComponentCache> Components;
    std::unordered_map<const TGLLibMaterial*, TGpuTexture> Textures;
    uint64_t Uploads = 0;
    int DrawCalls = 0;
    int DrawnComponents = 0;
    std::vector<TDrawItem> DrawList;
    std::vector<TLightItem> Lights;
    GLint MaxTextureSize = 0;
    TSceneRenderer::TDrawPath Path = TSceneRenderer::TDrawPath::Streamed;
    // The frame's stream: small meshes moved on the CPU, grouped by material.
    GLuint StreamBuffer = 0;
    std::vector<TBatchCorner> Stream;
    std::vector<TStreamGroup> Groups;
    std::unordered_map<const TGLLibMaterial*, size_t> GroupOf;
    std::vector<TCornerTransform> Transforms;
    std::vector<TCopyDraw> CopyDraws;
    // Names looked up this frame (a range's name lives as long as its GPU
    // mesh, which outlives the frame).
    std::unordered_map<TMaterialKey, const TGLLibMaterial*, TMaterialKeyHash> FrameMaterials;
    int StreamedCopies = 0;
    size_t StreamBytes = 0;

    void Collect(const TGLBaseSceneObject& Object, const TMatrix4f& Absolute) {
        if (!Object.Visible) return;
        if (const auto* Mesh = dynamic_cast<const TGLBaseMesh*>(&Object))
            DrawList.push_back({Mesh, Absolute});
        else if (const auto* Light = dynamic_cast<const TGLLightSource*>(&Object))
            if (Light->Shining) Lights.push_back({Light, Absolute});
        for (int I = 0; I < Object.Count(); ++I) {
            const TGLBaseSceneObject& Child = Object.Children(I);
            Collect(Child, MatrixMultiply(Child.Matrix(), Absolute));
        }
    }

    std::shared_ptr<TGpuMesh> Upload(const TMeshObject& Mesh) {
        TMeshBatch Batch = BuildMeshBatch(Mesh);
        if (Batch.Corners.empty() ||
            Batch.Corners.size() > static_cast<size_t>(std::numeric_limits<GLsizei>::max()))
            return nullptr;
        auto& Bucket = ByContent[Batch.Hash()];
        for (const auto& Existing : Bucket)
            if (Existing->CornerCount == static_cast<int>(Batch.Corners.size()) &&
                Existing->Ranges == Batch.Ranges)
                return Existing;
        static_assert(sizeof(TBatchCorner) == 8 * sizeof(float), "corners are uploaded as 8 packed floats");
        auto Gpu = std::make_shared<TGpuMesh>();
        if (StreamsWell(Batch)) Gpu->Corners = Batch.Corners;
        Gpu->CornerCount = static_cast<int>(Batch.Corners.size());
        Gpu->Ranges = std::move(Batch.Ranges);
        Gpu->Bytes = Batch.Corners.size() * sizeof(TBatchCorner);
        GL.glGenBuffers(1, &Gpu->Buffer);
        GL.glBindBuffer(GL_ARRAY_BUFFER, Gpu->Buffer);
        GL.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Gpu->Bytes), Batch.Corners.data(),
                        GL_STATIC_DRAW);
        GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
        ++Uploads;
        Bucket.push_back(Gpu);
        return Gpu;
    }

    TComponentCache& CacheOf(const TGLBaseMesh& Component) {
        TComponentCache& Cache = Components[&Component];
        if (Cache.Frame == 0 || Cache.Identity.expired() ||
            Cache.StructureVersion != Component.StructureVersion() || !KeysMatch(Cache.Keys, Component)) {
            Cache.Identity = Component.Identity();
            Cache.StructureVersion = Component.StructureVersion();
            Cache.Keys.clear();
            Cache.Meshes.clear();
            for (int I = 0; I < Component.MeshObjects.Count(); ++I) {
                Cache.Keys.push_back(KeyOf(Component.MeshObjects.Items(I)));
                Cache.Meshes.push_back(Upload(Component.MeshObjects.Items(I)));
            }
        }
        Cache.Frame = Frame;
        return Cache;
    }

    GLuint TextureOf(const TGLLibMaterial& Material) {
        const TGLTexture& T = Material.Material.Texture;
        TGpuTexture& Tex = Textures[&Material];
        if (Tex.Id == 0 || Tex.Data != T.ImageRGBA.data() || Tex.Width != T.ImageWidth ||
            Tex.Height != T.ImageHeight) {
            if (Tex.Id == 0) GL.glGenTextures(1, &Tex.Id);
            Tex.Data = T.ImageRGBA.data();
            Tex.Width = T.ImageWidth;
            Tex.Height = T.ImageHeight;
            // The image is stored top row first; OpenGL wants the bottom row
            // first so that t = 0 is the image's bottom edge.
            const size_t Row = static_cast<size_t>(T.ImageWidth) * 4;
            std::vector<uint8_t> Flipped(T.ImageRGBA.size());
            for (int Y = 0; Y < T.ImageHeight; ++Y)
                std::memcpy(Flipped.data() + static_cast<size_t>(Y) * Row,
                            T.ImageRGBA.data() + static_cast<size_t>(T.ImageHeight - 1 - Y) * Row, Row);
            GL.glBindTexture(GL_TEXTURE_2D, Tex.Id);
            GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            GL.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, T.ImageWidth, T.ImageHeight, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, Flipped.data());
            GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            ++Uploads;
        }
        Tex.Frame = Frame;
        return Tex.Id;
    }

    void SetLights(const TMatrix4f& View) {
        GLfloat M[16];
        ToGL(View, M);
        GL.glMatrixMode(GL_MODELVIEW);
        GL.glLoadMatrixf(M);
        const size_t Count = std::min<size_t>(Lights.size(), 8);
        for (size_t I = 0; I < 8; ++I) {
            const GLenum Id = GL_LIGHT0 + static_cast<GLenum>(I);
            if (I >= Count) {
                GL.glDisable(Id);
                continue;
            }
            const TGLLightSource& L = *Lights[I].Light;
            const TMatrix4f& A = Lights[I].Absolute;
            const GLfloat Position[4] = {A[3][0], A[3][1], A[3][2], 1};
            GL.glLightfv(Id, GL_POSITION, Position);
            GL.glLightfv(Id, GL_AMBIENT, L.Ambient.data());
            GL.glLightfv(Id, GL_DIFFUSE, L.Diffuse.data());
            GL.glLightfv(Id, GL_SPECULAR, L.Specular.data());
            GL.glLightf(Id, GL_CONSTANT_ATTENUATION, L.ConstAttenuation);
            GL.glLightf(Id, GL_LINEAR_ATTENUATION, L.LinearAttenuation);
            GL.glLightf(Id, GL_QUADRATIC_ATTENUATION, L.QuadraticAttenuation);
            const bool Spot = L.SpotCutOff >= 0 && L.SpotCutOff <= 90;
            GL.glLightf(Id, GL_SPOT_CUTOFF, Spot ? L.SpotCutOff : 180.0f);
            if (Spot) {
                // The light's Direction is row 2 of its matrix.
                const GLfloat Dir[3] = {A[2][0], A[2][1], A[2][2]};
                GL.glLightfv(Id, GL_SPOT_DIRECTION, Dir);
                GL.glLightf(Id, GL_SPOT_EXPONENT, std::clamp(L.SpotExponent, 0.0f, 128.0f));
            }
            GL.glEnable(Id);
        }
    }

    void ApplyMaterial(const TGLLibMaterial* Lib) {
        const TGLFaceProperties& Face = Lib ? Lib->Material.FrontProperties : kDefaultFace;
        GL.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Face.Ambient.data());
        GL.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Face.Diffuse.data());
        GL.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Face.Specular.data());
        GL.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, Face.Emission.data());
        GL.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS,
                       static_cast<float>(std::min<int>(Face.Shininess, 128)));

        const uint8_t Blending = Lib ? Lib->Material.BlendingMode : 0;
        if (Blending == 1 || Blending == 2) {
            GL.glEnable(GL_BLEND);
            GL.glBlendFunc(GL_SRC_ALPHA, Blending == 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
        } else {
            GL.glDisable(GL_BLEND);
        }

        const TGLTexture* Texture = Lib ? &Lib->Material.Texture : nullptr;
        if (Texture && HasImage(*Texture) && Texture->ImageWidth <= MaxTextureSize &&
            Texture->ImageHeight <= MaxTextureSize) {
            GL.glEnable(GL_TEXTURE_2D);
            GL.glBindTexture(GL_TEXTURE_2D, TextureOf(*Lib));
            static constexpr GLint kModes[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
            GL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
                         Texture->TextureMode < 4 ? kModes[Texture->TextureMode] : GL_MODULATE);
            const GLint Wrap = Texture->TextureWrap == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
            GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap);
            GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap);
        } else {
            GL.glDisable(GL_TEXTURE_2D);
        }
    }

    const TGLLibMaterial* MaterialOf(const TGLBaseMesh& Component, const TBatchRange& Range) {
        if (!Component.MaterialLibrary || Range.MaterialName.empty()) return nullptr;
        const auto [It, New] =
            FrameMaterials.try_emplace({Component.MaterialLibrary, &Range.MaterialName}, nullptr);
        if (New) It->second = Component.MaterialLibrary->Materials.GetLibMaterialByName(Range.MaterialName);
        return It->second;
    }

    // Draws mesh object Mesh of Item (all of them when Mesh is -1) from its
    // static buffer, with the copy's matrix loaded.
    void DrawCopy(const TDrawItem& Item, const TMatrix4f& View, int Mesh = -1) {
        const TGLBaseMesh& Component = *Item.Component;
        TComponentCache& Cache = CacheOf(Component);
        GLfloat M[16];
        ToGL(MatrixMultiply(Item.Absolute, View), M);
        GL.glLoadMatrixf(M);
        const int Begin = Mesh < 0 ? 0 : Mesh, End = Mesh < 0 ? Component.MeshObjects.Count() : Mesh + 1;
        for (int I = Begin; I < End; ++I) {
            const TGpuMesh* Gpu = Cache.Meshes[static_cast<size_t>(I)].get();
            if (!Gpu || !Component.MeshObjects.Items(I).Visible) continue;
            GL.glBindBuffer(GL_ARRAY_BUFFER, Gpu->Buffer);
            SetPointers();
            for (const TBatchRange& Range : Gpu->Ranges) {
                ApplyMaterial(MaterialOf(Component, Range));
                GL.glDrawArrays(PrimitiveOf(Range.Primitive), Range.First, Range.Count);
                ++DrawCalls;
            }
        }
    }

    void SetPointers() {
        const GLsizei Stride = sizeof(TBatchCorner);
        GL.glVertexPointer(3, GL_FLOAT, Stride,
                           reinterpret_cast<const void*>(offsetof(TBatchCorner, Position)));
        GL.glNormalPointer(GL_FLOAT, Stride, reinterpret_cast<const void*>(offsetof(TBatchCorner, Normal)));
        GL.glTexCoordPointer(2, GL_FLOAT, Stride,
                             reinterpret_cast<const void*>(offsetof(TBatchCorner, TexCoord)));
    }

    TStreamGroup& GroupFor(const TGLLibMaterial* Material) {
        const auto [It, New] = GroupOf.try_emplace(Material, Groups.size());
        if (New) Groups.push_back({Material, {}, 0, 0});
        return Groups[It->second];
    }

    // Sorts the frame's mesh objects into stream groups by material and
    // copies left to be drawn alone (meshes too big or not in triangle
    // lists, matrices OpenGL must apply itself, a full stream). Returns
    // false when a drawn material blends: blending depends on the order of
    // drawing, so such a frame is drawn copy by copy in scene order.
    bool PlanStream(const TMatrix4f& View) {
        Groups.clear();
        GroupOf.clear();
        Transforms.clear();
        CopyDraws.clear();
        size_t StreamCorners = 0;
        for (size_t I = 0; I < DrawList.size(); ++I) {
            const TGLBaseMesh& Component = *DrawList[I].Component;
            TComponentCache& Cache = CacheOf(Component);
            size_t Transform = SIZE_MAX;
            for (int M = 0; M < Component.MeshObjects.Count(); ++M) {
                const TGpuMesh* Gpu = Cache.Meshes[static_cast<size_t>(M)].get();
                if (!Gpu || !Component.MeshObjects.Items(M).Visible) continue;
                for (const TBatchRange& Range : Gpu->Ranges)
                    if (Blends(MaterialOf(Component, Range))) return false;
                if (!Gpu->Corners.empty() && StreamCorners + Gpu->Corners.size() <= kStreamCornerLimit) {
                    if (Transform == SIZE_MAX) {
                        Transforms.push_back(MakeCornerTransform(MatrixMultiply(DrawList[I].Absolute, View)));
                        Transform = Transforms.size() - 1;
                    }
                    if (Transforms[Transform].Valid) {
                        for (const TBatchRange& Range : Gpu->Ranges)
                            GroupFor(MaterialOf(Component, Range)).Pieces.push_back({Gpu, &Range, Transform});
                        StreamCorners += Gpu->Corners.size();
                        ++StreamedCopies;
                        continue;
                    }
                }
                CopyDraws.push_back({I, M});
            }
        }
        return true;
    }

    // Moves every stream piece into the stream buffer (eye coordinates,
    // group after group), uploads it once and draws each group with one call.
    void DrawStream() {
        size_t Total = 0;
        for (TStreamGroup& G : Groups) {
            G.First = static_cast<int>(Total);
            for (const TStreamPiece& P : G.Pieces)
                Total += static_cast<size_t>(P.Range->Count);
            G.Count = static_cast<int>(Total - static_cast<size_t>(G.First));
        }
        if (Total == 0) return;
        Stream.resize(Total);
        TBatchCorner* Out = Stream.data();
        for (const TStreamGroup& G : Groups)
            for (const TStreamPiece& P : G.Pieces) {
                TransformCorners(P.Mesh->Corners.data() + P.Range->First, static_cast<size_t>(P.Range->Count),
                                 Transforms[P.Transform], Out);
                Out += P.Range->Count;
            }
        if (StreamBuffer == 0) GL.glGenBuffers(1, &StreamBuffer);
        GL.glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
        StreamBytes = Total * sizeof(TBatchCorner);
        GL.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(StreamBytes), Stream.data(), GL_STREAM_DRAW);
        SetPointers();
        // The corners are in eye coordinates already; the lights were placed
        // with the view loaded and keep their eye-space positions.
        GL.glLoadIdentity();
        for (const TStreamGroup& G : Groups) {
            ApplyMaterial(G.Material);
            GL.glDrawArrays(GL_TRIANGLES, G.First, G.Count);
            ++DrawCalls;
        }
    }

    void DrawFrame(const TMatrix4f& View) {
        DrawnComponents = static_cast<int>(DrawList.size());
        if (Path == TSceneRenderer::TDrawPath::Streamed && PlanStream(View)) {
            DrawStream();
            for (const TCopyDraw& C : CopyDraws)
                DrawCopy(DrawList[C.Item], View, C.Mesh);
            return;
        }
        StreamedCopies = 0;
        for (const TDrawItem& Item : DrawList)
            DrawCopy(Item, View);
    }

    // Frees what no component drawn this frame uses.
    void Sweep() {
        std::erase_if(Components, [&](const auto& Entry) { return Entry.second.Frame != Frame; });
        for (auto It = ByContent.begin(); It != ByContent.end();) {
            std::erase_if(It->second, [&](const std::shared_ptr<TGpuMesh>& Mesh) {
                if (Mesh.use_count() > 1) return false;
                GL.glDeleteBuffers(1, &Mesh->Buffer);
                return true;
            });
            It = It->second.empty() ? ByContent.erase(It) : std::next(It);
        }
        std::erase_if(Textures, [&](auto& Entry) {
            if (Entry.second.Frame == Frame) return false;
            GL.glDeleteTextures(1, &Entry.second.Id);
            return true;
        });
    }

    void ReleaseAll() {
        if (StreamBuffer != 0) GL.glDeleteBuffers(1, &StreamBuffer);
        StreamBuffer = 0;
        Components.clear();
        for (auto& [Hash, Meshes] : ByContent)
            for (auto& Mesh : Meshes)
                GL.glDeleteBuffers(1, &Mesh->Buffer);
        ByContent.clear();
        for (auto& [Material, Tex] : Textures)
            GL.glDeleteTextures(1, &Tex.Id);
        Textures.clear();
    }
};

TSceneRenderer::TSceneRenderer(const TGLFunctions& GL) : F(std::make_unique<TState>(GL)) {
    GL.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &F->MaxTextureSize);
}

TSceneRenderer::~TSceneRenderer() {
    F->ReleaseAll();
}

namespace {

// The eight corners of Box in absolute coordinates, corner I having the
// signs of bits 0, 1, 2 of I along x, y, z.
std::array<TAffineVector, 8> BoxCorners(const TOverlayBox& Box) {
    std::array<TAffineVector, 8> C{};
    for (int I = 0; I < 8; ++I) {
        const float H[3] = {(I & 1 ? 0.5f : -0.5f) * Box.Size[0], (I & 2 ? 0.5f : -0.5f) * Box.Size[1],
                            (I & 4 ? 0.5f : -0.5f) * Box.Size[2]};
        for (int K = 0; K < 3; ++K)
            C[static_cast<size_t>(I)][static_cast<size_t>(K)] = Box.Matrix[3][K] + H[0] * Box.Matrix[0][K] +
                                                                H[1] * Box.Matrix[1][K] +
                                                                H[2] * Box.Matrix[2][K];
    }
    return C;
}

void DrawOverlay(const TGLFunctions& GL, const TSceneOverlay& Overlay, const TMatrix4f& View) {
    GLfloat M[16];
    ToGL(View, M);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadMatrixf(M);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);

    // Solid boxes: lit, with the material following the colour.
    if (!Overlay.SolidBoxes.empty()) {
        GL.glEnable(GL_LIGHTING);
        GL.glEnable(GL_COLOR_MATERIAL);
        GL.glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        static const int kNormalAxis[6] = {0, 0, 1, 1, 2, 2};
        static const float kNormalSign[6] = {-1, 1, -1, 1, -1, 1};
        GL.glBegin(GL_QUADS);
        for (const TOverlayBox& Box : Overlay.SolidBoxes) {
            const auto C = BoxCorners(Box);
            GL.glColor4f(Box.Color[0], Box.Color[1], Box.Color[2], Box.Color[3]);
            for (int F = 0; F < 6; ++F) {
                const auto& Axis = Box.Matrix[static_cast<size_t>(kNormalAxis[F])];
                GL.glNormal3f(kNormalSign[F] * Axis[0], kNormalSign[F] * Axis[1], kNormalSign[F] * Axis[2]);
                for (int V : kFaces[F]) {
                    const auto& P = C[static_cast<size_t>(V)];
                    GL.glVertex3f(P[0], P[1], P[2]);
                }
            }
        }
        GL.glEnd();
        GL.glDisable(GL_COLOR_MATERIAL);
    }

    GL.glDisable(GL_LIGHTING);
    GL.glLineWidth(1.5f);
    if (Overlay.Grid && Overlay.GridSpacing > 0 && std::isfinite(Overlay.GridSpacing)) {
        const int N = std::clamp(Overlay.GridHalfLines, 1, 1000);
        const float Extent = static_cast<float>(N) * Overlay.GridSpacing;
        GL.glBegin(GL_LINES);
        for (int I = -N; I <= N; ++I) {
            const float T = static_cast<float>(I) * Overlay.GridSpacing;
            if (I == 0)
                GL.glColor4f(0.25f, 0.25f, 0.25f, 1);
            else
                GL.glColor4f(0.5f, 0.5f, 0.5f, 1);
            GL.glVertex3f(T, -Extent, 0);
            GL.glVertex3f(T, Extent, 0);
            GL.glVertex3f(-Extent, T, 0);
            GL.glVertex3f(Extent, T, 0);
        }
        GL.glEnd();
    }

    // Shapes and axes are seen through the meshes that hide them.
    GL.glDisable(GL_DEPTH_TEST);
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    GL.glBegin(GL_LINES);
    for (const TOverlayBox& Box : Overlay.WireBoxes) {
        const auto C = BoxCorners(Box);
        GL.glColor4f(Box.Color[0], Box.Color[1], Box.Color[2], Box.Color[3]);
        for (const auto& E : kEdges)
            for (int V : E) {
                const auto& P = C[static_cast<size_t>(V)];
                GL.glVertex3f(P[0], P[1], P[2]);
            }
    }
    for (const TMatrix4f& A : Overlay.Axes)
        for (int K = 0; K < 3; ++K) {
            GL.glColor4f(K == 0 ? 1.f : 0.f, K == 1 ? 0.8f : 0.f, K == 2 ? 1.f : 0.f, 1);
            GL.glVertex3f(A[3][0], A[3][1], A[3][2]);
            const auto& Axis = A[static_cast<size_t>(K)];
            const float L = Overlay.AxisLength;
            GL.glVertex3f(A[3][0] + L * Axis[0], A[3][1] + L * Axis[1], A[3][2] + L * Axis[2]);
        }
    GL.glEnd();
    GL.glEnable(GL_DEPTH_TEST);
    GL.glEnable(GL_LIGHTING);
}

} // namespace

void TSceneRenderer::Render(const TGLBaseSceneObject& Root, const TGLCamera& Camera, int Width, int Height,
                            const TVector4f& Background, const TSceneOverlay* Overlay) {
    auto& GL = F->GL;
    ++F->Frame;
    F->DrawCalls = 0;
    F->DrawnComponents = 0;
    F->StreamedCopies = 0;
    F->StreamBytes = 0;
    F->FrameMaterials.clear();

    GL.glViewport(0, 0, std::max(Width, 1), std::max(Height, 1));
    GL.glClearColor(Background[0], Background[1], Background[2], Background[3]);
    GL.glClearDepth(1.0);
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    GL.glEnable(GL_DEPTH_TEST);
    GL.glDepthFunc(GL_LEQUAL);
    GL.glDisable(GL_CULL_FACE);
    GL.glEnable(GL_LIGHTING);
    GL.glEnable(GL_NORMALIZE); // copies may be scaled
    GL.glShadeModel(GL_SMOOTH);
    GL.glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    GL.glDisable(GL_COLOR_MATERIAL);

    GLfloat M[16];
    ToGL(Camera.ProjectionMatrix(Width, Height), M);
    GL.glMatrixMode(GL_PROJECTION);
    GL.glLoadMatrixf(M);

    F->DrawList.clear();
    F->Lights.clear();
    F->Collect(Root, Root.Matrix());
    const TMatrix4f View = Camera.ViewMatrix();
    F->SetLights(View);

    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    F->DrawFrame(View);
    GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
    if (Overlay && !Overlay->Empty()) DrawOverlay(GL, *Overlay, View);
    F->Sweep();
}

void TSceneRenderer::SetDrawPath(TDrawPath Path) {
    F->Path = Path;
}

TSceneRenderer::TDrawPath TSceneRenderer::DrawPath() const {
    return F->Path;
}

TSceneRenderer::TStats TSceneRenderer::Stats() const {
    TStats S;
    for (const auto& [Hash, Meshes] : F->ByContent)
        for (const auto& Mesh : Meshes) {
            ++S.GpuMeshes;
            S.GpuBytes += Mesh->Bytes;
        }
    S.Uploads = F->Uploads;
    S.Textures = static_cast<int>(F->Textures.size());
    S.DrawCalls = F->DrawCalls;
    S.DrawnComponents = F->DrawnComponents;
    S.StreamedCopies = F->StreamedCopies;
    S.StreamBytes = F->StreamBytes;
    return S;
}

} // namespace tumbler
