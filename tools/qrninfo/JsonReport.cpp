#include "tools/qrninfo/JsonReport.h"

#include "loader/GLFileQRN.h"

namespace qrninfo {

using namespace tumbler;

std::string Latin1ToUtf8(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (B < 0x80) {
            Out += C;
        } else {
            Out += static_cast<char>(0xC0 | (B >> 6));
            Out += static_cast<char>(0x80 | (B & 0x3F));
        }
    }
    return Out;
}

namespace {

template <size_t N> TJson FloatsJson(const std::array<float, N>& V) {
    TJson A = TJson::array();
    for (const float F : V)
        A.push_back(FloatJson(F));
    return A;
}

template <typename List> TJson VectorsJson(const List& L) {
    TJson A = TJson::array();
    for (const auto& V : L.Items())
        A.push_back(FloatsJson(V));
    return A;
}

TJson IntegersJson(const TIntegerList& L) {
    return TJson(L.Items());
}

TJson MeshObjectJson(const TMeshObject& M) {
    TJson Bindings = TJson::array();
    if (const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&M)) {
        for (size_t R = 0; R < Skinned->VerticeBoneWeights.size(); ++R) {
            const auto Row = Skinned->VerticeBoneWeights[R];
            if (Row.empty())
                Bindings.push_back(TJson::array());
            else
                Bindings.push_back({Row[0].BoneID, FloatJson(Row[0].Weight)});
        }
    }
    TJson Groups = TJson::array();
    for (int I = 0; I < M.FaceGroups.Count(); ++I) {
        const TFGVertexNormalTexIndexList& G = M.FaceGroups.Items(I);
        Groups.push_back({{"mode", G.Mode},
                          {"materialName", Latin1ToUtf8(G.MaterialName)},
                          {"vertexIndices", IntegersJson(G.VertexIndices)},
                          {"normalIndices", IntegersJson(G.NormalIndices)},
                          {"texCoordIndices", IntegersJson(G.TexCoordIndices)}});
    }
    return {{"name", Latin1ToUtf8(M.Name)},
            {"class", M.ClassName()},
            {"mode", M.Mode},
            {"visible", M.Visible},
            {"vertices", VectorsJson(M.Vertices)},
            {"normals", VectorsJson(M.Normals)},
            {"texCoords", VectorsJson(M.TexCoords)},
            {"boneBindings", std::move(Bindings)},
            {"faceGroups", std::move(Groups)}};
}

TJson MaterialJson(const TGLLibMaterial& L) {
    const TGLMaterial& M = L.Material;
    const TGLTexture& T = M.Texture;
    TJson Image = nullptr;
    if (T.ImageWidth != 0) Image = {{"width", T.ImageWidth}, {"height", T.ImageHeight}};
    return {{"name", Latin1ToUtf8(L.Name)},
            {"texture2Name", Latin1ToUtf8(L.Texture2Name)},
            {"textureDisabled", T.Disabled},
            {"textureImage", std::move(Image)},
            {"blendingMode", M.BlendingMode},
            {"ambient", FloatsJson(M.FrontProperties.Ambient)},
            {"diffuse", FloatsJson(M.FrontProperties.Diffuse)},
            {"emission", FloatsJson(M.FrontProperties.Emission)},
            {"specular", FloatsJson(M.FrontProperties.Specular)},
            {"shininess", M.FrontProperties.Shininess},
            {"envColor", FloatsJson(T.EnvColor)},
            {"imageBrightness", FloatJson(T.ImageBrightness)},
            {"imageGamma", FloatJson(T.ImageGamma)},
            {"normalMapScale", FloatJson(T.NormalMapScale)},
            {"imageAlpha", T.ImageAlpha},
            {"textureMode", T.TextureMode},
            {"textureWrap", T.TextureWrap},
            {"textureFormat", T.TextureFormat},
            {"mappingMode", T.MappingMode}};
}

