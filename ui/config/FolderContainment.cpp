#include "config/FolderContainment.h"

#include "engine/config/SendPathOverlap.h"

// The nesting itself is the start-up check's; the forms add where equal folders
// fall and whether the other record's sub-folders count.
FolderClash CheckFolderClash(const std::string& self, int selfSubDir, const std::string& other, int otherSubDir,
                             const ClashForm& form) {
    const FolderRelation relation = CompareSendFolders(self, selfSubDir, other, otherSubDir);
    const bool same = relation == FolderRelation::Same;
    if (relation == FolderRelation::FirstHolds || (same && selfSubDir && form.thisHoldsEqual))
        return FolderClash::ThisHolds;
    if (!(form.otherHoldsOnlyFlat && selfSubDir) &&
        (relation == FolderRelation::SecondHolds || (same && otherSubDir && form.otherHoldsEqual)))
        return FolderClash::OtherHolds;
    return same ? FolderClash::Same : FolderClash::None;
}
