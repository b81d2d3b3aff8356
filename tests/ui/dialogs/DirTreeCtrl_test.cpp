// The directory tree on a real folder (the home folder pointed at a temporary
// one): what expanding shows and refills, and the selection rules of the mouse
// and the keyboard.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/DirTreeCtrl.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace uitest;
using testing_support::WriteFile;

namespace {

class DirTreeTest : public ::testing::Test {
protected:
    // home/ alpha/ (b.txt), Beta/ (.only-hidden), empty/, gamma/ (.hidden-folder/),
    // files .dot, a.txt, b.txt, C.txt
    void SetUp() override {
        const std::string h = home.Path();
        for (const char* folder : {"alpha", "Beta", "empty", "gamma/.hidden-folder"})
            platform::CreateDirectories(h + "/" + folder);
        for (const char* file : {"alpha/b.txt", "Beta/.only-hidden", ".dot", "a.txt", "b.txt", "C.txt"})
            WriteFile(h + "/" + file, "x");
        tree.resize(360, 520);
        tree.show();
        ASSERT_TRUE(tree.ShowDrives(true));
        top = HomeItem(tree);
        ASSERT_NE(top, nullptr);
        top->setExpanded(true);
    }

    QTreeWidgetItem* Item(const char* name) { return ChildNamed(top, QString::fromUtf8(name)); }

    QStringList Selected() {
        QStringList names;
        for (QTreeWidgetItem* i = tree.FirstSelected(); i; i = tree.NextSelected(i)) names << i->text(0);
        return names;
    }

    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.Path()};
    CDirTreeCtrl tree;
    QTreeWidgetItem* top = nullptr;
};

QStringList ChildTexts(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

}  // namespace

TEST_F(DirTreeTest, TopEntriesAndFoldersFilledAtEveryExpansion) {
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("/"));
    EXPECT_EQ(tree.GetItemPath(tree.topLevelItem(0)), QStringLiteral("/"));
    EXPECT_EQ(top->text(0), QString::fromStdString(home.Path()));
    // Folders first, then files, each sorted without regard to case; hidden ones listed.
    EXPECT_EQ(ChildTexts(top), QStringList({"alpha", "Beta", "empty", "gamma", ".dot", "a.txt", "b.txt", "C.txt"}));
    // An expand button for a folder with a file or any sub-folder, hidden or not;
    // none for one with nothing but hidden files, or nothing.
    EXPECT_EQ(Item("alpha")->childCount(), 1);
    EXPECT_EQ(Item("gamma")->childCount(), 1);
    EXPECT_EQ(Item("Beta")->childCount(), 0);
    EXPECT_EQ(Item("empty")->childCount(), 0);
    EXPECT_EQ(tree.GetItemPath(Item("C.txt")), QString::fromStdString(home / "C.txt"));

    Item("alpha")->setExpanded(true);
    EXPECT_EQ(ChildTexts(Item("alpha")), QStringList({"b.txt"}));
    EXPECT_EQ(tree.GetItemPath(ChildNamed(Item("alpha"), QStringLiteral("b.txt"))),
              QString::fromStdString(home / "alpha/b.txt"));

    // What changed on disk shows at the next expansion; a collapsed folder keeps
    // one placeholder only.
    WriteFile(home / "alpha/new.txt", "y");
    platform::CreateDirectories(home / "empty/sub");
    top->setExpanded(false);
    EXPECT_EQ(top->childCount(), 1);
    top->setExpanded(true);
    EXPECT_EQ(ChildTexts(Item("alpha")), QStringList({QString()}));   // filled anew: a placeholder only
    EXPECT_EQ(Item("empty")->childCount(), 1);
    Item("alpha")->setExpanded(true);
    EXPECT_EQ(ChildTexts(Item("alpha")), QStringList({"b.txt", "new.txt"}));

    // Without files, folders only.
    ASSERT_TRUE(tree.ShowDrives(false));
    top = HomeItem(tree);
    top->setExpanded(true);
    EXPECT_EQ(ChildTexts(top), QStringList({"alpha", "Beta", "empty", "gamma"}));
    EXPECT_EQ(Item("Beta")->childCount(), 0);
}

