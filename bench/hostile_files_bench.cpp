// SPDX-License-Identifier: MIT
// Small hostile files that used to cost minutes or gigabytes, each measured
// at two sizes: the wall time and the peak resident memory of the work they
// ask for, each run in a fresh process (bench/ChildRun.h) limited to 4 GiB of
// address space, so a blow-up ends as "out of memory" instead of taking the
// machine. The classes are numbered as in the hostile-files notes
// (docs/fuzzing.md); many boxes at one point is crowd_bench's.
//
// 1. a progressive JPEG texture of thousands of empty scans (decoded as the
//    material reader decodes a texture);
// 2. a file half one large mesh and half bodies that link it (the programs'
//    start-up, load and world, without an engine);
// 4. many bones and many small skinned meshes (load into an actor, whose
//    skin is prepared, and one frame change);
// 5. one skinned mesh of one-byte bone indices (qrninfo --actor --json, and
//    the report qrnview keeps), and a skeleton of many bones (peak memory
//    against the file's size);
// 8. qrnconv export of a pile of boxes sharing mesh names, of many mesh
//    objects of one name, and of many materials each with its own image.
//
// Prints its figures; no pass or fail. `--keep` leaves the files it made in
// its folder under the system's temporary folder, and names it.

#include "app/NoEngineBackEnd.h"
#include "app/Simulation.h"
#include "bench/ChildRun.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/TextureImage.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnconv/QrnConv.h"
#include "tools/qrninfo/JsonReport.h"
#include "tools/qrninfo/QrnInfo.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace {

using namespace qrnwriter;

using bench::kDone;
using bench::kOther;
using bench::kRefused;
using bench::TCaseResult;

void Print(const char* What, size_t FileBytes, const TCaseResult& R, double BaselineMB) {
    std::printf("  %-44s file %7.0f KiB: %7.2f s (cpu %7.2f s), peak %7.1f MB (%5.1f x file above an empty "
                "run), %s\n",
                What, static_cast<double>(FileBytes) / 1024.0, R.Seconds, R.CpuSeconds, R.PeakMB,
                (R.PeakMB - BaselineMB) * 1048576.0 / static_cast<double>(FileBytes),
                bench::StatusText(R.Status));
}

// ------------------------------------------------------------- the files

// A grey 4096 x 4096 progressive JPEG: a DC scan and then empty AC scans
// until the file is Bytes long; each scan makes the decoder visit every block.
TByteVector ProgressiveJpeg(size_t Bytes) {
    TBytes B;
    const auto Marker = [&B](uint8_t Code, uint16_t Length) {
        B.U8(0xFF).U8(Code).U8(static_cast<uint8_t>(Length >> 8)).U8(static_cast<uint8_t>(Length & 0xFF));
    };
    B.U8(0xFF).U8(0xD8);
    Marker(0xDB, 67);
    B.U8(0).Raw(TByteVector(64, 1));
    Marker(0xC2, 11);
    B.U8(8).U8(0x10).U8(0x00).U8(0x10).U8(0x00).U8(1).U8(1).U8(0x11).U8(0);
    Marker(0xC4, 2 + 2 * 18);
    for (uint8_t Class : {0x00, 0x10})
        B.U8(Class).U8(1).Raw(TByteVector(15, 0)).U8(0);
    for (int S = 0; B.Data.size() + 12 <= Bytes; ++S) {
        Marker(0xDA, 8);
        B.U8(1).U8(1).U8(0x00).U8(S == 0 ? 0 : 1).U8(S == 0 ? 0 : 63).U8(0);
    }
    B.U8(0xFF).U8(0xD9);
    return B.Data;
}

