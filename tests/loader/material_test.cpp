// SPDX-License-Identifier: MIT
// The "MAL1" material chunk: material types, the names step (lookup, texture
// images from files, second-texture names), the properties step, an
// unassigned library, failures and hostile sizes. Texture files are written into a temporary current
// directory, since the reader resolves their names against it.

#include "loader/GLFileQRN.h"
#include "loader/UQuarnUtilsA1.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/TextureImage.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TempDir.h"
#include "tools/qrnwriter/QrnWriter.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

using namespace tumbler;
using namespace qrnwriter;
using namespace testsupport;

namespace {

// The message Load returns when a failure inside a chunk reaches the container; the type test
// shows the reader's own message being replaced by this one.
constexpr const char* kLoadFailure = "Something wrong in GLFileQRN . (GLFileQRN, line 171)";
// The reader's message for a type byte above three; it is seen only when ReadMaterialChunk is
// called directly, never through Load.
constexpr const char* kWrongType =
    "Wrong material type. Download a new version of UQuarnUtils file. (UQuarnUtilsA1, line 334)";

// Writes a kWidth by kHeight, 3-channel PNG from Rgb() with rows of kWidth * 3 bytes into the
// current directory, which is the fixture's temporary one. A failed write records a fatal failure,
// but the calling test keeps running.
void WritePng(const std::string& Name) {
    ASSERT_TRUE(stbi_write_png(Name.c_str(), kWidth, kHeight, 3, Rgb().data(), kWidth * 3));
}

// A record whose every field differs from the library's defaults; some
// bytes lie outside their enumerations, which the reader passes on as they are.
TMaterialPropsRec DistinctProps() {
    TMaterialPropsRec P;
    P.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    P.Diffuse = {0.5f, 0.6f, 0.7f, 0.8f};
    P.Emission = {0.9f, 0.15f, 0.25f, 0.35f};
    P.Specular = {0.45f, 0.55f, 0.65f, 0.75f};
    P.EnvColor = {0.05f, 0.95f, 0.85f, 0.5f};
    P.Shininess = 200;
    P.ImageBrightness = 1.5f;
    P.ImageGamma = 2.2f;
    P.NormalMapScale = -0.75f;
    P.BlendingMode = 4;
    P.ImageAlpha = 8;
    P.TextureMode = 9;
    P.TextureWrap = 3;
    P.TextureFormat = 11;
    // ExpectApplied treats only TextureEnabled 1 as enabled. Any nonzero ApplyProps, 7 included,
    // makes the properties step run, as the TextureEnabledAndApplyProps cases show.
    P.TextureEnabled = 1;
    P.ApplyProps = 1;
    P.MappingMode = 7;
    return P;
}

// Converts the record's colour into the material's TVector4f so that colours can be compared with
// EXPECT_EQ.
TVector4f V(const TVec4& C) {
    return {C[0], C[1], C[2], C[3]};
}

// Checks that each property field of P reached L. MappingMode is compared with P only when
// MappingModeApplied is true, which the properties test passes only for type 3. Otherwise it must
// still hold a default TGLTexture's value.
void ExpectApplied(const TGLLibMaterial& L, const TMaterialPropsRec& P, bool MappingModeApplied) {
    const TGLMaterial& M = L.Material;
    EXPECT_EQ(M.BlendingMode, P.BlendingMode);
    EXPECT_EQ(M.FrontProperties.Ambient, V(P.Ambient));
    EXPECT_EQ(M.FrontProperties.Diffuse, V(P.Diffuse));
    EXPECT_EQ(M.FrontProperties.Emission, V(P.Emission));
    EXPECT_EQ(M.FrontProperties.Specular, V(P.Specular));
    EXPECT_EQ(M.FrontProperties.Shininess, P.Shininess);
    // Disabled is the negation of TextureEnabled == 1, so 0, 2 and 255 all leave the texture
    // disabled.
    EXPECT_EQ(M.Texture.Disabled, P.TextureEnabled != 1);
    EXPECT_EQ(M.Texture.EnvColor, V(P.EnvColor));
    EXPECT_EQ(M.Texture.ImageBrightness, P.ImageBrightness);
    EXPECT_EQ(M.Texture.ImageGamma, P.ImageGamma);
    EXPECT_EQ(M.Texture.NormalMapScale, P.NormalMapScale);
    EXPECT_EQ(M.Texture.ImageAlpha, P.ImageAlpha);
    EXPECT_EQ(M.Texture.TextureMode, P.TextureMode);
    EXPECT_EQ(M.Texture.TextureWrap, P.TextureWrap);
    EXPECT_EQ(M.Texture.TextureFormat, P.TextureFormat);
    EXPECT_EQ(M.Texture.MappingMode, MappingModeApplied ? P.MappingMode : TGLTexture{}.MappingMode);
}

// Compares everything a chunk can change on a library material.
bool SameMaterial(const TGLLibMaterial& A, const TGLLibMaterial& B) {
    const TGLMaterial &X = A.Material, &Y = B.Material;
    const TGLTexture &S = X.Texture, &T = Y.Texture;
    // Floats are compared exactly, which works because every expected value is copied from the
    // same literals rather than computed. Texture2Name is compared along with Name because the
    // texture spec sets it.
    return A.Name == B.Name && A.Texture2Name == B.Texture2Name && X.BlendingMode == Y.BlendingMode &&
           X.FrontProperties.Ambient == Y.FrontProperties.Ambient &&
           X.FrontProperties.Diffuse == Y.FrontProperties.Diffuse &&
           X.FrontProperties.Emission == Y.FrontProperties.Emission &&
           X.FrontProperties.Specular == Y.FrontProperties.Specular &&
           X.FrontProperties.Shininess == Y.FrontProperties.Shininess && S.Disabled == T.Disabled &&
           S.ImageFileName == T.ImageFileName && S.ImageWidth == T.ImageWidth &&
           S.ImageHeight == T.ImageHeight && S.ImageRGBA == T.ImageRGBA && S.EnvColor == T.EnvColor &&
           S.ImageBrightness == T.ImageBrightness && S.ImageGamma == T.ImageGamma &&
           S.NormalMapScale == T.NormalMapScale && S.ImageAlpha == T.ImageAlpha &&
           S.TextureMode == T.TextureMode && S.TextureWrap == T.TextureWrap &&
           S.TextureFormat == T.TextureFormat && S.MappingMode == T.MappingMode &&
           S.MinFilter == T.MinFilter && S.MagFilter == T.MagFilter;
}

// MaterialCount keeps whatever TMaterialChunk gives it; the hostile-size tests override it so that
// the count disagrees with the entries actually written.
TMaterialChunk Chunk(uint8_t Type, std::vector<TMaterialEntry> Entries) {
    TMaterialChunk C;
    C.MaterialType = Type;
    C.Entries = std::move(Entries);
    return C;
}

// Spec is a file name, optionally followed by a colon and a second-texture name; Props is written
// only for types 2 and 3.
TMaterialEntry Entry(const std::string& Name, const std::string& Spec = "",
                     const TMaterialPropsRec& Props = {}) {
    return {Name, Spec, Props};
}

// Runs every test in a fresh temporary directory as the current directory,
// with the owner's material library assigned.
class MaterialChunk : public ::testing::Test {
  protected:
    // Library is assigned before any Load. With MaterialLibrary null, the reader only skips the
    // data, as the unassigned-library test shows.
    void SetUp() override { Owner.MaterialLibrary = &Library; }
    // InfoText is static, so it is cleared after each test to keep one test's info chunk from
    // passing another test's checks.
    void TearDown() override { GLFileQRN::InfoText.clear(); }

