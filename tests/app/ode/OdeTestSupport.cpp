#include "tests/app/ode/OdeTestSupport.h"

#include "loader/GLFileQRN.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

// The box geometries outlive their space and world by design (nothing frees
// them before the process ends), so the leak checker is told not to report
// what ODE allocated.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libode.so\n";
}

namespace odetest {

using namespace qrnwriter;

TByteVector BuildScene(const TSceneSpec& Spec) {
    TPhysicsChunk P;
    std::vector<std::string> BodyNames, GeomNames;
    for (const TBodySpec& B : Spec.Bodies) {
        TBodyRecord R;
        R.Position = B.Position;
        R.Size = B.Size;
        R.Orientation = B.Orientation;
        R.Mass = B.Mass;
        P.Bodies.push_back(R);
        BodyNames.push_back(B.Name);
    }
    for (const TGeomSpec& G : Spec.Geoms) {
        TGeomRecord R;
        R.GeomType = G.GeomType;
        R.BodyIndex = G.BodyIndex;
        R.Size = G.Size;
        P.AddGeom(R, G.MeshLinks);
        GeomNames.push_back(G.Name);
    }
    P.Joints.resize(static_cast<size_t>(Spec.JointCount));
    P.BodyNames = JoinLines(BodyNames);
    P.GeomNames = JoinLines(GeomNames);
    TQrnFile File;
    if (!Spec.MeshGroups.empty()) File.Chunks.push_back(MeshChunk(Spec.MeshGroups));
    File.Chunks.push_back(P.Chunk());
    return File.Build();
}

TTempFile::TTempFile(const TByteVector& Bytes, const std::string& Extension) {
    static std::atomic<int> Counter{0};
    const auto Folder = std::filesystem::temp_directory_path();
    FName =
        (Folder / ("tumbler-ode-" + std::to_string(getpid()) + "-" + std::to_string(Counter++) + Extension))
            .string();
    WriteFile(FName, Bytes);
}

TTempFile::~TTempFile() {
    std::remove(FName.c_str());
}

TStartedScene::TStartedScene(std::vector<std::string> LibraryNames) : BackEnd(std::move(LibraryNames)) {
    GLFreeForm1.MaterialLibrary = &GLMaterialLibrary;
}

void TStartedScene::Start(const TSceneSpec& Spec) {
    GLFileQRN::Initialization();
    Unit1::SimTime = 0;
    const TTempFile File(BuildScene(Spec));
    Boxes = Unit1::StartUp(GLFreeForm1, DCODE1, BackEnd, File.Name(),
                           [this](const std::string& Caption) { InfoCaption = Caption; });
}

dBodyID BoxBody(int Index) {
    return dGeomGetBody(Unit1::ODEGeoms.at(static_cast<size_t>(Index)));
}

qrnwriter::TMeshGroupRecord Triangle(const std::string& Name) {
    qrnwriter::TMeshGroupRecord G;
    G.MeshName = Name;
    G.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    qrnwriter::TFaceGroupRecord F;
    F.VertexIndices = {0, 1, 2};
    G.FaceGroups = {F};
    return G;
}

} // namespace odetest
