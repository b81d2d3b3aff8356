// Windows inside the screen's free area, frame included: a rectangle moved and
// cut to fit, and a dialog centred on its owner's frame whatever place Qt's own
// guess of the window manager's frame gave it.
#include <gtest/gtest.h>

#include <QDialog>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "app/ScreenFit.h"
#include "app/WindowPlacement.h"
#include "support/UiTestSupport.h"

using namespace uitest;

TEST(ScreenFitTest, ARectangleIsMovedInsideAndCutToTheArea) {
    const QRect screen(0, 0, 1024, 768);
    const QRect belowAPanel(0, 28, 1024, 740);
    const struct {
        const char* what;
        QRect rect, area, inside;
    } cases[] = {
        {"inside already", {10, 20, 300, 200}, screen, {10, 20, 300, 200}},
        {"past the right and bottom edges", {900, 700, 300, 200}, screen, {724, 568, 300, 200}},
        {"past the left and top edges", {-5, -30, 300, 200}, screen, {0, 0, 300, 200}},
        {"over a panel at the top", {100, 0, 300, 200}, belowAPanel, {100, 28, 300, 200}},
        {"wider and taller than the area", {-40, 20, 1400, 900}, belowAPanel, belowAPanel},
        {"the area itself", screen, screen, screen},
    };
    for (const auto& c : cases) EXPECT_EQ(RectInside(c.rect, c.area), c.inside) << c.what;
}

// The screen a kept frame stood on is the one holding the most of it; a frame on
// no screen there is has none (the primary screen then takes it).
TEST(ScreenFitTest, AFramesScreenIsTheOneHoldingMostOfIt) {
    const std::vector<QRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const struct {
        const char* what;
        QRect frame;
        int screen;
    } cases[] = {
        {"on the right one", {2100, 100, 1000, 700}, 1},
        {"on the left one", {100, 100, 1000, 700}, 0},
        {"across both, mostly right", {1800, 100, 1000, 700}, 1},
        {"across both, mostly left", {1200, 100, 1000, 700}, 0},
        {"across both, half each", {1420, 100, 1000, 700}, 0},
        {"partly below the right one", {2100, 900, 500, 200}, 1},
        {"on neither", {4000, 100, 1000, 700}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenHolding(c.frame, screens), c.screen) << c.what;
    EXPECT_EQ(ScreenHolding({0, 0, 100, 100}, {}), -1);
}

// Qt centres a dialog by a guess of the window manager's frame (10 by 40 pixels
// when no window shown has a frame of its own), and keeps a position given: the
// dialog is centred on its owner's frame when it is shown, all the same.
TEST(ScreenFitTest, ADialogIsCentredOnItsOwnersFrameWhereverItWasPut) {
    QWidget owner;
    owner.setGeometry(150, 120, 600, 400);
    owner.show();
    ASSERT_TRUE(WaitFor([&] { return owner.frameGeometry() != owner.geometry(); }));
    for (const QPoint put : {QPoint(0, 0), QPoint(700, 500)}) {
        QDialog dialog(&owner);
        dialog.resize(200, 100);
        dialog.move(put);   // as given: Qt leaves it there
        FitIntoScreen(&dialog);
        dialog.show();
        const QPoint off = dialog.frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(std::abs(off.x()), 1) << put.x();
        EXPECT_LE(std::abs(off.y()), 1) << put.y();
        EXPECT_EQ(dialog.size(), QSize(200, 100));
    }
}
