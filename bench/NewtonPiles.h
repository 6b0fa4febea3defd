#pragma once
// A pile through the Newton back-end and our Newton library, and the same
// pile by a bare loop of Bullet calls on a world with the library's settings
// (platform/newton/NewtonSettings.h): what the library and the back-end add
// is all that differs.

#include "app/newton/NewtonBackEnd.h"
#include "bench/PileBench.h"
#include "platform/newton/NewtonSettings.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"

#include <array>
#include <memory>
#include <vector>

namespace pilebench {

// The pile through the back-end, as the start-up sequence drives it.
class TNewtonBackEndPile {
  public:
    explicit TNewtonBackEndPile(int N) {
        FillPileTables(N);
        FBackEnd.Create();
        for (int I = 0; I < static_cast<int>(GLFileQRN::Bodys.size()); ++I) {
            FBackEnd.BeginBody(I);
            FBackEnd.AttachBox(I, I, I == 0 ? nullptr : &FDCODE1.AddNewChild<tumbler::TGLFreeForm>());
        }
        Step();
    }
    ~TNewtonBackEndPile() {
        FBackEnd.Destroy();
        FBackEnd.Release();
    }
    void Step() { FBackEnd.Step(); }
    std::array<float, 3> LastBox() const {
        const tumbler::TMatrix4f M = FBackEnd.BoxMatrix(FBackEnd.BoxCount() - 1);
        return {M[3][0], M[3][1], M[3][2]};
    }

  private:
    tumbler::TGLDummyCube FDCODE1; // before the back-end: the world goes first
    Unit1::TNewtonBackEnd FBackEnd;
};

// The same pile in a bare Bullet world: the ground a static body, each box a
// dynamic one of mass 1 with the moments of a unit cube, gravity as a
// central force on every dynamic body before each step of 0.02 s.
class TBareBulletPile {
  public:
    explicit TBareBulletPile(int N) {
        using namespace NewtonBullet;
        AddBody(kGroundSide, kGroundSide, 1, 0, 0, 0, 0);
        for (const TPileBox& P : PileLayout(N))
            AddBody(1, 1, 1, P.X, P.Y, P.Z, 1);
        Step();
    }
    ~TBareBulletPile() {
        for (const auto& Body : FBodies)
            FWorld.FWorld.removeRigidBody(Body.get());
    }
    TBareBulletPile(const TBareBulletPile&) = delete;
    TBareBulletPile& operator=(const TBareBulletPile&) = delete;
    void Step() {
        for (const auto& Body : FBodies)
            if (Body->getInvMass() > 0)
                Body->applyCentralForce(
                    btVector3(0, 0, static_cast<btScalar>(-Unit1::kNewtonGravity / Body->getInvMass())));
        FWorld.Step(Unit1::kNewtonStepSize);
    }
    std::array<float, 3> LastBox() const {
        const btVector3& P = FBodies.back()->getWorldTransform().getOrigin();
        return {P.x(), P.y(), P.z()};
    }

  private:
    // The Bullet calls the library makes while the back-end builds a body:
    // added at the origin as a static body, registered again as a dynamic one
    // once it has a mass, then moved to its pose.
    void AddBody(float Sx, float Sy, float Sz, float X, float Y, float Z, float Mass) {
        using namespace NewtonBullet;
        btDiscreteDynamicsWorld& World = FWorld.FWorld;
        FShapes.push_back(std::make_unique<btBoxShape>(BoxHalfExtents(Sx, Sy, Sz)));
        btRigidBody& Body =
            *FBodies.emplace_back(std::make_unique<btRigidBody>(0, nullptr, FShapes.back().get()));
        ApplyBodySettings(Body);
        World.addRigidBody(&Body);
        if (Mass > 0) {
            Body.setMassProps(Mass,
                              btVector3(Mass * (Sy * Sy + Sz * Sz) / 12, Mass * (Sx * Sx + Sz * Sz) / 12,
                                        Mass * (Sx * Sx + Sy * Sy) / 12));
            Body.updateInertiaTensor();
            Body.clearForces();
            World.removeRigidBody(&Body);
            Body.forceActivationState(ACTIVE_TAG);
            Body.setDeactivationTime(0);
            World.addRigidBody(&Body);
        }
        const btTransform Pose(btMatrix3x3::getIdentity(), btVector3(X, Y, Z));
        Body.setWorldTransform(Pose);
        Body.setInterpolationWorldTransform(Pose);
        Body.updateInertiaTensor();
        World.updateSingleAabb(&Body);
        if (Mass > 0) Body.activate(true);
    }

    NewtonBullet::TBulletWorld FWorld;
    std::vector<std::unique_ptr<btBoxShape>> FShapes;
    std::vector<std::unique_ptr<btRigidBody>> FBodies;
};

} // namespace pilebench
