// The send-folder test of the configuration dialogs, on its own: POSIX folders
// compared exactly with one "/" after each, and the forms' different handling of
// equal folders.
#include <gtest/gtest.h>

#include "config/FolderContainment.h"

TEST(FolderContainmentTest, NestedSameAndSiblingFoldersInEachForm) {
    using C = FolderClash;
    struct Case {
        const char* self;
        int selfSub;
        const char* other;
        int otherSub;
        const ClashForm* form;
        C expected;
    } const cases[] = {
        {"/a", 1, "/a/b", 0, &kSameKind, C::ThisHolds},
        {"/a/", 1, "/a/b//", 0, &kSameKind, C::ThisHolds},
        {"/a", 1, "/ab", 1, &kSameKind, C::None},
        {"/ab", 1, "/a", 1, &kSameKind, C::None},
        {"/a", 0, "/a/b", 1, &kSameKind, C::None},
        {"/a/b", 0, "/a", 1, &kSameKind, C::OtherHolds},
        {"/a/b", 1, "/a", 1, &kSameKind, C::OtherHolds},
        {"/A", 0, "/a", 0, &kSameKind, C::None},   // Linux names differ by case
        {"/a", 0, "/a/", 0, &kSameKind, C::Same},
        {"/a", 1, "/a", 1, &kSameKind, C::ThisHolds},
        {"/", 1, "/a", 0, &kSameKind, C::ThisHolds},
        {"/a", 0, "/", 1, &kSameKind, C::OtherHolds},
        {"", 1, "/a", 1, &kSameKind, C::None},
        {"/a", 1, "", 1, &kSameKind, C::None},
        // A contact against a business type: the type's sub-folders count only when
        // the contact scans none itself; equal folders with sub-folders are "holds".
        {"/a/b", 1, "/a", 1, &kContactVsBusinessType, C::None},
        {"/a/b", 0, "/a", 1, &kContactVsBusinessType, C::OtherHolds},
        {"/a", 1, "/a", 0, &kContactVsBusinessType, C::ThisHolds},
        {"/a", 0, "/a", 1, &kContactVsBusinessType, C::Same},
        // A business type against a contact: equal folders are "same" while the type
        // scans its sub-folders, "the contact holds it" while only the contact does.
        {"/a", 1, "/a", 1, &kBusinessTypeVsContact, C::Same},
        {"/a", 0, "/a", 1, &kBusinessTypeVsContact, C::OtherHolds},
        {"/a", 1, "/a/b", 0, &kBusinessTypeVsContact, C::ThisHolds},
        {"/a/b", 0, "/a", 1, &kBusinessTypeVsContact, C::OtherHolds},
        {"/a/b", 1, "/a", 1, &kBusinessTypeVsContact, C::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFolderClash(c.self, c.selfSub, c.other, c.otherSub, *c.form), c.expected)
            << c.self << " " << c.selfSub << " / " << c.other << " " << c.otherSub;
}
