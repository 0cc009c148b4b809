// The physics-model file: text (plain or gzip) in sections [BODY], [JOINT], [HINGE],
// [BAR] and [JOINT&HINGE], each header followed by its block of key lines up to the
// first empty line. Two passes: the first counts and checks the structure and the
// limits before anything is allocated, the second builds exactly what was counted.
// Every failure leaves the model empty, appends one message to "pmodel_error.txt"
// in the working folder and traces it.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "shell/game.h"
#include "vehicle/generated_model.h"
#include "vehicle/pmodel.h"

namespace {

constexpr const char* kErrorFile = "pmodel_error.txt";
constexpr size_t kMessageChars = 255;
constexpr size_t kMaxNameChars = 87;     // body and constraint names
constexpr size_t kMaxBodyRefChars = 63;  // names in posbody, negbody and pos

// The values index kHeaders, so both lists must keep the same order.
enum Section : int { kNoSection = -1, kBody = 0, kJoint, kHinge, kBar, kJointHinge, kSectionKinds };
const char* const kHeaders[kSectionKinds] = {"[BODY]", "[JOINT]", "[HINGE]", "[BAR]", "[JOINT&HINGE]"};

// The header a key line holds; sets *several when it holds more than one.
int FindHeader(const char* line, bool* several) {
  int found = kNoSection, count = 0;
  for (int k = 0; k < kSectionKinds; ++k)
    for (const char* p = std::strstr(line, kHeaders[k]); p; p = std::strstr(p + 1, kHeaders[k])) {
      found = k;
      ++count;
    }
  *several = count > 1;
  return found;
}

// Values of one block, gathered before anything is built (the last value wins).
struct Block {
  int section = kNoSection;
  int headerLine = 0;
  bool hasName = false;
  char name[ConfigLine::kLineChars] = {};
  // The defaults stand when a key is absent: a body without MASS or INERTIA gets mass 1 and unit
  // moments.
  double mass = 1.0;
  Vec3 inertia{1, 1, 1};
  // For a body pos is its position; for a joint it is the shared point, and for a bar the point on
  // the positive body.
  Vec3 pos, ori, vel, rot, axis;
  bool hasAxis = false;
  bool hasNeg = false;
  Vec3 neg;
  bool hasPosBody = false, hasNegBody = false, hasPosName = false;
  char posBody[ConfigLine::kLineChars] = {};
  char negBody[ConfigLine::kLineChars] = {};
  char posName[ConfigLine::kLineChars] = {};
};

// The first pass fills one of these and the second another; a combined joint and hinge block adds
// one to both kinds. Equality of the two shows that the passes saw the same structure.
struct Counts {
  int32_t bodies = 0, joints = 0, hinges = 0, bars = 0;
  bool operator==(const Counts&) const = default;
};

}  // namespace

void AppendModelError(const char* message) {
  DataFile file;
  if (!file.OpenAppend(kErrorFile, 0, true, false)) return;
  file.PutText(message);
  file.Close();
}

// Serves a single Read. The model's arrays are allocated at their full size between the passes and
// do not grow, so the body pointers stored in constraints during the second pass stay valid.
class PModelReader {
 public:
  PModelReader(PModel& model, const char* path) : model_(model), path_(path) {}

