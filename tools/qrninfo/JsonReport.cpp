// SPDX-License-Identifier: MIT
#include "tools/qrninfo/JsonReport.h"

#include "loader/GLFileQRN.h"

#include <algorithm>
#include <span>

namespace qrninfo {

using namespace tumbler;

// A Latin-1 byte equals its code point: below 0x80 it is copied; above, it becomes two UTF-8
// bytes. E.g. 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9. The reserve is
// only a lower bound, since high bytes double.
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

// Each component goes through FloatJson, the same conversion used for single float fields.
template <size_t N> TJson FloatsJson(const std::array<float, N>& V) {
    TJson A = TJson::array();
    for (const float F : V)
        A.push_back(FloatJson(F));
    return A;
}

// Count entries made by Entry(I), or with Limit below Count the first Limit
// of them and a summary {"more": Count - Limit}.
template <typename Fn> TJson CappedArray(size_t Count, size_t Limit, Fn Entry) {
    // E.g. Count 5, Limit 3 gives entries 0, 1, 2 and then {"more":2}. Count 3, Limit 3 gives the
    // three entries and no summary.
    TJson A = TJson::array();
    for (size_t I = 0; I < std::min(Count, Limit); ++I)
        A.push_back(Entry(I));
    if (Count > Limit) A.push_back({{"more", Count - Limit}});
    return A;
}

// Each entry of the list's Items() is a float array and becomes a JSON array of its components.
template <typename List> TJson VectorsJson(const List& L, size_t Limit) {
    const auto& Items = L.Items();
    return CappedArray(Items.size(), Limit, [&](size_t I) { return FloatsJson(Items[I]); });
}

// Gives the index values as JSON integers, capped like the vectors.
TJson IntegersJson(const TIntegerList& L, size_t Limit) {
    const auto& Items = L.Items();
    return CappedArray(Items.size(), Limit, [&](size_t I) { return TJson(Items[I]); });
}

// Only the first weight of a vertex's row is shown, as [boneID, weight]. An empty row gives [], so
// the array stays aligned with the vertices.
TJson BindingJson(std::span<const TVertexBoneWeight> Row) {
    if (Row.empty()) return TJson::array();
    return {Row[0].BoneID, FloatJson(Row[0].Weight)};
}

// Each of the three index lists is capped on its own by the same Limit.
TJson FaceGroupJson(const TFGVertexNormalTexIndexList& G, size_t Limit) {
    return {{"mode", G.Mode},
            {"materialName", Latin1ToUtf8(G.MaterialName)},
            {"vertexIndices", IntegersJson(G.VertexIndices, Limit)},
            {"normalIndices", IntegersJson(G.NormalIndices, Limit)},
            {"texCoordIndices", IntegersJson(G.TexCoordIndices, Limit)}};
}

// Only skinned mesh objects have bone bindings; other objects report an empty array. The face
// groups are capped by Limit, and so is every index list inside each group.
TJson MeshObjectJson(const TMeshObject& M, size_t Limit) {
    TJson Bindings = TJson::array();
    if (const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&M))
        Bindings = CappedArray(Skinned->VerticeBoneWeights.size(), Limit,
                               [&](size_t R) { return BindingJson(Skinned->VerticeBoneWeights[R]); });
    TJson Groups = CappedArray(static_cast<size_t>(M.FaceGroups.Count()), Limit, [&](size_t I) {
        return FaceGroupJson(M.FaceGroups.Items(static_cast<int>(I)), Limit);
    });
    return {{"name", Latin1ToUtf8(M.Name)},
            {"class", M.ClassName()},
            {"mode", M.Mode},
            {"visible", M.Visible},
            {"vertices", VectorsJson(M.Vertices, Limit)},
            {"normals", VectorsJson(M.Normals, Limit)},
            {"texCoords", VectorsJson(M.TexCoords, Limit)},
            {"boneBindings", std::move(Bindings)},
            {"faceGroups", std::move(Groups)}};
}

