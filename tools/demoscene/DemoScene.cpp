// SPDX-License-Identifier: MIT
#include "tools/demoscene/DemoScene.h"

#include "tools/cli/OutputFile.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace demoscene {

using namespace qrnwriter;

namespace {

// A small deterministic generator, so the scene is the same on every build.
class TRandom {
  public:
    explicit TRandom(uint32_t Seed) : FState(Seed) {}
    // Uniform in [Low, High).
    float Range(float Low, float High) {
        FState = FState * 1664525u + 1013904223u;
        return Low + (High - Low) * static_cast<float>(FState >> 8) / 16777216.0f;
    }

  private:
    uint32_t FState;
};

// Unit quaternion (x, y, z, w) for a rotation of Angle radians about Axis.
TVec4 AxisAngle(TVec3 Axis, float Angle) {
    const float L = std::sqrt(Axis[0] * Axis[0] + Axis[1] * Axis[1] + Axis[2] * Axis[2]);
    const float S = std::sin(Angle / 2) / L;
    return {Axis[0] * S, Axis[1] * S, Axis[2] * S, std::cos(Angle / 2)};
}

struct TMaterialDef {
    const char* Name;
    TVec4 Colour;
};

constexpr std::array<TMaterialDef, 7> kColours{{
    {"Red", {0.85f, 0.18f, 0.15f, 1}},
    {"Green", {0.25f, 0.7f, 0.3f, 1}},
    {"Blue", {0.2f, 0.4f, 0.85f, 1}},
    {"Yellow", {0.95f, 0.8f, 0.2f, 1}},
    {"Orange", {0.95f, 0.5f, 0.15f, 1}},
    {"Purple", {0.6f, 0.3f, 0.75f, 1}},
    {"Ground", {0.62f, 0.66f, 0.56f, 1}},
}};

constexpr const char* kCrate = "Crate";

TMaterialChunk Materials() {
    TMaterialChunk Chunk;
    Chunk.MaterialType = 2;
    for (const TMaterialDef& M : kColours) {
        TMaterialEntry E;
        E.MaterialName = M.Name;
        E.Props.Diffuse = M.Colour;
        // The view has no ambient light of its own beyond OpenGL's faint
        // global one: the full colour keeps the faces turned from both
        // lights from going black.
        E.Props.Ambient = M.Colour;
        E.Props.Specular = {0.25f, 0.25f, 0.25f, 1};
        E.Props.Shininess = 24;
        Chunk.Entries.push_back(E);
    }
    TMaterialEntry Crate;
    Crate.MaterialName = kCrate;
    Crate.TextureSpec = kTextureFileName;
    Crate.Props.Diffuse = {1, 1, 1, 1};
    Crate.Props.Ambient = {1, 1, 1, 1};
    Crate.Props.Specular = {0.1f, 0.1f, 0.1f, 1};
    Crate.Props.Shininess = 8;
    Crate.Props.TextureEnabled = 1;
    Crate.Props.TextureMode = 1; // modulate: the texture is lit
    Chunk.Entries.push_back(Crate);
    return Chunk;
}

// One box of the scene: its body, its geometry and its mesh.
struct TBox {
    std::string Name;
    TVec3 Position;
    TVec3 Size;
    TVec4 Orientation{0, 0, 0, 1};
    float Mass = 1;
    std::string Material;
};

// The top face of the ground slab (40 x 40 x 1, centred on the origin).
constexpr float kGroundTop = 0.5f;

// Half the diagonal of a box of Size: the radius of a sphere that holds it
// however it is turned.
float Reach(const TVec3& Size) {
    return 0.5f * std::sqrt(Size[0] * Size[0] + Size[1] * Size[1] + Size[2] * Size[2]);
}

// True when a box of Size at Position, turned any way, could touch B.
bool Overlap(const TBox& B, const TVec3& Position, const TVec3& Size) {
    const float DX = B.Position[0] - Position[0], DY = B.Position[1] - Position[1],
                DZ = B.Position[2] - Position[2];
    const float Apart = Reach(B.Size) + Reach(Size) + 0.05f;
    return DX * DX + DY * DY + DZ * DZ < Apart * Apart;
}

std::vector<TBox> Boxes() {
    std::vector<TBox> Out;
    int Number = 0;
    const auto Name = [&] {
        char Text[16];
        std::snprintf(Text, sizeof Text, "Box%02d", ++Number);
        return std::string(Text);
    };
    const auto Colour = [](int I) { return std::string(kColours[static_cast<size_t>(I) % 6].Name); };

    // A tower of slabs at the origin, each turned a little against the one below.
    for (int K = 0; K < 6; ++K) {
        const float H = 0.6f;
        Out.push_back({Name(),
                       {0, 0, 0.5f + H / 2 + K * (H + 0.01f)},
                       {1.6f, 1.0f, H},
                       AxisAngle({0, 0, 1}, 0.12f * static_cast<float>(K)),
                       1.0f,
                       Colour(K)});
    }
    // A wall of cubes, three rows, across the camera's view.
    for (int Row = 0; Row < 3; ++Row)
        for (int I = 0; I < 3 - Row; ++I) {
            const float Side = 0.9f;
            Out.push_back(
                {Name(),
                 {3.0f, -2.0f + (static_cast<float>(I) + 0.5f * static_cast<float>(Row)) * (Side + 0.02f),
                  0.5f + Side / 2 + static_cast<float>(Row) * (Side + 0.01f)},
                 {Side, Side, Side},
                 {0, 0, 0, 1},
                 2.0f,
                 Colour(Row + 2)});
        }
    // Two crates.
    Out.push_back(
        {Name(), {-2.5f, 2.5f, 1.26f}, {1.5f, 1.5f, 1.5f}, AxisAngle({0, 0, 1}, 0.4f), 0.8f, kCrate});
    Out.push_back(
        {Name(), {-2.4f, 2.4f, 3.5f}, {1.0f, 1.0f, 1.0f}, AxisAngle({1, 1, 0}, 0.7f), 0.8f, kCrate});
    // Boxes scattered above the ground, falling: apart from each other and
    // the ground, and from low enough that ODE's bouncy world (gravity 0.55, restitution 0.8)
    // lets them settle near where they land. Dropped from up to 12, or
    // started inside one another, some hop clear off the ground.
    TRandom Random(20240521u);
    for (int I = 0; I < 22; ++I) {
        const TVec3 Size{Random.Range(0.4f, 1.6f), Random.Range(0.4f, 1.6f), Random.Range(0.3f, 1.2f)};
        TVec3 Position;
        do {
            Position = {Random.Range(-7, 7), Random.Range(-7, 7), Random.Range(1.5f, 4)};
        } while (
            Position[2] < kGroundTop + 0.05f + Reach(Size) ||
            std::any_of(Out.begin(), Out.end(), [&](const TBox& B) { return Overlap(B, Position, Size); }));
        const TVec3 Axis{Random.Range(-1, 1), Random.Range(-1, 1), Random.Range(0.1f, 1)};
        const TVec4 Orientation = AxisAngle(Axis, Random.Range(0, 3.14159f));
        const float Mass = Random.Range(0.5f, 3.0f);
        Out.push_back({Name(), Position, Size, Orientation, Mass, Colour(I)});
    }
    return Out;
}

} // namespace