TEST_F(DirTreeTest, ClickCtrlAndShiftSelectLikeAList) {
    QSignalSpy drags(&tree, &CDirTreeCtrl::DragStarted);
    TreeClick(tree, Item("a.txt"));
    EXPECT_EQ(Selected(), QStringList({"a.txt"}));
    EXPECT_EQ(tree.Anchor(), Item("a.txt"));

    // Shift: the range from the anchor, read in display order; the anchor stays.
    TreeClick(tree, Item("alpha"), Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({"alpha", "Beta", "empty", "gamma", ".dot", "a.txt"}));
    EXPECT_EQ(tree.currentItem(), Item("alpha"));
    EXPECT_EQ(tree.Anchor(), Item("a.txt"));

    // Ctrl toggles one item (a press on a selected item acts at its release).
    TreeClick(tree, Item("Beta"), Qt::ControlModifier);
    EXPECT_EQ(Selected(), QStringList({"alpha", "empty", "gamma", ".dot", "a.txt"}));
    TreeClick(tree, Item("b.txt"), Qt::ControlModifier);
    EXPECT_EQ(tree.CountSelected(), 6);

    // Ctrl+Shift acts as Shift.
    TreeClick(tree, Item("C.txt"), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({"a.txt", "b.txt", "C.txt"}));

    // A press on the selection and a drag beyond the drag distance keeps it all.
    const QPoint away(0, QApplication::startDragDistance() + 5);
    TreeMouse(tree, QEvent::MouseButtonPress, Item("b.txt"));
    TreeMouse(tree, QEvent::MouseMove, Item("b.txt"), Qt::NoModifier, away);
    TreeMouse(tree, QEvent::MouseButtonRelease, Item("b.txt"), Qt::NoModifier, away);
    EXPECT_EQ(Selected(), QStringList({"a.txt", "b.txt", "C.txt"}));
    ASSERT_EQ(drags.count(), 1);
    EXPECT_EQ(drags.at(0).at(0).value<QTreeWidgetItem*>(), Item("b.txt"));
    SavePicture(&tree, TestName());

    // The same press released without moving leaves that item alone.
    TreeClick(tree, Item("b.txt"));
    EXPECT_EQ(Selected(), QStringList({"b.txt"}));
    // Ctrl on the only selected item: nothing is selected.
    TreeClick(tree, Item("b.txt"), Qt::ControlModifier);
    EXPECT_EQ(tree.CountSelected(), 0);
    EXPECT_EQ(tree.FirstSelected(), nullptr);
}

TEST_F(DirTreeTest, KeysMoveTheCaretAndShiftExtendsFromTheAnchor) {
    QSignalSpy keys(&tree, &CDirTreeCtrl::KeyDown);
    TreeClick(tree, Item("alpha"));
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({"alpha", "Beta", "empty"}));
    QTest::keyClick(&tree, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({"alpha", "Beta"}));
    EXPECT_EQ(keys.count(), 3);

    // Without Shift a multiple selection goes and the caret moves on alone.
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(Selected(), QStringList({"empty"}));
    EXPECT_EQ(tree.Anchor(), Item("empty"));

    // Shift+Down on the last item changes nothing but is still reported.
    TreeClick(tree, Item("C.txt"));
    QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({"C.txt"}));
    EXPECT_EQ(keys.count(), 4);

    // Collapsing a folder with selected items unselects them; after it the
    // anchor is gone and a Shift-click starts from the caret.
    TreeClick(tree, Item("a.txt"));
    TreeClick(tree, Item("b.txt"), Qt::ShiftModifier);
    top->setExpanded(false);
    EXPECT_EQ(tree.CountSelected(), 0);
    EXPECT_EQ(tree.Anchor(), nullptr);
    top->setExpanded(true);
    EXPECT_EQ(tree.CountSelected(), 0);
    TreeClick(tree, top);
    TreeClick(tree, Item("alpha"), Qt::ShiftModifier);
    EXPECT_EQ(Selected(), QStringList({QString::fromStdString(home.Path()), "alpha"}));
}