// Half the bytes one mesh of triangles, half bodies whose box links it.
TByteVector SharedMeshScene(size_t Bytes) {
    TMeshGroupRecord M;
    M.MeshName = "big";
    TFaceGroupRecord G;
    const size_t Vertices = Bytes / 2 / 16 / 3 * 3;
    for (size_t I = 0; I < Vertices; ++I) {
        M.Vertices.push_back({static_cast<float>(I % 100), static_cast<float>(I / 100 % 100), 0.01f * I});
        G.VertexIndices.push_back(static_cast<int64_t>(I));
    }
    M.FaceGroups = {G};
    TPhysicsChunk P;
    constexpr size_t kBytesPerBody = 100; // a body and its box with one link, about
    for (size_t I = 0; I < Bytes / 2 / kBytesPerBody; ++I) {
        TBodyRecord Body;
        Body.Position = {static_cast<float>(I % 100), static_cast<float>(I / 100), 1};
        P.Bodies.push_back(Body);
        TGeomRecord Geom;
        Geom.BodyIndex = static_cast<int32_t>(I);
        P.AddGeom(Geom, {0});
    }
    TQrnFile File;
    File.Chunks = {MeshChunk({M}), P.Chunk()};
    return File.Build();
}

// Bones in a flat list, and as many one-vertex skinned meshes, in about Bytes
// bytes with two frames.
TByteVector BonesAndSkinnedMeshes(size_t Bytes) {
    const size_t Bones = Bytes / 2 / (8 + 2 * 24), Meshes = Bytes / 2 / 48;
    TSkeletonChunk S;
    for (size_t B = 0; B < Bones; ++B)
        S.Bones.push_back({static_cast<int16_t>(B % 32768), -1, ""});
    std::vector<TMeshGroupRecord> Groups;
    for (size_t I = 0; I < Meshes; ++I) {
        TMeshGroupRecord M;
        M.BoneCount = static_cast<int32_t>(Bones);
        M.Vertices = {{1, 0, 0}};
        M.BoneIndices = {static_cast<int64_t>(I % Bones)};
        Groups.push_back(M);
    }
    TAnimationRecord A;
    A.Name = "a";
    A.FrameCount = 2;
    A.Keys.resize(2 * Bones);
    for (size_t K = Bones; K < A.Keys.size(); ++K)
        A.Keys[K].Rotation = {0.5f, 0, 0};
    TQrnFile File;
    File.Chunks = {S.Chunk(), MeshChunk(Groups), AnimationChunk({A})};
    return File.Build();
}

// One skinned mesh whose bone-index block of one byte an index fills the file.
TByteVector ManyBoneIndices(size_t Bytes) {
    TSkeletonChunk S;
    S.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
    TMeshGroupRecord M;
    M.BoneCount = 2;
    M.Vertices = {{0, 0, 0}};
    M.BoneIndices.assign(Bytes, 1);
    TQrnFile File;
    File.Chunks = {S.Chunk(), MeshChunk({M})};
    return File.Build();
}

// A skeleton of bones with empty names, in a flat list.
TByteVector ManyBones(size_t Bytes) {
    TSkeletonChunk S;
    for (size_t B = 0; B < Bytes / 8; ++B)
        S.Bones.push_back({static_cast<int16_t>(B % 32768), -1, ""});
    TQrnFile File;
    File.Chunks = {S.Chunk()};
    return File.Build();
}

// Count mesh objects all named "box", side by side, without bodies: written
// as stored, one node and one mesh each.
TByteVector SameNamedMeshes(int Count) {
    std::vector<TMeshGroupRecord> Groups;
    for (int I = 0; I < Count; ++I) {
        TMeshGroupRecord M = demoscene::BoxMesh("box", {1, 1, 1}, "");
        for (TVec3& V : M.Vertices)
            V[0] += 2.0f * static_cast<float>(I);
        Groups.push_back(std::move(M));
    }
    TQrnFile File;
    File.Chunks = {MeshChunk(Groups)};
    return File.Build();
}

