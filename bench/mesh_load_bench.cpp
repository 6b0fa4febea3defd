// Load speed of the mesh reader: a generated height-field mesh of growing
// triangle count, loaded through the container from memory, once with stored
// normals and once without, so that the flat normal pass finds or appends a
// distinct normal for nearly every triangle. Reports bytes/s and triangles/s;
// the time per triangle must stay flat as the count grows.

#include "loader/GLFileQRN.h"
#include "loader/MeshNormals.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <malloc.h>
#include <map>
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

} // namespace

int main(int argc, char** argv) {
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
