// SPDX-License-Identifier: MIT
#include "tools/qrninfo/TextReport.h"

#include "loader/GLFileQRN.h"

#include <charconv>
#include <cmath>

namespace qrninfo {

using namespace tumbler;

namespace {

// std::to_chars gives the shortest text that reads back as the same float, e.g. 0.1f gives "0.1"
// and 1.0f gives "1"; 32 bytes hold any float. NaN and the infinities get names because to_chars
// would write "nan" and "inf".
std::string Number(float Value) {
    if (std::isnan(Value)) return "NaN";
    if (std::isinf(Value)) return Value > 0 ? "Infinity" : "-Infinity";
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof(Text), Value);
    return std::string(Text, Result.ptr);
}

// Writes N numbers in parentheses with ", " between them, e.g. {1, 2.5, 0} gives "(1, 2.5, 0)".
template <size_t N> std::string Vector(const std::array<float, N>& V) {
    std::string S = "(";
    for (size_t I = 0; I < N; ++I)
        S += (I ? ", " : "") + Number(V[I]);
    return S + ")";
}

// Text of the file in double quotes: printable bytes as Latin-1 characters,
// control bytes as \r, \n, \t or \xNN.
std::string Quoted(const std::string& Text) {
    // Quote and backslash are escaped first. C0 controls, DEL and the C1 range 0x80 to 0x9F become
    // \x with two uppercase hex digits, e.g. byte 0x1B gives "\x1B". Printable high bytes such as
    // 0xE9 are kept and become two UTF-8 bytes in Latin1ToUtf8, which leaves the ASCII escapes as
    // they are.
    static const char* const kHex = "0123456789ABCDEF";
    std::string Plain;
    for (const char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Plain += '\\';
            Plain += C;
        } else if (C == '\r') {
            Plain += "\\r";
        } else if (C == '\n') {
            Plain += "\\n";
        } else if (C == '\t') {
            Plain += "\\t";
        } else if (B < 0x20 || B == 0x7F || (B >= 0x80 && B < 0xA0)) {
            Plain += "\\x";
            Plain += kHex[B >> 4];
            Plain += kHex[B & 15];
        } else {
            Plain += C;
        }
    }
    return "\"" + Latin1ToUtf8(Plain) + "\"";
}

// Recurses once per tree level, passing each bone as the list of its children. The indent is 2 *
// Depth + 2 spaces, so root bones get 2 and their children 4.
void WriteBones(std::ostream& Out, const TSkeletonBoneList& Bones, int Depth) {
    for (int I = 0; I < Bones.Count(); ++I) {
        const TSkeletonBone& B = Bones.Items(I);
        Out << std::string(static_cast<size_t>(2 * Depth + 2), ' ') << "bone " << B.BoneID() << ' '
            << Quoted(std::string(B.Name())) << '\n';
        WriteBones(Out, B, Depth + 1);
    }
}

// Face groups are indented six spaces under their mesh object's line, numbered from 0 within it.
void WriteMeshObjects(std::ostream& Out, const TGLBaseMesh& Mesh) {
    Out << "mesh objects: " << Mesh.MeshObjects.Count() << '\n';
    for (int I = 0; I < Mesh.MeshObjects.Count(); ++I) {
        const TMeshObject& M = Mesh.MeshObjects.Items(I);
        Out << "  [" << I << "] " << Quoted(M.Name) << ' ' << M.ClassName() << ", mode " << int{M.Mode}
            << (M.Visible ? ", visible" : ", hidden") << ", " << M.Vertices.Count() << " vertices, "
            << M.Normals.Count() << " normals, " << M.TexCoords.Count() << " texture coordinates, "
            << M.FaceGroups.Count() << " face groups\n";
        for (int G = 0; G < M.FaceGroups.Count(); ++G) {
            const TFGVertexNormalTexIndexList& F = M.FaceGroups.Items(G);
            Out << "      face group " << G << ": mode " << int{F.Mode} << ", material "
                << Quoted(F.MaterialName) << ", " << F.VertexIndices.Count() << " vertex indices\n";
        }
    }
}