TMeshGroupRecord BoxMesh(const std::string& Name, const TVec3& Size, const std::string& Material) {
    TMeshGroupRecord Mesh;
    Mesh.MeshName = Name;
    Mesh.MeshMode = 2;
    Mesh.Visible = 1;
    Mesh.TexCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const TVec3 Half{Size[0] / 2, Size[1] / 2, Size[2] / 2};
    // Per face: the outward normal axis and sign, and two in-plane axes U, V
    // with U x V along the normal, so the corners run counter-clockwise
    // seen from outside.
    struct TFace {
        int Axis;
        float Sign;
        int U, V;
    };
    constexpr TFace Faces[6] = {{0, 1, 1, 2},  {0, -1, 2, 1}, {1, 1, 2, 0},
                                {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 1, 0}};
    for (int F = 0; F < 6; ++F) {
        const TFace& Face = Faces[F];
        TVec3 Normal{0, 0, 0};
        Normal[static_cast<size_t>(Face.Axis)] = Face.Sign;
        Mesh.Normals.push_back(Normal);
        const int First = static_cast<int>(Mesh.Vertices.size());
        constexpr float Corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& C : Corner) {
            TVec3 P{0, 0, 0};
            P[static_cast<size_t>(Face.Axis)] = Face.Sign * Half[static_cast<size_t>(Face.Axis)];
            P[static_cast<size_t>(Face.U)] = C[0] * Half[static_cast<size_t>(Face.U)];
            P[static_cast<size_t>(Face.V)] = C[1] * Half[static_cast<size_t>(Face.V)];
            Mesh.Vertices.push_back(P);
        }
        TFaceGroupRecord Group;
        Group.GroupMode = 0;
        Group.GroupName = Name + "_face" + std::to_string(F);
        Group.MaterialName = Material;
        for (int K : {0, 1, 2, 0, 2, 3}) {
            Group.VertexIndices.push_back(First + K);
            Group.NormalIndices.push_back(F);
            Group.TexCoordIndices.push_back(K);
        }
        Mesh.FaceGroups.push_back(Group);
    }
    return Mesh;
}