// Writes every material field, uncapped, since a material has no long lists.
TJson MaterialJson(const TGLLibMaterial& L) {
    const TGLMaterial& M = L.Material;
    const TGLTexture& T = M.Texture;
    TJson Image = nullptr;
    // textureImage is null when no image width is recorded; otherwise it holds the width and
    // height.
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

// The bone tree; with a limit, every list of children is capped and the
// bones shown in all are bounded too (Budget counts down), as a tree can be
// as deep as it has bones.
TJson BonesJson(const TSkeletonBoneList& Bones, size_t Limit, size_t& Budget) {
    // Two things end the loop: the per-list Limit and the shared Budget, whichever runs out first.
    // Budget drops before the recursion, so parents are counted before their children, depth
    // first. E.g. Limit 2, Budget 3, and two root bones A and B, each with two children: A takes 3
    // to 2, A's children take it to 0, so B becomes {"more":1}.
    const size_t Count = static_cast<size_t>(Bones.Count());
    TJson A = TJson::array();
    size_t I = 0;
    for (; I < Count && I < Limit && Budget > 0; ++I) {
        --Budget;
        const TSkeletonBone& B = Bones.Items(static_cast<int>(I));
        TJson Children = BonesJson(B, Limit, Budget);
        A.push_back({{"id", B.BoneID()},
                     {"name", Latin1ToUtf8(std::string(B.Name()))},
                     {"children", std::move(Children)}});
    }
    // "more" counts only the siblings not shown here, not their descendants.
    if (I < Count) A.push_back({{"more", Count - I}});
    return A;
}

// A frame's positions and rotations are each capped by Limit.
TJson FrameJson(const TSkeletonFrame& F, size_t Limit) {
    return {{"name", Latin1ToUtf8(F.Name)},
            {"positions", VectorsJson(F.Position, Limit)},
            {"rotations", VectorsJson(F.Rotation, Limit)}};
}

// BoneBudget is taken by value and passed by reference into BonesJson, so one count bounds the
// whole tree.
TJson SkeletonJson(const TSkeleton& S, size_t Limit, size_t BoneBudget) {
    TJson Frames = CappedArray(static_cast<size_t>(S.Frames.Count()), Limit, [&](size_t I) {
        return FrameJson(S.Frames.Items(static_cast<int>(I)), Limit);
    });
    return {{"bones", BonesJson(S.RootBones, Limit, BoneBudget)}, {"frames", std::move(Frames)}};
}

// The switch covers every enumerator; the return after it handles a value outside them.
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

TJson AnimationJson(const TActorAnimation& Anim) {
    return {{"name", Latin1ToUtf8(Anim.Name)},
            {"reference", ReferenceName(Anim.Reference)},
            {"startFrame", Anim.StartFrame()},
            {"endFrame", Anim.EndFrame()}};
}

// Only actor meshes have animations; any other mesh gives an empty array.
TJson AnimationsJson(const TGLBaseMesh& Mesh, size_t Limit) {
    const auto* Actor = dynamic_cast<const TGLActor*>(&Mesh);
    if (!Actor) return TJson::array();
    return CappedArray(static_cast<size_t>(Actor->Animations.Count()), Limit,
                       [&](size_t I) { return AnimationJson(Actor->Animations.Items(static_cast<int>(I))); });
}

// Shows every field of a physics body; the array fields go through FloatsJson.
TJson BodyJson(const UQuarnUtilsA1::TQRN1Body& B) {
    return {{"name", Latin1ToUtf8(B.Name)},
            {"position", FloatsJson(B.Position)},
            {"size", FloatsJson(B.Size)},
            {"orientation", FloatsJson(B.Orientation)},
            {"mass", FloatJson(B.Mass)}};
}

// A geometry's fields before its mesh links, the last field.
TJson GeomHeadJson(const UQuarnUtilsA1::TQRN1Geom& G) {
    return {{"name", Latin1ToUtf8(G.Name)},
            {"geomType", G.GeomType},
            {"bodyIndex", G.BodyIndex},
            {"size", FloatsJson(G.Size)}};
}

// GeomHeadJson is shared with WriteGeom, so the built form and the streamed form of a geometry
// have the same head fields. Only the mesh links are capped.
TJson GeomJson(const UQuarnUtilsA1::TQRN1Geom& G, size_t Limit) {
    TJson Item = GeomHeadJson(G);
    Item["meshLinks"] =
        CappedArray(G.MeshLinks.size(), Limit, [&](size_t I) { return TJson(G.MeshLinks[I]); });
    return Item;
}

// Writes "[" Each(Out, Item) "," ... "]" over Items.
template <typename Range, typename Fn> void WriteArray(std::ostream& Out, const Range& Items, Fn Each) {
    Out << '[';
    // First puts commas only between entries; an empty range gives "[]".
    bool First = true;
    for (const auto& Item : Items) {
        if (!First) Out << ',';
        First = false;
        Each(Item);
    }
    Out << ']';
}

// Lets range-for walk a list that offers only Count() and Items(int). Each iterator holds a
// pointer to the list and an index, and iterators compare by index alone.
template <typename List> struct TIndexRange {
    const List& L;
    struct TIt {
        const List* L;
        int I;
        decltype(auto) operator*() const { return L->Items(I); }
        TIt& operator++() {
            ++I;
            return *this;
        }
        bool operator!=(const TIt& O) const { return I != O.I; }
    };
    TIt begin() const { return {&L, 0}; }
    TIt end() const { return {&L, L.Count()}; }
};
// Deduces List from the argument, so callers can write Indexed(M.FaceGroups).
template <typename List> TIndexRange<List> Indexed(const List& L) {
    return {L};
}

void WriteGeom(std::ostream& Out, const UQuarnUtilsA1::TQRN1Geom& G) {
    // DumpJson's text of the head is taken to end in its closing '}'. Removing that brace lets the
    // mesh links be streamed one integer at a time into the same object.
    std::string Head = DumpJson(GeomHeadJson(G));
    Head.pop_back(); // the closing brace; the mesh links follow
    Out << Head << ",\"meshLinks\":";
    WriteArray(Out, G.MeshLinks, [&](int32_t L) { Out << L; });
    Out << '}';
}

// The streamed parts write what DumpJson writes for the same values, entry
// by entry, so that no list of the load is ever held again as JSON (a JSON
// number takes 16 bytes, a JSON array of three some 100).
void WriteString(std::ostream& Out, const std::string& Latin1) {
    // DumpJson quotes and escapes the converted text, as it would inside a built report.
    Out << DumpJson(TJson(Latin1ToUtf8(Latin1)));
}

void WriteFloat(std::ostream& Out, float F) {
    // Goes through FloatJson, so a float is spelled the same as in BuildJsonReport.
    Out << DumpJson(FloatJson(F)); // a short string: no heap for a finite number
}

template <typename List> void WriteVectors(std::ostream& Out, const List& L) {
    WriteArray(Out, L.Items(),
               [&](const auto& V) { WriteArray(Out, V, [&](float F) { WriteFloat(Out, F); }); });
}

// Integers are written straight with operator<<, since a JSON integer needs no quoting.
void WriteIntegers(std::ostream& Out, const TIntegerList& L) {
    WriteArray(Out, L.Items(), [&](int32_t I) { Out << I; });
}

// Writes the fields in the order MeshObjectJson uses, but uncapped: every vertex, binding and
// index is written.
void WriteMeshObject(std::ostream& Out, const TMeshObject& M) {
    Out << "{\"name\":";
    WriteString(Out, M.Name);
    Out << ",\"class\":" << DumpJson(TJson(M.ClassName())) << ",\"mode\":" << static_cast<int>(M.Mode)
        << ",\"visible\":" << (M.Visible ? "true" : "false") << ",\"vertices\":";
    WriteVectors(Out, M.Vertices);
    Out << ",\"normals\":";
    WriteVectors(Out, M.Normals);
    Out << ",\"texCoords\":";
    WriteVectors(Out, M.TexCoords);
    Out << ",\"boneBindings\":[";
    // An object that is not skinned leaves boneBindings as "[]".
    if (const auto* Skinned = dynamic_cast<const TSkeletonMeshObject*>(&M))
        for (size_t R = 0; R < Skinned->VerticeBoneWeights.size(); ++R) {
            if (R > 0) Out << ',';
            const auto Row = Skinned->VerticeBoneWeights[R];
            if (Row.empty()) {
                Out << "[]";
            } else {
                Out << '[' << Row[0].BoneID << ',';
                WriteFloat(Out, Row[0].Weight);
                Out << ']';
            }
        }
    Out << "],\"faceGroups\":";
    WriteArray(Out, Indexed(M.FaceGroups), [&](const TFGVertexNormalTexIndexList& G) {
        Out << "{\"mode\":" << static_cast<int>(G.Mode) << ",\"materialName\":";
        WriteString(Out, G.MaterialName);
        Out << ",\"vertexIndices\":";
        WriteIntegers(Out, G.VertexIndices);
        Out << ",\"normalIndices\":";
        WriteIntegers(Out, G.NormalIndices);
        Out << ",\"texCoordIndices\":";
        WriteIntegers(Out, G.TexCoordIndices);
        Out << '}';
    });
    Out << '}';
}

// The tree recurses once per level, which the loader bounds.
void WriteBones(std::ostream& Out, const TSkeletonBoneList& Bones) {
    WriteArray(Out, Indexed(Bones), [&](const TSkeletonBone& B) {
        Out << "{\"id\":" << B.BoneID() << ",\"name\":";
        WriteString(Out, std::string(B.Name()));
        Out << ",\"children\":";
        WriteBones(Out, B);
        Out << '}';
    });
}

} // namespace

