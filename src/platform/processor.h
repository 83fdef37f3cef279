// The instructions that the fast paths use beyond those of every processor, and which path of
// a kind runs on the processor that runs the program.
#pragma once

#include <array>
#include <cstddef>

namespace tolbrix {

enum class Instructions {
  NONE,   // no vectors: every processor
  SSE2,   // every processor of x86-64
  SSSE3,  // SSSE3 and POPCNT
};

// Whether the processor has them, as the C library found when the program started: asking the
// processor itself is slow in a virtual machine, and a short run would pay for it whether or
// not it came to a fast path.
bool processorHas(Instructions instructions);

// The paths of one kind, fastest first, each with the instructions it needs; the last needs
// none.
template <typename Path, std::size_t COUNT>
struct FastPaths {
  struct Needs {
    Path path;
    Instructions instructions;
  };
  std::array<Needs, COUNT> fastestFirst;

  bool runsHere(Path path) const {
    for (const Needs& needs : fastestFirst)
      if (needs.path == path) return processorHas(needs.instructions);
    return false;
  }
  Path fastest() const {
    for (const Needs& needs : fastestFirst)
      if (processorHas(needs.instructions)) return needs.path;
    return fastestFirst.back().path;
  }
};

// Whether the path runs here. Each kind of path gives its FastPaths by pathsOf(Path).
template <typename Path>
bool runsHere(Path path) {
  return pathsOf(path).runsHere(path);
}

// The fastest path of its kind that runs here, found once.
template <typename Path>
Path fastestPath() {
  static const Path fastest = pathsOf(Path{}).fastest();
  return fastest;
}

}  // namespace tolbrix