    // Loads a file of Chunks into Owner; the failure text, nullopt on success.
    std::optional<std::string> Load(const std::vector<TChunk>& Chunks) {
        TQrnFile File;
        File.Chunks = Chunks;
        // The whole file is built in memory around the chunks. Only EAssertionFailed is caught, so
        // any other exception type escapes to gtest.
        TMemoryStream S(File.Build());
        GLFileQRN::TGLQRNVectorFile F(&Owner);
        try {
            F.LoadFromStream(S);
            return std::nullopt;
        } catch (const EAssertionFailed& E) {
            return E.Message();
        }
    }
    std::optional<std::string> Load(const TMaterialChunk& C) { return Load({C.Chunk()}); }

    // Throwing instead of returning null turns an absent material into a test error rather than a
    // null dereference.
    const TGLLibMaterial& Material(const std::string& Name) {
        const TGLLibMaterial* M = Library.Materials.GetLibMaterialByName(Name);
        if (!M) throw std::runtime_error("no material " + Name);
        return *M;
    }

    // Owner keeps a pointer to Library from SetUp on, so Library has to outlive every Load; both
    // live and die with the fixture.
    TGLFreeForm Owner;
    TGLMaterialLibrary Library;

  private:
    // Declaration order matters here. FDir is constructed before FCurrent, so the directory exists
    // when it is made current, and destruction runs in reverse. Both exist before SetUp, so every
    // file a test writes lands in the temporary directory.
    testsupport::TTempDir FDir{"material_test"};
    testsupport::TCurrentDir FCurrent{FDir.Path()};
};

// Reads one chunk's data (after its material header) straight through the
// reader; returns where the stream stands afterwards.
int64_t ReadDirectly(const TMaterialChunk& C, TGLMaterialLibrary* Library) {
    TMemoryStream S(C.Payload());
    // The payload opens with a 12-byte material header (the hostile test builds it as 12 zeros),
    // so reading starts at the type byte. The returned position tells how many bytes the reader
    // consumed.
    S.SetPosition(12);
    UQuarnUtilsA1::ReadMaterialChunk(S, Library);
    return S.GetPosition();
}

} // namespace

