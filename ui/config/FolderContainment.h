#pragma once
// The send-folder test of the contact and business-type dialogs: a folder must
// not be another record's folder, and must not hold or lie in one that is
// scanned with its sub-folders. Folders are POSIX paths compared exactly, as
// Linux names are, with a trailing "/" so that /a holds /a/b but not /ab.
#include <string>

enum class FolderClash {
    None,
    ThisHolds,    // this record's folder holds the other's (first message of a form)
    OtherHolds,   // the other's folder holds this one (second message)
    Same,         // the same folder (third message)
};

// The forms differ in where equal folders fall and in whether the other record's
// sub-folders count while this record scans its own.
struct ClashForm {
    bool thisHoldsEqual;         // equal folders count as "this holds" (this record scans sub-folders)
    bool otherHoldsOnlyFlat;     // "other holds" only when this record does not scan sub-folders
    bool otherHoldsEqual;        // equal folders count as "other holds" (the other scans sub-folders)
};

// A contact against a business type, contacts among themselves, a business type
// against a contact, business types among themselves.
inline constexpr ClashForm kContactVsBusinessType{true, true, false};
inline constexpr ClashForm kSameKind{true, false, false};
inline constexpr ClashForm kBusinessTypeVsContact{false, true, true};

// Empty folders are never compared: an empty send folder sends nothing.
FolderClash CheckFolderClash(const std::string& self, int selfSubDir, const std::string& other, int otherSubDir,
                             const ClashForm& form);
