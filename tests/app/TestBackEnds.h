// SPDX-License-Identifier: MIT
#pragma once
// Back-ends for tests of the start-up sequence, the clock and the form:
// one that records every call, and the one without an engine.

#include "app/BackEnd.h"
#include "app/NoEngineBackEnd.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// Records the calls it gets, in order, as text; keeps the contract (a step
// adds the increment to SimTime before it "advances the engine").
class TRecordingBackEnd : public Unit1::TBackEnd {
  public:
    struct TBox {
        int Body, Geom;
        tumbler::TGLBaseSceneObject* Copy;
    };

    std::vector<std::string> Calls;
    std::vector<TBox> Boxes;
    std::vector<double> SimTimeAtEngineStep; // SimTime seen when the engine would advance
    double Increment = 0.0025;
    bool FailCreate = false;
    int FailAttachBody = -1;         // AttachBox of this body raises "Cannot take body N"
    bool FailStep = false;           // every step raises "The step failed" before SimTime moves
    std::function<void()> OnDestroy; // runs inside Destroy
    std::string Notice;              // what the next TakeNotice returns

    const char* EngineName() const override { return "recording"; }
    double ClockIncrement() const override { return Increment; }
    void Create() override {
        Calls.push_back("Create");
        if (FailCreate) throw tumbler::Exception("No engine here");
        FWorld = true;
    }
    bool WorldExists() const override { return FWorld; }
    void BeginBody(int Body) override { Calls.push_back("BeginBody " + std::to_string(Body)); }
    void AttachBox(int Body, int Geom, tumbler::TGLBaseSceneObject* Copy) override {
        Calls.push_back("AttachBox " + std::to_string(Body) + " " + std::to_string(Geom) +
                        (Copy ? " copy" : " none"));
        if (Body == FailAttachBody) throw tumbler::Exception("Cannot take body " + std::to_string(Body));
        Boxes.push_back({Body, Geom, Copy});
    }
    void Step() override {
        if (FailStep) {
            Calls.push_back("Step failed");
            throw tumbler::Exception("The step failed");
        }
        Unit1::SimTime += Increment;
        SimTimeAtEngineStep.push_back(Unit1::SimTime);
        Calls.push_back("Step");
    }
    void Destroy() override {
        Calls.push_back("Destroy");
        if (OnDestroy) OnDestroy();
        FWorld = false;
    }
    void Release() override {
        Calls.push_back("Release");
        Boxes.clear();
    }
    std::string TakeNotice() override { return std::exchange(Notice, std::string()); }
    int BoxCount() const override { return static_cast<int>(Boxes.size()); }
    tumbler::TMatrix4f BoxMatrix(int) const override { return tumbler::IdentityHmgMatrix(); }

    int Count(const std::string& Call) const {
        int N = 0;
        for (const std::string& C : Calls)
            N += C == Call;
        return N;
    }

  private:
    bool FWorld = false;
};

// No engine (app/NoEngineBackEnd.h).
using Unit1::TNoEngineBackEnd;

} // namespace apptest