// ----------------------------------------------------------- types and layout

TEST_F(MaterialChunk, TypeZeroIsTheTypeByteAloneAndChangesNothing) {
    TGLLibMaterial& Old = Library.Materials.Add();
    Old.Name = "Old";
    Old.Texture2Name = "keep";
    // Entries behind a type 0 byte belong to no layout: the chunk's size is
    // not used to skip, so the walk goes on right after the type byte.
    TChunk C = Chunk(0, {}).Chunk();
    // A DataSize this large would carry past the info chunk if the loader used it to skip.
    C.DataSize = 1000;
    ASSERT_EQ(Load({C, InfoChunk("after")}), std::nullopt);
    EXPECT_EQ(GLFileQRN::InfoText, "after");
    // Still exactly one material with its second name intact, so type 0 neither adds nor edits a
    // material.
    ASSERT_EQ(Library.Materials.Count(), 1);
    EXPECT_EQ(Library.Materials.Items(0).Texture2Name, "keep");
}

TEST_F(MaterialChunk, ATypeAboveThreeFailsBeforeAnythingElseIsRead) {
    // 4 is the first value above three and 255 the largest byte. With MaterialCount matching the
    // two entries, the rest of the chunk is well formed, so only the type can fail it.
    for (const uint8_t Type : {4, 255}) {
        TMaterialChunk C = Chunk(Type, {Entry("A"), Entry("B")});
        C.MaterialCount = 2;
        EXPECT_EQ(Load(C), kLoadFailure) << int{Type};
        EXPECT_EQ(Library.Materials.Count(), 0) << int{Type};

        // The reader's own failure, before the container replaces it.
        TMemoryStream S(C.Payload());
        S.SetPosition(12);
        try {
            UQuarnUtilsA1::ReadMaterialChunk(S, &Library);
            ADD_FAILURE() << "no failure for type " << int{Type};
        } catch (const EAssertionFailed& E) {
            EXPECT_EQ(E.Message(), kWrongType);
        }
        // Position 13 is the 12 header bytes plus the type byte: the reader stops right after the
        // type, before the count.
        EXPECT_EQ(S.GetPosition(), 13);
    }
}

TEST_F(MaterialChunk, EachTypeConsumesExactlyItsEntries) {
    // Types 1, 2 and 3 differ in the record after each entry's two strings;
    // the next chunk is read where the reader stops.
    for (const uint8_t Type : {1, 2, 3}) {
        // Cleared on each pass, because the previous pass's info chunk also set "after".
        GLFileQRN::InfoText.clear();
        // none.png does not exist in the temporary directory, so entry A only picks up the
        // second-texture name B.
        TChunk C = Chunk(Type, {Entry("A", "none.png:B"), Entry("B")}).Chunk();
        C.DataSize = 3; // never used to find the next chunk
        ASSERT_EQ(Load({C, InfoChunk("after")}), std::nullopt) << int{Type};
        EXPECT_EQ(GLFileQRN::InfoText, "after") << int{Type};
        EXPECT_EQ(Material("A").Texture2Name, "B");
    }
    // The library is not cleared between passes, so passes two and three reuse A and B by name,
    // and the count stays at two.
    EXPECT_EQ(Library.Materials.Count(), 2);
}

TEST_F(MaterialChunk, MaterialsAfterMeshesAreReadAndNamedByTheFaceGroups) {
    TMeshGroupRecord Mesh;
    Mesh.MeshName = "Box";
    Mesh.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    TFaceGroupRecord Group;
    Group.MaterialName = "Steel";
    Group.VertexIndices = {0, 1, 2};
    Mesh.FaceGroups = {Group};
    TMaterialPropsRec Steel;
    Steel.Diffuse = {0.3f, 0.3f, 0.35f, 1};
    // The mesh chunk comes first, so the face group names Steel before the later material chunk
    // creates it. Looking up the stored name afterwards finds that material.
    ASSERT_EQ(Load({MeshChunk({Mesh}), Chunk(2, {Entry("Steel", "", Steel)}).Chunk(), InfoChunk("end")}),
              std::nullopt);
    ASSERT_EQ(Owner.MeshObjects.Count(), 1);
    const std::string& Name = Owner.MeshObjects.Items(0).FaceGroups.Items(0).MaterialName;
    EXPECT_EQ(Material(Name).Material.FrontProperties.Diffuse, V(Steel.Diffuse));
    EXPECT_EQ(GLFileQRN::InfoText, "end");
}