// Count materials, each textured by an image file of its own ("imageN.png",
// written into Dir), and a box per material.
TByteVector ManyImages(int Count, const std::filesystem::path& Dir) {
    const std::vector<uint8_t> Png = demoscene::CrateTexturePng(16);
    TMaterialChunk Materials;
    std::vector<TMeshGroupRecord> Groups;
    for (int I = 0; I < Count; ++I) {
        const std::string Image = "image" + std::to_string(I) + ".png";
        WriteFile((Dir / Image).string(), Png);
        TMaterialEntry E;
        E.MaterialName = "m" + std::to_string(I);
        E.TextureSpec = Image;
        E.Props.TextureEnabled = 1;
        Materials.Entries.push_back(E);
        TMeshGroupRecord M = demoscene::BoxMesh("box" + std::to_string(I), {1, 1, 1}, E.MaterialName);
        for (TVec3& V : M.Vertices)
            V[0] += 2.0f * static_cast<float>(I);
        Groups.push_back(std::move(M));
    }
    TQrnFile File;
    File.Chunks = {Materials.Chunk(), MeshChunk(Groups)};
    return File.Build();
}

struct TNullBuffer : std::streambuf {
    int overflow(int C) override { return C; }
    std::streamsize xsputn(const char*, std::streamsize N) override { return N; }
};

int LoadActor(const std::string& Path, bool ChangeFrame) {
    tumbler::TGLActor Actor;
    const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(Path, Actor, true);
    if (!Outcome.Ok()) return kRefused;
    if (ChangeFrame) Actor.SetCurrentFrame(1);
    return kDone;
}

// The cases a fresh process runs; each takes the file's path first.
bench::TCases Cases() {
    using TArgs = std::vector<std::string>;
    return {
        {"empty", [](const TArgs&) { return int{kDone}; }},
        {"decode",
         [](const TArgs& A) {
             try {
                 tumbler::LoadRGBAImage(A.at(0));
                 return int{kDone};
             } catch (const tumbler::EInvalidGraphic&) {
                 return int{kRefused};
             }
         }},
        {"start-up",
         [](const TArgs& A) {
             GLFileQRN::Initialization();
             tumbler::TGLFreeForm Form;
             tumbler::TGLDummyCube Copies;
             Unit1::TNoEngineBackEnd BackEnd;
             Unit1::StartUp(Form, Copies, BackEnd, A.at(0), {});
             return int{kDone};
         }},
        {"load",
         [](const TArgs& A) {
             GLFileQRN::Initialization();
             return LoadActor(A.at(0), false);
         }},
        {"load-and-frame",
         [](const TArgs& A) {
             GLFileQRN::Initialization();
             return LoadActor(A.at(0), true);
         }},
        {"qrninfo-json",
         [](const TArgs& A) {
             GLFileQRN::Initialization();
             TNullBuffer Sink;
             std::ostream Out(&Sink);
             std::ostringstream Err;
             return qrninfo::RunQrnInfo({"--actor", "--json", A.at(0)}, Out, Err) == 0 ? int{kDone}
                                                                                       : int{kRefused};
         }},
        {"qrnview-report",
         [](const TArgs& A) {
             GLFileQRN::Initialization();
             tumbler::TGLActor Actor;
             const qrninfo::TLoadOutcome Outcome = qrninfo::LoadForReport(A.at(0), Actor, true);
             const qrninfo::TJson Report = qrninfo::BuildJsonReport(Outcome, Actor, 64);
             return Report.empty() ? int{kOther} : int{kDone};
         }},
        {"qrnconv",
         [](const TArgs& A) {
             TNullBuffer Sink;
             std::ostream Out(&Sink);
             std::ostringstream Err;
             const int Status = qrnconv::RunQrnConv(A, Out, Err, false);
             if (Status != 0) std::fprintf(stderr, "qrnconv: %s", Err.str().c_str());
             return Status == 0 ? int{kDone} : int{kRefused};
         }},
    };
}

} // namespace

