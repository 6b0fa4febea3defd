// SPDX-License-Identifier: MIT
// Texture images on their way through qrnconv: an image gone from beside a
// scene is reported by the export and by qrninfo rather than dropped in
// silence.
#include "ConvTestSupport.h"

#include "tools/qrninfo/QrnInfo.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace convtest;

namespace {

// A textured quad as an OBJ whose material file names Image.
void WriteTexturedQuad(const fs::path& Folder, const std::string& Image) {
    WriteText(Folder / "q.obj", "mtllib q.mtl\nusemtl Skin\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
    WriteText(Folder / "q.mtl", "newmtl Skin\nKd 1 1 1\nmap_Kd " + Image + "\n");
}

} // namespace

// A scene whose image file was removed after the import: every export still
// succeeds, warns that the material goes without its texture, and the glTF
// outputs pass the validator; qrninfo names the material too.
TEST(QrnConvTexture, MissingImageIsReportedByExportAndQrnInfo) {
    TScratch S;
    WriteTexturedQuad(S.Path(), "skin.bmp");
    WriteText(S / "skin.bmp", BmpImage());
    ASSERT_EQ(Conv({(S / "q.obj").string(), (S / "q.qrn").string()}).ExitCode, 0);
    fs::remove(S / "skin.bmp");
    for (const char* Out : {"out.glb", "out.gltf", "out.obj"}) {
        SCOPED_TRACE(Out);
        const TRun Run = Conv({(S / "q.qrn").string(), (S / Out).string()});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_NE(Run.Error.find("warning: material \"Skin\" is written without its texture"),
                  std::string::npos)
            << Run.Error;
        if (std::string(Out) != "out.obj")
            if (const TValidation V = ValidateGltf(S / Out); V.Available) {
                EXPECT_TRUE(V.Valid) << V.Report;
            }
    }
    const TCurrentDir Here(S.Path());
    std::ostringstream Text, Err;
    EXPECT_EQ(qrninfo::RunQrnInfo({"q.qrn"}, Text, Err), 0);
    EXPECT_NE(
        Err.str().find("warning: material \"Skin\" has its texture enabled but its image file was not found"),
        std::string::npos)
        << Err.str();
    EXPECT_NE(Text.str().find("\"Skin\", diffuse"), std::string::npos);
    EXPECT_NE(Text.str().find("image not found"), std::string::npos) << Text.str();

    // With the image in place neither says a word about it.
    WriteText(S / "skin.bmp", BmpImage());
    const TRun Run = Conv({(S / "q.qrn").string(), (S / "again.glb").string()});
    ASSERT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Error.find("without its texture"), std::string::npos) << Run.Error;
    std::ostringstream Text2, Err2;
    EXPECT_EQ(qrninfo::RunQrnInfo({"q.qrn"}, Text2, Err2), 0);
    EXPECT_EQ(Err2.str(), "");
}