// ------------------------------------------------------------------ names step

TEST_F(MaterialChunk, TheTextureSpecIsSplitAtItsFirstColon) {
    struct TCase {
        std::string Spec;
        std::string Texture2Name;
    };
    // The text before the first colon names the file, and the rest becomes Texture2Name verbatim,
    // further colons included. For example, "a:b:c" gives file "a" and second name "b:c", and
    // "wood.png:" gives an empty second name.
    const TCase Cases[] = {
        {"wood.png:Detail", "Detail"},
        {"wood.png", ""},
        {"", ""},
        {":Detail", "Detail"},
        {"a:b:c", "b:c"},
        {"C:\\textures\\wood.bmp", "\\textures\\wood.bmp"}, // a drive letter is no exception
        {"wood.png:", ""},
    };
    for (const TCase& Case : Cases) {
        // Cleared on each pass, so the single entry always creates a new material instead of
        // reusing the previous pass's M.
        Library.Materials.Clear();
        ASSERT_EQ(Load(Chunk(1, {Entry("M", Case.Spec)})), std::nullopt) << Case.Spec;
        ASSERT_EQ(Library.Materials.Count(), 1) << Case.Spec;
        const TGLLibMaterial& M = Library.Materials.Items(0);
        EXPECT_EQ(M.Name, "M");
        EXPECT_EQ(M.Texture2Name, Case.Texture2Name) << Case.Spec;
        // No such file: a plain material with the library's texture settings.
        EXPECT_TRUE(M.Material.Texture.Disabled) << Case.Spec;
        // The expected value is a default TGLLibMaterial with the same two names: a type 1 entry
        // without a readable file changes nothing else.
        EXPECT_TRUE(SameMaterial(M,
                                 [&] {
                                     TGLLibMaterial Plain;
                                     Plain.Name = "M";
                                     Plain.Texture2Name = Case.Texture2Name;
                                     return Plain;
                                 }()))
            << Case.Spec;
    }
}

TEST_F(MaterialChunk, OnlyTheTextBeforeTheFirstColonNamesTheTextureFile) {
    WritePng("wood.png");
    // The drive letter alone is the file: one named "C" exists and is no
    // image, so the load fails.
    { std::ofstream("C") << "not an image"; }
    ASSERT_EQ(Load(Chunk(1, {Entry("Wood", "wood.png:C:\\x.png")})), std::nullopt);
    // The image comes from wood.png alone, because everything after its first colon, drive letter
    // included, went into the second name.
    EXPECT_EQ(Material("Wood").Material.Texture.ImageFileName, "wood.png");
    EXPECT_EQ(Material("Wood").Texture2Name, "C:\\x.png");
    // Here "C" is the text before the first colon and names the non-image file written above, so
    // decoding fails and the whole load reports kLoadFailure.
    EXPECT_EQ(Load(Chunk(1, {Entry("Drive", "C:\\wood.png")})), kLoadFailure);
}

