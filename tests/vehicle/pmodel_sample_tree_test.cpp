// Every physics model that a sample car's .hdv names reads from the laid-out sample
// tree, and the racing car's has the bodies and bars the car build looks up.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/vehicle/pmodel_fixture.h"

namespace {

namespace fs = std::filesystem;

// The test builds a sample tree with a script, walks it for .hdv files and pulls a model name out
// of each with a small line parser. Each resulting path is then read into a fresh PModel. A model
// with nine bodies counts as the racing car and must also match exact counts and name lookups,
// while the others only have to read without an error.
class PModelSampleTree : public pmtest::PModelFixture {};

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold, hence the unsigned char
  // cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The PhysicalModelFile value of an .hdv ("" when it names none).
std::string ModelFileOf(const fs::path& hdv) {
  std::ifstream in(hdv);
  std::string line;
  while (std::getline(in, line)) {
    const size_t comment = line.find("//");
    // Cutting the comment before looking for '=' keeps a commented-out assignment from matching.
    if (comment != std::string::npos) line.resize(comment);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    key.erase(std::remove_if(key.begin(), key.end(), [](unsigned char c) { return std::isspace(c); }), key.end());
    if (Lower(key) != "physicalmodelfile") continue;
    std::string value = line.substr(eq + 1);
    value.erase(std::remove_if(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c) || c == '"'; }),
                value.end());
    // A bare name gains the extension, so car turns into car.PM, while car.pm stays as written.
    if (value.find('.') == std::string::npos) value += ".PM";
    return value;
  }
  return "";
}

TEST_F(PModelSampleTree, EveryNamedModelReads) {
  const std::string tree = Path("sample");
  const std::string command = "bash '" + swtest::SourceDir() + "/tools/make-sample.sh' '" + swtest::BinaryDir() +
                              "' '" + tree + "' >/dev/null 2>&1";
  ASSERT_EQ(swtest::RunCommand(command), 0) << command;
  std::vector<std::string> models;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file() || Lower(e.path().extension().string()) != ".hdv") continue;
    const std::string name = ModelFileOf(e.path());
    // The name is resolved against the directory of the .hdv that gives it.
    if (!name.empty()) models.push_back(e.path().parent_path().string() + "/" + name);
  }
  if (models.empty()) GTEST_SKIP() << "the sample tree holds no .hdv naming a physics model yet";

  int racingCars = 0;
  for (const std::string& path : models) {
    SCOPED_TRACE(path);
    auto m = std::make_unique<PModel>();
    ASSERT_EQ(m->Read(path.c_str()), 0);
    std::string err;
    EXPECT_FALSE(ErrorFile(&err)) << err;
    if (m->bodyCount != 9) continue;
    ++racingCars;
    EXPECT_EQ(m->jointCount, 4);
    EXPECT_EQ(m->hingeCount, 4);
    EXPECT_EQ(m->barCount, 20);
    // Rows add up as 4 joints x 3 + 4 hinges x 2 + 20 bars x 1 = 40.
    EXPECT_EQ(m->n, 40);
    for (const char* name : {"body", "fl_wheel", "fl_spindle", "fr_wheel", "fr_spindle", "rl_wheel", "rl_spindle",
                             "rr_wheel", "rr_spindle"})
      EXPECT_NE(m->FindBody(name), nullptr) << name;
    for (const char* name : {"rear_axle", "fuel_tank", "driver_head"}) EXPECT_EQ(m->FindBody(name), nullptr) << name;
    for (const char* name : {"fl_steering", "fr_steering", "fl_fore_upper", "fl_fore_lower", "fr_fore_upper",
                             "fr_fore_lower"})
      EXPECT_NE(m->FindBar(name), nullptr) << name;
  }
  // Without this, a tree with no nine-body model would pass with the checks above never run.
  EXPECT_GT(racingCars, 0);
}

}  // namespace
