#pragma once
// An ODE pile through the ODE back-end, and the same pile by a bare loop of
// ODE calls in the back-end's order.

#include "app/ode/ODEBackEnd.h"
#include "bench/PileBench.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"

#include <array>
#include <vector>

namespace pilebench {

// The pile through the back-end, as the start-up sequence drives it: the
// World body with its box, then one body and box per pile box, each with a
// visual copy under a dummy cube; one step; then the clock's steps.
class TODEBackEndPile {
  public:
    explicit TODEBackEndPile(int N) {
        FillPileTables(N);
        FBackEnd.Create();
        for (int I = 0; I < static_cast<int>(GLFileQRN::Bodys.size()); ++I) {
            FBackEnd.BeginBody(I);
            FBackEnd.AttachBox(I, I, I == 0 ? nullptr : &FDCODE1.AddNewChild<tumbler::TGLFreeForm>());
        }
        Step();
    }
    ~TODEBackEndPile() {
        FBackEnd.Destroy();
        FBackEnd.Release();
    }
    void Step() {
        dRandSetSeed(FSeed);
        FBackEnd.Step();
        FSeed = dRandGetSeed();
    }
    // Position of the last box.
    std::array<float, 3> LastBox() const {
        const tumbler::TMatrix4f M = FBackEnd.BoxMatrix(FBackEnd.BoxCount() - 1);
        return {M[3][0], M[3][1], M[3][2]};
    }

  private:
    unsigned long FSeed = 0;       // this pile's place in ODE's random sequence
    tumbler::TGLDummyCube FDCODE1; // before the back-end: the world goes first
    Unit1::TODEBackEnd FBackEnd;
};

// The same pile and the same calls, without the back-end. Each pile keeps
// its own place in ODE's random sequence (the iterative stepper draws from
// it), so both take exactly the same trajectory.
class TBareODEPile {
  public:
    explicit TBareODEPile(int N) {
        dInitODE2(0);
        FWorld = dWorldCreate();
        FSpace = dHashSpaceCreate(nullptr);
        dSpaceSetCleanup(FSpace, 0);
        FGroup = dJointGroupCreate(0);
        dWorldSetGravity(FWorld, 0, 0, Unit1::kODEGravityZ);
        dWorldSetCFM(FWorld, Unit1::kODEGlobalCFM);
        FGeoms.push_back(dCreateBox(FSpace, kGroundSide, kGroundSide, 1));
        dGeomSetBody(FGeoms[0], nullptr);
        for (const std::array<float, 3>& P : PileLayout(N)) {
            const dBodyID Body = dBodyCreate(FWorld);
            dBodySetPosition(Body, P[0], P[1], P[2]);
            dMatrix3 R;
            dRSetIdentity(R);
            dBodySetRotation(Body, R);
            dMass M;
            dMassSetZero(&M);
            dMassSetBox(&M, 1, 1, 1, 1);
            dBodySetMass(Body, &M);
            FGeoms.push_back(dCreateBox(FSpace, 1, 1, 1));
            dGeomSetBody(FGeoms.back(), Body);
        }
        Step();
    }
    ~TBareODEPile() {
        for (dGeomID G : FGeoms)
            dGeomDestroy(G);
        dJointGroupDestroy(FGroup);
        dSpaceDestroy(FSpace);
        dWorldDestroy(FWorld);
        dCloseODE();
    }
    TBareODEPile(const TBareODEPile&) = delete;
    TBareODEPile& operator=(const TBareODEPile&) = delete;
    void Step() {
        dRandSetSeed(FSeed);
        dSpaceCollide(FSpace, this, &Near);
        dWorldQuickStep(FWorld, Unit1::kODEStepSize);
        dJointGroupEmpty(FGroup);
        FSeed = dRandGetSeed();
    }
    std::array<float, 3> LastBox() const {
        const dReal* P = dGeomGetPosition(FGeoms.back());
        return {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
    }

  private:
    static void Near(void* Data, dGeomID O1, dGeomID O2) {
        const auto& W = *static_cast<const TBareODEPile*>(Data);
        const dBodyID B1 = dGeomGetBody(O1), B2 = dGeomGetBody(O2);
        if (B1 && B2 && dAreConnected(B1, B2)) return;
        dContact C[Unit1::kODEContactsPerPair];
        for (dContact& K : C) {
            K.surface.mode = dContactBounce;
            K.surface.mu = Unit1::kODEFriction;
            K.surface.mu2 = Unit1::kODEFriction2;
            K.surface.bounce = Unit1::kODEBounce;
            K.surface.bounce_vel = Unit1::kODEBounceVelocity;
        }
        const int Count = dCollide(O1, O2, Unit1::kODEContactsPerPair, &C[0].geom, sizeof(dContact));
        for (int I = 0; I < Count; ++I)
            dJointAttach(dJointCreateContact(W.FWorld, W.FGroup, &C[I]), B1, B2);
    }

    unsigned long FSeed = 0;
    dWorldID FWorld;
    dSpaceID FSpace;
    dJointGroupID FGroup;
    std::vector<dGeomID> FGeoms;
};

} // namespace pilebench