int main(int argc, char** argv) {
    bench::RunCaseIfAsked(argc, argv, Cases());
    const bool Keep = argc > 1 && std::string(argv[1]) == "--keep";
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("hostile_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const auto Write = [&](const std::string& Name, const TByteVector& Bytes) {
        const std::string Path = (Dir / Name).string();
        WriteFile(Path, Bytes);
        return Path;
    };
    const double Baseline = bench::RunCase("empty").PeakMB;
    std::printf(
        "An empty run's peak: %.1f MB. Each run in a fresh process under a 4 GiB address-space limit;\n"
        "times are the work's own, without the start of the process.\n",
        Baseline);

    std::printf("\n1. Progressive JPEG of empty scans, 4096 x 4096 (the texture decoder)\n");
    for (size_t KiB : {40, 160}) {
        const TByteVector Bytes = ProgressiveJpeg(KiB << 10);
        Print("decode", Bytes.size(), bench::RunCase("decode", {Write("scans.jpg", Bytes)}), Baseline);
    }

    std::printf("\n2. One mesh linked by every body (start-up: load, visual copies, world)\n");
    for (size_t KiB : {256, 1024}) {
        const TByteVector Bytes = SharedMeshScene(KiB << 10);
        Print("start-up", Bytes.size(), bench::RunCase("start-up", {Write("shared.qrn", Bytes)}), Baseline);
    }

    std::printf(
        "\n4. Many bones and many one-vertex skinned meshes (load into an actor, one frame change)\n");
    for (size_t KiB : {1024, 4096}) {
        const TByteVector Bytes = BonesAndSkinnedMeshes(KiB << 10);
        const std::string Path = Write("bones_meshes.qrn", Bytes);
        Print("load and prepare", Bytes.size(), bench::RunCase("load", {Path}), Baseline);
        Print("load, prepare and change frame", Bytes.size(), bench::RunCase("load-and-frame", {Path}),
              Baseline);
    }

    std::printf("\n5. Reports of one skinned mesh of one-byte bone indices, and a skeleton of many bones\n");
    for (size_t KiB : {1024, 4096}) {
        const TByteVector Bytes = ManyBoneIndices(KiB << 10);
        const std::string Path = Write("bone_indices.qrn", Bytes);
        Print("load only (the loader's share)", Bytes.size(), bench::RunCase("load", {Path}), Baseline);
        Print("qrninfo --actor --json", Bytes.size(), bench::RunCase("qrninfo-json", {Path}), Baseline);
        Print("qrnview's report (load and report)", Bytes.size(), bench::RunCase("qrnview-report", {Path}),
              Baseline);
    }
    for (size_t KiB : {1024, 4096}) {
        const TByteVector Bytes = ManyBones(KiB << 10);
        Print("skeleton of 8-byte bone records, load", Bytes.size(),
              bench::RunCase("load", {Write("bones.qrn", Bytes)}), Baseline);
    }

    std::printf("\n8. qrnconv export (the whole command: load, start-up where there are bodies, write)\n");
    for (int Count : {1000, 4000}) {
        const std::string In = (Dir / ("pile" + std::to_string(Count) + ".qrn")).string();
        demoscene::WritePileScene(In, Count);
        const std::string What = "pile of " + std::to_string(Count) + " boxes to .glb";
        Print(What.c_str(), std::filesystem::file_size(In),
              bench::RunCase("qrnconv", {In, (Dir / ("pile" + std::to_string(Count) + ".glb")).string()}),
              Baseline);
    }
    for (int Count : {2000, 8000}) {
        const std::string In = Write("same" + std::to_string(Count) + ".qrn", SameNamedMeshes(Count));
        for (const char* Ext : {".glb", ".obj"}) {
            const std::string What = std::to_string(Count) + " meshes named \"box\" to " + Ext;
            Print(What.c_str(), std::filesystem::file_size(In),
                  bench::RunCase("qrnconv", {In, (Dir / ("same" + std::to_string(Count) + Ext)).string()}),
                  Baseline);
        }
    }
    for (int Count : {250, 1000}) {
        const std::filesystem::path Folder = Dir / ("images" + std::to_string(Count));
        std::filesystem::create_directories(Folder);
        const std::string In = (Folder / "scene.qrn").string();
        WriteFile(In, ManyImages(Count, Folder));
        for (const char* Ext : {".glb", ".gltf"}) {
            const std::string What = std::to_string(Count) + " materials, one image each, to " + Ext;
            Print(What.c_str(), std::filesystem::file_size(In),
                  bench::RunCase("qrnconv", {In, (Folder / (std::string("out") + Ext)).string()}), Baseline);
        }
    }
    if (Keep)
        std::printf("\nThe files are in %s\n", Dir.c_str());
    else
        std::filesystem::remove_all(Dir);
    return 0;
}
