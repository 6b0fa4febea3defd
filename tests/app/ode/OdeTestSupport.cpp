#include "tests/app/ode/OdeTestSupport.h"

#include "loader/GLFileQRN.h"

namespace odetest {

using namespace qrnwriter;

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

} // namespace odetest
