#pragma once
// Scenes for the engine back-end tests of every engine: physics records
// written to a `qrn` file in a temporary folder and started through the main
// window's start-up sequence, without a window; and qrnsim run as a program.

#include "app/Simulation.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/SceneObject.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace enginetest {

struct TBodySpec {
    TBodySpec(std::string AName, qrnwriter::TVec3 APosition = {0, 0, 0}, qrnwriter::TVec3 ASize = {1, 1, 1},
              qrnwriter::TVec4 AOrientation = {0, 0, 0, 1}, float AMass = 1)
        : Name(std::move(AName)), Position(APosition), Size(ASize), Orientation(AOrientation), Mass(AMass) {}
    std::string Name;
    qrnwriter::TVec3 Position{0, 0, 0};
    qrnwriter::TVec3 Size{1, 1, 1};
    qrnwriter::TVec4 Orientation{0, 0, 0, 1};
    float Mass = 1;
};

struct TGeomSpec {
    TGeomSpec(int32_t ABodyIndex, qrnwriter::TVec3 ASize = {1, 1, 1}, uint8_t AGeomType = 1,
              std::vector<int32_t> AMeshLinks = {})
        : BodyIndex(ABodyIndex), Size(ASize), GeomType(AGeomType), MeshLinks(std::move(AMeshLinks)) {}
    int32_t BodyIndex = 0;
    qrnwriter::TVec3 Size{1, 1, 1};
    uint8_t GeomType = 1;
    std::vector<int32_t> MeshLinks;
    std::string Name = "Geom";
};

struct TSceneSpec {
    TSceneSpec() = default;
    TSceneSpec(std::vector<TBodySpec> ABodies, std::vector<TGeomSpec> AGeoms)
        : Bodies(std::move(ABodies)), Geoms(std::move(AGeoms)) {}
    std::vector<TBodySpec> Bodies;
    std::vector<TGeomSpec> Geoms;
    // Mesh groups of an "MSL1" chunk written before the physics; none: no chunk.
    std::vector<qrnwriter::TMeshGroupRecord> MeshGroups;
    int JointCount = 0; // zero-filled joint records
};

// The file bytes of Spec.
qrnwriter::TByteVector BuildScene(const TSceneSpec& Spec);

// Writes Bytes to a new file in a temporary folder; the file is removed when
// the object dies.
class TTempFile {
  public:
    explicit TTempFile(const qrnwriter::TByteVector& Bytes, const std::string& Extension = ".qrn");
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Name() const { return FName; }

  private:
    std::string FName;
};

// SimTime := 0, registers the format, then the start-up sequence on Spec's
// file (a temporary one). Raises what the start-up raised.
std::vector<Unit1::TAttachedBox> StartScene(const TSceneSpec& Spec, tumbler::TGLFreeForm& GLFreeForm1,
                                            tumbler::TGLBaseSceneObject& DCODE1, Unit1::TBackEnd& BackEnd,
                                            std::string& InfoCaption);

// The scene objects the start-up needs and a back-end of type TEngine, made
// from the constructor's arguments. The back-end is declared last so that it
// destroys its world before the visual copies go.
template <typename TEngine> struct TStartedSceneOf {
    template <typename... TArgs>
    explicit TStartedSceneOf(TArgs&&... Args) : BackEnd(std::forward<TArgs>(Args)...) {
        GLFreeForm1.MaterialLibrary = &GLMaterialLibrary;
    }
    void Start(const TSceneSpec& Spec) {
        Boxes = StartScene(Spec, GLFreeForm1, DCODE1, BackEnd, InfoCaption);
    }

    tumbler::TGLMaterialLibrary GLMaterialLibrary;
    tumbler::TGLFreeForm GLFreeForm1;
    tumbler::TGLDummyCube DCODE1;
    std::string InfoCaption;
    std::vector<Unit1::TAttachedBox> Boxes;
    TEngine BackEnd;
};

// A mesh group of one triangle named Name, for scenes that need mesh links.
qrnwriter::TMeshGroupRecord Triangle(const std::string& Name);

// Gives Spec two triangle meshes and appends three unit boxes above a ground
// at z = 0 or lower, each with its own body: "Shown" (a quarter turn about
// z; its copy shows mesh 1), "Unlinked" (no mesh link) and "Linked past the
// end" (a link to mesh 2, which does not exist). Only the first gets a
// visual copy.
void AddLinkedBoxes(TSceneSpec& Spec);

struct TRun {
    int ExitCode = -1;
    std::string Output; // standard output
};

// Runs Program with Arguments (already quoted for the shell), standard error
// discarded, and collects its standard output.
TRun RunProgram(const std::string& Program, const std::string& Arguments);

// The numbers of every "matrix" array of qrnsim's JSON answer, in order,
// each read as a float32 from its own digits (a double read first and then
// narrowed could round to a neighbouring float32); NaN where a number does
// not read.
std::vector<std::vector<float>> RawMatrices(const std::string& Text);

} // namespace enginetest
