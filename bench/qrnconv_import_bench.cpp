// SPDX-License-Identifier: MIT
// Import speed of qrnconv on a model of a million triangles (a 1000 x 500
// quad height field with normals and texture coordinates), as OBJ text and
// as binary glTF. Prints, per format and as the best of a few runs, the
// time the import library takes to read the file and the time of our side:
// building the qrn chunks, laying out the file bytes, and writing the file.
//
//   qrnconv_import_bench [--triangles N] [--runs R] [--keep DIR]

#include "tools/qrnconv/Import.h"
#include "tools/qrnconv/OutputFile.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a height field in memory, writes it through the import library's exporter as OBJ text and
// as binary glTF, then times reading each file back and turning it into a qrn file. HeightField
// makes the scene once; main exports it per format and hands each path to Measure. Each run goes
// through four stages in a fixed order: the reader's scene feeds BuildQrnFile, whose result is
// laid out into bytes and then written whole. The requested triangle count is rounded down to
// whole rows of kColumns quads.
constexpr int kColumns = 1000; // quads per row

// A closed formula, so the normal code can sample it one step outside the grid at the borders.
float Height(int X, int Y) {
    return 0.25f * std::sin(0.05f * static_cast<float>(X)) * std::cos(0.07f * static_cast<float>(Y));
}

// The height field as an aiScene of one mesh (Rows x kColumns quads).
aiScene* HeightField(int Rows) {
    auto* Scene = new aiScene();
    Scene->mRootNode = new aiNode("Field");
    Scene->mRootNode->mNumMeshes = 1;
    Scene->mRootNode->mMeshes = new unsigned[1]{0};
    Scene->mNumMaterials = 1;
    Scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };
    auto* M = new aiMesh();
    Scene->mNumMeshes = 1;
    Scene->mMeshes = new aiMesh* [1] { M };
    // Vertex counts are one more than quad counts per side: 500 rows give 1001 x 501 = 501,501
    // vertices.
    const unsigned W = kColumns + 1, H = static_cast<unsigned>(Rows) + 1;
    M->mName = "Field";
    M->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    M->mNumVertices = W * H;
    M->mVertices = new aiVector3D[W * H];
    M->mNormals = new aiVector3D[W * H];
    M->mTextureCoords[0] = new aiVector3D[W * H];
    M->mNumUVComponents[0] = 2;
    for (unsigned Y = 0; Y < H; ++Y)
        for (unsigned X = 0; X < W; ++X) {
            const unsigned I = Y * W + X;
            const int XI = static_cast<int>(X), YI = static_cast<int>(Y);
            M->mVertices[I] =
                aiVector3D(0.1f * static_cast<float>(X), 0.1f * static_cast<float>(Y), Height(XI, YI));
            // Central differences: the surface normal is (-dh/dx, -dh/dy, 1). Each difference
            // spans two steps of 0.1, so scaling the whole vector by 0.2 leaves 0.2 as the z part.
            aiVector3D N(Height(XI - 1, YI) - Height(XI + 1, YI), Height(XI, YI - 1) - Height(XI, YI + 1),
                         0.2f);
            M->mNormals[I] = N.Normalize();
            // Texture coordinates run from 0 to 1 across the whole field in both directions.
            M->mTextureCoords[0][I] =
                aiVector3D(static_cast<float>(X) / kColumns, static_cast<float>(Y) / Rows, 0);
        }
    // Two triangles per quad: 1000 x 500 quads give 1,000,000 triangles.
    M->mNumFaces = 2 * kColumns * static_cast<unsigned>(Rows);
    M->mFaces = new aiFace[M->mNumFaces];
    unsigned F = 0;
    for (unsigned Y = 0; Y + 1 < H; ++Y)
        for (unsigned X = 0; X + 1 < W; ++X) {
            // A is a quad's corner, B its neighbour along the row, C and D the same two corners
            // one row further on.
            const unsigned A = Y * W + X, B = A + 1, C = A + W, D = C + 1;
            // Both triangles share the diagonal A-D and run in the same turning order, so the
            // field faces one way.
            for (const auto& T : {std::array<unsigned, 3>{A, B, D}, std::array<unsigned, 3>{A, D, C}}) {
                M->mFaces[F].mNumIndices = 3;
                M->mFaces[F].mIndices = new unsigned[3]{T[0], T[1], T[2]};
                ++F;
            }
        }
    return Scene;
}

double Seconds(Clock::time_point From) {
    return std::chrono::duration<double>(Clock::now() - From).count();
}