// Writes the whole report without any caps, key by key, in the order BuildJsonReport inserts them.
// Long lists (mesh data, bones, frames, mesh links) are streamed entry by entry; small records
// (materials, animations, bodies) are each built and dumped whole. Key puts the comma before every
// key after "file", so commas fall only between members.
void WriteJsonReport(std::ostream& Out, const TLoadOutcome& Outcome, const TGLBaseMesh& Mesh) {
    const auto Key = [&](const char* Name) { Out << ',' << DumpJson(TJson(Name)) << ':'; };
    Out << "{\"file\":" << DumpJson(TJson(Outcome.File));
    Key("ok");
    Out << DumpJson(TJson(Outcome.Ok()));
    Key("error");
    Out << DumpJson(Outcome.Error ? TJson(*Outcome.Error) : TJson(nullptr));
    Key("errorDetail");
    Out << DumpJson(Outcome.ErrorDetail.empty() ? TJson(nullptr) : TJson(Latin1ToUtf8(Outcome.ErrorDetail)));
    Key("beeps");
    Out << DumpJson(TJson(Outcome.Beeps));
    Key("physicsLoaded");
    // These values come from GLFileQRN's own state, not from Mesh or Outcome, so they describe
    // whatever GLFileQRN loaded last.
    Out << DumpJson(TJson(GLFileQRN::PhysicsLoaded));
    Key("infoText");
    Out << DumpJson(TJson(Latin1ToUtf8(GLFileQRN::InfoText)));
    Key("meshObjects");
    WriteArray(Out, Indexed(Mesh.MeshObjects), [&](const TMeshObject& M) { WriteMeshObject(Out, M); });
    Key("materials");
    // A mesh without a material library reports an empty list, not null.
    if (const TGLMaterialLibrary* Library = Mesh.MaterialLibrary)
        WriteArray(Out, Indexed(Library->Materials),
                   [&](const TGLLibMaterial& L) { Out << DumpJson(MaterialJson(L)); });
    else
        Out << "[]";
    Key("skeleton");
    Out << "{\"bones\":";
    // Unlike BonesJson, there is no budget here: the whole tree is written.
    WriteBones(Out, Mesh.Skeleton.RootBones);
    Out << ",\"frames\":";
    WriteArray(Out, Indexed(Mesh.Skeleton.Frames), [&](const TSkeletonFrame& F) {
        Out << "{\"name\":";
        WriteString(Out, F.Name);
        Out << ",\"positions\":";
        WriteVectors(Out, F.Position);
        Out << ",\"rotations\":";
        WriteVectors(Out, F.Rotation);
        Out << '}';
    });
    Out << '}';
    Key("animations");
    if (const auto* Actor = dynamic_cast<const TGLActor*>(&Mesh))
        WriteArray(Out, Indexed(Actor->Animations),
                   [&](const TActorAnimation& A) { Out << DumpJson(AnimationJson(A)); });
    else
        Out << "[]";
    Key("bodys");
    WriteArray(Out, GLFileQRN::Bodys, [&](const auto& B) { Out << DumpJson(BodyJson(B)); });
    Key("geoms");
    WriteArray(Out, GLFileQRN::Geoms, [&](const auto& G) { WriteGeom(Out, G); });
    Key("joints");
    // Joints are reported only by their count. The brace closes the report object.
    Out << GLFileQRN::Joints.size() << '}';
}