TEST_F(MaterialChunk, AnExistingMaterialIsReusedByExactName) {
    TGLLibMaterial& Old = Library.Materials.Add();
    Old.Name = "Steel";
    Old.Texture2Name = "Rust";
    Old.Material.FrontProperties.Diffuse = {0.1f, 0.2f, 0.3f, 1};
    Old.Material.Texture.TextureMode = 2;
    // Type 1: names only. Lookup is case-sensitive; an empty second name
    // clears the old one, and an absent file keeps the texture as it was.
    ASSERT_EQ(Load(Chunk(1, {Entry("Steel", "missing.png"), Entry("steel", "x.png:Rust")})), std::nullopt);
    ASSERT_EQ(Library.Materials.Count(), 2);
    // Comparing addresses proves the reused entry is the very object added before the load, not a
    // replacement.
    EXPECT_EQ(&Library.Materials.Items(0), &Old);
    EXPECT_EQ(Old.Texture2Name, "");
    EXPECT_EQ(Old.Material.FrontProperties.Diffuse, (TVector4f{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(Old.Material.Texture.TextureMode, 2);
    // A new library material starts out disabled, and the missing file leaves it that way.
    EXPECT_TRUE(Old.Material.Texture.Disabled);
    EXPECT_EQ(Library.Materials.Items(1).Name, "steel");
    EXPECT_EQ(Library.Materials.Items(1).Texture2Name, "Rust");
}

TEST_F(MaterialChunk, TheSameNameTwiceConfiguresOneMaterialAndTheLaterEntryWins) {
    WritePng("first.png");
    // Second keeps default values everywhere except Diffuse and TextureEnabled. ExpectApplied with
    // Second therefore proves the later record overwrote every field of the first rather than
    // merging with it.
    TMaterialPropsRec First = DistinctProps(), Second;
    Second.Diffuse = {0.9f, 0.1f, 0.1f, 1};
    Second.TextureEnabled = 1;
    ASSERT_EQ(Load(Chunk(3, {Entry("Box", "first.png:One", First), Entry("Box", "none.png:Two", Second)})),
              std::nullopt);
    ASSERT_EQ(Library.Materials.Count(), 1);
    const TGLLibMaterial& M = Material("Box");
    EXPECT_EQ(M.Texture2Name, "Two");
    // true because type 3 records carry MappingMode.
    ExpectApplied(M, Second, true);
    // The first entry's image stays: the second names no existing file.
    EXPECT_EQ(M.Material.Texture.ImageFileName, "first.png");
}

// ------------------------------------------------------------- texture images

TEST_F(MaterialChunk, ANewMaterialWithAnExistingFileBecomesATextureMaterial) {
    WritePng("crate.png");
    ASSERT_EQ(Load(Chunk(1, {Entry("Crate", "crate.png:Detail")})), std::nullopt);
    const TGLLibMaterial& M = Material("Crate");
    const TGLTexture& T = M.Material.Texture;
    EXPECT_FALSE(T.Disabled);
    EXPECT_EQ(T.ImageFileName, "crate.png");
    EXPECT_EQ(T.ImageWidth, kWidth);
    EXPECT_EQ(T.ImageHeight, kHeight);
    EXPECT_EQ(T.ImageRGBA, kPixels);
    EXPECT_EQ(T.TextureMode, 1); // tmModulate
    // The filters keep a default TGLTexture's values: loading the image changes only the fields
    // checked above.
    EXPECT_EQ(T.MinFilter, TGLTexture{}.MinFilter);
    EXPECT_EQ(T.MagFilter, TGLTexture{}.MagFilter);
    EXPECT_EQ(M.Texture2Name, "Detail");
    // Type 1 leaves the colours as the library makes them.
    EXPECT_EQ(M.Material.FrontProperties.Diffuse, TGLFaceProperties{}.Diffuse);
}

TEST_F(MaterialChunk, OneFileNamedByManyEntriesOfALoadIsDecodedOnceAndShared) {
    // A small file can name one large image thousands of times: every
    // material of the load, in any of its chunks, shares the one decoded copy.
    WritePng("shared.png");
    std::vector<TMaterialEntry> Entries;
    for (int I = 0; I < 16; ++I)
        Entries.push_back(Entry("M" + std::to_string(I), "shared.png"));
    // An existing M3 takes part as well, so reused materials share the image just as new ones do.
    TGLLibMaterial& Old = Library.Materials.Add();
    Old.Name = "M3";
    ASSERT_EQ(Load({Chunk(1, Entries).Chunk(), Chunk(1, {Entry("Later", "shared.png")}).Chunk()}),
              std::nullopt);
    // 16 entries plus Later make 17. M3 was already present and is reused, not added, so the count
    // is 1 existing + 15 new + Later.
    ASSERT_EQ(Library.Materials.Count(), 17);
    const TSharedPixels& First = Material("M0").Material.Texture.ImageRGBA;
    EXPECT_EQ(First, kPixels);
    // Later comes from the second chunk, so the one decoded copy is shared across chunks, not only
    // within one.
    for (int I = 0; I < Library.Materials.Count(); ++I)
        EXPECT_TRUE(Library.Materials.Items(I).Material.Texture.ImageRGBA.SharesWith(First)) << I;
}

TEST_F(MaterialChunk, OfMaterialsSharingANameTheFirstIsTheOneConfigured) {
    TGLLibMaterial& First = Library.Materials.Add();
    First.Name = "Twin";
    TGLLibMaterial& Second = Library.Materials.Add();
    Second.Name = "Twin";
    Second.Texture2Name = "untouched";
    TMaterialPropsRec P = DistinctProps();
    // The first New entry creates the material and the second reuses it, changing its second name
    // to Again, so the library ends with three materials.
    ASSERT_EQ(
        Load(Chunk(3, {Entry("Twin", "none.png:Two", P), Entry("New", "", P), Entry("New", ":Again", P)})),
        std::nullopt);
    ASSERT_EQ(Library.Materials.Count(), 3);
    EXPECT_EQ(First.Texture2Name, "Two");
    ExpectApplied(First, P, true);
    EXPECT_EQ(Second.Texture2Name, "untouched");
    // The second Twin must still equal a default material carrying its two names: configuring
    // stops at the first material with a matching name.
    EXPECT_TRUE(SameMaterial(Second, [] {
        TGLLibMaterial M;
        M.Name = "Twin";
        M.Texture2Name = "untouched";
        return M;
    }()));
    EXPECT_EQ(Library.Materials.Items(2).Texture2Name, "Again");
}

TEST_F(MaterialChunk, AnExistingMaterialGetsTheImageAndAnEnabledTextureButKeepsItsSettings) {
    WritePng("crate.png");
    TGLLibMaterial& Old = Library.Materials.Add();
    Old.Name = "Crate";
    // These settings differ from what a new texture material gets (TextureMode 1), so keeping them
    // is observable.
    Old.Material.Texture.TextureMode = 3;
    Old.Material.Texture.TextureWrap = 1;
    Old.Material.FrontProperties.Shininess = 50;
    ASSERT_EQ(Load(Chunk(1, {Entry("Crate", "crate.png")})), std::nullopt);
    const TGLTexture& T = Old.Material.Texture;
    // The texture is enabled even though the material already existed: the image and the enabling
    // arrive, while the other settings stay as they were.
    EXPECT_FALSE(T.Disabled);
    EXPECT_EQ(T.ImageRGBA, kPixels);
    EXPECT_EQ(T.TextureMode, 3);
    EXPECT_EQ(T.TextureWrap, 1);
    EXPECT_EQ(Old.Material.FrontProperties.Shininess, 50);
}

TEST_F(MaterialChunk, AFileThatDoesNotDecodeEndsTheLoadAndKeepsTheMaterialsBeforeIt) {
    WritePng("good.png");
    { std::ofstream("bad.png") << "\x89PNG\r\n\x1a\n but then nothing an image needs"; }
    { std::ofstream("empty.png"); }
    // The same PNG bytes under another extension also fail, so the file's name counts, not only
    // its content.
    std::filesystem::copy_file("good.png", "good.tga");
    for (const char* Bad : {"bad.png", "empty.png", "good.tga"}) {
        Library.Materials.Clear();
        TGLLibMaterial& Old = Library.Materials.Add();
        Old.Name = "Old";
        ASSERT_EQ(
            Load(Chunk(1, {Entry("First", "good.png"), Entry("Old", Bad), Entry("New", Bad), Entry("Last")})),
            kLoadFailure)
            << Bad;
        // Old and First remain. First, applied before the failing entry, keeps its image, while
        // New and Last after it are never created.
        ASSERT_EQ(Library.Materials.Count(), 2) << Bad;
        EXPECT_EQ(Material("First").Material.Texture.ImageRGBA, kPixels) << Bad;
        // The failing entry leaves its material as it was, and adds nothing.
        EXPECT_TRUE(Old.Material.Texture.Disabled) << Bad;
        EXPECT_EQ(Old.Material.Texture.ImageWidth, 0) << Bad;
        EXPECT_EQ(Library.Materials.GetLibMaterialByName("New"), nullptr) << Bad;
    }
}

TEST_F(MaterialChunk, ADirectoryOrAMissingFileIsNoTextureFile) {
    // A directory named like a PNG counts as absent rather than as a file that fails to decode, so
    // the load succeeds.
    std::filesystem::create_directory("dir.png");
    ASSERT_EQ(Load(Chunk(1, {Entry("Dir", "dir.png"), Entry("Missing", "missing.png")})), std::nullopt);
    EXPECT_TRUE(Material("Dir").Material.Texture.Disabled);
    EXPECT_EQ(Material("Dir").Material.Texture.ImageWidth, 0);
    EXPECT_TRUE(Material("Missing").Material.Texture.Disabled);
}

TEST_F(MaterialChunk, AnImageBeyondTheSizeLimitsFailsTheLoad) {
    TPng().Header(5000, 5000).Chunk("IDAT", {0x78, 0x9c}).Chunk("IEND", {}).Write("pixels.png");
    // The header declares 5000 by 5000 while the file holds almost no pixel data, so the failure
    // comes from the declared size.
    EXPECT_EQ(Load(Chunk(1, {Entry("Huge", "pixels.png")})), kLoadFailure);
}

// ------------------------------------------------------------- properties step

TEST_F(MaterialChunk, RecordsOfTypesTwoAndThreeAreAppliedFieldByField) {
    const TMaterialPropsRec P = DistinctProps();
    for (const uint8_t Type : {2, 3}) {
        Library.Materials.Clear();
        ASSERT_EQ(Load(Chunk(Type, {Entry("M", "", P)})), std::nullopt);
        SCOPED_TRACE(int{Type});
        // Only type 3 carries MappingMode, so for type 2 it must keep its default value.
        ExpectApplied(Material("M"), P, /*MappingModeApplied=*/Type == 3);
    }
}

TEST_F(MaterialChunk, TextureEnabledAndApplyProps) {
    WritePng("tex.png");
    struct TCase {
        uint8_t TextureEnabled, ApplyProps;
        bool Applied, Disabled;
    };
    // The names step enables the texture of a loaded image; the properties
    // step runs last, so its TextureEnabled decides.
    const TCase Cases[] = {
        {1, 1, true, false},  {0, 1, true, true},   {2, 1, true, true},
        {255, 7, true, true}, {0, 0, false, false}, {2, 0, false, false},
    };
    // Reading the rows: {1, 1} applies the record and leaves the texture enabled. {0, 0} and {2,
    // 0} skip the properties step, so the texture the names step enabled stays enabled whatever
    // TextureEnabled says. With a nonzero ApplyProps, any TextureEnabled other than 1 disables it.
    for (const TCase& Case : Cases) {
        Library.Materials.Clear();
        TMaterialPropsRec P = DistinctProps();
        P.TextureEnabled = Case.TextureEnabled;
        P.ApplyProps = Case.ApplyProps;
        ASSERT_EQ(Load(Chunk(2, {Entry("M", "tex.png:Second", P)})), std::nullopt);
        const TGLLibMaterial& M = Material("M");
        SCOPED_TRACE(testing::Message() << "TextureEnabled " << int{Case.TextureEnabled} << ", ApplyProps "
                                        << int{Case.ApplyProps});
        EXPECT_EQ(M.Material.Texture.Disabled, Case.Disabled);
        // The pixels stay loaded in every case; disabling the texture does not drop the image.
        EXPECT_EQ(M.Material.Texture.ImageRGBA, kPixels);
        EXPECT_EQ(M.Texture2Name, "Second");
        // Diffuse stands in for the whole record, since DistinctProps' diffuse differs from the
        // default one.
        EXPECT_EQ(M.Material.FrontProperties.Diffuse == V(P.Diffuse), Case.Applied);
        if (!Case.Applied) { // as the names step left it: a texture material
            TGLLibMaterial Expected;
            Expected.Name = "M";
            Expected.Texture2Name = "Second";
            TGLTexture& T = Expected.Material.Texture;
            T.Disabled = false;
            T.TextureMode = 1;
            T.ImageFileName = "tex.png";
            T.ImageWidth = kWidth;
            T.ImageHeight = kHeight;
            T.ImageRGBA = kPixels;
            EXPECT_TRUE(SameMaterial(M, Expected));
        }
    }
}

TEST_F(MaterialChunk, TypeOneAppliesNoProperties) {
    TGLLibMaterial& Old = Library.Materials.Add();
    Old.Name = "M";
    Old.Material.FrontProperties.Diffuse = {0.1f, 0.2f, 0.3f, 1};
    Old.Material.BlendingMode = 2;
    // Before is a copy taken ahead of the load, with only the second name the spec is about to
    // set.
    TGLLibMaterial Before = Old;
    Before.Texture2Name = "Second";
    // The writer puts no record into a type 1 chunk, whatever the entry holds.
    ASSERT_EQ(Load(Chunk(1, {Entry("M", ":Second", DistinctProps())})), std::nullopt);
    // DistinctProps changed nothing, because a type 1 chunk holds no record for the reader to
    // apply.
    EXPECT_TRUE(SameMaterial(Old, Before));
}

// ------------------------------------------------------- unassigned library

TEST_F(MaterialChunk, WithoutALibraryTheDataIsReadToItsEndAndDiscarded) {
    WritePng("tex.png");
    { std::ofstream("bad.png") << "no image"; }
    // With no library assigned, the reader only skips the data.
    Owner.MaterialLibrary = nullptr;
    for (const uint8_t Type : {1, 2, 3}) {
        // Not even an undecodable texture file is looked at.
        const TMaterialChunk C =
            Chunk(Type, {Entry("A", "tex.png:B", DistinctProps()), Entry("B", "bad.png")});
        // The direct read has to consume the whole payload, because DataSize is never used to find
        // the next chunk.
        EXPECT_EQ(ReadDirectly(C, nullptr), static_cast<int64_t>(C.Payload().size())) << int{Type};
        GLFileQRN::InfoText.clear();
        ASSERT_EQ(Load({C.Chunk(), InfoChunk("next")}), std::nullopt) << int{Type};
        EXPECT_EQ(GLFileQRN::InfoText, "next");
    }
    // The fixture's Library stays empty across all three types, since it is unassigned throughout.
    EXPECT_EQ(Library.Materials.Count(), 0);
}

// --------------------------------------------------- failures and hostile sizes

TEST_F(MaterialChunk, MaterialsOfAnEarlierChunkStayWhenALaterOneFails) {
    // The type 4 chunk fails after the type 2 chunk was fully applied, and the failure rolls
    // nothing back. Type 2 also means MappingMode keeps its default.
    ASSERT_EQ(Load({Chunk(2, {Entry("Kept", "", DistinctProps())}).Chunk(), Chunk(4, {}).Chunk()}),
              kLoadFailure);
    ASSERT_EQ(Library.Materials.Count(), 1);
    ExpectApplied(Material("Kept"), DistinctProps(), false);
}

TEST_F(MaterialChunk, HostileCountsAndLengthsFailFastWithoutLargeAllocations) {
    struct TCase {
        const char* What;
        TByteVector Payload; // material header and data
    };
    // Builds a payload whose count can promise more entries than there are bytes for. Entries sets
    // how many real entries are written.
    const auto Counted = [](uint8_t Type, int32_t Count, int Entries) {
        TMaterialChunk C = Chunk(Type, {});
        for (int I = 0; I < Entries; ++I)
            C.Entries.push_back(Entry("M" + std::to_string(I)));
        C.MaterialCount = Count;
        return C.Payload();
    };
    // One type 1 entry whose name "name" is stored with Length; the name
    // is the last thing in the file.
    const auto Named = [](int32_t Length) {
        // The header is 12 zero bytes, then type 1, count 1, and the name with its stored length
        // replaced. With Length 5, the name needs one byte more than the four bytes that follow.
        TBytes B;
        B.Raw(TByteVector(12, 0)).U8(1).I32(1).Str("name", Length);
        return B.Data;
    };
    TByteVector Truncated = Chunk(3, {Entry("A"), Entry("B")}).Payload();
    // Dropping the last byte cuts short entry B's properties record.
    Truncated.pop_back();
    // The last case holds 12 header bytes, type 1, and only three of the four count bytes.
    const TCase Cases[] = {
        {"negative count", Counted(1, -1, 0)},
        {"INT32_MIN count", Counted(2, INT32_MIN, 0)},
        {"INT32_MAX count, type 1", Counted(1, INT32_MAX, 1)},
        {"INT32_MAX count, type 3", Counted(3, INT32_MAX, 1)},
        // Bytes for one type 2 entry, not for two.
        {"one entry too many, type 2", Counted(2, 2, 1)},
        {"name longer than the file", Named(INT32_MAX)},
        {"name one byte longer than the file", Named(5)},
        {"record cut short", Truncated},
        {"count cut short", TByteVector{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
    };
    for (const TCase& Case : Cases) {
        Library.Materials.Clear();
        TChunk C{"MAL1", 0, Case.Payload, std::nullopt};
        allocation_probe::Reset();
        // Each case must fail before any buffer near its claimed size is requested; the probe
        // keeps the largest request since Reset, bounded here at 65536 bytes.
        EXPECT_EQ(Load({C}), kLoadFailure) << Case.What;
        EXPECT_LT(allocation_probe::LargestRequest(), size_t{1} << 16) << Case.What;
        // Entries are applied only once all are read.
        EXPECT_EQ(Library.Materials.Count(), 0) << Case.What;
    }
    // A negative length is an empty string, not a failure.
    TBytes Negative;
    // The second Str is the entry's spec. Both lengths read as empty strings, so the single entry
    // creates one material with an empty name.
    Negative.Raw(TByteVector(12, 0)).U8(1).I32(1).Str("", -5).Str("", INT32_MIN);
    ASSERT_EQ(Load({TChunk{"MAL1", 0, Negative.Data, std::nullopt}}), std::nullopt);
    ASSERT_EQ(Library.Materials.Count(), 1);
    EXPECT_EQ(Library.Materials.Items(0).Name, "");
}