void WriteMaterials(std::ostream& Out, const TGLBaseMesh& Mesh) {
    const TGLMaterialLibrary* Library = Mesh.MaterialLibrary;
    // Without a library the count is 0 and no entries follow.
    Out << "materials: " << (Library ? Library->Materials.Count() : 0) << '\n';
    if (!Library) return;
    for (int I = 0; I < Library->Materials.Count(); ++I) {
        const TGLLibMaterial& L = Library->Materials.Items(I);
        const TGLTexture& T = L.Material.Texture;
        Out << "  [" << I << "] " << Quoted(L.Name) << ", diffuse "
            << Vector(L.Material.FrontProperties.Diffuse) << ", texture "
            << (T.Disabled ? "disabled" : "enabled");
        // Dimensions appear only when an image was loaded; an enabled texture without one prints
        // "image not found", and a disabled one prints neither.
        if (T.ImageWidth != 0)
            Out << ", image " << T.ImageWidth << " x " << T.ImageHeight;
        else if (!T.Disabled)
            Out << ", image not found";
        if (!L.Texture2Name.empty()) Out << ", second texture " << Quoted(L.Texture2Name);
        Out << '\n';
    }
}

void WriteSkeleton(std::ostream& Out, const TGLBaseMesh& Mesh) {
    Out << "skeleton: " << Mesh.Skeleton.RootBones.Count() << " root bones, " << Mesh.Skeleton.Frames.Count()
        << " frames\n";
    WriteBones(Out, Mesh.Skeleton.RootBones, 0);
    // Each frame prints one line of position vectors and one of rotation vectors, in stored order.
    for (int I = 0; I < Mesh.Skeleton.Frames.Count(); ++I) {
        const TSkeletonFrame& F = Mesh.Skeleton.Frames.Items(I);
        Out << "  frame " << Quoted(F.Name) << '\n';
        Out << "    positions:";
        for (const auto& V : F.Position.Items())
            Out << ' ' << Vector(V);
        Out << "\n    rotations:";
        for (const auto& V : F.Rotation.Items())
            Out << ' ' << Vector(V);
        Out << '\n';
    }
    // For a mesh that is not a TGLActor, "animations: 0" is printed and nothing follows.
    const auto* Actor = dynamic_cast<const TGLActor*>(&Mesh);
    Out << "animations: " << (Actor ? Actor->Animations.Count() : 0) << '\n';
    if (Actor)
        for (int I = 0; I < Actor->Animations.Count(); ++I) {
            const TActorAnimation& A = Actor->Animations.Items(I);
            Out << "  " << Quoted(A.Name) << " frames " << A.StartFrame() << " .. " << A.EndFrame() << '\n';
        }
}

// Reads the loader's globals, not Mesh, so it describes the last load made in this process. Joints
// are only counted.
void WritePhysics(std::ostream& Out) {
    Out << "bodies: " << GLFileQRN::Bodys.size() << '\n';
    for (size_t I = 0; I < GLFileQRN::Bodys.size(); ++I) {
        const auto& B = GLFileQRN::Bodys[I];
        Out << "  [" << I << "] " << Quoted(B.Name) << " position " << Vector(B.Position) << " size "
            << Vector(B.Size) << " orientation " << Vector(B.Orientation) << " mass " << Number(B.Mass)
            << '\n';
    }
    Out << "geometries: " << GLFileQRN::Geoms.size() << '\n';
    for (size_t I = 0; I < GLFileQRN::Geoms.size(); ++I) {
        const auto& G = GLFileQRN::Geoms[I];
        Out << "  [" << I << "] " << Quoted(G.Name) << " type " << int{G.GeomType} << " body " << G.BodyIndex
            << " size " << Vector(G.Size) << " mesh links [";
        for (size_t K = 0; K < G.MeshLinks.size(); ++K)
            Out << (K ? ", " : "") << G.MeshLinks[K];
        Out << "]\n";
    }
    Out << "joints: " << GLFileQRN::Joints.size() << '\n';
}

} // namespace

// The sections always come in this order. A failed load prints them all too, and the "where" line
// appears only when ErrorDetail is non-empty.
void WriteTextReport(std::ostream& Out, const TLoadOutcome& Outcome, const TGLBaseMesh& Mesh) {
    Out << "file: " << Outcome.File << '\n';
    Out << "load: " << (Outcome.Ok() ? "ok" : "failed: " + *Outcome.Error) << '\n';
    if (!Outcome.ErrorDetail.empty()) Out << "where: " << Outcome.ErrorDetail << '\n';
    Out << "beeps: " << Outcome.Beeps << '\n';
    Out << "physics loaded: " << (GLFileQRN::PhysicsLoaded ? "yes" : "no") << '\n';
    Out << "info text: " << Quoted(GLFileQRN::InfoText) << '\n';
    WriteMeshObjects(Out, Mesh);
    WriteMaterials(Out, Mesh);
    WriteSkeleton(Out, Mesh);
    WritePhysics(Out);
}

} // namespace qrninfo
