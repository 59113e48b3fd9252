// A GoogleTest fixture whose whole suite shares one simulator (starting Python is the slow part):
//   class CamTest : public vx::sim::SimulatorSuite<CamTest> {
//    public:
//     static constexpr const char* kSimScript = "camera_sim.py";
//     static std::vector<std::string> SimArgs() { return {...}; }  // optional
//   };
// Each test resets what it changed; SetUp fails a test whose simulator did not start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"

namespace vx::sim {

template <class Derived>
class SimulatorSuite : public ::testing::Test {
 public:
  static std::vector<std::string> SimArgs() { return {}; }

 protected:
  static void SetUpTestSuite() { sim_ = new PySimulator(Derived::kSimScript, Derived::SimArgs()); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sim_ && sim_->running()); }

  static inline PySimulator* sim_ = nullptr;
};

}  // namespace vx::sim
