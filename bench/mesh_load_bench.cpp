// SPDX-License-Identifier: MIT
// Load speed of the mesh reader: a generated height-field mesh of growing
// triangle count, loaded through the container from memory, once with stored
// normals and once without, so that the flat normal pass finds or appends a
// distinct normal for nearly every triangle. Reports bytes/s and triangles/s;
// the time per triangle must stay flat as the count grows.
//
// Before those, a table of vertex-heavy files (meshes of a million vertices
// with stored normals and 32-bit indices, 1 to 8 million vertices in all),
// each loaded from a file by name through the format registry as the programs
// do, once per fresh child process so that every load pays for its fresh
// memory as a program's single load does. Beside each load stands a plain
// read of the same file (read(2) into one reused 1 MiB buffer, as cp does);
// the peak is the growth of the resident set during the load, against the
// bytes the loaded lists hold. `--skip_large` leaves the table out.

#include "loader/GLFileQRN.h"
#include "loader/MeshNormals.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace qrnwriter;

constexpr int kColumns = 250; // quads per row of the height field

// Pseudo-random height in [0, 1) for grid point (X, Y), the same every run.
float Height(uint32_t X, uint32_t Y) {
    uint32_t H = X * 0x9E3779B1u ^ (Y + 0x7F4A7C15u) * 0x85EBCA77u;
    H ^= H >> 15;
    H *= 0xC2B2AE3Du;
    H ^= H >> 13;
    return static_cast<float>(H >> 8) / 16777216.0f;
}

// A one-file, one-mesh scene of Triangles triangles (a multiple of
// 2 x kColumns): kColumns x Rows quads of two triangles over a rough height
// field, texture coordinates per vertex, and per-vertex normals when asked.
TByteVector HeightField(int64_t Triangles, bool StoredNormals) {
    const int Rows = static_cast<int>(Triangles / (2 * kColumns));
    TMeshGroupRecord R;
    R.MeshName = "field";
    TFaceGroupRecord G;
    G.MaterialName = "ground";
    for (int Y = 0; Y <= Rows; ++Y)
        for (int X = 0; X <= kColumns; ++X) {
            R.Vertices.push_back({static_cast<float>(X), static_cast<float>(Y), Height(X, Y)});
            R.TexCoords.push_back({static_cast<float>(X) / kColumns, static_cast<float>(Y) / Rows});
            if (StoredNormals) R.Normals.push_back({0.0f, 0.0f, 1.0f});
        }
    auto Corner = [](int X, int Y) { return static_cast<int64_t>(Y) * (kColumns + 1) + X; };
    for (int Y = 0; Y < Rows; ++Y)
        for (int X = 0; X < kColumns; ++X) {
            for (int64_t V : {Corner(X, Y), Corner(X + 1, Y), Corner(X + 1, Y + 1), Corner(X, Y),
                              Corner(X + 1, Y + 1), Corner(X, Y + 1)})
                G.VertexIndices.push_back(V);
        }
    if (StoredNormals) G.NormalIndices = G.VertexIndices;
    G.TexCoordIndices = G.VertexIndices;
    R.FaceGroups.push_back(std::move(G));
    TQrnFile File;
    File.Chunks.push_back(MeshChunk({R}));
    return File.Build();
}

const TByteVector& CachedHeightField(int64_t Triangles, bool StoredNormals) {
    static std::map<std::pair<int64_t, bool>, TByteVector> Cache;
    auto [It, New] = Cache.try_emplace({Triangles, StoredNormals});
    if (New) It->second = HeightField(Triangles, StoredNormals);
    return It->second;
}

void BM_LoadMesh(benchmark::State& State, bool StoredNormals) {
    const int64_t Triangles = State.range(0);
    const TByteVector& Bytes = CachedHeightField(Triangles, StoredNormals);
    tumbler::TMemoryStream Stream(Bytes);
    int64_t Normals = 0;
    for (auto _ : State) {
        Stream.SetPosition(0);
        tumbler::TGLFreeForm Owner;
        GLFileQRN::TGLQRNVectorFile File(&Owner);
        File.LoadFromStream(Stream);
        Normals = Owner.MeshObjects.Items(0).Normals.Count();
        benchmark::DoNotOptimize(Normals);
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Bytes.size()));
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(Triangles), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["normals"] = static_cast<double>(Normals);
}

