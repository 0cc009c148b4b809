// Attribute sets: size, secondary offsets, frames and sub-frame chains, the
// report of a missing frame surface, and the point list.
#include "frontend/attribute_set.h"

#include <gtest/gtest.h>

#include "frontend/surfaces.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

// Checks AttributeSet and PointList directly, and then the application's own list of sets. The
// fixture opens an 800 by 600 screen and writes one picture, frame.tga, before a test runs; the
// tests build their sets against app_ and add frames cut from that picture. Frames naming the same
// file share one surface entry, so a test can compare surface pointers. The last test hands its
// sets over to the application, which keeps them until DestroyAttributeSets.
class AttributeSets : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    OpenScreen(800, 600);
    // One flat colour is enough, since the tests look at the picture's size and not at its pixels.
    gfx::Image img{300, 200, std::vector<uint32_t>(300 * 200, 0xFF808080u)};
    WriteBytes("frame.tga", gfx::WriteTga(img, 32, false, false));
  }
  TestOptionsApp app_;
};

TEST_F(AttributeSets, SizeAndSecondaryOffsets) {
  // Each dimension is clamped to 0 on its own: -5 by 40 becomes 0 by 40, the height untouched.
  const struct {
    int w, h, want_w, want_h;
  } kSizes[] = {{-5, 40, 0, 40}, {12, -1, 12, 0}, {3, 4, 3, 4}};
  for (const auto& c : kSizes) {
    AttributeSet set(&app_);
    set.SetSize(c.w, c.h);
    EXPECT_EQ(set.Width(), c.want_w);
    EXPECT_EQ(set.Height(), c.want_h);
  }
  // SECONDARYOFFSET stores a pair of points; an OFFSET_PAIR adds a third.
  AttributeSet set(&app_);
  set.offsets.Append(1, 2);
  set.offsets.Append(3, 4);
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Two points are refused although they are the very ones returned later; the third point only
  // unlocks the answer and is not part of it.
  EXPECT_FALSE(set.GetSecondaryOffsets(&x0, &y0, &x1, &y1));
  set.offsets.Append(5, 6);
  ASSERT_TRUE(set.GetSecondaryOffsets(&x0, &y0, &x1, &y1));
  EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(AttributeSets, FramesAndSubFrameChains) {
  AttributeSet set(&app_);
  // The sixth argument, true, asks for the whole picture, so the numbers 1 to 4 are ignored and
  // the frame spans 300 by 200.
  AttributeFrame* whole = set.AddFrame(1, 2, 3, 4, "frame.tga", true, false, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ((std::vector<int>{whole->left, whole->right, whole->top, whole->bottom}),
            (std::vector<int>{0, 300, 0, 200}));
  EXPECT_FALSE(whole->surface->Loaded());  // looked up, not loaded
  EXPECT_TRUE(whole->surface->temporary);
  // With the flag off the numbers count, in the order top, bottom, left, right. The file name in
  // capitals still finds the same surface entry.
  AttributeFrame* part = set.AddFrame(10, 20, 30, 40, "FRAME.TGA", false, false, nullptr);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ((std::vector<int>{part->left, part->right, part->top, part->bottom}), (std::vector<int>{30, 40, 10, 20}));
  EXPECT_EQ(part->surface, whole->surface);
  // Set before the sub-frames are added, because a sub-frame takes over its parent's rate at the
  // moment it is added.
  whole->secondsPerStep = 0.25f;
  AttributeFrame* sub1 = set.AddFrame(0, 1, 0, 1, "frame.tga", false, false, whole);
  AttributeFrame* sub2 = set.AddFrame(0, 1, 0, 1, "frame.tga", false, false, whole);
  ASSERT_NE(sub1, nullptr);
  ASSERT_NE(sub2, nullptr);
  EXPECT_EQ(sub1->secondsPerStep, 0.25f);
  EXPECT_EQ(whole->nextSub, sub1);
  EXPECT_EQ(sub1->nextSub, sub2);
  EXPECT_EQ(set.SubFrameCount(0), 2);
  EXPECT_EQ(set.SubFrameCount(1), 0);
  // A sub-frame's sub-frame is a frame of the set.
  AttributeFrame* third = set.AddFrame(0, 1, 0, 1, "frame.tga", false, false, sub1);
  // Chains are one level deep: with a sub-frame as parent the new frame joins the top-level list
  // behind `part`, and it gets the default rate of 0.1 and not the 0.25 of sub1.
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->secondsPerStep, 0.1f);
  EXPECT_EQ(set.FrameCount(), 3);
  EXPECT_EQ(set.Frame(2), third);
  EXPECT_EQ(part->next, third);
  EXPECT_EQ(set.Frame(3), nullptr);
  EXPECT_EQ(set.Frame(-1), nullptr);
  EXPECT_EQ(set.SubFrameCount(1), 0);
  // An index past the last frame counts 0 sub-frames, the same answer as for a frame that has
  // none.
  EXPECT_EQ(set.SubFrameCount(7), 0);
}

TEST_F(AttributeSets, AMissingSurfaceIsReportedAndTheNextFrameStillAdds) {
  const struct {
    const char* what;
    const char* file;
    bool report;
    size_t boxes;
  } kCases[] = {{"reported", "x.tga", true, 1}, {"quiet", "x.tga", false, 0}, {"outside the tree", "..\\frame.tga", true, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The recorded message boxes outlive a case, so they are emptied before each count.
    Boxes().clear();
    AttributeSet set(&app_);
    EXPECT_EQ(set.AddFrame(0, 1, 0, 1, c.file, true, c.report, nullptr), nullptr);
    ASSERT_EQ(Boxes().size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(Boxes()[0].caption, "Options Frame Add Error");
      EXPECT_EQ(Boxes()[0].text, std::string("Could not load \"") + c.file + "\"");
    }
    EXPECT_TRUE(Exits().empty());  // the program goes on
    EXPECT_NE(set.AddFrame(0, 1, 0, 1, "frame.tga", true, c.report, nullptr), nullptr);
    // A count of 1 after the good frame shows that the failed one left no entry behind.
    EXPECT_EQ(set.FrameCount(), 1);
  }
}

TEST_F(AttributeSets, PointListSetAtTheCountAppends) {
  PointList list;
  // An index below the count overwrites, one equal to it appends, and a gap or a negative index is
  // refused. With one point stored, index 2 fails; index 1 then brings the count to 2.
  const struct {
    int i;
    bool ok;
    int count;
  } kSteps[] = {{0, true, 1}, {2, false, 1}, {1, true, 2}, {0, true, 2}, {-1, false, 2}, {3, false, 2}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.i);
    EXPECT_EQ(list.Set(s.i, static_cast<int16_t>(s.i * 10), 7), s.ok);
    EXPECT_EQ(list.Count(), s.count);
  }
  int16_t x = 0, y = 0;
  ASSERT_TRUE(list.Get(1, &x, &y));
  EXPECT_EQ(x, 10);
  EXPECT_FALSE(list.Get(2, &x, &y));
}

TEST_F(AttributeSets, TheApplicationKeepsSetsInOrderAndFindsThemWithoutCase) {
  for (const char* name : {"Button", "Slider"}) {
    auto set = std::make_unique<AttributeSet>(&app_);
    set->name.Assign(name);
    // The set moves into the application, so the test may reach it afterwards only through
    // FindAttributeSet.
    app_.AddAttributeSet(std::move(set));
  }
  ASSERT_NE(app_.FindAttributeSet("SLIDER"), nullptr);
  EXPECT_STREQ(app_.FindAttributeSet("button")->name.CStr(), "Button");
  EXPECT_EQ(app_.FindAttributeSet("none"), nullptr);
  app_.DestroyAttributeSets();
  EXPECT_EQ(app_.FindAttributeSet("Button"), nullptr);
}

}  // namespace
