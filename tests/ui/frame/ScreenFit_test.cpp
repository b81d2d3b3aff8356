// Windows inside the screen's free area, frame included: a rectangle moved and
// cut to fit, and a dialog centred on its owner's frame whatever place Qt's own
// guess of the window manager's frame gave it.
#include <gtest/gtest.h>

#include <QDialog>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "app/ScreenFit.h"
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
