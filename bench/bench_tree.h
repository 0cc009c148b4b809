// The generated data the benchmarks run on, made by the tools built beside them.
#pragma once
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bench_tree {

// The tools' build folder (it lies beside the benchmarks' folder); "" when unknown.
inline std::string ToolsDir() {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string tools(exe, static_cast<size_t>(n));
  tools = tools.substr(0, tools.find_last_of('/'));
  return tools.substr(0, tools.find_last_of('/')) + "/tools/";
}

// A fresh folder under /tmp named after `tag`, with trackgen's oval made with
// `track_args` and, when `with_cars`, the sample cars: the typed .veh files of the
// sample tree's sources and cargen's files; "" on failure.
inline std::string Make(const char* tag, const std::string& track_args, bool with_cars) {
  const std::string tools = ToolsDir();
  std::string pattern = std::string("/tmp/stellwyn-bench-") + tag + "-XXXXXX";
  if (tools.empty() || !mkdtemp(pattern.data())) return "";
  const std::string& root = pattern;
  std::string command = "mkdir -p '" + root + "/Season04/Tracks/Oval' && '" + tools + "trackgen' '" + root +
                        "/Season04/Tracks/Oval' --name Oval " + track_args + " --terrain-ini '" + root +
                        "/Season04/Tracks/terrain.ini' >/dev/null";
  if (with_cars)
    command += " && (cd '" SW_SOURCE_DIR "/data/sample' && find Season04/Vehicles -name '*.veh' -exec cp --parents {} '" +
               root + "' ';') && '" + tools + "cargen' '" + root + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return root;
}

// A fresh folder under /tmp named after `tag` holding the sample tree of
// tools/make-sample.sh; "" on failure.
inline std::string MakeSample(const char* tag) {
  const std::string tools = ToolsDir();
  std::string pattern = std::string("/tmp/stellwyn-bench-") + tag + "-XXXXXX";
  if (tools.empty() || !mkdtemp(pattern.data())) return "";
  const std::string build = tools.substr(0, tools.size() - 6);  // less "tools/"
  const std::string command =
      "bash '" SW_SOURCE_DIR "/tools/make-sample.sh' '" + build + "' '" + pattern + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return pattern;
}

}  // namespace bench_tree
