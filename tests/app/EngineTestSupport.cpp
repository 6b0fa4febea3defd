// SPDX-License-Identifier: MIT
#include "tests/app/EngineTestSupport.h"

#include "loader/GLFileQRN.h"

namespace enginetest {

using namespace qrnwriter;

std::vector<Unit1::TAttachedBox> StartScene(const TSceneSpec& Spec, tumbler::TGLFreeForm& GLFreeForm1,
                                            tumbler::TGLBaseSceneObject& DCODE1, Unit1::TBackEnd& BackEnd,
                                            std::string& InfoCaption) {
    GLFileQRN::Initialization();
    Unit1::SimTime = 0;
    // File stays alive until StartUp returns, because StartUp reads the scene by its name.
    const TTempFile File(BuildScene(Spec));
    // StartUp reports its caption through this callback, which stores it in the caller's
    // InfoCaption.
    return Unit1::StartUp(GLFreeForm1, DCODE1, BackEnd, File.Name(),
                          [&InfoCaption](const std::string& Caption) { InfoCaption = Caption; });
}

void AddLinkedBoxes(TSceneSpec& Spec) {
    Spec.MeshGroups = {Triangle("A"), Triangle("B")};
    const auto Add = [&Spec](TBodySpec Body, std::vector<int32_t> Links) {
        Spec.Bodies.push_back(std::move(Body));
        // Each geometry is bound to the body pushed just before it, at index Bodies.size() - 1. If
        // Spec already holds two bodies, "Shown" becomes body 2.
        Spec.Geoms.push_back({static_cast<int32_t>(Spec.Bodies.size() - 1), {1, 1, 1}, 1, std::move(Links)});
    };
    // The link {1} refers to mesh "B", the second of the two triangles.
    Add({"Shown", {-3, 0, 4}, {1, 1, 1}, {0, 0, 1, 1}}, {1});
    Add({"Unlinked", {3, 0, 2}}, {});
    // The link {2} points one past the last of the two meshes.
    Add({"Linked past the end", {0, 3, 2}}, {2});
}

} // namespace enginetest