// Builds the report in memory, capping every list at ArrayLimit: its first entries, then a "more"
// summary. With kWholeArrays, the bone budget is passed through as is rather than squared;
// otherwise e.g. Limit 10 allows 100 bones in all.
TJson BuildJsonReport(const TLoadOutcome& Outcome, const TGLBaseMesh& Mesh, size_t ArrayLimit) {
    const size_t Limit = ArrayLimit;
    TJson MeshObjects = CappedArray(static_cast<size_t>(Mesh.MeshObjects.Count()), Limit, [&](size_t I) {
        return MeshObjectJson(Mesh.MeshObjects.Items(static_cast<int>(I)), Limit);
    });
    TJson Materials = TJson::array();
    if (const TGLMaterialLibrary* Library = Mesh.MaterialLibrary)
        Materials = CappedArray(static_cast<size_t>(Library->Materials.Count()), Limit, [&](size_t I) {
            return MaterialJson(Library->Materials.Items(static_cast<int>(I)));
        });
    // A capped report shows at most Limit x Limit bones in all.
    const size_t BoneBudget = Limit == kWholeArrays ? kWholeArrays : Limit * Limit;

    TJson Report = TJson::object();
    Report["file"] = Outcome.File;
    Report["ok"] = Outcome.Ok();
    Report["error"] = Outcome.Error ? TJson(*Outcome.Error) : TJson(nullptr);
    Report["errorDetail"] =
        Outcome.ErrorDetail.empty() ? TJson(nullptr) : TJson(Latin1ToUtf8(Outcome.ErrorDetail));
    Report["beeps"] = Outcome.Beeps;
    Report["physicsLoaded"] = GLFileQRN::PhysicsLoaded;
    Report["infoText"] = Latin1ToUtf8(GLFileQRN::InfoText);
    Report["meshObjects"] = std::move(MeshObjects);
    Report["materials"] = std::move(Materials);
    Report["skeleton"] = SkeletonJson(Mesh.Skeleton, Limit, BoneBudget);
    Report["animations"] = AnimationsJson(Mesh, Limit);
    Report["bodys"] =
        CappedArray(GLFileQRN::Bodys.size(), Limit, [&](size_t I) { return BodyJson(GLFileQRN::Bodys[I]); });
    Report["geoms"] = CappedArray(GLFileQRN::Geoms.size(), Limit,
                                  [&](size_t I) { return GeomJson(GLFileQRN::Geoms[I], Limit); });
    Report["joints"] = GLFileQRN::Joints.size();
    return Report;
}

// Undoes CappedArray's summary: e.g. [a, b, c, {"more":7}] gives 3 + 7 = 10. A non-array or an
// empty array gives 0. A last entry that is not a lone unsigned "more" counts as an ordinary
// entry.
size_t ReportedLength(const TJson& Array) {
    if (!Array.is_array() || Array.empty()) return 0;
    const TJson& Last = Array.back();
    if (Last.is_object() && Last.size() == 1 && Last.contains("more") && Last["more"].is_number_unsigned())
        return Array.size() - 1 + Last["more"].get<size_t>();
    return Array.size();
}

} // namespace qrninfo