  int32_t Read() {
    DeleteFileForced(kErrorFile);
    if (!file_.OpenRead(path_, true)) return Fail("Could not open %s\n", path_);
    Counts counted;
    if (!Pass(false, &counted)) return -1;
    const int32_t constraints = counted.joints + counted.hinges + counted.bars;
    // The rows have a limit of their own because the constraint limit does not imply it: 128
    // joints pass the test for constraints but need 384 rows, more than the 256 allowed. Ten
    // joints, four hinges and two bars need 30 + 8 + 2 = 40.
    const int32_t rows = 3 * counted.joints + 2 * counted.hinges + counted.bars;
    if (counted.bodies > PModel::kMaxBodies)
      return Fail("%s: %d bodies, at most %d\n", path_, counted.bodies, PModel::kMaxBodies);
    if (constraints > PModel::kMaxConstraints)
      return Fail("%s: %d constraints, at most %d\n", path_, constraints, PModel::kMaxConstraints);
    if (rows > PModel::kMaxRows) return Fail("%s: %d constraint rows, at most %d\n", path_, rows, PModel::kMaxRows);
    // From here on these are the capacities of the arrays, which the build functions test before
    // they write an element.
    counts_ = counted;
    if (counted.bodies) model_.bodies.reset(new PModelBody[counted.bodies]);
    if (counted.joints) model_.joints.reset(new PModelJoint[counted.joints]);
    if (counted.hinges) model_.hinges.reset(new PModelHinge[counted.hinges]);
    if (counted.bars) model_.bars.reset(new PModelBar[counted.bars]);
    for (auto& c : entryCounts_) c[0] = c[1] = c[2] = 0;
    if (!file_.Rewind()) return Fail("%s: could not read the file again\n", path_);
    Counts built;
    if (!Pass(true, &built)) return -1;
    // The build functions already refuse a block beyond the counted number, so this catches the
    // opposite case, a second pass that found fewer.
    if (!(built == counted)) return Fail("%s changed while it was read\n", path_);
    file_.Close();
    Finish();
    return 0;
  }

