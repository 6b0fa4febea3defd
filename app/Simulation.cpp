#include "app/Simulation.h"

#include "loader/GLFileQRN.h"

#include <cstdio>

namespace Unit1 {

using namespace tumbler;

double SimTime = 0;

namespace {

// A new free form, last child of DCODE1, sharing the loaded component's
// material library and holding a plain copy of mesh object Mesh.
TGLFreeForm& MakeVisualCopy(const TGLBaseMesh& GLFreeForm1, TGLBaseSceneObject& DCODE1, int Mesh) {
    TGLFreeForm& Copy = DCODE1.AddNewChild<TGLFreeForm>();
    Copy.MaterialLibrary = GLFreeForm1.MaterialLibrary;
    TMeshObject::CreateOwned(Copy.MeshObjects).Assign(GLFreeForm1.MeshObjects.Items(Mesh));
    Copy.StructureChanged();
    return Copy;
}

// After a failure part way through building the world: the world goes
// (a broken one as far as its engine allows), then the back-end's list of
// boxes, then the visual copies made from CopiesBefore on, so that nothing
// of a half-built world is drawn or stepped. Its own failures are dropped:
// the one that ended the start-up is the one to report.
void DiscardWorld(TBackEnd& BackEnd, TGLBaseSceneObject& DCODE1, int CopiesBefore) noexcept {
    try {
        BackEnd.Destroy();
        BackEnd.Release();
    } catch (...) {
    }
    DCODE1.DeleteChildrenFrom(CopiesBefore);
}

} // namespace

std::vector<TAttachedBox> StartUp(TGLFreeForm& GLFreeForm1, TGLBaseSceneObject& DCODE1, TBackEnd& BackEnd,
                                  const std::string& FileName,
                                  const std::function<void(const std::string&)>& SetInfoCaption) {
    GLFileQRN::PhysicsWanted = true;
    GLFreeForm1.LoadFromFile(FileName);
    return BuildWorld(GLFreeForm1, DCODE1, BackEnd, SetInfoCaption);
}

std::vector<TAttachedBox> BuildWorld(TGLFreeForm& GLFreeForm1, TGLBaseSceneObject& DCODE1, TBackEnd& BackEnd,
                                     const std::function<void(const std::string&)>& SetInfoCaption) {
    using GLFileQRN::Bodys;
    using GLFileQRN::Geoms;
    using GLFileQRN::Joints;

    for (int I = 0; I < GLFreeForm1.MeshObjects.Count(); ++I)
        GLFreeForm1.MeshObjects.Items(I).Visible = true;
    GLFreeForm1.Visible = false;

    char Caption[96];
    std::snprintf(Caption, sizeof Caption, "Bodys:%d Geoms:%d Joints:%d", static_cast<int>(Bodys.size()),
                  static_cast<int>(Geoms.size()), static_cast<int>(Joints.size()));
    if (SetInfoCaption) SetInfoCaption(Caption);
    return BuildWorld(GLFreeForm1, DCODE1, BackEnd);
}

std::vector<TAttachedBox> BuildWorld(const TGLBaseMesh& GLFreeForm1, TGLBaseSceneObject& DCODE1,
                                     TBackEnd& BackEnd) {
    using GLFileQRN::Bodys;
    using GLFileQRN::Geoms;

    // The first box geometry of each body, in one pass: a file can hold a
    // great many bodies and geometries, and a scan of all geometries per body
    // would take time quadratic in them.
    std::vector<int> FirstBox(Bodys.size(), -1);
    for (int J = static_cast<int>(Geoms.size()) - 1; J >= 0; --J) {
        const auto& G = Geoms[static_cast<size_t>(J)];
        if (G.GeomType == 1 && G.BodyIndex >= 0 && static_cast<size_t>(G.BodyIndex) < Bodys.size())
            FirstBox[static_cast<size_t>(G.BodyIndex)] = J;
    }

    const int CopiesBefore = DCODE1.Count();
    std::vector<TAttachedBox> Boxes;
    try {
        BackEnd.Create();
        const int MeshCount = GLFreeForm1.MeshObjects.Count();
        for (int I = 0; I < static_cast<int>(Bodys.size()); ++I) {
            BackEnd.BeginBody(I);
            const int J = FirstBox[static_cast<size_t>(I)];
            if (J < 0) continue;
            const auto& G = Geoms[static_cast<size_t>(J)];
            TGLBaseSceneObject* Copy = nullptr;
            int Mesh = -1;
            if (!G.MeshLinks.empty() && G.MeshLinks[0] >= 0 && G.MeshLinks[0] < MeshCount) {
                Mesh = G.MeshLinks[0];
                Copy = &MakeVisualCopy(GLFreeForm1, DCODE1, Mesh);
            }
            BackEnd.AttachBox(I, J, Copy);
            Boxes.push_back({I, J, Mesh});
        }
        BackEnd.Step();
    } catch (...) {
        DiscardWorld(BackEnd, DCODE1, CopiesBefore);
        throw;
    }
    return Boxes;
}

int ClockProgress(TBackEnd& BackEnd, TGLCadencer& Cadencer, double NewTime) {
    if (!BackEnd.WorldExists()) return 0;
    const TGLCadencer::TClock& WallClock = Cadencer.Clock();
    const double Start = WallClock();
    int Steps = 0;
    while (SimTime < NewTime) {
        BackEnd.Step();
        ++Steps;
        if (SimTime < NewTime && WallClock() - Start >= kProgressStepBudget) {
            Cadencer.SetCurrentTime(SimTime);
            break;
        }
    }
    return Steps;
}

} // namespace Unit1