TQrnFile BuildPileScene(int Count) {
    TPhysicsChunk Physics;
    std::vector<TMeshGroupRecord> Meshes;
    std::vector<std::string> BodyNames, GeomNames;
    const TVec3 GroundSize{40, 40, 1};
    BodyNames.push_back("World");
    GeomNames.push_back("Ground");
    Physics.Bodies.push_back({0, {0, 0, 0}, GroundSize, {0, 0, 0, 1}, 0, 0, 1, 0});
    Meshes.push_back(BoxMesh("Ground", GroundSize, "Ground"));
    // Six colours and the textured crate.
    constexpr int kUnitMeshes = 7;
    for (int C = 0; C < kUnitMeshes; ++C) {
        const std::string Material = C < 6 ? kColours[static_cast<size_t>(C)].Name : kCrate;
        Meshes.push_back(BoxMesh("Unit" + Material, {1, 1, 1}, Material));
    }

    const int Side = std::clamp(static_cast<int>(std::ceil(std::sqrt(Count / 10.0))), 1, 10);
    TRandom Random(20261213u);
    for (int K = 0; K < Count; ++K) {
        const int Layer = K / (Side * Side), InLayer = K % (Side * Side);
        const float Shift = static_cast<float>(Layer % 2) * 0.4f;
        const TVec3 Position{(static_cast<float>(InLayer % Side) - Side / 2.0f + Shift) * 1.3f,
                             (static_cast<float>(InLayer / Side) - Side / 2.0f + Shift) * 1.3f,
                             1.2f + static_cast<float>(Layer) * 1.3f};
        const TVec4 Orientation =
            AxisAngle({Random.Range(-1, 1), Random.Range(-1, 1), 1}, Random.Range(0, 0.15f));
        char Name[24];
        std::snprintf(Name, sizeof Name, "Box%04d", K + 1);
        BodyNames.push_back(Name);
        GeomNames.push_back(std::string(Name) + "Geom");
        Physics.Bodies.push_back({0, Position, {1, 1, 1}, Orientation, 0, 0, 1, 0});
    }
    for (int G = 0; G < static_cast<int>(Physics.Bodies.size()); ++G) {
        TGeomRecord Geom;
        Geom.GeomType = 1;
        Geom.BodyIndex = G;
        Geom.Size = Physics.Bodies[static_cast<size_t>(G)].Size;
        Geom.MeshLinkFirst = G;
        Geom.MeshLinkCount = 1;
        Physics.Geoms.push_back(Geom);
        Physics.MeshLinks.push_back(G == 0 ? 0 : 1 + (G - 1) % kUnitMeshes);
    }
    Physics.BodyNames = JoinLines(BodyNames);
    Physics.GeomNames = JoinLines(GeomNames);

    TQrnFile File;
    File.Chunks.push_back(Materials().Chunk());
    File.Chunks.push_back(MeshChunk(Meshes));
    File.Chunks.push_back(Physics.Chunk());
    File.Chunks.push_back(InfoChunk("tumbler pile scene: a ground slab (World body) and " +
                                    std::to_string(Count) +
                                    " unit boxes above it. Written by qrndemo --pile."));
    return File;
}