 private:
  // Formats, appends and traces one message and empties the model: -1 or false.
  int32_t Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Report(format, args);
    va_end(args);
    return -1;
  }
  bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Report(format, args);
    va_end(args);
    return false;
  }
  void Report(const char* format, va_list args) {
    char message[kMessageChars + 1];
    FormatBoundedV(message, kMessageChars, format, args);
    AppendModelError(message);
    // The trace is skipped while the game is in its run phase; the error file gets the message in
    // either case. The traced copy loses its final newline, which the file's text keeps.
    if (gGame.phase != Game::kRun) {
      char shown[kMessageChars + 1];
      std::memcpy(shown, message, sizeof shown);
      const size_t len = std::strlen(shown);
      if (len > 0 && shown[len - 1] == '\n') shown[len - 1] = 0;
      SW_TRACE(1, "%s", shown);
    }
    // Cleaning up here means that a caller only has to pass the failure on. The message is already
    // formatted by now, so clearing the model cannot disturb its arguments.
    file_.Close();
    model_.Clear();
  }

  // One walk over the lines. Counting only, or building when `build`.
  bool Pass(bool build, Counts* counts) {
    ConfigLine cl;
    Block block;
    int lineNumber = 0;
    for (;;) {
      char* got = file_.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars));
      if (!got) break;
      ++lineNumber;
      const int kind = cl.Normalize();
      // Empty lines outside a block do nothing, so there may be several between two blocks.
      if (kind == ConfigLine::kEmpty) {
        if (block.section != kNoSection && !EndBlock(block, build, counts)) return false;
        block.section = kNoSection;
        continue;
      }
      // A line classed as an end of block is still searched for keys unless it is a bare "}". That
      // brace is skipped without closing anything: only an empty line or the end of the file ends
      // a block.
      const bool keyLine = kind == ConfigLine::kContent || (kind == ConfigLine::kEndOfBlock && std::strcmp(cl.line, "}") != 0);
      if (!keyLine) continue;
      bool several = false;
      const int header = FindHeader(cl.line, &several);
      if (several) {
        return Refuse("%s line %d: more than one section header on one line\n", path_, lineNumber);
      }
      if (header != kNoSection) {
        // Counted as a section of its own, it would be read as keys of the block
        // before it: a model nobody wrote.
        if (block.section != kNoSection) {
          return Refuse("%s line %d: section header inside the block begun on line %d (an empty line must end it)\n",
                        path_, lineNumber, block.headerLine);
        }
        // Starting from a fresh Block keeps values and "has" flags of the previous block from
        // leaking into this one.
        block = Block{};
        block.section = header;
        block.headerLine = lineNumber;
        continue;
      }
      // The counting pass does not look at keys, so a bad number is found only in the second pass,
      // after allocation; Report then empties the partly built model. Key lines outside a block
      // are ignored.
      if (block.section != kNoSection && build && !ReadKeys(cl, block, lineNumber)) return false;
    }
    // The last block may end with the file instead of an empty line.
    if (block.section != kNoSection && !EndBlock(block, build, counts)) return false;
    return true;
  }

  bool BadNumber(const char* key, int line) {
    return Refuse("%s line %d: %s is not a finite number\n", path_, line, key);
  }

  bool OutOfRange(const char* key, int line) {
    return Refuse("%s line %d: %s has a component beyond %g\n", path_, line, key, kMaxModelCoordinate);
  }

  // Positions, points, velocities and spins have a bound: beyond it the solver's
  // products overflow to infinity after one step.
  static bool Bounded(const double v[3]) { return WithinModelBound(Vec3{v[0], v[1], v[2]}); }

  // The return value says only that the key was on the line, and is true for a bad value too.
  // Failure is reported through *ok, and *out and *seen are written only when the value is
  // accepted.
  bool ReadVec(ConfigLine& cl, const char* key, Vec3* out, bool* seen, int line, bool* ok, bool bounded = false) {
    double v[3];
    if (!cl.MatchKey(key)) return false;
    if (!cl.ReadDoubles(key, &v[0], &v[1], &v[2])) {
      *ok = BadNumber(key, line);
      return true;
    }
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      *ok = BadNumber(key, line);
      return true;
    }
    if (bounded && !Bounded(v)) {
      *ok = OutOfRange(key, line);
      return true;
    }
    *out = {v[0], v[1], v[2]};
    if (seen) *seen = true;
    return true;
  }

  bool ReadName(ConfigLine& cl, const char* key, char* out, size_t limit, bool* seen, int line, bool* ok) {
    char name[ConfigLine::kLineChars];
    if (!cl.ReadNamePair(key, name, sizeof name, nullptr, 0)) return false;
    // The length is tested before the copy, so a refused name leaves out and *seen as they were.
    // As in ReadVec, true means that the key was present and *ok carries the failure.
    if (std::strlen(name) > limit) {
      Refuse("%s line %d: the %s name is longer than %zu characters\n", path_, line, key, limit);
      *ok = false;
      return true;
    }
    std::memcpy(out, name, std::strlen(name) + 1);
    if (seen) *seen = true;
    return true;
  }

  bool ReadKeys(ConfigLine& cl, Block& b, int line) {
    // Each key of the section is tried in turn on the same line. Once ok is false the remaining
    // keys are skipped, so one bad line yields one message and Report runs once.
    bool ok = true;
    if (b.section == kBody) {
      ReadName(cl, "NAME", b.name, kMaxNameChars, &b.hasName, line, &ok);
      if (ok && cl.MatchKey("MASS")) {
        double m = 0;
        if (!cl.ReadDoubles("MASS", &m) || !std::isfinite(m)) return BadNumber("MASS", line);
        b.mass = m;
      }
      // Inertia and orientation need only be finite; the coordinate bound is asked for position,
      // velocity and spin.
      if (ok) ReadVec(cl, "INERTIA", &b.inertia, nullptr, line, &ok);
      if (ok) ReadVec(cl, "POS", &b.pos, nullptr, line, &ok, true);
      if (ok) ReadVec(cl, "ORI", &b.ori, nullptr, line, &ok);
      if (ok) ReadVec(cl, "VEL", &b.vel, nullptr, line, &ok, true);
      if (ok) ReadVec(cl, "ROT", &b.rot, nullptr, line, &ok, true);
      return ok;
    }
    ReadName(cl, "NAME", b.name, kMaxNameChars, &b.hasName, line, &ok);
    if (ok) ReadName(cl, "POSBODY", b.posBody, kMaxBodyRefChars, &b.hasPosBody, line, &ok);
    if (ok) ReadName(cl, "NEGBODY", b.negBody, kMaxBodyRefChars, &b.hasNegBody, line, &ok);
    if (ok && cl.MatchKey("POS")) {
      double v[3];
      // POS has two forms here, so a failed read of three numbers is not an error yet. The name is
      // only stored; BuildConstraint looks it up when the block ends.
      if (cl.ReadDoubles("POS", &v[0], &v[1], &v[2])) {
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return BadNumber("POS", line);
        if (!Bounded(v)) return OutOfRange("POS", line);
        b.pos = {v[0], v[1], v[2]};
      } else {
        // Not a triple: the name of a body whose position is the point.
        ReadName(cl, "POS", b.posName, kMaxBodyRefChars, &b.hasPosName, line, &ok);
      }
    }
    if (ok) ReadVec(cl, "NEG", &b.neg, &b.hasNeg, line, &ok, true);
    if (ok) ReadVec(cl, "AXIS", &b.axis, &b.hasAxis, line, &ok);
    return ok;
  }

  // Looks a name up among the bodies read so far only.
  PModelBody* FindReadBody(const char* name) {
    // bodyCount rises only as bodies are completed, so a constraint can name only bodies written
    // above it in the file. Case is ignored, which also makes "Wheel" and "WHEEL" duplicates in
    // BuildBody.
    for (int32_t i = 0; i < model_.bodyCount; ++i)
      if (AsciiEqualNoCase(model_.bodies[i].name.c_str(), name)) return &model_.bodies[i];
    return nullptr;
  }
  bool EndBlock(const Block& b, bool build, Counts* c) {
    if (!build) {
      if (b.section == kBody) ++c->bodies;
      // These conditions must agree with the joint, hinge and bar flags in BuildConstraint, or the
      // comparison of the two passes in Read would fail.
      if (b.section == kJoint || b.section == kJointHinge) ++c->joints;
      if (b.section == kHinge || b.section == kJointHinge) ++c->hinges;
      if (b.section == kBar) ++c->bars;
      return true;
    }
    if (b.section == kBody) return BuildBody(b, c);
    return BuildConstraint(b, c);
  }

  bool BuildBody(const Block& b, Counts* c) {
    if (!b.hasName) return Refuse("Body %d must be named\n", c->bodies);
    if (FindReadBody(b.name)) return Refuse("Two bodies named \"%s\"\n", b.name);
    if (c->bodies >= counts_.bodies) return Refuse("%s changed while it was read\n", path_);
    PModelBody& body = model_.bodies[c->bodies];
    // The order matters: the angular momentum that belongs to a given spin depends on the inertia
    // and on how the body is turned, so both are set before SetAngularVelocity.
    body.Init(b.name, b.mass, b.inertia);
    body.position = b.pos;
    body.SetOrientation(b.ori);
    body.velocity = b.vel;
    body.SetAngularVelocity(b.rot);
    ++c->bodies;
    model_.bodyCount = c->bodies;
    return true;
  }

  bool BuildConstraint(const Block& b, Counts* c) {
    Vec3 point = b.pos;
    if (b.hasPosName) {
      const PModelBody* copy = FindReadBody(b.posName);
      if (!copy) return Refuse("Invalid copy body name \"%s\" in hinge or joint\n", b.posName);
      // The position is copied as a value at load time; the constraint keeps no link to the body
      // it was taken from.
      point = copy->position;
    }
    PModelBody* pos = FindReadBody(b.posBody);
    if (!pos) return Refuse("Invalid body name \"%s\" in hinge or joint\n", b.posBody);
    PModelBody* neg = FindReadBody(b.negBody);
    if (!neg) return Refuse("Invalid body name \"%s\" in hinge or joint\n", b.negBody);
    const bool joint = b.section == kJoint || b.section == kJointHinge;
    const bool hinge = b.section == kHinge || b.section == kJointHinge;
    const bool bar = b.section == kBar;
    // An axis squaring to infinity would divide the hinge frame by it.
    const double axis2 = b.axis.LengthSquared();
    // Finite components are not enough: 1e200 squares to infinity and 1e-200 squares to zero, and
    // both are refused because the axis could not be scaled to unit length.
    if (hinge && (!b.hasAxis || !(std::isfinite(axis2) && axis2 > 0.0)))
      return Refuse("%s line %d: a hinge needs a non-zero axis\n", path_, b.headerLine);
    if (bar && !b.hasNeg) return Refuse("%s line %d: a bar needs its neg point\n", path_, b.headerLine);
    // A bar acts along the line between its points, and coinciding points would leave it without a
    // direction.
    if (bar && (point - b.neg).LengthSquared() == 0.0)
      return Refuse("%s line %d: the two points of a bar coincide\n", path_, b.headerLine);
    // All capacities are tested before anything is written, so a combined block is never half
    // added.
    if ((joint && c->joints >= counts_.joints) || (hinge && c->hinges >= counts_.hinges) ||
        (bar && c->bars >= counts_.bars))
      return Refuse("%s changed while it was read\n", path_);
    const int32_t pi = static_cast<int32_t>(pos - model_.bodies.get());
    const int32_t ni = static_cast<int32_t>(neg - model_.bodies.get());
    if (joint) {
      PModelJoint& j = model_.joints[c->joints++];
      j.name = b.name;
      j.posBody = pos;
      j.negBody = neg;
      j.position = point;
      // Every constraint puts one entry on each of its two bodies. The tallies let Finish allocate
      // each body's entries once, at the exact number.
      ++entryCounts_[pi][0];
      ++entryCounts_[ni][0];
      model_.jointCount = c->joints;
    }
    if (hinge) {
      PModelHinge& h = model_.hinges[c->hinges++];
      h.name = b.name;
      h.posBody = pos;
      h.negBody = neg;
      h.axis = b.axis;
      ++entryCounts_[pi][1];
      ++entryCounts_[ni][1];
      model_.hingeCount = c->hinges;
    }
    if (bar) {
      PModelBar& r = model_.bars[c->bars++];
      r.name = b.name;
      r.posBody = pos;
      r.negBody = neg;
      r.posPoint = point;
      r.negPoint = b.neg;
      ++entryCounts_[pi][2];
      ++entryCounts_[ni][2];
      model_.barCount = c->bars;
    }
    return true;
  }

  // Takes a world point from the file into the body's frame. For an unturned body at (10, 0, 0)
  // the point (12, 1, 0) becomes (2, 1, 0).
  static Vec3 Local(const PModelBody& body, const Vec3& world) {
    return Mat3::InverseTransformPoint(body.orientation, body.position, world);
  }

  // Each step feeds the next: the tallies size the entries, the ordering gives the rows that the
  // entries store, the entries define the matrix pattern, and the pattern decides which solver and
  // storage are used. The bodies get their pointers to that storage last.
  void Finish() {
    PModel& m = model_;
    for (int32_t i = 0; i < m.bodyCount; ++i)
      m.bodies[i].AllocateEntries(entryCounts_[i][0], entryCounts_[i][1], entryCounts_[i][2]);
    // Leaves the first row of each constraint in its flags, where the loops below pick it up, and
    // returns the total number of rows.
    m.n = m.OrderConstraints();
    for (int32_t i = 0; i < m.jointCount; ++i) {
      PModelJoint& j = m.joints[i];
      j.posEntry = j.posBody->AddJointEntry(Local(*j.posBody, j.position), j.flags, 1);
      j.negEntry = j.negBody->AddJointEntry(Local(*j.negBody, j.position), j.flags, 0);
      // The row number must go before flags takes its later meaning: a first row of 3 has bit 0
      // set and would read as a released joint.
      j.flags = 0;
      j.Update();
    }
    for (int32_t i = 0; i < m.hingeCount; ++i) {
      PModelHinge& h = m.hinges[i];
      // An axis is a direction, so it is only rotated and the body's position plays no part. Both
      // entries come from the same world axis, so the hinge starts aligned.
      h.posEntry = h.posBody->AddHingeEntry(Mat3::RotateTransposed(h.posBody->orientation, h.axis), &h, h.flags, 1);
      h.negEntry = h.negBody->AddHingeEntry(Mat3::RotateTransposed(h.negBody->orientation, h.axis), &h, h.flags, 0);
      h.flags = 0;
      h.Update();
    }
    for (int32_t i = 0; i < m.barCount; ++i) {
      PModelBar& r = m.bars[i];
      // Both entries get the distance between the points as the file gives them, so the bar starts
      // at its rest length.
      const double rest = (r.posPoint - r.negPoint).Length();
      r.posEntry = r.posBody->AddBarEntry(Local(*r.posBody, r.posPoint), r.flags, 1, rest);
      r.negEntry = r.negBody->AddBarEntry(Local(*r.negBody, r.negPoint), r.flags, 0, rest);
      r.flags = 0;
      r.Update();
    }
    if (m.n > 0) {
      m.matrixStorage.reset(new double[static_cast<size_t>(m.n) * m.n]);
      m.ownedRowTable.reset(new double*[m.n]);
      // The rows are pointers into one block of n * n doubles; at the limit of 256 rows it takes
      // 512 KiB.
      for (int32_t i = 0; i < m.n; ++i) m.ownedRowTable[i] = m.matrixStorage.get() + static_cast<size_t>(i) * m.n;
      m.rowTable = m.ownedRowTable.get();
      m.BuildPattern(m.rowTable, m.n);
      for (int32_t index = 0; GeneratedModel* g = GetGeneratedModel(index); ++index) {
        // The first generated model with the same pattern is taken. It brings its own row table
        // and right side, so the storage used for the comparison is released, and the loop must
        // stop there because the next comparison would read it.
        if (!g->MatchesPattern(m.rowTable, m.n)) continue;
        m.matrixStorage.reset();
        m.ownedRowTable.reset();
        m.generated = g;
        m.rowTable = g->RowTable();
        m.rightSide = g->RightSide();
        break;
      }
      if (!m.generated) {
        // Without a match the model keeps its own storage. The pattern is written again just
        // before the plan is built from it, and the right side must exist by then because Build
        // receives it too.
        m.BuildPattern(m.rowTable, m.n);
        m.ownedRightSide.reset(new double[m.n]);
        m.rightSide = m.ownedRightSide.get();
        m.plan.Build(m.rowTable, m.rightSide, m.n);
      }
    }
    // This waits until the storage is settled, since a matching generated model replaces the row
    // table; a pointer handed out earlier would refer to freed memory.
    for (int32_t i = 0; i < m.bodyCount; ++i) {
      m.bodies[i].rightSide = m.rightSide;
      m.bodies[i].rowTable = m.rowTable;
    }
  }

  PModel& model_;
  // Only the pointer is kept, so the caller's string must outlive the reader.
  const char* path_;
  DataFile file_;
  Counts counts_;
  // Indexed by body, then 0 for joints, 1 for hinges and 2 for bars.
  int32_t entryCounts_[PModel::kMaxBodies][3] = {};
};

int32_t PModel::Read(const char* path) {
  // Clearing first lets a model be read again, and means that a failure to open the file leaves
  // nothing of the earlier one.
  Clear();
  // The path is also printed with %s in the messages, which must not be given a null pointer.
  if (!path) path = "";
  PModelReader reader(*this, path);
  return reader.Read();
}