struct TTimes {
    // Each time starts huge so that the first run's value replaces it under std::min.
    double Read = 1e30, Build = 1e30, Layout = 1e30, Write = 1e30;
    int64_t Triangles = 0;
    uint64_t Bytes = 0;
};

// Keeps each stage's fastest time on its own, so the four minima may come from different runs.
// Triangles and Bytes are taken from the last run.
TTimes Measure(const fs::path& Model, const fs::path& Out, int Runs) {
    TTimes Best;
    for (int R = 0; R < Runs; ++R) {
        qrnconv::TImportOptions Options;
        Options.Up = qrnconv::TUpAxis::Z;
        qrnconv::TModelReader Reader;
        auto T0 = Clock::now();
        const aiScene& Scene = Reader.Read(Model, Options);
        Best.Read = std::min(Best.Read, Seconds(T0));
        T0 = Clock::now();
        const qrnconv::TImportResult Result = qrnconv::BuildQrnFile(Scene, Model, Out, Options);
        Best.Build = std::min(Best.Build, Seconds(T0));
        T0 = Clock::now();
        const std::vector<uint8_t> Bytes = Result.File.Build();
        Best.Layout = std::min(Best.Layout, Seconds(T0));
        T0 = Clock::now();
        qrnconv::WriteFileWhole(Out, Bytes);
        Best.Write = std::min(Best.Write, Seconds(T0));
        Best.Triangles = Result.Summary.Triangles;
        Best.Bytes = Bytes.size();
    }
    return Best;
}

} // namespace

int main(int Argc, char** Argv) {
    int64_t Triangles = 1000000;
    int Runs = 3;
    std::string Keep;
    // Options are read in pairs. An unknown option is skipped with its value, and a lone final
    // argument is ignored.
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string A = Argv[I];
        if (A == "--triangles")
            Triangles = std::atoll(Argv[I + 1]);
        else if (A == "--runs")
            Runs = std::max(1, std::atoi(Argv[I + 1]));
        else if (A == "--keep")
            Keep = Argv[I + 1];
    }
    // Rows are Triangles / 2000, with at least one: 1,000,000 gives 500, while 1,500 gives 0,
    // raised to 1. The heading prints the count actually built.
    const int Rows = static_cast<int>(std::max<int64_t>(1, Triangles / (2 * kColumns)));
    const fs::path Folder = Keep.empty()
                                ? fs::temp_directory_path() / ("qrnconv_bench_" + std::to_string(::getpid()))
                                : fs::path(Keep);
    fs::create_directories(Folder);

    std::unique_ptr<aiScene> Scene(HeightField(Rows));
    Assimp::Exporter Exporter;
    // "objnomtl" is OBJ without a material file, and "glb2" is binary glTF 2.
    const struct {
        const char* Name;
        const char* Format;
    } Models[] = {{"field.obj", "objnomtl"}, {"field.glb", "glb2"}};
    std::printf("qrnconv import, %lld triangles, best of %d runs (seconds)\n",
                static_cast<long long>(2LL * kColumns * Rows), Runs);
    std::printf("%-10s %12s %10s | %10s %10s %10s %10s | %8s\n", "model", "model bytes", "library", "build",
                "layout", "write", "ours", "ours/lib");
    for (const auto& M : Models) {
        const fs::path Model = Folder / M.Name;
        if (Exporter.Export(Scene.get(), M.Format, Model.string()) != aiReturn_SUCCESS) {
            std::fprintf(stderr, "cannot write %s: %s\n", Model.c_str(), Exporter.GetErrorString());
            return 1;
        }
        // Both formats write to the same field.qrn, so the second run overwrites the first.
        const TTimes T = Measure(Model, Folder / "field.qrn", Runs);
        // "ours" adds the best build, layout and write times, and the last column sets that sum
        // against the library's read time.
        const double Ours = T.Build + T.Layout + T.Write;
        std::printf("%-10s %12llu %10.3f | %10.3f %10.3f %10.3f %10.3f | %8.2f\n", M.Name,
                    static_cast<unsigned long long>(fs::file_size(Model)), T.Read, T.Build, T.Layout, T.Write,
                    Ours, Ours / T.Read);
        std::printf("%-10s qrn file: %llu bytes, %lld triangles\n", "",
                    static_cast<unsigned long long>(T.Bytes), static_cast<long long>(T.Triangles));
    }
    // Only a temporary folder is removed; a --keep folder keeps both models and the qrn file.
    if (Keep.empty()) fs::remove_all(Folder);
    return 0;
}