TQrnFile BuildDemoScene() {
    const std::vector<TBox> All = Boxes();
    TPhysicsChunk Physics;
    std::vector<TMeshGroupRecord> Meshes;
    std::vector<std::string> BodyNames, GeomNames;

    // Body 0: the World, at the origin and unrotated, with the ground slab
    // whose top face is at z = 0.5.
    const TVec3 GroundSize{40, 40, 1};
    BodyNames.push_back("World");
    GeomNames.push_back("Ground");
    Physics.Bodies.push_back({0, {0, 0, 0}, GroundSize, {0, 0, 0, 1}, 0, 0, 1, 0});
    Meshes.push_back(BoxMesh("Ground", GroundSize, "Ground"));

    for (const TBox& B : All) {
        BodyNames.push_back(B.Name);
        GeomNames.push_back(B.Name + "Geom");
        Physics.Bodies.push_back({0, B.Position, B.Size, B.Orientation, 0, 0, B.Mass, 0});
        Meshes.push_back(BoxMesh(B.Name + "Mesh", B.Size, B.Material));
    }
    // Geometry g belongs to body g and shows mesh object g.
    for (int G = 0; G < static_cast<int>(Physics.Bodies.size()); ++G) {
        TGeomRecord Geom;
        Geom.GeomType = 1;
        Geom.BodyIndex = G;
        Geom.Size = Physics.Bodies[static_cast<size_t>(G)].Size;
        Geom.MeshLinkFirst = G;
        Geom.MeshLinkCount = 1;
        Physics.Geoms.push_back(Geom);
        Physics.MeshLinks.push_back(G);
    }
    Physics.BodyNames = JoinLines(BodyNames);
    Physics.GeomNames = JoinLines(GeomNames);

    TQrnFile File;
    File.Chunks.push_back(Materials().Chunk());
    File.Chunks.push_back(MeshChunk(Meshes));
    File.Chunks.push_back(Physics.Chunk());
    File.Chunks.push_back(InfoChunk("tumbler demo scene: a ground slab (World body) and " +
                                    std::to_string(All.size()) +
                                    " boxes stacked and scattered above it. Written by qrndemo."));
    return File;
}

std::vector<uint8_t> CrateTexturePng(int Size) {
    // Planks of varying brown with dark seams, a dark frame and a diagonal brace.
    std::vector<uint8_t> Rgba(static_cast<size_t>(Size) * static_cast<size_t>(Size) * 4);
    const int Frame = Size / 10, Plank = Size / 4;
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const int PlankIndex = Y / Plank;
            float Shade =
                0.8f + 0.08f * static_cast<float>(PlankIndex % 3) +
                0.05f * std::sin(static_cast<float>(X) * 0.35f + static_cast<float>(PlankIndex) * 1.7f);
            const bool Seam = Y % Plank == 0;
            const bool Border = X < Frame || Y < Frame || X >= Size - Frame || Y >= Size - Frame;
            const bool Brace = std::abs(X - Y) < Frame / 2 + 1;
            if (Border || Brace) Shade = 0.62f;
            if (Seam ||
                (Border && (X == Frame || Y == Frame || X == Size - Frame - 1 || Y == Size - Frame - 1)))
                Shade = 0.35f;
            uint8_t* P =
                &Rgba[(static_cast<size_t>(Y) * static_cast<size_t>(Size) + static_cast<size_t>(X)) * 4];
            P[0] = static_cast<uint8_t>(std::min(255.0f, 205 * Shade));
            P[1] = static_cast<uint8_t>(std::min(255.0f, 140 * Shade));
            P[2] = static_cast<uint8_t>(std::min(255.0f, 75 * Shade));
            P[3] = 255;
        }
    std::vector<uint8_t> Out;
    const auto Append = [](void* Context, void* Data, int Length) {
        auto* Bytes = static_cast<std::vector<uint8_t>*>(Context);
        const auto* P = static_cast<const uint8_t*>(Data);
        Bytes->insert(Bytes->end(), P, P + Length);
    };
    if (!stbi_write_png_to_func(Append, &Out, Size, Size, 4, Rgba.data(), Size * 4))
        throw std::runtime_error("cannot encode the crate texture");
    return Out;
}

namespace {

void WriteSceneAndTexture(const std::string& FileName, const TByteVector& Scene) {
    if (TextureCollides(FileName))
        throw std::runtime_error("\"" + FileName + "\" is the name of the scene's texture image");
    // Both files are made and written before either is moved in place, so
    // that a name that cannot take a file (a folder, a device) or a full
    // disk leaves both targets as they were. The texture goes in first: the
    // same crate image under that name serves an older scene too.
    cli::TOutputFile SceneFile(FileName), TextureFile(TexturePathFor(FileName));
    SceneFile.Write(Scene.data(), Scene.size());
    const TByteVector Texture = CrateTexturePng();
    TextureFile.Write(Texture.data(), Texture.size());
    TextureFile.Commit();
    SceneFile.Commit();
}

} // namespace

std::string TexturePathFor(const std::string& FileName) {
    return (std::filesystem::path(FileName).parent_path() / kTextureFileName).string();
}

bool TextureCollides(const std::string& FileName) {
    return std::filesystem::path(FileName).filename() == kTextureFileName;
}

void WriteDemoScene(const std::string& FileName) {
    WriteSceneAndTexture(FileName, BuildDemoScene().Build());
}

void WritePileScene(const std::string& FileName, int Count) {
    WriteSceneAndTexture(FileName, BuildPileScene(Count).Build());
}

} // namespace demoscene