TJson BonesJson(const TSkeletonBoneList& Bones) {
    TJson A = TJson::array();
    for (int I = 0; I < Bones.Count(); ++I) {
        const TSkeletonBone& B = Bones.Items(I);
        A.push_back({{"id", B.BoneID}, {"name", Latin1ToUtf8(B.Name)}, {"children", BonesJson(B)}});
    }
    return A;
}

TJson SkeletonJson(const TSkeleton& S) {
    TJson Frames = TJson::array();
    for (int I = 0; I < S.Frames.Count(); ++I) {
        const TSkeletonFrame& F = S.Frames.Items(I);
        Frames.push_back({{"name", Latin1ToUtf8(F.Name)},
                          {"positions", VectorsJson(F.Position)},
                          {"rotations", VectorsJson(F.Rotation)}});
    }
    return {{"bones", BonesJson(S.RootBones)}, {"frames", std::move(Frames)}};
}

const char* ReferenceName(TActorAnimationReference R) {
    switch (R) {
    case TActorAnimationReference::aarMorph:
        return "aarMorph";
    case TActorAnimationReference::aarSkeleton:
        return "aarSkeleton";
    case TActorAnimationReference::aarNone:
        return "aarNone";
    }
    return "aarNone";
}

TJson AnimationsJson(const TGLBaseMesh& Mesh) {
    TJson A = TJson::array();
    if (const auto* Actor = dynamic_cast<const TGLActor*>(&Mesh))
        for (int I = 0; I < Actor->Animations.Count(); ++I) {
            const TActorAnimation& Anim = Actor->Animations.Items(I);
            A.push_back({{"name", Latin1ToUtf8(Anim.Name)},
                         {"reference", ReferenceName(Anim.Reference)},
                         {"startFrame", Anim.StartFrame()},
                         {"endFrame", Anim.EndFrame()}});
        }
    return A;
}

TJson BodysJson() {
    TJson A = TJson::array();
    for (const auto& B : GLFileQRN::Bodys)
        A.push_back({{"name", Latin1ToUtf8(B.Name)},
                     {"position", FloatsJson(B.Position)},
                     {"size", FloatsJson(B.Size)},
                     {"orientation", FloatsJson(B.Orientation)},
                     {"mass", FloatJson(B.Mass)}});
    return A;
}

TJson GeomsJson() {
    TJson A = TJson::array();
    for (const auto& G : GLFileQRN::Geoms)
        A.push_back({{"name", Latin1ToUtf8(G.Name)},
                     {"geomType", G.GeomType},
                     {"bodyIndex", G.BodyIndex},
                     {"size", FloatsJson(G.Size)},
                     {"meshLinks", TJson(G.MeshLinks)}});
    return A;
}

} // namespace

TJson BuildJsonReport(const TLoadOutcome& Outcome, const TGLBaseMesh& Mesh) {
    TJson MeshObjects = TJson::array();
    for (int I = 0; I < Mesh.MeshObjects.Count(); ++I)
        MeshObjects.push_back(MeshObjectJson(Mesh.MeshObjects.Items(I)));
    TJson Materials = TJson::array();
    if (const TGLMaterialLibrary* Library = Mesh.MaterialLibrary)
        for (int I = 0; I < Library->Materials.Count(); ++I)
            Materials.push_back(MaterialJson(Library->Materials.Items(I)));

    TJson Report = TJson::object();
    Report["file"] = Outcome.File;
    Report["ok"] = Outcome.Ok();
    Report["error"] = Outcome.Error ? TJson(*Outcome.Error) : TJson(nullptr);
    Report["beeps"] = Outcome.Beeps;
    Report["physicsLoaded"] = GLFileQRN::PhysicsLoaded;
    Report["infoText"] = Latin1ToUtf8(GLFileQRN::InfoText);
    Report["meshObjects"] = std::move(MeshObjects);
    Report["materials"] = std::move(Materials);
    Report["skeleton"] = SkeletonJson(Mesh.Skeleton);
    Report["animations"] = AnimationsJson(Mesh);
    Report["bodys"] = BodysJson();
    Report["geoms"] = GeomsJson();
    Report["joints"] = GLFileQRN::Joints.size();
    return Report;
}

} // namespace qrninfo