// A .gltf whose name holds spaces and brackets names its .bin and images
// with URIs that need no escapes, so the import library reads it back with
// its image; and an image URI that a glTF file does escape is decoded.
TEST(QrnConvTexture, GltfNamesWithSpacesAndBracketsReadBack) {
    TScratch S;
    WriteTexturedQuad(S.Path(), "skin.bmp");
    WriteText(S / "skin.bmp", BmpImage());
    ASSERT_EQ(Conv({(S / "q.obj").string(), (S / "q.qrn").string()}).ExitCode, 0);
    for (const char* Out : {"my model (1).gltf", "a(b) c.glb"}) {
        SCOPED_TRACE(Out);
        const TRun Export = Conv({(S / "q.qrn").string(), (S / Out).string()});
        ASSERT_EQ(Export.ExitCode, 0) << Export.Error;
        if (const TValidation V = ValidateGltf(S / Out); V.Available) {
            EXPECT_TRUE(V.Valid) << V.Report;
        }
        const TRun Back = Conv({(S / Out).string(), (S / "back.qrn").string(), "--json"});
        ASSERT_EQ(Back.ExitCode, 0) << Back.Error;
        EXPECT_EQ(Back.Error, "");
        const TCurrentDir Here(S.Path());
        const qrninfo::TJson R = Report("back.qrn");
        ASSERT_EQ(R["materials"].size(), 1u);
        EXPECT_FALSE(R["materials"][0]["textureImage"].is_null());
        ASSERT_EQ(R["meshObjects"].size(), 1u);
        EXPECT_EQ(R["meshObjects"][0]["faceGroups"][0]["vertexIndices"].size(), 6u);
    }
    EXPECT_TRUE(fs::exists(S / "my_model__1_.bin"));

    TGltfModel M;
    M.Meshes = {CubeMesh("Box", {1, 1, 1}, {0, 0, 0}, 0)};
    M.Nodes = {{"Box", 0}};
    M.Materials = {{"Skin", {1, 1, 1, 1}, "my%20skin%28old%29.bmp", {}}};
    WriteGltf(S / "escaped.gltf", M);
    WriteText(S / "my skin(old).bmp", BmpImage());
    const TRun Run = Conv({(S / "escaped.gltf").string(), (S / "escaped.qrn").string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_EQ(Run.Error, "");
    const TCurrentDir Here(S.Path());
    EXPECT_FALSE(Report("escaped.qrn")["materials"][0]["textureImage"].is_null());
}

// A texture the model projects (spherical, cylindrical, planar: LightWave's
// mapping modes) gets texture coordinates made for it; one on faces without
// any coordinates is left out with a warning. Every export passes the
// validator.
TEST(QrnConvTexture, ProjectedTexturesGetCoordinatesOrAreLeftOut) {
    TScratch S;
    WriteText(S / "q.obj", "mtllib q.mtl\nusemtl Skin\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
    WriteText(S / "q.mtl", "newmtl Skin\nKd 1 1 1\nmap_Kd skin.bmp\n");
    WriteText(S / "skin.bmp", BmpImage());
    const TRun Import = Conv({(S / "q.obj").string(), (S / "q.qrn").string()});
    ASSERT_EQ(Import.ExitCode, 0) << Import.Error;
    EXPECT_NE(
        Import.Error.find("the texture \"skin.bmp\" of material \"Skin\" is left out: faces that use it "
                          "have no texture coordinates"),
        std::string::npos)
        << Import.Error;
    ASSERT_EQ(Conv({(S / "q.qrn").string(), (S / "q.glb").string()}).ExitCode, 0);
    if (const TValidation V = ValidateGltf(S / "q.glb"); V.Available) {
        EXPECT_TRUE(V.Valid) << V.Report;
    }

    const fs::path Modes = "/usr/share/assimp/models/LWO/LWO2/MappingModes";
    if (!fs::exists(Modes)) GTEST_SKIP() << "assimp-testmodels is not installed";
    for (const char* Model :
         {"earth_cylindrical_x.lwo", "earth_planar_y.lwo", "earth_spherical_z_wrap_22.lwo"}) {
        SCOPED_TRACE(Model);
        const TRun Run = Conv({(Modes / Model).string(), (S / "earth.qrn").string(), "--force"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(Run.Error, "");
        const TCurrentDir Here(S.Path());
        const qrninfo::TJson R = Report("earth.qrn");
        ASSERT_EQ(R["materials"].size(), 1u);
        EXPECT_FALSE(R["materials"][0]["textureImage"].is_null());
        for (const qrninfo::TJson& Mesh : R["meshObjects"])
            EXPECT_EQ(Mesh["texCoords"].size(), Mesh["vertices"].size());
        ASSERT_EQ(Conv({"earth.qrn", "earth.glb", "--force"}).ExitCode, 0);
        if (const TValidation V = ValidateGltf(S / "earth.glb"); V.Available) {
            EXPECT_TRUE(V.Valid) << V.Report;
        }
    }
}

// Pixels the import library decoded from a model itself (the skins of Quake
// and 3D GameStudio MDL files) are written beside the scene as PNG images.
TEST(QrnConvTexture, EmbeddedPixelsBecomePngImages) {
    const fs::path Models = "/usr/share/assimp/models/MDL";
    if (!fs::exists(Models)) GTEST_SKIP() << "assimp-testmodels is not installed";
    TScratch S;
    for (const char* Model : {"MDL (HL1)/man.mdl", "MDL5 (3DGS A5)/minigun_mdl5.mdl"}) {
        SCOPED_TRACE(Model);
        fs::remove(S / "m_texture0.png");
        const TRun Run = Conv({(Models / Model).string(), (S / "m.qrn").string(), "--force"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(Run.Error.find("left out"), std::string::npos) << Run.Error;
        ASSERT_TRUE(fs::exists(S / "m_texture0.png"));
        EXPECT_EQ(ReadText(S / "m_texture0.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        const TCurrentDir Here(S.Path());
        const qrninfo::TJson R = Report("m.qrn");
        bool Shown = false;
        for (const qrninfo::TJson& M : R["materials"])
            Shown = Shown || !M["textureImage"].is_null();
        EXPECT_TRUE(Shown);
        ASSERT_EQ(Conv({"m.qrn", "m.glb", "--force"}).ExitCode, 0);
        if (const TValidation V = ValidateGltf(S / "m.glb"); V.Available) {
            EXPECT_TRUE(V.Valid) << V.Report;
        }
    }
}
