// The about box: layout and texts, the scrolling credits, showing and
// closing, and its place on the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <memory>

#include "About.h"
#include "MainFrm.h"
#include "TestUtil.h"

TEST(AboutBox, LayoutAndTexts) {
  TaboutBox box(nullptr);
  EXPECT_EQ(box.Caption(), "About");
  EXPECT_EQ(box.ClientWidth(), 392);
  EXPECT_EQ(box.ClientHeight(), 273);
  EXPECT_EQ(box.Panel1->BoundsRect(), Rect(24, 16, 369, 225));
  EXPECT_EQ(box.Panel1->Color(), clNavy);
  EXPECT_EQ(box.aboutPanel->BoundsRect(), Rect(2, 16, 342, 210));
  EXPECT_EQ(box.aboutPanel->Color(), clNavy);
  EXPECT_EQ(box.Label1->Caption(), "The Orvik Image Viewer");
  EXPECT_EQ(box.Label1->Font().Color, clYellow);
  EXPECT_EQ(box.Label3->Caption(), "Version 1.0");
  EXPECT_EQ(box.Label3->Font().Color, clAqua);
  EXPECT_EQ(box.Label3->Font().Style, fsBold | fsItalic);
  EXPECT_EQ(box.Label2->Caption(), "Produced by");
  EXPECT_EQ(box.Label5->Font().Height, -13);
  EXPECT_EQ(box.okBtn->Caption(), "&OK");
  EXPECT_EQ(box.okBtn->ModalResult, mrOk);
  EXPECT_EQ(box.Timer1->Interval(), 10u);
  EXPECT_FALSE(box.Timer1->Enabled());
  EXPECT_FALSE(box.Showing());
}

// Activation enables the timer and places the credits panel at top 200. Each tick lifts it one
// pixel until it has reached top -185, and the tick after that puts it back at (2, 200).
TEST(AboutBox, CreditsScrollUpOnePixelPerTickAndWrap) {
  TaboutBox box(nullptr);
  box.Activated();
  EXPECT_TRUE(box.Timer1->Enabled());
  EXPECT_EQ(box.aboutPanel->Top(), 200);
  box.Timer1->Tick();
  EXPECT_EQ(box.aboutPanel->Top(), 199);
  // Moving the panel to left 7 shows that an ordinary tick keeps the left edge, and only the
  // wrapping tick brings it back to 2.
  box.aboutPanel->SetBounds(7, -184, 340, 194);
  box.Timer1->Tick();
  EXPECT_EQ(box.aboutPanel->Top(), -185);
  EXPECT_EQ(box.aboutPanel->Left(), 7);
  box.Timer1->Tick();
  EXPECT_EQ(box.aboutPanel->Top(), 200);
  EXPECT_EQ(box.aboutPanel->Left(), 2);
  // A whole pass: 386 positions, then back to the start.
  int ticks = 0;
  // From 200 down to -185 there are 200 + 185 + 1 = 386 tops, so starting at 200 the 386th tick is
  // the one that wraps back to 200.
  do {
    box.Timer1->Tick();
    ++ticks;
  } while (box.aboutPanel->Top() != 200);
  EXPECT_EQ(ticks, 386);
  box.Deactivated();
  EXPECT_FALSE(box.Timer1->Enabled());
}

TEST(AboutBox, EveryShowingRestartsTheCreditsAndKeepsThePlace) {
  // The recording host takes over the modal loop, so each ShowModal call runs OnShowModal instead
  // of waiting for a user.
  RecordingDialogHost host;
  TaboutBox box(nullptr);
  const TPoint created = box.Position();
  // Centred on the screen by its outer size, as the window system has them:
  // the gaps either side differ by the truncated half pixel at most.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect outer = box.Window()->frameGeometry();
  EXPECT_EQ(outer.topLeft(), QPoint(created.X, created.Y));
  EXPECT_EQ(box.ClientWidth(), 392);
  const int left = outer.left() - screen.left(), right = screen.right() - outer.right();
  const int top = outer.top() - screen.top(), bottom = screen.bottom() - outer.bottom();
  EXPECT_GT(left, 0);
  EXPECT_TRUE(right == left || right == left + 1) << "gaps left " << left << ", right " << right;
  EXPECT_GT(top, 0);
  EXPECT_TRUE(bottom == top || bottom == top + 1) << "gaps top " << top << ", bottom " << bottom;
  box.MoveTo(created.X + 30, created.Y + 20);  // the user moves it

  std::vector<int> topsAtShow;
  // Plays the window system for each showing. It activates the box, records the starting top,
  // ticks 50 times (200 down to 150), presses OK and closes the box, which switches the timer off.
  host.OnShowModal = [&](TForm& form) {
    auto& about = static_cast<TaboutBox&>(form);
    about.Activated();
    topsAtShow.push_back(about.aboutPanel->Top());
    for (int i = 0; i < 50; ++i) about.Timer1->Tick();
    about.okBtn->Click();
    about.Closed();
    return about.ModalResult;
  };
  EXPECT_EQ(box.ShowModal(), mrOk);
  EXPECT_EQ(box.aboutPanel->Top(), 150);
  EXPECT_FALSE(box.Timer1->Enabled());
  EXPECT_EQ(box.ShowModal(), mrOk);
  // Both showings begin at 200, so activation restarts the scroll rather than resuming from the
  // 150 left by the first showing.
  EXPECT_EQ(topsAtShow, (std::vector<int>{200, 200}));
  EXPECT_EQ(box.Position(), (TPoint{created.X + 30, created.Y + 20}));
}

TEST(AboutBox, TheAboutCommandShowsItModally) {
  RecordingDialogHost host;
  TForm1 form(nullptr);
  auto box = std::make_unique<TaboutBox>(nullptr);
  // The About command reaches the box only through the global aboutBox. The global is cleared
  // before the unique_ptr frees the box, so it is not left pointing at a destroyed form.
  aboutBox = box.get();
  form.About1->Click();
  EXPECT_EQ(host.ModalShows, 1);
  aboutBox = nullptr;
}