// 10 thousand, then doubling from 62,500 up to a million triangles.
void TriangleCounts(benchmark::internal::Benchmark* B) {
    for (int64_t T : {10'000, 62'500, 125'000, 250'000, 500'000, 1'000'000})
        B->Arg(T);
    B->Unit(benchmark::kMillisecond);
    // On a shared machine the fastest of several repetitions
    // (--benchmark_repetitions) is the figure least disturbed by others.
    B->ComputeStatistics("min",
                         [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); });
}

BENCHMARK_CAPTURE(BM_LoadMesh, stored_normals, true)->Apply(TriangleCounts);
BENCHMARK_CAPTURE(BM_LoadMesh, computed_normals, false)->Apply(TriangleCounts);

// The find-or-append alone, N distinct normals each asked for twice: the
// list's own linear search against the hash index the reader uses.
void BM_FindOrAdd(benchmark::State& State, bool Hashed) {
    const int N = static_cast<int>(State.range(0));
    std::vector<tumbler::TAffineVector> Normals;
    for (int I = 0; I < N; ++I) {
        const float A = static_cast<float>(I) * 0.001f;
        Normals.push_back({std::cos(A), std::sin(A), Height(I, 1)});
    }
    for (auto _ : State) {
        tumbler::TAffineVectorList List;
        if (Hashed) {
            UQuarnUtilsA1::TNormalIndex Index(List);
            for (int Pass = 0; Pass < 2; ++Pass)
                for (const auto& V : Normals)
                    benchmark::DoNotOptimize(Index.FindOrAdd(V));
        } else {
            for (int Pass = 0; Pass < 2; ++Pass)
                for (const auto& V : Normals)
                    benchmark::DoNotOptimize(List.FindOrAdd(V));
        }
    }
    State.SetItemsProcessed(State.iterations() * 2 * N);
}

BENCHMARK_CAPTURE(BM_FindOrAdd, linear, false)->RangeMultiplier(4)->Range(1 << 10, 1 << 14);
BENCHMARK_CAPTURE(BM_FindOrAdd, hashed, true)->RangeMultiplier(4)->Range(1 << 10, 1 << 14);

// ------------------------------------------------------------ large files

constexpr int kLargeMeshVertices = 1'000'000;
constexpr int kLargeRepetitions = 5;

// One mesh group of kLargeMeshVertices vertices on a 1000 x 1000 grid, as many
// stored normals, and one face group whose vertex and normal indices (32-bit,
// since the counts pass 65,535) walk the vertices as 333,333 triangles.
TByteVector LargeMeshGroup() {
    TMeshGroupRecord R;
    R.MeshName = "large";
    R.Vertices.reserve(kLargeMeshVertices);
    R.Normals.reserve(kLargeMeshVertices);
    for (int I = 0; I < kLargeMeshVertices; ++I) {
        const uint32_t X = static_cast<uint32_t>(I % 1000), Y = static_cast<uint32_t>(I / 1000);
        const float Z = Height(X, Y);
        R.Vertices.push_back({static_cast<float>(X), static_cast<float>(Y), Z});
        R.Normals.push_back({Z - 0.5f, 0.5f - Z, 1.0f});
    }
    TFaceGroupRecord G;
    G.MaterialName = "ground";
    for (int64_t I = 0; I + 2 < kLargeMeshVertices; I += 3)
        for (int64_t V : {I, I + 1, I + 2})
            G.VertexIndices.push_back(V);
    G.NormalIndices = G.VertexIndices;
    R.FaceGroups.push_back(std::move(G));
    return R.Bytes();
}

// Writes a file of Meshes copies of the large mesh group to Path.
void WriteLargeFile(const std::string& Path, int Meshes, const TByteVector& Group) {
    TChunk Chunk{"MSL1", Meshes, {}, std::nullopt};
    Chunk.Data.reserve(Group.size() * static_cast<size_t>(Meshes));
    for (int I = 0; I < Meshes; ++I)
        Chunk.Data.insert(Chunk.Data.end(), Group.begin(), Group.end());
    TQrnFile File;
    File.Chunks.push_back(std::move(Chunk));
    const TByteVector Bytes = File.Build();
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

struct TChildFigures {
    double Seconds = 0;      // wall time
    double CpuSeconds = 0;   // user and system time of the process
    double PeakGrowthMB = 0; // resident set growth during the work
    double ListsMB = 0;      // bytes held by the loaded lists
    bool Ok = false;
};

long ResidentKB() {
    long Pages = 0, Resident = 0;
    if (FILE* F = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2) Resident = 0;
        std::fclose(F);
    }
    return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ListsMB(const tumbler::TGLBaseMesh& Owner) {
    double Bytes = 0;
    for (int I = 0; I < Owner.MeshObjects.Count(); ++I) {
        const tumbler::TMeshObject& M = Owner.MeshObjects.Items(I);
        Bytes += static_cast<double>(M.Vertices.Items().capacity() + M.Normals.Items().capacity() +
                                     M.TexCoords.Items().capacity()) *
                 sizeof(tumbler::TAffineVector);
        for (int G = 0; G < M.FaceGroups.Count(); ++G) {
            const auto& F = M.FaceGroups.Items(G);
            Bytes +=
                static_cast<double>(F.VertexIndices.Items().capacity() + F.NormalIndices.Items().capacity() +
                                    F.TexCoordIndices.Items().capacity()) *
                sizeof(int32_t);
        }
    }
    return Bytes / 1e6;
}

// Runs Work in a fresh child process and returns its figures.
template <typename TWork> TChildFigures InChild(TWork Work) {
    int Pipe[2];
    if (pipe(Pipe) != 0) return {};
    std::fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        TChildFigures F;
        const long Before = ResidentKB();
        const auto Start = std::chrono::steady_clock::now();
        F.ListsMB = Work();
        F.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        F.PeakGrowthMB = static_cast<double>(Usage.ru_maxrss - Before) * 1024.0 / 1e6;
        auto Sec = [](const timeval& T) {
            return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6;
        };
        F.CpuSeconds = Sec(Usage.ru_utime) + Sec(Usage.ru_stime);
        F.Ok = F.ListsMB >= 0;
        const ssize_t Written = write(Pipe[1], &F, sizeof F);
        _exit(Written == static_cast<ssize_t>(sizeof F) ? 0 : 1);
    }
    close(Pipe[1]);
    TChildFigures F;
    if (Child < 0 || read(Pipe[0], &F, sizeof F) != static_cast<ssize_t>(sizeof F)) F = {};
    close(Pipe[0]);
    if (Child > 0) waitpid(Child, nullptr, 0);
    return F;
}

// The fastest of kLargeRepetitions runs (wall and processor time each at its
// least), with the largest peak seen.
template <typename TWork> TChildFigures Fastest(TWork Work) {
    TChildFigures Best;
    for (int R = 0; R < kLargeRepetitions; ++R) {
        const TChildFigures F = InChild(Work);
        if (!F.Ok) return F;
        if (R == 0) {
            Best = F;
            continue;
        }
        Best.Seconds = std::min(Best.Seconds, F.Seconds);
        Best.CpuSeconds = std::min(Best.CpuSeconds, F.CpuSeconds);
        Best.PeakGrowthMB = std::max(Best.PeakGrowthMB, F.PeakGrowthMB);
    }
    return Best;
}

void LargeFileTable() {
    char Dir[] = "/tmp/mesh_load_bench_XXXXXX";
    if (!mkdtemp(Dir)) {
        std::perror("mesh_load_bench: mkdtemp");
        return;
    }
    std::printf("Whole-file loads through the registry (fastest of %d fresh processes; warm page cache)\n",
                kLargeRepetitions);
    std::printf("%9s %8s %11s %8s %10s %8s %10s %8s %7s %8s %8s\n", "vertices", "file MB", "plain read",
                "MB/s", "load", "MB/s", "load cpu", "MB/s", "ratio", "peak MB", "lists MB");
    const TByteVector Group = LargeMeshGroup();
    for (int Meshes : {1, 2, 4, 8}) {
        const std::string Path = std::string(Dir) + "/large_" + std::to_string(Meshes) + ".qrn";
        WriteLargeFile(Path, Meshes, Group);
        const double FileMB = static_cast<double>(Group.size()) * Meshes / 1e6;
        const TChildFigures Plain = Fastest([&] {
            const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
            if (Fd < 0) return -1.0;
            std::vector<char> Buffer(1 << 20);
            while (read(Fd, Buffer.data(), Buffer.size()) > 0) {
            }
            close(Fd);
            return 0.0;
        });
        const TChildFigures Load = Fastest([&] {
            tumbler::TGLFreeForm Owner;
            Owner.LoadFromFile(Path);
            return ListsMB(Owner);
        });
        if (!Plain.Ok || !Load.Ok) {
            std::printf("%9d failed\n", Meshes * kLargeMeshVertices);
        } else {
            std::printf("%9d %8.1f %9.1fms %8.0f %8.1fms %8.0f %8.1fms %8.0f %7.2f %8.1f %8.1f\n",
                        Meshes * kLargeMeshVertices, FileMB, Plain.Seconds * 1e3, FileMB / Plain.Seconds,
                        Load.Seconds * 1e3, FileMB / Load.Seconds, Load.CpuSeconds * 1e3,
                        FileMB / Load.CpuSeconds, Load.Seconds / Plain.Seconds, Load.PeakGrowthMB,
                        Load.ListsMB);
        }
        std::remove(Path.c_str());
    }
    std::printf("(ratio: load wall time over plain-read wall time; load cpu: the loading process's user and\n"
                " system time, the steadier figure on a shared machine; peak: resident-set growth during the "
                "load)\n\n");
    rmdir(Dir);
}

} // namespace

int main(int argc, char** argv) {
    bool SkipLarge = false;
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "--skip_large") == 0) {
            SkipLarge = true;
            for (int J = I; J + 1 < argc; ++J)
                argv[J] = argv[J + 1];
            --argc;
            break;
        }
    // The table runs first, before the heap settings below, which suit the
    // in-process repetitions of the benchmarks but not a program's one load.
    if (!SkipLarge) {
        GLFileQRN::Initialization();
        LargeFileTable();
    }
    // Every size runs on reused heap memory. Left to itself, glibc raises its
    // mmap threshold as freed blocks grow and trims the heap depending on the
    // size, so that some sizes would pay fresh page faults in every iteration
    // and others none; the figures would then measure the allocator's
    // strategy more than the reader. (Blocks up to 32 MiB, the largest
    // threshold glibc takes, cover a million triangles.)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
