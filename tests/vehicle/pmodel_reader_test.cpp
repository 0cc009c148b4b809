// Reading physics-model files: what a good file builds, the messages of a bad one
// (appended to "pmodel_error.txt" and traced), and the limits that keep a hostile
// file from building anything.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "tests/vehicle/pmodel_fixture.h"
#include "vehicle/generated_model.h"

namespace {

class PModelReader : public pmtest::PModelFixture {};

void ExpectVec(const Vec3& got, const Vec3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// What a failed read has to leave behind: zero counts and null pointers, with nothing of an
// earlier model still reachable.
bool Empty(const PModel& m) {
  return m.bodyCount == 0 && m.jointCount == 0 && m.hingeCount == 0 && m.barCount == 0 && m.n == 0 &&
         !m.bodies && !m.generated && m.rowTable == nullptr && m.rightSide == nullptr;
}

// The numbers keep the names apart, since two bodies with the same name fail the read. The blank
// line closes each block; a header straight after a block would be an error.
std::string Bodies(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "[BODY]\nname=b" + std::to_string(i) + "\n\n";
  return s;
}

// The block must bring its own trailing blank line, because nothing is put between the copies.
std::string Repeat(const std::string& block, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += block;
  return s;
}

TEST_F(PModelReader, SampleCar) {
  PModel m;
  ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
  std::string err;
  // The error file exists only after a failure, so its absence is part of a good read.
  EXPECT_FALSE(ErrorFile(&err));
  EXPECT_EQ(m.bodyCount, 9);
  EXPECT_EQ(m.jointCount, 4);
  EXPECT_EQ(m.hingeCount, 4);
  EXPECT_EQ(m.barCount, 20);
  // Four joints at 3 rows, four hinges at 2 and twenty bars at 1: 12 + 8 + 20 = 40.
  EXPECT_EQ(m.n, 40);
  // This layout is matched to generated model 0. The two-body model of the next test matches none
  // and gets a null pointer.
  EXPECT_EQ(m.generated, GetGeneratedModel(0));
  for (const char* name : {"body", "FL_WHEEL", "fl_spindle", "Fr_Wheel", "fr_spindle", "rl_wheel", "rl_spindle",
                           "rr_wheel", "rr_spindle"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(m.FindBody(name), nullptr);
    std::string upper = name;
    // Names are stored in upper case and looked up without regard to case, so mixed spellings in
    // the list above must find the same bodies. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(m.FindBody(name)->name, upper);
  }
  // A name that no body has gives null, and so does the empty one; callers can use this to ask
  // whether a car has an optional part.
  for (const char* name : {"rear_axle", "fuel_tank", "driver_head", ""}) EXPECT_EQ(m.FindBody(name), nullptr);
  for (const char* name : {"fl_steering", "FR_STEERING", "fl_fore_upper", "fl_fore_lower", "fr_fore_upper",
                           "fr_fore_lower"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(m.FindBar(name), nullptr);
    // The named bars run from spindle to body, so the body must come out as the negative end.
    EXPECT_EQ(m.FindBar(name)->negBody, m.FindBody("body"));
  }
  // Rear bars carry no name: an empty name finds none of them.
  EXPECT_EQ(m.FindBar(""), nullptr);
  // Bodies and bars are looked up separately: a body's name finds no bar.
  EXPECT_EQ(m.FindBar("body"), nullptr);
  for (int i = 0; i < m.bodyCount; ++i) {
    // The bodies do not have arrays of their own here; each one points at the right side and row
    // table of the model, so those pointers have to follow the model's arrays.
    EXPECT_EQ(m.bodies[i].rightSide, m.rightSide);
    EXPECT_EQ(m.bodies[i].rowTable, m.rowTable);
  }
  // Bodies as written.
  const PModelBody* body = m.FindBody("body");
  EXPECT_EQ(body->mass, 1200.0);
  ExpectVec(body->inertia, {800, 1300, 500}, 0);
  ExpectVec(body->position, {0, 0.45, 0}, 0);
}

TEST_F(PModelReader, EntriesFromTheWrittenGeometry) {
  // Rotated bodies: local points are M^T (p - x), hinge frames come from the local
  // axis, a bar's rest length from its written points.
  const char* text = R"(
[BODY]
name=a pos=(1,2,3) ori=(0.3,0.5,-0.2) mass=2 inertia=(1,2,3) vel=(1,0,0) rot=(0,0.5,0)

[BODY]
name=b pos=(-1,0.5,2) ori=(-0.1,1.1,0.4)

[JOINT&HINGE]
name=pivot posbody=a negbody=b pos=(0.2,1.5,2.5) axis=(0,0,2)

[BAR]
name=link posbody=b negbody=a pos=(0,1,2) neg=(2,2,2)
)";
  PModel m;
  ASSERT_EQ(ReadText(m, text), 0);
  ASSERT_EQ(m.jointCount, 1);
  ASSERT_EQ(m.hingeCount, 1);
  ASSERT_EQ(m.barCount, 1);
  // Joint 3, hinge 2 and bar 1 rows.
  EXPECT_EQ(m.n, 6);
  EXPECT_EQ(m.generated, nullptr);
  const PModelBody& a = m.bodies[0];
  const PModelBody& b = m.bodies[1];
  ExpectVec(a.velocity, {1, 0, 0}, 0);
  ExpectVec(a.angularVelocity, {0, 0.5, 0}, 1e-15);
  const PModelJoint& j = m.joints[0];
  // The one JOINT&HINGE block yields both a joint and a hinge, which share its name and its
  // bodies.
  EXPECT_EQ(j.name, "PIVOT");
  EXPECT_EQ(m.hinges[0].name, "PIVOT");
  EXPECT_EQ(j.posBody, &a);
  EXPECT_EQ(m.hinges[0].negBody, &b);
  ExpectVec(j.posEntry->local, Mat3::RotateTransposed(a.orientation, Vec3{0.2, 1.5, 2.5} - a.position), 1e-15);
  ExpectVec(j.negEntry->local, Mat3::RotateTransposed(b.orientation, Vec3{0.2, 1.5, 2.5} - b.position), 1e-15);
  // Side 1 marks the entry of the positive body and side 0 that of the negative one.
  EXPECT_EQ(j.posEntry->side, 1);
  EXPECT_EQ(j.negEntry->side, 0);
  Vec3 ax, u, v;
  // The axis is written in world coordinates with length 2. It is turned into the body's frame
  // first, and MakeHingeFrame then brings it to unit length.
  MakeHingeFrame(Mat3::RotateTransposed(a.orientation, {0, 0, 2}), &ax, &u, &v);
  const HingeEntry& hp = *m.hinges[0].posEntry;
  ExpectVec(hp.axis, ax, 1e-15);
  ExpectVec(hp.u, u, 1e-15);
  ExpectVec(hp.v, v, 1e-15);
  // The negative body gets its own frame from the same world axis, because its orientation
  // differs.
  MakeHingeFrame(Mat3::RotateTransposed(b.orientation, {0, 0, 2}), &ax, &u, &v);
  ExpectVec(m.hinges[0].negEntry->axis, ax, 1e-15);
  const PModelBar& bar = m.bars[0];
  // From (2, 2, 2) to (0, 1, 2) is (-2, -1, 0), of length sqrt(5). Both entries keep a copy of the
  // rest length, so a change has to reach both.
  EXPECT_EQ(bar.posEntry->restLength, std::sqrt(5.0));
  EXPECT_EQ(bar.negEntry->restLength, std::sqrt(5.0));
  // ResetLength takes the current distance of the two ends as the rest length.
  m.bodies[1].position += Vec3{0, 3, 4};
  m.bars[0].ResetLength();
  const Vec3 ends = Mat3::TransformPoint(b.orientation, b.position, bar.posEntry->local) -
                    Mat3::TransformPoint(a.orientation, a.position, bar.negEntry->local);
  EXPECT_NEAR(bar.posEntry->restLength, ends.Length(), 1e-14);
  EXPECT_EQ(bar.negEntry->restLength, bar.posEntry->restLength);
  // Rules out that the old length of about 2.24 was kept.
  EXPECT_GT(bar.posEntry->restLength, 3.0);
  m.bodies[1].position -= Vec3{0, 3, 4};
  // The unit vector points from the negative end to the positive one. It still has the value from
  // the read, so ResetLength changes the length but not the direction.
  ExpectVec(bar.posEntry->direction, (1 / std::sqrt(5.0)) * Vec3{-2, -1, 0}, 1e-15);
  // Every constraint's rows: the joint and hinge share bodies with the bar.
  // The three constraints' rows tile 0..5.
  const int first[3] = {j.posEntry->firstRow, m.hinges[0].posEntry->firstRow, bar.posEntry->firstRow};
  // The order in which constraints receive their rows is left open; the test only asks that the
  // three ranges fill the six rows without gap or overlap.
  const int size[3] = {3, 2, 1};
  int covered[6] = {};
  // The bounds in the loop condition keep a wrong first row from writing outside the array; the
  // rows it should have filled then fail the count below.
  for (int i = 0; i < 3; ++i)
    for (int r = first[i]; r < first[i] + size[i] && r >= 0 && r < 6; ++r) ++covered[r];
  for (int r = 0; r < 6; ++r) EXPECT_EQ(covered[r], 1) << r;
  // Both entries of a constraint work on the same rows, one for each body.
  EXPECT_EQ(j.negEntry->firstRow, first[0]);
  EXPECT_EQ(bar.negEntry->firstRow, first[2]);
  EXPECT_EQ(j.flags, 0);
}

TEST_F(PModelReader, KeysAndBlocks) {
  // A later value replaces an earlier one, on the same line or a further one. The exception is a
  // joint's pos: once it names a body, a later triple does not displace it.
  const struct {
    const char* name;
    const char* text;
    int bodies;
    Vec3 point;  // of the first joint, when there is one
  } kCases[] = {
      {"lower-case header, defaults", "[body]\nname=a\n", 1, {}},
      {"comment-only line inside a block", "[BODY]\nname=a\n// note\nmass=3\n", 1, {}},
      {"a pos triple", "[BODY]\nname=a pos=(4,5,6)\n\n[JOINT]\nposbody=a negbody=a pos=(1,2,3)\n", 1, {1, 2, 3}},
      {"a pos body name", "[BODY]\nname=a pos=(4,5,6)\n\n[JOINT]\nposbody=a negbody=a pos=a\n", 1, {4, 5, 6}},
      {"a body name wins over a later triple", "[BODY]\nname=a pos=(4,5,6)\n\n[JOINT]\npos=a\nposbody=a negbody=a pos=(1,2,3)\n", 1, {4, 5, 6}},
      {"the last value wins", "[BODY]\nname=a pos=(4,5,6)\n\n[JOINT]\npos=(7,7,7) posbody=a negbody=a\npos=(1,2,3)\n", 1, {1, 2, 3}},
      {"lines outside blocks are ignored", "name=zzz\n\n[BODY]\nname=a\n\nmass=7\n", 1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PModel m;
    ASSERT_EQ(ReadText(m, c.text), 0);
    EXPECT_EQ(m.bodyCount, c.bodies);
    // Cases without a joint have no point to check, and there would be no first joint to read.
    if (m.jointCount) ExpectVec(m.joints[0].position, c.point, 0);
  }
  PModel m;
  // Body a gives only its name and so shows the defaults. Body b sets mass and inertia twice, with
  // a comment line between that must not end the block.
  ASSERT_EQ(ReadText(m, "[body]\nname=a\n\n[BODY]\nname=b mass=3\nmass=5\ninertia=(1,2,3)\n// comment\ninertia=(2,3,4)\n\n"), 0);
  const PModelBody& a = m.bodies[0];
  EXPECT_EQ(a.name, "A");
  // The default must hold for a even though b sets a mass, so values may not leak from one block
  // to another.
  EXPECT_EQ(a.mass, 1.0);
  ExpectVec(a.inertia, {1, 1, 1}, 0);
  ExpectVec(a.position, {}, 0);
  ExpectVec(a.velocity, {}, 0);
  ExpectVec(a.angularVelocity, {}, 0);
  // Indices 0, 4 and 8 are the diagonal, so a body without ori starts unturned.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.orientation.m[i], i % 4 == 0 ? 1.0 : 0.0);
  EXPECT_EQ(m.bodies[1].mass, 5.0);
  ExpectVec(m.bodies[1].inertia, {2, 3, 4}, 0);
}

TEST_F(PModelReader, FailuresAndTheirMessages) {
  // Most constraint cases start from one or two valid bodies, so that the fault under test is the
  // first one the reader meets.
  const std::string a = "[BODY]\nname=a\n\n";
  const std::string ab = a + "[BODY]\nname=b\n\n";
  // Names at the limit and one beyond: 87 characters for the name of a body or constraint, 63 for
  // a name that refers to a body.
  const std::string long87(87, 'N'), long88(88, 'N'), long63(63, 'N'), long64(64, 'N');
  // Two rows per block, so 128 of them reach the limit of 128 constraints and that of 256 rows
  // together.
  const std::string hinge = "[HINGE]\nposbody=a negbody=b axis=(1,0,0)\n\n";
  // Some sizes are worked out. 51 JOINT&HINGE blocks give 255 rows and two bars bring 257, while
  // the number of constraints stays within its own limit; 129 bars need only 129 rows and so trip
  // the constraint limit. An axis of 1e200 is finite, but its square overflows to infinity and its
  // length is of no use. In the cases with several wrong names, the message shows that pos is
  // looked up before posbody.
  const struct {
    const char* name;
    std::string text;
    std::string message;  // exact; or, starting with '~', a part of ours naming the file
  } kCases[] = {
      {"unnamed second body", a + "[BODY]\nmass=2\n\n", "Body 1 must be named\n"},
      {"two bodies named alike", "[BODY]\nname=Wheel\n\n[BODY]\nname=wheel\n\n", "Two bodies named \"WHEEL\"\n"},
      {"a body named later", a + "[JOINT]\nposbody=a negbody=b\n\n[BODY]\nname=b\n\n",
       "Invalid body name \"B\" in hinge or joint\n"},
      {"negbody unknown", ab + "[JOINT]\nposbody=b negbody=c\n\n", "Invalid body name \"C\" in hinge or joint\n"},
      {"copy name checked first", a + "[JOINT]\nposbody=x negbody=y pos=nope\n\n",
       "Invalid copy body name \"NOPE\" in hinge or joint\n"},
      {"bars alike", a + "[BAR]\nposbody=x negbody=y pos=nope neg=(1,0,0)\n\n",
       "Invalid copy body name \"NOPE\" in hinge or joint\n"},
      {"a bar's unknown body", a + "[BAR]\nposbody=a negbody=y pos=(0,0,0) neg=(1,0,0)\n\n",
       "Invalid body name \"Y\" in hinge or joint\n"},
      {"header right after a block", a + "[BODY]\nname=b\n[BODY]\nname=c\n\n", "~section header inside the block"},
      {"two headers on a line", a + "[BODY] [BAR]\nname=b\n\n", "~more than one section header"},
      {"bar without its own neg", ab + "[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(1,0,0)\n\n[BAR]\nposbody=a negbody=b pos=(0,1,0)\n\n",
       "~a bar needs its neg point"},
      {"first bar without neg", ab + "[BAR]\nposbody=a negbody=b pos=(0,1,0)\n\n", "~a bar needs its neg point"},
      {"bar points coincide", ab + "[BAR]\nposbody=a negbody=b pos=(1,2,3) neg=(1,2,3)\n\n", "~the two points of a bar coincide"},
      {"hinge without axis", ab + "[HINGE]\nposbody=a negbody=b\n\n", "~a hinge needs a non-zero axis"},
      {"hinge with a zero axis", ab + "[JOINT&HINGE]\nposbody=a negbody=b axis=(0,0,0)\n\n", "~a hinge needs a non-zero axis"},
      {"mass not a number", "[BODY]\nname=a mass=nan\n\n", "~MASS is not a finite number"},
      {"infinite position", "[BODY]\nname=a pos=(1,inf,0)\n\n", "~POS is not a finite number"},
      {"axis not a triple", ab + "[HINGE]\nposbody=a negbody=b axis=(1,0)\n\n", "~AXIS is not a finite number"},
      {"axis squaring to infinity", ab + "[HINGE]\nposbody=a negbody=b axis=(1e200,0,0)\n\n", "~a hinge needs a non-zero axis"},
      {"joint far out", ab + "[JOINT]\nposbody=a negbody=b pos=(1e305,0,0)\n\n", "~POS has a component beyond 1e+06"},
      {"body far out", "[BODY]\nname=a pos=(0,-1.5e6,0)\n\n", "~POS has a component beyond 1e+06"},
      {"bar end far out", ab + "[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(0,0,2e6)\n\n", "~NEG has a component beyond 1e+06"},
      {"fast body", "[BODY]\nname=a vel=(1e7,0,0)\n\n", "~VEL has a component beyond 1e+06"},
      {"spinning body", "[BODY]\nname=a rot=(0,0,-1e9)\n\n", "~ROT has a component beyond 1e+06"},
      {"body name of 88", "[BODY]\nname=" + long88 + "\n\n", "~the NAME name is longer than 87"},
      {"constraint name of 88", ab + "[JOINT]\nname=" + long88 + " posbody=a negbody=b\n\n", "~the NAME name is longer than 87"},
      {"posbody name of 64", ab + "[JOINT]\nposbody=" + long64 + " negbody=b\n\n", "~the POSBODY name is longer than 63"},
      {"pos name of 64", ab + "[JOINT]\nposbody=a negbody=b pos=" + long64 + "\n\n", "~the POS name is longer than 63"},
      {"57 bodies", Bodies(57), "~57 bodies, at most 56"},
      {"129 constraints", ab + Repeat("[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(1,0,0)\n\n", 129), "~129 constraints"},
      {"257 rows", ab + Repeat("[JOINT&HINGE]\nposbody=a negbody=b axis=(1,0,0)\n\n", 51) + "[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(1,0,0)\n\n" + "[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(1,0,0)\n\n", "~257 constraint rows"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PModel m;
    ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);  // a failing read leaves nothing of it
    const std::string path = Write("bad.pm", c.text);
    EXPECT_EQ(m.Read(path.c_str()), -1);
    EXPECT_TRUE(Empty(m));
    std::string err;
    // Goes on to the next case after recording the failure, since there is no text to examine.
    if (!ErrorFile(&err)) {
      ADD_FAILURE() << "no error file";
      continue;
    }
    if (c.message[0] == '~') {
      // Searching backwards from position 0 can only match at the start, so this tests for a
      // prefix.
      EXPECT_EQ(err.rfind(path, 0), 0u) << err;  // begins with the file
      // The leading '~' is a mark of this table and is cut off before the search.
      EXPECT_NE(err.find(c.message.substr(1)), std::string::npos) << err;
      EXPECT_EQ(err.back(), '\n');
      // The first line break is also the last character, so a bad file is reported once and
      // reading stops there.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one message
    } else {
      EXPECT_EQ(err, c.message);
    }
  }
  // The limits themselves read.
  for (const std::string& ok : {Bodies(56), "[BODY]\nname=" + long87 + "\n\n",
                                std::string("[BODY]\nname=a pos=(1e6,-1e6,0) vel=(0,1e6,0) rot=(-1e6,0,0)\n\n"),
                                ab + "[JOINT]\nposbody=a negbody=b pos=" + long63 + "\n\n",
                                ab + Repeat(hinge, 128)}) {
    PModel m;
    // The joint that refers to the 63-character name needs a body called that, so one is put in
    // front. The 87-character name contains the same run and gets the extra body too, which does
    // no harm as the two names differ.
    const std::string text = ok.find(long63) != std::string::npos
                                 ? "[BODY]\nname=" + long63 + "\n\n" + ok
                                 : ok;
    // The message shows only the first 80 characters, since the repeated blocks run to thousands.
    EXPECT_EQ(ReadText(m, text), 0) << text.substr(0, 80);
  }
}

TEST_F(PModelReader, ErrorFileAndTrace) {
  // An old file must be removed when a read starts, or its line would stand in front of the new
  // message.
  ASSERT_TRUE(swtest::WriteFile(Path("pmodel_error.txt"), "old\n"));
  PModel m;
  // The message repeats the name as it was passed in, relative here.
  EXPECT_EQ(m.Read("no/such.pm"), -1);
  std::string err;
  ASSERT_TRUE(ErrorFile(&err));
  EXPECT_EQ(err, "Could not open no/such.pm\n");  // deleted first, then one message
  ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
  EXPECT_FALSE(ErrorFile(&err));  // a good read leaves none

  // Traced at level 1 outside the Run phase.
  const std::string log = Path("log") + "/";
  gTrace.ReadCommandLine("trace=1", log.c_str());
  // "a" and "A" are one name once both are in upper case, so the second body fails the read.
  EXPECT_EQ(ReadText(m, "[BODY]\nname=a\n\n[BODY]\nname=A\n\n"), -1);
  // Closed before the file is opened for reading, so that the traced line is complete on disk.
  gTrace.Close();
  std::string traced;
  ASSERT_TRUE(swtest::ReadFile(log + "trace.txt", traced));
  EXPECT_NE(traced.find("Two bodies named \"A\""), std::string::npos) << traced;
}

TEST_F(PModelReader, GzipCopyAndSecondRead) {
  Write("car.pm", pmtest::kSampleCar);
  // The packed copy keeps the .pm ending, so the reader cannot tell from the name that it is
  // compressed.
  ASSERT_EQ(swtest::RunCommand("gzip -c '" + Path("car.pm") + "' > '" + Path("car_gz.pm") + "'"), 0);
  PModel plain, packed;
  ASSERT_EQ(plain.Read(Path("car.pm").c_str()), 0);
  ASSERT_EQ(packed.Read(Path("car_gz.pm").c_str()), 0);
  // Reading into a filled model must replace its content; if it added to it, the counts below
  // would be doubled.
  ASSERT_EQ(packed.Read(Path("car_gz.pm").c_str()), 0);  // read again: the same model
  // Fatal on a mismatch, because the loops below index both models by the counts of the plain one.
  ASSERT_EQ(packed.bodyCount, plain.bodyCount);
  ASSERT_EQ(packed.barCount, plain.barCount);
  EXPECT_EQ(packed.n, plain.n);
  EXPECT_EQ(packed.generated, plain.generated);
  for (int i = 0; i < plain.bodyCount; ++i) {
    EXPECT_EQ(packed.bodies[i].name, plain.bodies[i].name);
    // Entries hang on the bodies, so leftovers of the first read would show here even if the
    // model's own counts were right.
    EXPECT_EQ(packed.bodies[i].barEntryCount, plain.bodies[i].barEntryCount);
    ExpectVec(packed.bodies[i].position, plain.bodies[i].position, 0);
  }
  for (int i = 0; i < plain.barCount; ++i) {
    // Row numbers must come out the same for the same text, whichever way it was stored and
    // however often it was read.
    EXPECT_EQ(packed.bars[i].posEntry->firstRow, plain.bars[i].posEntry->firstRow);
    ExpectVec(packed.bars[i].posEntry->local, plain.bars[i].posEntry->local, 0);
  }
  for (int i = 0; i < plain.jointCount; ++i) EXPECT_EQ(packed.joints[i].posEntry->firstRow, plain.joints[i].posEntry->firstRow);
}

}  // namespace
